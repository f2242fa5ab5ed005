#pragma once

// How Query maps the server's column types: to the kind of field that holds their values, to the
// C type the driver is asked for, and to the names its messages use. Shared by Query's own files
// only.
#include "DateTime.h"
#include "Query.h"

#include <QString>
#include <cstddef>
#include <sql.h>
#include <sqlext.h>

namespace kuz::columntypes {

// SQL Server's own types as its ODBC drivers name them, beyond the ODBC standard's.
constexpr SQLSMALLINT sqlVariant = -150;
constexpr SQLSMALLINT sqlXml = -152;
constexpr SQLSMALLINT sqlTime2 = -154;
constexpr SQLSMALLINT sqlDateTimeOffset = -155;

// A decimal's text, of at most 38 digits with its sign and point.
constexpr std::size_t decimalTextBytes = 64;

FieldKind kindOf(SQLSMALLINT type);
bool isTextType(SQLSMALLINT type);
bool isBinaryType(SQLSMALLINT type);

// Whether a column of the server's type may fill a declared field of the kind.
bool accepts(FieldKind declared, SQLSMALLINT type);
// The names of a declared field's kind and of a column's type in a type-mismatch message.
QString kindName(FieldKind kind);
QString typeName(SQLSMALLINT type);
// The server's name of a column's type, for messages.
QString serverTypeName(SQLSMALLINT type);

// How a value of the kind is asked of the driver: a decimal as its text (so that its exact
// value, or the double nearest to it, is what is kept), a real as a double.
SQLSMALLINT cTypeOf(FieldKind kind, SQLSMALLINT sqlType);

// The bytes of a buffer that holds any value of the column, or 0 when there is none: a long,
// unbounded, binary or variant column is read piece by piece.
std::size_t blockWidth(FieldKind kind, SQLSMALLINT sqlType, std::size_t size);

// The server's date and time as they stand, to the digits of the column's type: kept on a
// clock without time zone, so no local-time rule (a summer-time gap) can move them. A datetime
// (1/300 s) is kept to its three digits, as the server shows it.
DateTime dateTimeOf(const SQL_TIMESTAMP_STRUCT& t, int scale);

// A real's value as a decimal's text at the scale.
void realAsDecimalText(double v, int scale, char (&text)[decimalTextBytes]);

// A real's value from the driver's text of it, whatever the process's locale says about commas.
double parseDouble(const char* text);

} // namespace kuz::columntypes
