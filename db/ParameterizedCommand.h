#pragma once

#include "Query.h"

#include <QString>
#include <vector>

namespace kuz {

class Connection;

// Runs a statement on the connection with its "?" markers bound, in order, to the values,
// each sent as its kind (a NULL as a NULL of that kind where the kind is known). Returns the
// rows the statement changed, or -1 when the server reported no count. Throws DbError with the
// server's message.
struct Parameter {
    FieldKind kind = FieldKind::Text;
    FieldValue value;
    // Digits of a second of a date-time: 3 for a datetime, up to 7 for a datetime2, so that
    // the value compares equal to the column's own.
    int scale = 3;
    // The column the value goes to: its type as ODBC names it (0 where not known) and its size,
    // characters of a text or bytes of a binary (0 where it has no limit or is not known). A
    // text is sent as that type, whole, and one longer than the column fails before it is sent.
    short columnType = 0;
    std::size_t columnSize = 0;
};
std::int64_t executeWithParameters(Connection& connection, const QString& sql,
                                   const std::vector<Parameter>& parameters);

} // namespace kuz
