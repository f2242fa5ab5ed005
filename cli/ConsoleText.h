#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace kuz {

// Text written to a console stream as UTF-8, whatever the locale.
inline void write(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
}

} // namespace kuz
