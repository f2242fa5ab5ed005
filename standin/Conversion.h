#pragma once

#include "Values.h"

#include <string>

namespace standin {

// What a value stored into a column was before SQLite held it, for the conversion and its
// errors: a text of type varchar or nvarchar (the name SQL Server's messages give), a number
// (an exact decimal travels as the text of its digits), or unknown, where SQLite's own kind of
// value decides (a text is then taken for a varchar).
enum class StoredFrom { Unknown, VarChar, NVarChar, Number };

// The value a column of the declared numeric type ("int", "decimal(10,2)", "real", "money"...)
// holds after SQL Server's implicit conversion on INSERT and UPDATE: an integer type or bit
// an integer (a number's whole part; bit 1 for any other than 0), float a double, real a
// double rounded to single precision, decimal and money the text of their digits at the
// column's scale. A text converts by SQL Server's rules for its target:
//   - integer types and bit: [blanks][sign]digits[blanks], a blank text 0, TRUE and FALSE a
//     bit; otherwise 245 (8114 for bigint); beyond the type 248 (int), 244 (smallint,
//     tinyint) or 8115 (bigint);
//   - decimal and numeric: [blanks][sign]digits[.digits][blanks], no exponent; otherwise
//     8114; beyond the precision 8115;
//   - float and real: a number with an optional exponent, a blank text 0; otherwise 8114;
//   - money and smallmoney: a number with an optional $ and thousands commas, a blank text 0;
//     otherwise 235 (293); beyond the type 236 (294).
// A number beyond its target fails with 8115 (220 for an integer into smallint or tinyint).
// Any other declared type, a NULL and bytes are left as they are.
Value storeInColumn(const Value& value, const std::string& declared, StoredFrom from);

// Whether storeInColumn converts what is stored into a column of the declared type: the
// numeric types.
bool convertsOnStore(const std::string& declared);

// A value as a real holds it: a number rounded to single precision, a text converted first
// (8114 when it is no number); 8115 beyond a real's range. NULL stays NULL.
Value toReal(const Value& value);

} // namespace standin
