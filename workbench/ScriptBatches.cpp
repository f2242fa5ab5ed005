#include "ScriptBatches.h"

#include "TsqlScanner.h"

#include <QRegularExpression>
#include <algorithm>

namespace kuz {

namespace {

// Tells for each line start whether a block comment, string or quoted name that began on an
// earlier line is still open there. Asked for line starts in order.
class OpenAtLineStarts {
public:
    explicit OpenAtLineStarts(const QString& script) : tokens_(scanTsql(script)) {}

    bool operator()(qsizetype lineStart) {
        while (next_ < tokens_.size() && tokens_[next_].end() <= lineStart)
            ++next_;
        if (next_ == tokens_.size())
            return false;
        const TsqlToken& t = tokens_[next_];
        return t.spansLines() && t.start < lineStart;
    }

private:
    std::vector<TsqlToken> tokens_;
    size_t next_ = 0; // the first piece that does not end before the line asked about
};

// What may follow "GO" or "GO n" on a GO line: nothing but blanks and comments, a block comment
// ending on that line ("GO /* end of part one */", "GO 3 -- three times").
bool onlyComments(QStringView rest) {
    if (!rest.isEmpty() && !rest.front().isSpace() && !rest.startsWith(u"--") &&
        !rest.startsWith(u"/*"))
        return false;
    const std::vector<TsqlToken> tokens = scanTsql(rest);
    return std::all_of(tokens.begin(), tokens.end(),
                       [](const TsqlToken& t) { return t.isComment() && t.closed; });
}

// The batches, and whether a GO line ended one.
struct Split {
    std::vector<ScriptBatch> batches;
    bool goLines = false;
};

Split split(const QString& script) {
    static const QRegularExpression goLine(QStringLiteral("^\\s*GO(?:\\s+(\\d+))?(.*)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // "GO -1" or "GO 2x": meant as a separator, but no count; sent as text it would reach the
    // server inside the batch.
    static const QRegularExpression badGoLine(QStringLiteral("^\\s*GO\\s+(?!--)(\\S.*?)\\s*$"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = script.split(lineBreak);

    Split result;
    std::vector<ScriptBatch>& batches = result.batches;
    OpenAtLineStarts openAt(script);
    qsizetype lineStart = 0;
    QStringList current;
    int firstLine = 1;
    auto endBatch = [&](int repeat) {
        const QString text = current.join(u'\n');
        if (!text.trimmed().isEmpty())
            batches.push_back({text, firstLine, repeat});
        current.clear();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i + 1);
        const bool open = openAt(lineStart);
        const qsizetype lineEnd = lineStart + lines[i].size();
        lineStart = lineEnd + (QStringView(script).mid(lineEnd, 2) == u"\r\n" ? 2 : 1);
        const QRegularExpressionMatch go =
            open ? QRegularExpressionMatch() : goLine.match(lines[i]);
        if (go.hasMatch() && onlyComments(go.capturedView(2))) {
            int repeat = 1;
            if (go.hasCaptured(1)) {
                bool ok = false;
                repeat = go.captured(1).toInt(&ok);
                if (!ok || repeat < 1 || repeat > 1'000'000)
                    throw ScriptBatchError(
                        QStringLiteral("line %1: GO takes a count from 1 to 1000000, not %2")
                            .arg(lineNumber)
                            .arg(go.captured(1))
                            .toStdString());
            }
            endBatch(repeat);
            result.goLines = true;
            firstLine = lineNumber + 1;
            continue;
        }
        if (!open)
            if (const QRegularExpressionMatch bad = badGoLine.match(lines[i]); bad.hasMatch())
                throw ScriptBatchError(
                    QStringLiteral("line %1: GO takes a count from 1 to 1000000, not %2")
                        .arg(lineNumber)
                        .arg(bad.captured(1))
                        .toStdString());
        if (current.isEmpty())
            firstLine = lineNumber;
        current << lines[i];
    }
    endBatch(1);
    return result;
}

} // namespace

QString ScriptPoint::text() const {
    return repeat == 1 ? QString::number(batch) : QStringLiteral("%1:%2").arg(batch).arg(repeat);
}

std::vector<ScriptBatch> splitScriptBatches(const QString& script) {
    return split(script).batches;
}

std::optional<std::vector<ScriptBatch>> goBatches(const QString& script) {
    Split s;
    try {
        s = split(script);
    } catch (const ScriptBatchError& e) {
        throw ScriptBatchError(QStringLiteral("The script, %1: nothing of it was sent")
                                   .arg(QString::fromUtf8(e.what()))
                                   .toStdString());
    }
    if (!s.goLines)
        return std::nullopt;
    if (s.batches.empty())
        throw ScriptBatchError("The script holds only GO lines: nothing of it was sent");
    return std::move(s.batches);
}

ScriptPoint sendAfter(const std::vector<ScriptBatch>& batches, ScriptPoint send) {
    const size_t b = static_cast<size_t>(send.batch - 1);
    if (b < batches.size() && send.repeat < batches[b].repeat)
        return {send.batch, send.repeat + 1};
    return {send.batch + 1, 1};
}

} // namespace kuz
