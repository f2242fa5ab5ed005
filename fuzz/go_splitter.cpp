// The GO splitter: any text splits into batches or is refused with ScriptBatchError; the
// batches start on lines of the text, in order, and each is sent at least once.
#include "FuzzInput.h"
#include "ScriptBatches.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString script = QString::fromUtf8(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    try {
        // Lines end at CR LF, CR or LF, as the splitter counts them.
        const qsizetype lines =
            script.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))).size();
        int previous = 0;
        for (const kuz::ScriptBatch& batch : kuz::splitScriptBatches(script)) {
            kuzfuzz::check(batch.firstLine > previous && batch.firstLine <= lines,
                           "a batch starting on no line of the text, or out of order");
            kuzfuzz::check(batch.repeat >= 1, "a batch sent less than once");
            kuzfuzz::check(!batch.text.trimmed().isEmpty(), "a batch of blanks only");
            previous = batch.firstLine;
        }
    } catch (const kuz::ScriptBatchError&) {
        // A GO line with a count it cannot take: refused with its line.
    }
    return 0;
}
