#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdio>

namespace kuz {

// Text written to a console stream as UTF-8, whatever the locale.
inline void write(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
}

// The text with the local time before each of its lines, as a log keeps them
// ("2026-03-02 01:00:03  "); the run's header gives the time zone.
inline QString stampedLines(const QString& text) {
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss  "));
    QString out;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype end = text.indexOf(u'\n', at);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        out += stamp;
        out += QStringView(text).mid(at, next - at);
        at = next;
    }
    return out;
}

} // namespace kuz
