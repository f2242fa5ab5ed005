// The reader of --servers FILE: any file gives servers or is refused with a message naming
// the file; a server read is never blank and never holds a blank.
#include "BatchOptions.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kuzfuzz::InputFile file("servers.txt");
    file.write(data, size);
    try {
        for (const QString& server :
             kuz::readServersFile(QString::fromStdString(file.path().string()))) {
            kuzfuzz::check(!server.isEmpty(), "a blank server");
            for (QChar c : server)
                kuzfuzz::check(!c.isSpace(), "a server holding a blank");
        }
    } catch (const kuz::UsageError& e) {
        kuzfuzz::check(
            QString::fromStdString(e.what()).contains(QString::fromStdString(file.path().string())),
            "a refusal that does not name the file");
    }
    return 0;
}
