#pragma once

#include <QString>

namespace kuz {

// A name bracket-quoted for T-SQL: [name] with "]" doubled, so that every name, also one
// holding blanks, reserved words or "]", reaches the server as written.
inline QString bracketName(const QString& name) {
    QString quoted = name;
    quoted.replace(u']', QStringLiteral("]]"));
    return u'[' + quoted + u']';
}

} // namespace kuz
