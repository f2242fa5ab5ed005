#pragma once

#include "Batch.h"
#include "Decimal.h"
#include "Values.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace standin {

// The types SQL Server gives the columns of a SELECT, worked out from the statement's text:
// table columns from the schema, literals, CAST and CONVERT, the arithmetic operators, the
// aggregates and CASE, with T-SQL's rules for data type precedence and for the precision and
// scale of decimal results. A column it cannot type is left unknown, for the caller to type
// from the values.
struct StatementTypes {
    // One per column of the result, in order; empty when the statement is no SELECT or its
    // column list is not understood (SELECT *).
    std::vector<std::optional<ColumnType>> columns;
    // Parallel to columns: an expression without an alias, which SQL Server sends without a
    // name.
    std::vector<bool> unnamed;
    // The + operators that join texts, which SQLite writes ||.
    std::set<const Token*> concatenations;

    // An arithmetic operator whose operands' types are known, computed by kuz_arith rather
    // than in SQLite's doubles: its left operand begins at first (the operator itself for a
    // unary minus), its right operand ends at last.
    struct Operation {
        const Token* first;
        const Token* last;
        ArithmeticKind kind;
        int precision;
        int scale;
    };
    std::map<const Token*, Operation> operations; // by the operator's token
    // Decimal literals handed to kuz_arith or kuz_decimal as texts, so that no digit is lost.
    std::set<const Token*> exactLiterals;
    // ABS and ROUND of a decimal or money, computed by kuz_abs and kuz_round, by the token of
    // the function's name: the closing parenthesis and the result type.
    struct Call {
        const Token* close;
        int precision;
        int scale;
    };
    std::map<const Token*, Call> exactCalls;
    // Variables and parameters of a decimal or money type, whose values are exact texts.
    std::set<const Token*> decimalVariables;

    // A value an INSERT or UPDATE stores into a column of a numeric type, over the tokens
    // [first, last]: converted by kuz_store to the column's declared type as SQL Server
    // converts on assignment, before SQLite's own conversions see it. source: the value's
    // type, where the typer knows it.
    struct Store {
        const Token* first;
        const Token* last;
        std::string declared;
        std::optional<ColumnType> source;
    };
    std::vector<Store> stores;
    // Expressions over [first, last] whose value SQL Server holds as a real: an operand that
    // meets a real in a comparison (data type precedence converts it to real) and the result
    // of a real's arithmetic. kuz_real rounds them to single precision.
    std::vector<std::pair<const Token*, const Token*>> reals;
};

// upperName: a column's upper-case name, without its table; nullopt when unknown.
using ColumnLookup = std::function<std::optional<ColumnType>(const std::string& upperName)>;

// A table's column: its upper-case name and its type as declared ("decimal(10,2)").
struct TableColumn {
    std::string upperName;
    std::string declared;
};
// upperName: a table's upper-case name, without its schema; its columns in order, none when
// there is no such table.
using TableLookup = std::function<std::vector<TableColumn>(const std::string& upperName)>;

// table: the tables an INSERT or UPDATE changes, for the values it stores (none: no stores).
StatementTypes typeStatement(const Statement& statement, const ColumnLookup& column,
                             const ColumnLookup& variable, const TableLookup& table = {});

// The decimal type of a numeric literal as SQL Server reads it: 1.5 is decimal(2,1), 0.05
// decimal(2,2), 12345678901 decimal(11,0); an integer that fits is int; 1e3 a float.
ColumnType literalType(const std::string& number);

// decimal(p,s) brought within 38 digits as SQL Server does: the integral part kept, the scale
// cut, but not below 6 (or the scale itself when it is smaller).
ColumnType fitDecimal(int precision, int scale);

// Whether values of the type are numbers (bit included), not texts, dates or binaries.
bool isNumeric(SqlType t);

} // namespace standin
