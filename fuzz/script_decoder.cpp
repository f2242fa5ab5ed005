// The script-file decoder (Windows-1254, UTF-8 with or without its mark, UTF-16 either way):
// any bytes decode, and the text written back in the encoding it was read in reads back the
// same, so Save never changes a script it opened.
#include "FuzzInput.h"
#include "ScriptFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kuz::Script script = kuz::decodeScript(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QByteArray written = kuz::encodeScript(script.text, script.encoding);
    const kuz::Script again = kuz::decodeScript(written);
    kuzfuzz::check(again.text == script.text, "a script that does not read back as written");
    return 0;
}
