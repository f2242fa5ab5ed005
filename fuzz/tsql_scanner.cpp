// The T-SQL scanner: every piece lies inside the text, in order and without overlap, only
// blanks lie between pieces, and the value of a string or quoted name can be taken.
#include "FuzzInput.h"
#include "TsqlScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    qsizetype at = 0;
    for (const kuz::TsqlToken& token : kuz::scanTsql(text)) {
        kuzfuzz::check(token.start >= at && token.length > 0 && token.end() <= text.size(),
                       "a piece outside the text or out of order");
        for (qsizetype i = at; i < token.start; ++i)
            kuzfuzz::check(text[i].isSpace(), "something not blank between two pieces");
        at = token.end();
        if (token.kind == kuz::TsqlKind::String || token.kind == kuz::TsqlKind::NString ||
            token.kind == kuz::TsqlKind::QuotedName)
            kuzfuzz::check(kuz::unquotedValue(text, token).size() <= token.length,
                           "a value longer than its piece");
    }
    for (qsizetype i = at; i < text.size(); ++i)
        kuzfuzz::check(text[i].isSpace(), "something not blank after the last piece");
    return 0;
}
