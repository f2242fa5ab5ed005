#include "ScriptBatches.h"

#include <QRegularExpression>

namespace kuz {

namespace {

// What a line leaves open for the next one.
struct Open {
    int comments = 0;   // block comments nest in T-SQL
    QChar closing = {}; // the quote or bracket that ends an open string or name
};

// Reads a line's characters and updates what stays open after it.
void scan(QStringView line, Open& open) {
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        const QChar next = i + 1 < line.size() ? line[i + 1] : QChar();
        if (open.comments > 0) {
            if (c == u'*' && next == u'/') {
                --open.comments;
                ++i;
            } else if (c == u'/' && next == u'*') {
                ++open.comments;
                ++i;
            }
        } else if (!open.closing.isNull()) {
            if (c == open.closing) {
                if (next == open.closing)
                    ++i; // '' inside a string, ]] inside a name
                else
                    open.closing = QChar();
            }
        } else if (c == u'-' && next == u'-') {
            return; // the rest of the line is a comment
        } else if (c == u'/' && next == u'*') {
            ++open.comments;
            ++i;
        } else if (c == u'\'' || c == u'"') {
            open.closing = c;
        } else if (c == u'[') {
            open.closing = u']';
        }
    }
}

} // namespace

std::vector<ScriptBatch> splitScriptBatches(const QString& script) {
    static const QRegularExpression goLine(QStringLiteral("^\\s*GO(?:\\s+(\\d+))?\\s*(?:--.*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // "GO -1" or "GO 2x": meant as a separator, but no count; sent as text it would reach the
    // server inside the batch.
    static const QRegularExpression badGoLine(QStringLiteral("^\\s*GO\\s+(?!--)(\\S.*?)\\s*$"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = script.split(lineBreak);

    std::vector<ScriptBatch> batches;
    Open open;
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
        const QRegularExpressionMatch go = open.comments == 0 && open.closing.isNull()
                                               ? goLine.match(lines[i])
                                               : QRegularExpressionMatch();
        if (go.hasMatch()) {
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
            firstLine = lineNumber + 1;
            continue;
        }
        if (open.comments == 0 && open.closing.isNull())
            if (const QRegularExpressionMatch bad = badGoLine.match(lines[i]); bad.hasMatch())
                throw ScriptBatchError(
                    QStringLiteral("line %1: GO takes a count from 1 to 1000000, not %2")
                        .arg(lineNumber)
                        .arg(bad.captured(1))
                        .toStdString());
        if (current.isEmpty())
            firstLine = lineNumber;
        current << lines[i];
        scan(lines[i], open);
    }
    endBatch(1);
    return batches;
}

} // namespace kuz
