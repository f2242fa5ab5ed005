#include "ExpressionTypes.h"

#include "Conversion.h"
#include "Nesting.h"
#include "Text.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace standin {

ColumnType fitDecimal(int precision, int scale) {
    if (precision <= 38)
        return {SqlType::Decimal, std::max(precision, 1), scale, 0};
    const int integral = precision - scale;
    return {SqlType::Decimal, 38, std::max(38 - integral, std::min(scale, 6)), 0};
}

ColumnType literalType(const std::string& number) {
    if (number.find_first_of("eE") != std::string::npos)
        return {SqlType::Float, 0, 0, 0};
    const size_t dot = number.find('.');
    if (dot == std::string::npos) {
        const long long n = std::strtoll(number.c_str(), nullptr, 10);
        if (number.size() <= 10 && n <= 2147483647)
            return {SqlType::Int, 0, 0, 0};
        const size_t first = number.find_first_not_of('0');
        return fitDecimal(static_cast<int>(first == std::string::npos ? 1 : number.size() - first),
                          0);
    }
    const int scale = static_cast<int>(number.size() - dot - 1);
    std::string integral = number.substr(0, dot);
    integral.erase(0, std::min(integral.find_first_not_of('0'), integral.size()));
    return fitDecimal(std::max(static_cast<int>(integral.size()) + scale, 1), scale);
}

namespace {

// Data type precedence, highest first, for the types the stand-in has.
int precedence(SqlType t) {
    switch (t) {
    case SqlType::Variant:
        return 20;
    case SqlType::Xml:
        return 19;
    case SqlType::DateTimeOffset:
        return 18;
    case SqlType::DateTime2:
        return 17;
    case SqlType::DateTime:
        return 16;
    case SqlType::Date:
        return 15;
    case SqlType::Time:
        return 14;
    case SqlType::Float:
        return 13;
    case SqlType::Decimal:
        return 12;
    case SqlType::Money:
        return 11;
    case SqlType::BigInt:
        return 10;
    case SqlType::Int:
        return 9;
    case SqlType::SmallInt:
        return 8;
    case SqlType::TinyInt:
        return 7;
    case SqlType::Bit:
        return 6;
    case SqlType::Guid:
        return 4;
    case SqlType::NVarChar:
        return 3;
    case SqlType::VarChar:
        return 2;
    case SqlType::VarBinary:
        return 1;
    }
    return 0;
}

// An exact number as a decimal operand: int is decimal(10,0), bigint decimal(19,0). An int
// constant is numeric(n,0) with n its digits instead (constantDigits).
ColumnType asDecimal(const ColumnType& t, int constantDigits = 0) {
    if (t.type == SqlType::Int && constantDigits > 0)
        return {SqlType::Decimal, constantDigits, 0, 0};
    switch (t.type) {
    case SqlType::Decimal:
        return t;
    case SqlType::BigInt:
        return {SqlType::Decimal, 19, 0, 0};
    case SqlType::Bit:
        return {SqlType::Decimal, 1, 0, 0};
    case SqlType::TinyInt:
        return {SqlType::Decimal, 3, 0, 0};
    case SqlType::SmallInt:
        return {SqlType::Decimal, 5, 0, 0};
    case SqlType::Money:
        return {SqlType::Decimal, 19, 4, 0};
    default:
        return {SqlType::Decimal, 10, 0, 0};
    }
}

bool isText(const ColumnType& t) {
    return t.type == SqlType::NVarChar || t.type == SqlType::VarChar;
}

// Two texts together are nvarchar when either is; lengths add up to 8,000 bytes or 4,000
// characters, beyond which the result is (max).
ColumnType joinTexts(const ColumnType& x, const ColumnType& y, bool add) {
    const bool national = x.type == SqlType::NVarChar || y.type == SqlType::NVarChar;
    const int a = x.maxLength, b = y.maxLength;
    int length = a < 0 || b < 0 ? -1 : add ? a + b : std::max(a, b);
    if (length > (national ? 4000 : 8000))
        length = -1;
    return {national ? SqlType::NVarChar : SqlType::VarChar, 0, 0, length};
}

// A typed expression; null for the NULL literal, which takes the type of what it meets.
struct Typed {
    ColumnType type;
    bool null = false;
};
using Maybe = std::optional<Typed>;

// The operand whose type the result takes: the higher in precedence; of a real and a float,
// the float.
const ColumnType& higher(const ColumnType& x, const ColumnType& y) {
    if (x.type == SqlType::Float && y.type == SqlType::Float)
        return isReal(x) ? y : x;
    return precedence(x.type) >= precedence(y.type) ? x : y;
}

// The type of the rows of UNION, CASE and COALESCE: the higher precedence; decimals keep the
// larger integral part and the larger scale, texts the longer length.
Maybe combine(const Maybe& a, const Maybe& b) {
    if (!a || !b)
        return std::nullopt;
    if (a->null)
        return b;
    if (b->null)
        return a;
    const ColumnType& x = a->type;
    const ColumnType& y = b->type;
    if (isText(x) && isText(y))
        return Typed{joinTexts(x, y, false)};
    const ColumnType& high = higher(x, y);
    if (high.type != SqlType::Decimal)
        return Typed{high};
    const ColumnType dx = asDecimal(x), dy = asDecimal(y);
    const int scale = std::max(dx.scale, dy.scale);
    return Typed{
        fitDecimal(scale + std::max(dx.precision - dx.scale, dy.precision - dy.scale), scale)};
}

// leftDigits, rightDigits: the digits of an operand that is an integer constant, 0 for any
// other operand.
Maybe arithmetic(char op, const Maybe& a, const Maybe& b, bool& concatenation, int leftDigits = 0,
                 int rightDigits = 0) {
    concatenation = false;
    if (!a || !b)
        return std::nullopt;
    if (a->null || b->null)
        return a->null ? (b->null ? a : b) : a;
    const ColumnType& x = a->type;
    const ColumnType& y = b->type;
    if (op == '+' && isText(x) && isText(y)) {
        concatenation = true;
        return Typed{joinTexts(x, y, true)};
    }
    const ColumnType& high = higher(x, y);
    if (high.type == SqlType::Bit)
        return Typed{{SqlType::Int, 0, 0, 0}};
    if (high.type != SqlType::Decimal)
        return Typed{high};
    const ColumnType d1 = asDecimal(x, leftDigits), d2 = asDecimal(y, rightDigits);
    const int p1 = d1.precision, s1 = d1.scale, p2 = d2.precision, s2 = d2.scale;
    switch (op) {
    case '+':
    case '-': {
        const int scale = std::max(s1, s2);
        return Typed{fitDecimal(scale + std::max(p1 - s1, p2 - s2) + 1, scale)};
    }
    case '*':
        return Typed{fitDecimal(p1 + p2 + 1, s1 + s2)};
    case '/': {
        const int scale = std::max(6, s1 + p2 + 1);
        return Typed{fitDecimal(p1 - s1 + s2 + scale, scale)};
    }
    default: // %
        return Typed{fitDecimal(std::min(p1 - s1, p2 - s2) + std::max(s1, s2), std::max(s1, s2))};
    }
}

std::string nameOf(const Token& t) {
    return t.kind == Token::QuotedName ? t.value : t.text;
}

bool isName(const Token& t) {
    return t.kind == Token::Word || t.kind == Token::QuotedName;
}

// A type written in CAST, CONVERT or a declaration, over the tokens [b, e).
std::optional<ColumnType> writtenType(const std::vector<const Token*>& w, size_t b, size_t e) {
    std::string text;
    for (size_t k = b; k < e; ++k)
        text += isName(*w[k]) ? nameOf(*w[k]) : w[k]->text;
    ColumnType t;
    if (text.empty() || !parseDeclaredType(text, t))
        return std::nullopt;
    // CAST to a text type without a length gives 30 characters.
    if (isText(t) && text.find('(') == std::string::npos && toUpperAscii(text) != "SYSNAME")
        t.maxLength = 30;
    return t;
}

struct NamedColumn {
    std::string name;
    Maybe type;
    bool named = false; // an alias or a column's own name
    size_t first = 0;   // the expression's tokens, [first, end)
    size_t end = 0;
};

// The SELECTs of a compound query, each over [first, end), and where its ORDER BY begins.
struct Compound {
    std::vector<std::pair<size_t, size_t>> selects;
    std::optional<size_t> orderBy;
};

} // namespace

bool isNumeric(SqlType t) {
    switch (t) {
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::Bit:
    case SqlType::TinyInt:
    case SqlType::SmallInt:
    case SqlType::Float:
    case SqlType::Decimal:
    case SqlType::Money:
        return true;
    default:
        return false;
    }
}

namespace {

// How kuz_arith computes an operator with the result's type; nullopt where SQLite's own
// arithmetic is right (float + - *) or the operator is no number's (dates, texts).
std::optional<ArithmeticKind> kindOf(const ColumnType& t, char op) {
    switch (t.type) {
    case SqlType::Decimal:
        return ArithmeticKind::Decimal;
    case SqlType::Money:
        return ArithmeticKind::Money;
    case SqlType::Int:
        return ArithmeticKind::Int;
    case SqlType::BigInt:
        return ArithmeticKind::BigInt;
    case SqlType::SmallInt:
        return ArithmeticKind::SmallInt;
    case SqlType::TinyInt:
        return ArithmeticKind::TinyInt;
    case SqlType::Float:
        // Only for the error a division by zero gives.
        return op == '/' || op == '%' ? std::optional(ArithmeticKind::Float) : std::nullopt;
    default:
        return std::nullopt;
    }
}

class Typer {
public:
    Typer(const std::vector<const Token*>& w, const ColumnLookup& column,
          const ColumnLookup& variable, StatementTypes& out)
        : w_(w), column_(column), variable_(variable), out_(out) {}

    // Every expression over [b, e) of a statement that is no single SELECT (UPDATE ... SET,
    // INSERT ... VALUES, DELETE ... WHERE, a query's WHERE, GROUP BY, HAVING, ORDER BY, the
    // ON of a join): each is typed for its operators, none gives a column.
    void walk(size_t b, size_t e) {
        size_t k = b;
        while (k < e) {
            if (w_[k]->isWord("SELECT")) {
                query(k, e);
                return;
            }
            if (w_[k]->isSymbol(',') || w_[k]->isSymbol(')') || isClauseWord(*w_[k])) {
                ++k;
                continue;
            }
            size_t at = k;
            expression(at, e, 0);
            k = at == k ? k + 1 : at;
        }
    }

    // The columns of a query (SELECT ... [UNION SELECT ...] [ORDER BY ...]) over [b, e).
    std::optional<std::vector<NamedColumn>> query(size_t b, size_t e) {
        const NestingLevel level(depth_);
        const Compound parts = compound(b, e);
        std::optional<std::vector<NamedColumn>> result;
        for (const auto& [first, end] : parts.selects) {
            auto part = select(first, end);
            if (!part)
                return std::nullopt;
            if (!result) {
                result = std::move(part);
            } else {
                if (part->size() != result->size())
                    return std::nullopt;
                for (size_t i = 0; i < part->size(); ++i)
                    (*result)[i].type = combine((*result)[i].type, (*part)[i].type);
            }
        }
        if (parts.orderBy)
            walk(*parts.orderBy + 1, e);
        return result;
    }

    // INSERT [INTO] table [(columns)] VALUES (...), ... or SELECT ...: each value it stores into
    // a numeric column. Nothing when the table or a column is not found (SQLite says so) or the
    // statement has another shape.
    void insertStores(const TableLookup& table) {
        size_t k = 1;
        if (k < w_.size() && w_[k]->isWord("INTO"))
            ++k;
        std::vector<TableColumn> columns = tableAt(k, table);
        if (columns.empty())
            return;
        if (k < w_.size() && w_[k]->isSymbol('(') &&
            !(k + 1 < w_.size() && w_[k + 1]->isWord("SELECT"))) {
            const size_t close = closing(k, w_.size());
            std::vector<TableColumn> listed;
            for (const auto& [first, end] : spans(k + 1, close)) {
                if (end != first + 1 || !isName(*w_[first]))
                    return;
                const std::string name = toUpperAscii(nameOf(*w_[first]));
                const auto found = std::find_if(columns.begin(), columns.end(),
                                                [&](const auto& c) { return c.upperName == name; });
                if (found == columns.end())
                    return;
                listed.push_back(*found);
            }
            columns = std::move(listed);
            k = close + 1;
        }
        if (k < w_.size() && w_[k]->isWord("VALUES")) {
            for (size_t row = k + 1; row < w_.size() && w_[row]->isSymbol('(');) {
                const size_t close = closing(row, w_.size());
                if (close == w_.size())
                    return;
                storeEach(spans(row + 1, close), columns);
                row = close + 1;
                if (row == w_.size() || !w_[row]->isSymbol(','))
                    break;
                ++row;
            }
        } else if (k < w_.size() && w_[k]->isWord("SELECT")) {
            for (const auto& [first, end] : compound(k, w_.size()).selects) {
                const auto items = select(first, end);
                if (!items)
                    continue;
                std::vector<std::pair<size_t, size_t>> values;
                for (const NamedColumn& item : *items)
                    values.emplace_back(item.first, item.end);
                storeEach(values, columns);
            }
        }
    }

    // UPDATE table SET [table.]column = value, ...: each value it stores into a numeric column.
    void updateStores(const TableLookup& table) {
        size_t k = 1;
        const std::vector<TableColumn> columns = tableAt(k, table);
        if (columns.empty() || k == w_.size() || !w_[k]->isWord("SET"))
            return;
        const size_t end = findTop(k + 1, w_.size(), {"FROM", "WHERE", "OUTPUT", "OPTION"});
        for (const auto& [first, last] : spans(k + 1, end)) {
            // The column's name, perhaps with its table's, then = (not +=, nor @v = column =).
            size_t equals = first;
            while (equals < last && (isName(*w_[equals]) || w_[equals]->isSymbol('.')))
                ++equals;
            if (equals == first || equals == last || !w_[equals]->isSymbol('=') ||
                !isName(*w_[equals - 1]))
                continue;
            const std::string name = toUpperAscii(nameOf(*w_[equals - 1]));
            for (const TableColumn& c : columns)
                if (c.upperName == name)
                    store(equals + 1, last, c);
        }
    }

private:
    // The SELECTs of the compound query over [b, e), split at UNION, EXCEPT and INTERSECT.
    Compound compound(size_t b, size_t e) const {
        Compound out;
        size_t start = b;
        int depth = 0;
        for (size_t k = b; k <= e; ++k) {
            if (k < e && w_[k]->isSymbol('('))
                ++depth;
            else if (k < e && w_[k]->isSymbol(')'))
                --depth;
            const bool end =
                k == e || (depth == 0 && (w_[k]->isWord("UNION") || w_[k]->isWord("EXCEPT") ||
                                          w_[k]->isWord("INTERSECT") || w_[k]->isWord("ORDER")));
            if (!end)
                continue;
            out.selects.emplace_back(start, k);
            if (k < e && w_[k]->isWord("ORDER"))
                out.orderBy = k;
            if (k == e || w_[k]->isWord("ORDER"))
                break;
            start = k + 1;
            if (start < e && w_[start]->isWord("ALL"))
                ++start;
        }
        return out;
    }

    // The table named at k ([database.][schema.]name): its columns; k goes past the name.
    std::vector<TableColumn> tableAt(size_t& k, const TableLookup& table) const {
        if (k >= w_.size() || !isName(*w_[k]))
            return {};
        size_t last = k;
        while (last + 2 < w_.size() && w_[last + 1]->isSymbol('.') && isName(*w_[last + 2]))
            last += 2;
        k = last + 1;
        return table(toUpperAscii(nameOf(*w_[last])));
    }

    // [b, e) split at the commas outside parentheses; an empty piece stays, as (k, k).
    std::vector<std::pair<size_t, size_t>> spans(size_t b, size_t e) const {
        std::vector<std::pair<size_t, size_t>> out;
        size_t start = b;
        for (size_t k = b; k <= e; ++k) {
            if (k < e && w_[k]->isSymbol('(')) {
                k = closing(k, e);
                continue;
            }
            if (k < e && !w_[k]->isSymbol(','))
                continue;
            out.emplace_back(start, k);
            start = k + 1;
        }
        return out;
    }

    // The values over spans stored into the columns, one each, when their numbers agree.
    void storeEach(const std::vector<std::pair<size_t, size_t>>& values,
                   const std::vector<TableColumn>& columns) {
        if (values.size() != columns.size())
            return;
        for (size_t n = 0; n < values.size(); ++n)
            store(values[n].first, values[n].second, columns[n]);
    }

    // The value over [b, e) stored into the column: converted when the column is numeric.
    void store(size_t b, size_t e, const TableColumn& column) {
        if (b >= e || !convertsOnStore(column.declared) || (e == b + 1 && w_[b]->isWord("DEFAULT")))
            return;
        size_t at = b;
        const Maybe type = expression(at, e, 0);
        out_.stores.push_back(
            {w_[b], w_[e - 1], column.declared,
             at == e && type && !type->null ? std::optional(type->type) : std::nullopt});
    }

    // An operand over [b, e) that SQL Server converts to real where it meets a real: a number
    // of lower precedence, or a text.
    void toRealWhereItMeets(const Maybe& other, size_t b, size_t e, const Maybe& operand) {
        if (b >= e || !other || other->null || !isReal(other->type) || !operand || operand->null)
            return;
        const ColumnType& t = operand->type;
        if ((isNumeric(t.type) && t.type != SqlType::Float) || isText(t))
            out_.reals.emplace_back(w_[b], w_[e - 1]);
    }

    // Words that begin a clause or stand between expressions, where no expression starts.
    static bool isClauseWord(const Token& t) {
        for (const char* word :
             {"FROM", "WHERE", "GROUP",  "BY",        "HAVING", "ORDER", "SET",    "VALUES",
              "ON",   "JOIN",  "INNER",  "LEFT",      "RIGHT",  "OUTER", "CROSS",  "FULL",
              "AS",   "UNION", "ALL",    "DISTINCT",  "INSERT", "INTO",  "UPDATE", "DELETE",
              "ASC",  "DESC",  "EXCEPT", "INTERSECT", "TOP",    "WITH",  "OUTPUT", "DEFAULT"})
            if (t.isWord(word))
                return true;
        return false;
    }

    // Records an operator for kuz_arith: [first, op) its left operand (op itself when unary),
    // (op, last] its right one.
    void record(size_t first, size_t op, size_t last, const Maybe& left, const Maybe& right,
                const Maybe& result) {
        const char c = w_[op]->text[0];
        if (std::string("+-*/%").find(c) == std::string::npos || !left || !right || !result ||
            left->null || right->null || result->null)
            return;
        const bool numbers = (isNumeric(left->type.type) || isText(left->type)) &&
                             (isNumeric(right->type.type) || isText(right->type));
        const std::optional<ArithmeticKind> kind = kindOf(result->type, c);
        if (!numbers || !kind)
            return;
        out_.operations[w_[op]] = {w_[first], w_[last], *kind, result->type.precision,
                                   result->type.scale};
        if (*kind == ArithmeticKind::Decimal || *kind == ArithmeticKind::Money) {
            if (first + 1 == op && w_[first]->kind == Token::Number)
                out_.exactLiterals.insert(w_[first]);
            if (op + 1 == last && w_[last]->kind == Token::Number)
                out_.exactLiterals.insert(w_[last]);
        }
    }

    // The significant digits (at least 1) of an int constant over [b, e), perhaps signed or
    // in parentheses; 0 when [b, e) is anything else. SQL Server types such a constant by its
    // digits where it meets a decimal (1.0 / 3 divides by numeric(1,0)), whereas a column,
    // variable or parameter of type int counts as decimal(10,0).
    int integerConstantDigits(size_t b, size_t e) const {
        while (e - b >= 2 && w_[b]->isSymbol('(') && closing(b, e) == e - 1) {
            ++b;
            --e;
        }
        if (e - b == 2 && (w_[b]->isSymbol('-') || w_[b]->isSymbol('+')))
            ++b;
        if (e - b != 1 || w_[b]->kind != Token::Number ||
            literalType(w_[b]->text).type != SqlType::Int)
            return 0;
        const std::string& digits = w_[b]->text;
        return static_cast<int>(std::max<size_t>(
            digits.size() - std::min(digits.find_first_not_of('0'), digits.size()), 1));
    }

    size_t closing(size_t open, size_t e) const {
        int depth = 0;
        for (size_t k = open; k < e; ++k) {
            depth += w_[k]->isSymbol('(') ? 1 : w_[k]->isSymbol(')') ? -1 : 0;
            if (depth == 0)
                return k;
        }
        return e;
    }

    // The index of the first word of the list at depth 0 in [b, e), or e.
    size_t findTop(size_t b, size_t e, std::initializer_list<const char*> words) const {
        for (size_t k = b; k < e; ++k) {
            if (w_[k]->isSymbol('(')) {
                k = closing(k, e);
                continue;
            }
            for (const char* word : words)
                if (w_[k]->isWord(word))
                    return k;
        }
        return e;
    }

    std::optional<std::vector<NamedColumn>> select(size_t b, size_t e) {
        if (b < e && w_[b]->isSymbol('(') && closing(b, e) == e - 1)
            return query(b + 1, e - 1);
        if (b >= e || !w_[b]->isWord("SELECT"))
            return std::nullopt;
        size_t i = b + 1;
        if (i < e && (w_[i]->isWord("DISTINCT") || w_[i]->isWord("ALL")))
            ++i;
        if (i < e && w_[i]->isWord("TOP")) {
            ++i;
            i = i < e && w_[i]->isSymbol('(') ? closing(i, e) + 1 : i + 1;
            if (i < e && w_[i]->isWord("PERCENT"))
                ++i;
            if (i + 1 < e && w_[i]->isWord("WITH") && w_[i + 1]->isWord("TIES"))
                i += 2;
        }
        const size_t itemsEnd = findTop(i, e, {"FROM", "INTO", "WHERE", "GROUP", "HAVING"});
        // Derived tables of the FROM clause: their columns by name, before the schema's.
        std::map<std::string, Maybe> saved = derived_;
        if (itemsEnd < e && w_[itemsEnd]->isWord("FROM")) {
            const size_t fromEnd = findTop(itemsEnd + 1, e, {"WHERE", "GROUP", "HAVING"});
            for (size_t k = itemsEnd + 1; k < fromEnd; ++k) {
                if (!w_[k]->isSymbol('('))
                    continue;
                const size_t close = closing(k, fromEnd);
                if (k + 1 < close && w_[k + 1]->isWord("SELECT"))
                    if (auto columns = query(k + 1, close))
                        for (const NamedColumn& c : *columns)
                            derived_[toUpperAscii(c.name)] = c.type;
                k = close;
            }
        }
        std::vector<NamedColumn> out;
        bool understood = true;
        size_t start = i;
        for (size_t k = i; k <= itemsEnd; ++k) {
            if (k < itemsEnd && w_[k]->isSymbol('(')) {
                k = closing(k, itemsEnd);
                continue;
            }
            if (k < itemsEnd && !w_[k]->isSymbol(','))
                continue;
            auto item = selectItem(start, k);
            if (!item)
                understood = false;
            else
                out.push_back(std::move(*item));
            start = k + 1;
        }
        walk(itemsEnd, e);
        derived_ = std::move(saved);
        if (!understood)
            return std::nullopt;
        return out;
    }

    std::optional<NamedColumn> selectItem(size_t b, size_t e) {
        if (b >= e || w_[e - 1]->isSymbol('*'))
            return std::nullopt;
        NamedColumn c;
        size_t exprEnd = e;
        c.named = true;
        if (e - b >= 3 && isName(*w_[b]) && w_[b + 1]->isSymbol('=')) {
            c.name = nameOf(*w_[b]);
            b += 2;
        } else if (e - b >= 3 && w_[e - 2]->isWord("AS")) {
            c.name = w_[e - 1]->kind == Token::String ? w_[e - 1]->value : nameOf(*w_[e - 1]);
            exprEnd = e - 2;
        } else if (e - b >= 2 && (isName(*w_[e - 1]) || w_[e - 1]->kind == Token::String) &&
                   !w_[e - 2]->isSymbol('.') && !w_[e - 1]->isWord("END") &&
                   (isName(*w_[e - 2]) || w_[e - 2]->isSymbol(')') ||
                    w_[e - 2]->kind == Token::Number || w_[e - 2]->kind == Token::String ||
                    w_[e - 2]->isWord("END"))) {
            c.name = w_[e - 1]->kind == Token::String ? w_[e - 1]->value : nameOf(*w_[e - 1]);
            exprEnd = e - 1;
        } else if (isName(*w_[e - 1]) && (e - b == 1 || w_[e - 2]->isSymbol('.'))) {
            c.name = nameOf(*w_[e - 1]);
        } else {
            c.named = false;
        }
        size_t at = b;
        c.type = expression(at, exprEnd, 0);
        if (at != exprEnd)
            c.type = std::nullopt;
        c.first = b;
        c.end = exprEnd;
        return c;
    }

    static int binaryPrecedence(const Token& t) {
        if (t.isWord("OR"))
            return 1;
        if (t.isWord("AND"))
            return 2;
        if (t.kind == Token::Symbol &&
            (t.text == "=" || t.text == "<" || t.text == ">" || t.text == "<=" || t.text == ">=" ||
             t.text == "<>" || t.text == "!=" || t.text == "!<" || t.text == "!>"))
            return 4;
        if (t.isSymbol('+') || t.isSymbol('-') || t.isSymbol('&') || t.isSymbol('|') ||
            t.isSymbol('^'))
            return 5;
        if (t.isSymbol('*') || t.isSymbol('/') || t.isSymbol('%'))
            return 6;
        return 0;
    }

    Maybe expression(size_t& i, size_t e, int minPrecedence) {
        const NestingLevel level(depth_);
        const size_t start = i;
        Maybe left = unary(i, e);
        while (i < e) {
            const Token& op = *w_[i];
            // NOT of NOT IN, NOT LIKE, NOT BETWEEN: the operator that follows decides.
            if (minPrecedence <= 4 && op.isWord("NOT")) {
                ++i;
                continue;
            }
            // LIKE, IN, BETWEEN and IS of a condition: a truth value, of no column type.
            if (minPrecedence <= 4 &&
                (op.isWord("LIKE") || op.isWord("IN") || op.isWord("BETWEEN") || op.isWord("IS") ||
                 op.isWord("ESCAPE"))) {
                ++i;
                if (i < e && w_[i]->isSymbol('(')) {
                    const size_t close = closing(i, e);
                    if (i + 1 < close && w_[i + 1]->isWord("SELECT"))
                        query(i + 1, close);
                    else
                        for (const auto& [first, end] : spans(i + 1, close))
                            listItem(left, first, end, op.isWord("IN"));
                    i = close + 1;
                } else if (op.isWord("BETWEEN")) {
                    bound(left, i, e);
                    if (i < e && w_[i]->isWord("AND")) {
                        ++i;
                        bound(left, i, e);
                    }
                } else if (!op.isWord("IS")) {
                    expression(i, e, 5);
                }
                left = Typed{{SqlType::Int, 0, 0, 0}};
                continue;
            }
            const int p = binaryPrecedence(op);
            if (p == 0 || p < minPrecedence)
                break;
            const size_t at = i++;
            Maybe right = expression(i, e, p + 1);
            if (p >= 5) {
                bool concatenation = false;
                const Maybe result =
                    arithmetic(op.text[0], left, right, concatenation,
                               integerConstantDigits(start, at), integerConstantDigits(at + 1, i));
                if (concatenation)
                    out_.concatenations.insert(&op);
                else if (i > at + 1)
                    record(start, at, i - 1, left, right, result);
                if (i > at + 1 && result && !result->null && isReal(result->type))
                    out_.reals.emplace_back(w_[start], w_[i - 1]);
                left = result;
            } else {
                if (p == 4) {
                    toRealWhereItMeets(right, start, at, left);
                    toRealWhereItMeets(left, at + 1, i, right);
                }
                left = Typed{{SqlType::Int, 0, 0, 0}};
            }
        }
        return left;
    }

    // An item of IN's list or LIKE's pattern over [b, e): typed, and converted to real where
    // IN compares it with a real.
    void listItem(const Maybe& left, size_t b, size_t e, bool compared) {
        if (b >= e)
            return;
        size_t at = b;
        const Maybe item = expression(at, e, 0);
        if (compared && at == e)
            toRealWhereItMeets(left, b, e, item);
    }

    // A bound of BETWEEN, which compares it with the value before BETWEEN.
    void bound(const Maybe& left, size_t& i, size_t e) {
        const size_t b = i;
        const Maybe value = expression(i, e, 5);
        toRealWhereItMeets(left, b, i, value);
    }

    Maybe unary(size_t& i, size_t e) {
        const NestingLevel level(depth_);
        if (i < e && (w_[i]->isSymbol('-') || w_[i]->isSymbol('+') || w_[i]->isSymbol('~'))) {
            const size_t at = i++;
            Maybe operand = unary(i, e);
            // A minus before a number is part of the literal; before anything else it
            // computes 0 - x in the operand's own type.
            if (w_[at]->isSymbol('-') && i > at + 1 && w_[at + 1]->kind != Token::Number &&
                operand && !operand->null && isNumeric(operand->type.type))
                record(at, at, i - 1, Typed{{SqlType::Int, 0, 0, 0}}, operand, operand);
            return operand;
        }
        if (i < e && w_[i]->isWord("NOT")) {
            ++i;
            expression(i, e, 3);
            return Typed{{SqlType::Int, 0, 0, 0}};
        }
        return primary(i, e);
    }

    // The arguments of a call whose '(' is at open, each typed, split at depth-0 commas.
    std::vector<Maybe> arguments(size_t open, size_t close) {
        std::vector<Maybe> out;
        for (const auto& [first, end] : spans(open + 1, close)) {
            if (end == first)
                continue;
            size_t at = first;
            Maybe m = expression(at, end, 0);
            out.push_back(at == end ? m : std::nullopt);
        }
        return out;
    }

    Maybe primary(size_t& i, size_t e) {
        if (i >= e)
            return std::nullopt;
        const Token& t = *w_[i];
        if (t.kind == Token::Number) {
            ++i;
            return Typed{literalType(t.text)};
        }
        if (t.kind == Token::String) {
            ++i;
            // 'x' is varchar, N'x' nvarchar.
            return Typed{{t.national ? SqlType::NVarChar : SqlType::VarChar, 0, 0,
                          std::max<int>(1, static_cast<int>(utf16Length(t.value)))}};
        }
        if (t.kind == Token::Variable) {
            ++i;
            auto type = variable_(toUpperAscii(t.text));
            if (type && (type->type == SqlType::Decimal || type->type == SqlType::Money))
                out_.decimalVariables.insert(&t);
            return type ? Maybe(Typed{*type}) : std::nullopt;
        }
        if (t.isSymbol('(')) {
            const size_t close = closing(i, e);
            if (i + 1 < close && w_[i + 1]->isWord("SELECT")) {
                auto columns = query(i + 1, close);
                i = close + 1;
                return columns && columns->size() == 1 ? (*columns)[0].type : std::nullopt;
            }
            size_t at = i + 1;
            Maybe inner = expression(at, close, 0);
            i = close + 1;
            if (at != close) // a list, such as the VALUES of an INSERT
                walk(at, close);
            return at == close ? inner : std::nullopt;
        }
        if (t.isWord("NULL")) {
            ++i;
            return Typed{{SqlType::Int, 0, 0, 0}, true};
        }
        if (t.isWord("CASE"))
            return caseExpression(i, e);
        if (!isName(t))
            return std::nullopt;
        if (t.kind == Token::Word && i + 1 < e && w_[i + 1]->isSymbol('('))
            return call(i, e);
        if (t.kind == Token::Word && (isClauseWord(t) || t.isWord("WHEN") || t.isWord("THEN") ||
                                      t.isWord("ELSE") || t.isWord("END")))
            return std::nullopt;
        // A column, perhaps with its table: the last part names it.
        size_t last = i;
        while (last + 2 < e && w_[last + 1]->isSymbol('.') && isName(*w_[last + 2]))
            last += 2;
        i = last + 1;
        const std::string name = toUpperAscii(nameOf(*w_[last]));
        if (auto it = derived_.find(name); it != derived_.end())
            return it->second;
        auto type = column_(name);
        return type ? Maybe(Typed{*type}) : std::nullopt;
    }

    Maybe caseExpression(size_t& i, size_t e) {
        const NestingLevel level(depth_);
        // CASE [input] WHEN x THEN result ... [ELSE result] END: the results decide the type.
        size_t end = i + 1;
        for (int depth = 1; end < e; ++end) {
            if (w_[end]->isWord("CASE"))
                ++depth;
            else if (w_[end]->isWord("END") && --depth == 0)
                break;
        }
        // Each part (the input, a condition, a result) is typed once: a CASE nested in one is
        // typed with it, and typing it again for each enclosing CASE would double the work at
        // each level.
        Maybe result;
        bool first = true;
        size_t k = i + 1;
        while (k < end) {
            const bool branch = w_[k]->isWord("THEN") || w_[k]->isWord("ELSE");
            const size_t from = branch || w_[k]->isWord("WHEN") ? k + 1 : k;
            size_t stop = from;
            for (int depth = 0; stop < end; ++stop) {
                if (w_[stop]->isWord("CASE"))
                    ++depth;
                else if (w_[stop]->isWord("END"))
                    --depth;
                else if (depth == 0 && (w_[stop]->isWord("WHEN") || w_[stop]->isWord("THEN") ||
                                        w_[stop]->isWord("ELSE")))
                    break;
            }
            size_t at = from;
            Maybe part = expression(at, stop, 0);
            if (branch) {
                const Maybe typed = at == stop ? part : std::nullopt;
                result = first ? typed : combine(result, typed);
                first = false;
            }
            // What the typer could not read as one expression may still hold concatenations.
            while (at < stop) {
                const size_t before = at;
                expression(at, stop, 0);
                if (at == before)
                    ++at;
            }
            k = std::max(stop, k + 1);
        }
        i = std::min(end + 1, e);
        return first ? std::nullopt : result;
    }

    Maybe call(size_t& i, size_t e) {
        const Token& name = *w_[i];
        const size_t open = i + 1;
        const size_t close = closing(open, e);
        i = close + 1;
        auto is = [&](const char* n) { return name.isWord(n); };
        auto fixed = [](SqlType t, int length = 0) { return Maybe(Typed{{t, 0, 0, length}}); };
        if (is("CAST")) {
            const size_t as = findTop(open + 1, close, {"AS"});
            size_t at = open + 1;
            expression(at, as, 0);
            auto type = writtenType(w_, as + 1, close);
            if (type && (type->type == SqlType::Decimal || type->type == SqlType::Money) &&
                as == open + 2 && w_[open + 1]->kind == Token::Number)
                out_.exactLiterals.insert(w_[open + 1]);
            return type ? Maybe(Typed{*type}) : std::nullopt;
        }
        if (is("CONVERT")) {
            size_t comma = open + 1;
            while (comma < close && !w_[comma]->isSymbol(','))
                comma = w_[comma]->isSymbol('(') ? closing(comma, close) + 1 : comma + 1;
            arguments(comma, close);
            auto type = writtenType(w_, open + 1, comma);
            return type ? Maybe(Typed{*type}) : std::nullopt;
        }
        if (open + 1 < close && w_[open + 1]->isWord("SELECT")) { // EXISTS (SELECT ...)
            query(open + 1, close);
            return fixed(SqlType::Int);
        }
        if (is("COUNT"))
            return (arguments(open, close), fixed(SqlType::Int));
        if (is("COUNT_BIG"))
            return (arguments(open, close), fixed(SqlType::BigInt));
        if (is("GETDATE") || is("CURRENT_TIMESTAMP") || is("DATEADD"))
            return (arguments(open, close), fixed(SqlType::DateTime));
        if (is("DATEDIFF") || is("DATEPART"))
            return (arguments(open, close), fixed(SqlType::Int));
        if (is("SERVERPROPERTY"))
            return (arguments(open, close), fixed(SqlType::Variant));
        if (is("DB_NAME"))
            return (arguments(open, close), fixed(SqlType::NVarChar, 128));
        const std::vector<Maybe> args = arguments(open, close);
        // CHAR gives char(1) and NCHAR nchar(1): texts of one character.
        if (is("CHAR"))
            return fixed(SqlType::VarChar, 1);
        if (is("NCHAR"))
            return fixed(SqlType::NVarChar, 1);
        if (is("LEN") || is("DATALENGTH") || is("CHARINDEX") || is("YEAR") || is("MONTH") ||
            is("DAY") || is("SIGN") || is("ASCII") || is("UNICODE"))
            return fixed(SqlType::Int);
        if (args.empty() || !args[0])
            return std::nullopt;
        const Typed& a = *args[0];
        if (is("SUM") || is("AVG")) {
            switch (a.type.type) {
            case SqlType::Decimal:
                return Typed{{SqlType::Decimal, 38,
                              is("AVG") ? std::max(a.type.scale, 6) : a.type.scale, 0}};
            case SqlType::TinyInt:
            case SqlType::SmallInt:
                return Typed{{SqlType::Int, 0, 0, 0}};
            case SqlType::Float: // a real's sum is a float too
                return Typed{{SqlType::Float, 0, 0, 0}};
            case SqlType::Int:
            case SqlType::BigInt:
            case SqlType::Money:
                return a;
            default:
                return std::nullopt;
            }
        }
        if ((is("ABS") || is("ROUND")) && !a.null &&
            (a.type.type == SqlType::Decimal || a.type.type == SqlType::Money))
            out_.exactCalls[&name] = {w_[close],
                                      a.type.type == SqlType::Money ? 19 : a.type.precision,
                                      a.type.type == SqlType::Money ? 4 : a.type.scale};
        if (is("MIN") || is("MAX") || is("ABS") || is("ROUND") || is("FLOOR") || is("CEILING") ||
            is("UPPER") || is("LOWER") || is("LTRIM") || is("RTRIM") || is("TRIM") ||
            is("SUBSTRING") || is("LEFT") || is("RIGHT") || is("NULLIF") || is("REPLACE"))
            return a;
        // REPLICATE keeps its text's type; beyond (max), up to 8,000 bytes.
        if (is("REPLICATE") && !a.null && isText(a.type))
            return Typed{{a.type.type, 0, 0,
                          a.type.maxLength < 0               ? -1
                          : a.type.type == SqlType::NVarChar ? 4000
                                                             : 8000}};
        if (is("ISNULL"))
            return a.null && args.size() > 1 ? args[1] : Maybe(a);
        if (is("COALESCE")) {
            Maybe r = args[0];
            for (size_t k = 1; k < args.size(); ++k)
                r = combine(r, args[k]);
            return r;
        }
        return std::nullopt;
    }

    const std::vector<const Token*>& w_;
    const ColumnLookup& column_;
    const ColumnLookup& variable_;
    StatementTypes& out_;
    int depth_ = 0; // of the recursive descent, against maxNesting
    std::map<std::string, Maybe> derived_;
};

} // namespace

StatementTypes typeStatement(const Statement& statement, const ColumnLookup& column,
                             const ColumnLookup& variable, const TableLookup& table) {
    StatementTypes out;
    const std::vector<const Token*> w = statement.words();
    checkExpressionNesting(w);
    Typer typer(w, column, variable, out);
    if (w.empty() || (w.size() > 1 && (w[0]->isWord("CREATE") || w[0]->isWord("ALTER")) &&
                      w[1]->isWord("TABLE")))
        return out;
    if (!w[0]->isWord("SELECT")) {
        // INSERT ... SELECT, UPDATE, DELETE: operators only, no result.
        typer.walk(0, w.size());
        if (table && w[0]->isWord("INSERT"))
            typer.insertStores(table);
        else if (table && w[0]->isWord("UPDATE"))
            typer.updateStores(table);
        return out;
    }
    auto columns = typer.query(0, w.size());
    if (columns)
        for (const NamedColumn& c : *columns) {
            out.columns.push_back(c.type && !c.type->null ? std::optional(c.type->type)
                                                          : std::nullopt);
            out.unnamed.push_back(!c.named);
        }
    return out;
}

} // namespace standin
