/*
 * Joins rows into tab-separated lines, quoting only the cells whose tabs, line breaks or quotes
 * would otherwise split them.
 */
#include "ClipboardText.h"

namespace kuz {
namespace {

QString cellText(const QString& value) {
    const bool quoted = value.contains(u'\t') || value.contains(u'\n') || value.contains(u'\r') ||
                        value.contains(u'"');
    if (!quoted)
        return value;
    QString text = value;
    // a"b becomes "a""b", so a reader undoes the doubling and gets the cell back whole.
    text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

} // namespace

QString tabSeparatedLines(const std::vector<QStringList>& rows) {
    QStringList lines;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (const QString& value : row)
            cells << cellText(value);
        lines << cells.join(u'\t');
    }
    return lines.join(u'\n');
}

} // namespace kuz
