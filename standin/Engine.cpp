#include "Engine.h"

#include "Collation.h"
#include "Conversion.h"
#include "Decimal.h"
#include "ExpressionTypes.h"
#include "Nesting.h"
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <sqlite3.h>
#include <thread>

namespace standin {
namespace {

const char* const systemDatabases[] = {"master", "tempdb", "model", "msdb"};

// Database names may hold any character; only those a file name cannot are escaped.
std::string encodeFileName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '/' || c == '%' || (c == '.' && i == 0)) {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", static_cast<unsigned char>(c));
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + ".sqlite";
}

std::string decodeFileName(const std::string& file) {
    std::string stem = file.substr(0, file.size() - 7);
    std::string out;
    for (size_t i = 0; i < stem.size(); ++i) {
        if (stem[i] == '%' && i + 2 < stem.size()) {
            out += static_cast<char>(std::stoi(stem.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += stem[i];
        }
    }
    return out;
}

bool isSystem(const std::string& name) {
    for (const char* s : systemDatabases)
        if (equalsIgnoreCase(name, s))
            return true;
    return false;
}

struct StatementCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Prepared = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Keeps one snapshot for a statement read twice, outside of a transaction: in between, another
// client could commit a change. Ends with the statement reset and the snapshot's transaction
// committed (it has only read).
class ReadSnapshot {
public:
    ReadSnapshot(sqlite3* db, sqlite3_stmt* statement)
        : db_(sqlite3_get_autocommit(db) ? db : nullptr), statement_(statement) {
        if (db_ && sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            db_ = nullptr;
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;
    ~ReadSnapshot() {
        if (!db_)
            return;
        sqlite3_reset(statement_);
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_;
};

std::string afterPrefix(const std::string& message, const std::string& prefix) {
    return message.substr(prefix.size());
}

std::string lastPart(std::string name) {
    if (size_t dot = name.rfind('.'); dot != std::string::npos)
        name = name.substr(dot + 1);
    return name;
}

// The table an INSERT or UPDATE changes, without its schema; empty for other statements.
std::string changedTable(const Statement& statement) {
    const std::vector<const Token*> w = statement.words();
    size_t k = 1;
    if (w.empty() || !(w[0]->isWord("INSERT") || w[0]->isWord("UPDATE")))
        return {};
    if (k < w.size() && w[k]->isWord("INTO"))
        ++k;
    std::string name;
    for (; k < w.size() && (w[k]->kind == Token::Word || w[k]->kind == Token::QuotedName); k += 2) {
        name = w[k]->kind == Token::QuotedName ? w[k]->value : w[k]->text;
        if (k + 1 >= w.size() || !w[k + 1]->isSymbol('.'))
            break;
    }
    return name;
}

// SQL Server's 547 for a broken CHECK constraint. SQLite names the constraint, or gives its
// expression when it has no name; SQL Server names the column of a constraint written with
// it, which for an unnamed one is the column its expression begins with.
SqlError checkConflict(const std::string& constraint, const Statement& statement,
                       const std::string& database) {
    const std::string table = changedTable(statement);
    const bool named = std::all_of(constraint.begin(), constraint.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
    std::string name = constraint, column;
    if (!named) {
        column = constraint.substr(
            0, constraint.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_"));
        name = "CK__" + table + (column.empty() ? std::string() : "__" + column);
    }
    const std::vector<const Token*> w = statement.words();
    return SqlError(
        547,
        "The " + toUpperAscii(w[0]->text) + " statement conflicted with the CHECK constraint \"" +
            name + "\". The conflict occurred in database \"" + database + "\", table \"dbo." +
            table + "\"" + (column.empty() ? std::string() : ", column '" + column + "'") + ".",
        16, 0);
}

// SQLite's messages turned into SQL Server's numbers and texts for the common errors.
SqlError mapError(const std::string& message, const Statement& statement,
                  const std::string& database) {
    auto starts = [&](const char* p) { return message.rfind(p, 0) == 0; };
    SqlError e(50000, message);
    if (starts("no such table: ")) {
        std::string name = afterPrefix(message, "no such table: ");
        if (name.rfind("main.", 0) == 0)
            name = name.substr(5);
        e = SqlError(208, "Invalid object name '" + name + "'.");
    } else if (starts("no such column: ")) {
        e = SqlError(207, "Invalid column name '" +
                              lastPart(afterPrefix(message, "no such column: ")) + "'.");
    } else if (starts("near \"")) {
        std::string token = message.substr(6, message.find("\": syntax error") - 6);
        e = syntaxErrorNear(token);
    } else if (starts("unrecognized token: \"")) {
        std::string token = message.substr(21, message.size() - 22);
        e = syntaxErrorNear(token);
    } else if (starts("unknown table option: ")) {
        // A word after CREATE TABLE's closing parenthesis, such as a GO line.
        e = syntaxErrorNear(afterPrefix(message, "unknown table option: "));
    } else if (message == "incomplete input") {
        std::vector<const Token*> words = statement.words();
        e = syntaxErrorNear(words.empty() ? std::string() : words.back()->text);
    } else if (starts("UNIQUE constraint failed: ")) {
        std::string column = afterPrefix(message, "UNIQUE constraint failed: ");
        std::string table = column.substr(0, column.find('.'));
        e = SqlError(2627,
                     "Violation of PRIMARY KEY constraint. Cannot insert duplicate key "
                     "in object 'dbo." +
                         table + "'. (" + message + ")",
                     14);
    } else if (starts("CHECK constraint failed: ")) {
        e = checkConflict(afterPrefix(message, "CHECK constraint failed: "), statement, database);
    } else if (starts("NOT NULL constraint failed: ")) {
        std::string column = afterPrefix(message, "NOT NULL constraint failed: ");
        std::string table = column.substr(0, column.find('.'));
        e = SqlError(515, "Cannot insert the value NULL into column '" + lastPart(column) +
                              "', table '" + table + "'; column does not allow nulls.");
    } else if (starts("table ") && message.find(" already exists") != std::string::npos) {
        std::string name = message.substr(6, message.find(" already exists") - 6);
        e = SqlError(2714, "There is already an object named '" + name + "' in the database.");
    } else if (starts("Divide by zero error encountered.")) {
        e = SqlError(8134, message);
    } else if (starts("Arithmetic overflow error for data type")) {
        e = SqlError(220, message);
    } else if (starts("Arithmetic overflow error")) {
        e = SqlError(8115, message);
    } else if (starts("Conversion failed when converting the ")) {
        e = SqlError(245, message);
    } else if (starts("The conversion of the ")) {
        const bool intColumn = message.find("overflowed an int column.") != std::string::npos;
        e = SqlError(intColumn ? 248 : 244, message);
    } else if (starts("Cannot convert a char value to money.")) {
        e = SqlError(235, message);
    } else if (starts("Cannot convert char value to smallmoney.")) {
        e = SqlError(293, message);
    } else if (starts("The conversion from char data type to money")) {
        e = SqlError(236, message);
    } else if (starts("The conversion from char data type to smallmoney")) {
        e = SqlError(294, message);
    } else if (starts("Error converting data type")) {
        e = SqlError(8114, message);
    } else if (starts("Implicit conversion from data type")) {
        e = SqlError(257, message);
    } else if (starts("Conversion failed when converting date")) {
        e = SqlError(241, message);
    } else if (message == "parser stack overflow" || starts("Expression tree is too large")) {
        // SQLite's own limits on nesting, which SQL Server answers with 191.
        e = nestedTooDeeply();
    } else if (starts("no such function: ")) {
        e = SqlError(195,
                     "'" + afterPrefix(message, "no such function: ") +
                         "' is not a recognized built-in function name.",
                     15);
    }
    e.line = statement.line;
    return e;
}

// The errors SQL Server finds when it compiles a batch: its syntax, and nesting too deep.
bool isCompileMessage(const std::string& message) {
    return message.find("syntax error") != std::string::npos || message == "incomplete input" ||
           message.rfind("unrecognized token", 0) == 0 ||
           message.rfind("unknown table option", 0) == 0 || message == "parser stack overflow" ||
           message.rfind("Expression tree is too large", 0) == 0;
}

Value readColumn(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
        return sqlite3_column_double(s, i);
    case SQLITE_TEXT:
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                           static_cast<size_t>(sqlite3_column_bytes(s, i)));
    case SQLITE_BLOB: {
        const char* p = static_cast<const char*>(sqlite3_column_blob(s, i));
        return Blob{std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, i)))};
    }
    default:
        return std::monostate{};
    }
}

// What the rows of a column without a declared type hold, to choose its type.
struct ValueSurvey {
    bool text = false, blob = false, real = false, integer = false, allDates = true;
    std::int64_t minInt = 0, maxInt = 0;
    size_t maxText = 0, maxBlob = 0;

    size_t seen = 0; // values looked at, NULLs included

    void add(const Value& v) {
        ++seen;
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            minInt = integer ? std::min(minInt, *i) : *i;
            maxInt = integer ? std::max(maxInt, *i) : *i;
            integer = true;
        } else if (std::holds_alternative<double>(v)) {
            real = true;
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            text = true;
            maxText = std::max(maxText, utf16Length(*s));
            std::int32_t d;
            std::uint32_t t;
            allDates = allDates && parseDateTime(*s, d, t);
        } else if (const auto* b = std::get_if<Blob>(&v)) {
            blob = true;
            maxBlob = std::max(maxBlob, b->bytes.size());
        }
    }

    // The widest type of the rows: integer, then decimal, then float; any text makes text.
    // A column named like a table column of the database takes that column's kind where the
    // values allow it (so "0 AS DMHDUZSONAKTIF1" in a union stays a decimal).
    ColumnType choose(const std::optional<ColumnType>& named) const {
        if (blob)
            return {SqlType::VarBinary, 0, 0,
                    maxBlob > 8000 ? -1 : std::max<int>(1, static_cast<int>(maxBlob))};
        if (text) {
            if (named && named->type == SqlType::DateTime && allDates && !real && !integer)
                return *named;
            int length = maxText > 4000 ? -1 : std::max<int>(1, static_cast<int>(maxText));
            return {SqlType::NVarChar, 0, 0, length};
        }
        if (named && named->type == SqlType::Decimal && (real || integer))
            return {SqlType::Decimal, 38, named->scale, 0};
        if (real)
            return {SqlType::Float, 0, 0, 0};
        if (integer) {
            if (named && (named->type == SqlType::Bit || named->type == SqlType::BigInt))
                return *named;
            bool fits = minInt >= INT32_MIN && maxInt <= INT32_MAX;
            return {fits ? SqlType::Int : SqlType::BigInt, 0, 0, 0};
        }
        return named ? *named : ColumnType{SqlType::Int, 0, 0, 0};
    }
};

// Brings a stored value to the column's type; a value that cannot be converted fails the
// statement as SQL Server's conversion errors do.
Value coerce(const Value& v, const ColumnType& type) {
    if (std::holds_alternative<std::monostate>(v))
        return v;
    switch (type.type) {
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::Bit:
    case SqlType::TinyInt:
    case SqlType::SmallInt:
        if (std::holds_alternative<std::int64_t>(v))
            return v;
        if (const auto* d = std::get_if<double>(&v))
            return static_cast<std::int64_t>(*d);
        if (const auto* s = std::get_if<std::string>(&v)) {
            // Texts stored as SQL Server converts them: a blank one is 0, TRUE and FALSE a bit.
            if (s->find_first_not_of(' ') == std::string::npos)
                return std::int64_t{0};
            if (type.type == SqlType::Bit &&
                (equalsIgnoreCase(*s, "true") || equalsIgnoreCase(*s, "false")))
                return std::int64_t{equalsIgnoreCase(*s, "true") ? 1 : 0};
            char* end = nullptr;
            long long n = std::strtoll(s->c_str(), &end, 10);
            if (!s->empty() && end && *end == '\0')
                return static_cast<std::int64_t>(n);
        }
        throw SqlError(245, "Conversion failed when converting a value to data type int.");
    case SqlType::Float:
        if (const auto* i = std::get_if<std::int64_t>(&v))
            return static_cast<double>(*i);
        if (std::holds_alternative<double>(v))
            return v;
        if (const auto* s = std::get_if<std::string>(&v)) {
            if (s->find_first_not_of(' ') == std::string::npos)
                return 0.0;
            char* end = nullptr;
            double d = std::strtod(s->c_str(), &end);
            if (!s->empty() && end && *end == '\0')
                return d;
        }
        throw SqlError(8114, "Error converting data type nvarchar to float.");
    case SqlType::Decimal:
    case SqlType::Money: {
        Int128 scaled;
        if (!toScaledDecimal(v, type.scale, scaled))
            throw SqlError(8114, "Error converting data type nvarchar to numeric.");
        if (type.type == SqlType::Money && (scaled > INT64_MAX || scaled < INT64_MIN))
            throw SqlError(8115, "Arithmetic overflow error converting expression to data type "
                                 "money.");
        return v;
    }
    case SqlType::DateTime:
    case SqlType::Date:
    case SqlType::Time:
    case SqlType::DateTime2:
    case SqlType::DateTimeOffset:
        requireDateText(v, type.type);
        return v;
    case SqlType::Guid: {
        const auto* s = std::get_if<std::string>(&v);
        if (!s || s->size() != 36)
            throw SqlError(8169, "Conversion failed when converting from a character string to "
                                 "uniqueidentifier.");
        return v;
    }
    case SqlType::Variant:
        return v;
    case SqlType::Xml:
    case SqlType::VarChar:
    case SqlType::NVarChar:
        if (const auto* i = std::get_if<std::int64_t>(&v))
            return std::to_string(*i);
        if (const auto* d = std::get_if<double>(&v)) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.15g", *d);
            return std::string(buffer);
        }
        if (const auto* b = std::get_if<Blob>(&v))
            return b->bytes;
        return v;
    case SqlType::VarBinary:
        if (const auto* s = std::get_if<std::string>(&v))
            return Blob{*s};
        if (std::holds_alternative<Blob>(v))
            return v;
        throw SqlError(257, "Implicit conversion to varbinary is not allowed.");
    }
    return v;
}

void getDateFunction(sqlite3_context* context, int, sqlite3_value**) {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
    sqlite3_result_text(context, buffer, -1, SQLITE_TRANSIENT);
}

// CAST(x AS datetime): a date text brought to the form the stand-in keeps dates in, rounded
// to the 1/300 second a DATETIME holds.
void datetimeFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::int32_t days;
    std::uint32_t ticks;
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || !text || !parseDateTime(text, days, ticks)) {
        sqlite3_result_error(context,
                             "Conversion failed when converting date and/or time from character "
                             "string.",
                             -1);
        return;
    }
    sqlite3_result_text(context, formatDateTime(days, ticks).c_str(), -1, SQLITE_TRANSIENT);
}

Value valueOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_TEXT:
        return std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                           static_cast<size_t>(sqlite3_value_bytes(v)));
    case SQLITE_BLOB: {
        const char* p = static_cast<const char*>(sqlite3_value_blob(v));
        return Blob{std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v)))};
    }
    default:
        return std::monostate{};
    }
}

std::string textArgument(sqlite3_value* v) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return text ? text : "";
}

void setResult(sqlite3_context* context, const Value& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v))
        sqlite3_result_int64(context, *n);
    else if (const auto* d = std::get_if<double>(&v))
        sqlite3_result_double(context, *d);
    else if (const auto* t = std::get_if<std::string>(&v))
        sqlite3_result_text(context, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    else if (const auto* b = std::get_if<Blob>(&v))
        sqlite3_result_blob(context, b->bytes.data(), static_cast<int>(b->bytes.size()),
                            SQLITE_TRANSIENT);
    else
        sqlite3_result_null(context);
}

// The third argument of kuz_store: what the stored value was.
const char* storedFromName(const std::optional<ColumnType>& source) {
    if (!source)
        return "";
    if (source->type == SqlType::VarChar)
        return "varchar";
    if (source->type == SqlType::NVarChar)
        return "nvarchar";
    return isNumeric(source->type) ? "number" : "";
}

StoredFrom storedFrom(const std::string& name) {
    return name == "varchar"    ? StoredFrom::VarChar
           : name == "nvarchar" ? StoredFrom::NVarChar
           : name == "number"   ? StoredFrom::Number
                                : StoredFrom::Unknown;
}

// kuz_store(value, declared type, what the value was): the value converted as SQL Server
// converts what an INSERT or UPDATE stores into a numeric column, or its conversion error.
void storeFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    try {
        setResult(context, storeInColumn(valueOf(argv[0]), textArgument(argv[1]),
                                         storedFrom(textArgument(argv[2]))));
    } catch (const SqlError& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

// kuz_storable(value, declared type): the CHECK of a numeric column, for a value that reaches
// it without kuz_store (INSERT ... SELECT *): SQLite has already turned the texts it reads as
// numbers into numbers; any other text fails with SQL Server's conversion error.
void storableFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    try {
        storeInColumn(valueOf(argv[0]), textArgument(argv[1]), StoredFrom::Unknown);
        sqlite3_result_int(context, 1);
    } catch (const SqlError& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

// kuz_real(value): the value as a real holds it, rounded to single precision.
void realFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    try {
        setResult(context, toReal(valueOf(argv[0])));
    } catch (const SqlError& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

// SERVERPROPERTY(name) for the properties clients ask about; NULL for others, as SQL Server
// answers an unknown name.
void serverPropertyFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string name = toUpperAscii(raw ? raw : "");
    if (name == "ENGINEEDITION")
        sqlite3_result_int(context, 3); // Enterprise
    else if (name == "PRODUCTVERSION")
        sqlite3_result_text(context, "16.0.1000.6", -1, SQLITE_STATIC);
    else if (name == "EDITION")
        sqlite3_result_text(context, "Developer Edition (64-bit)", -1, SQLITE_STATIC);
    else if (name == "COLLATION")
        sqlite3_result_text(context, "Turkish_CI_AS", -1, SQLITE_STATIC);
    else if (name == "SERVERNAME" || name == "MACHINENAME")
        sqlite3_result_text(context, "KUZSTANDIN", -1, SQLITE_STATIC);
    else
        sqlite3_result_null(context);
}

// REPLICATE(text, count): the text count times; NULL for a NULL argument or a negative count.
void replicateFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL ||
        sqlite3_value_int64(argv[1]) < 0) {
        sqlite3_result_null(context);
        return;
    }
    const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string piece(raw ? raw : "", static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    const std::int64_t count = sqlite3_value_int64(argv[1]);
    if (!piece.empty() &&
        count > sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1) /
                    static_cast<std::int64_t>(piece.size())) {
        sqlite3_result_error_toobig(context);
        return;
    }
    std::string out;
    out.reserve(piece.size() * static_cast<size_t>(count));
    for (std::int64_t k = 0; k < count; ++k)
        out += piece;
    sqlite3_result_text(context, out.c_str(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// CHAR(code): the character of the code page at that byte; NCHAR(code): the Unicode
// character. NULL for a code beyond them, as on SQL Server.
void charFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const bool national = sqlite3_user_data(context) != nullptr;
    const std::int64_t code = sqlite3_value_int64(argv[0]);
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || code < 0 ||
        code > (national ? 0xFFFF : 0xFF) || (code >= 0xD800 && code <= 0xDFFF)) {
        sqlite3_result_null(context);
        return;
    }
    std::string text;
    if (!national) {
        text = fromCodePage(std::string(1, static_cast<char>(code)));
    } else {
        const auto c = static_cast<std::uint32_t>(code);
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    sqlite3_result_text(context, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void dbNameFunction(sqlite3_context* context, int, sqlite3_value**) {
    const auto* name = static_cast<const std::string*>(sqlite3_user_data(context));
    sqlite3_result_text(context, name->c_str(), static_cast<int>(name->size()), SQLITE_TRANSIENT);
}

// A text that ends an expression begun earlier in the translated statement: it goes out once
// the token at last has been written. Of two ending at the same token, the inner one (the one
// that began later) ends first.
struct Closing {
    size_t first;
    size_t last;
    std::string text;
    // Of two that begin and end with the same tokens, the higher rank goes around the other:
    // the stand-in's conversions of a whole value (kuz_real 1, kuz_store 2) around its
    // arithmetic and CASTs (0).
    int rank = 0;
};

// A text that begins an expression: it goes out before the token it begins with.
struct Opening {
    size_t last; // the expression's last token
    int rank;    // as a Closing's
    std::string text;
};

// An exact decimal result compares and sorts as a number with numbers and decimal columns.
const char* const decimalOpening = "(CAST(";
const std::string decimalClosing = std::string(" AS TEXT) COLLATE ") + decimalCollationName + ")";

// CAST(x AS type) and CONVERT(type, x[, style]) for SQLite, whose CAST knows no dates, decimals
// nor reals: a conversion to a date type becomes kuz_datetime(x), one to decimal or money
// kuz_decimal(x, p, s), one to real kuz_real(x), and CONVERT becomes CAST. Returns the text that
// stands for the function's name; the tokens to leave out and the texts to add go to skipped,
// before and closings.
std::string rewriteConversion(const std::vector<Token>& t, size_t name, size_t open,
                              std::vector<std::pair<size_t, size_t>>& skipped,
                              std::map<size_t, std::string>& before,
                              std::vector<Closing>& closings) {
    size_t close = open;
    std::vector<size_t> commas;
    size_t as = 0;
    for (int depth = 0; close < t.size(); ++close) {
        if (t[close].isSymbol('('))
            ++depth;
        else if (t[close].isSymbol(')') && --depth == 0)
            break;
        else if (depth == 1 && t[close].isSymbol(','))
            commas.push_back(close);
        else if (depth == 1 && t[close].isWord("AS") && as == 0)
            as = close;
    }
    if (close == t.size())
        return t[name].text;
    auto typeText = [&](size_t from, size_t to) {
        std::string text;
        for (size_t k = from; k < to; ++k)
            if (t[k].significant())
                text += t[k].kind == Token::QuotedName ? t[k].value : t[k].text;
        return text;
    };
    const bool isCast = t[name].isWord("CAST");
    if (isCast ? as == 0 : commas.empty())
        return t[name].text;
    const std::string type = isCast ? typeText(as + 1, close) : typeText(open + 1, commas[0]);
    ColumnType parsed;
    const bool known = parseDeclaredType(type, parsed);
    const bool toDate = known && parsed.type == SqlType::DateTime;
    const bool toDecimal =
        known && (parsed.type == SqlType::Decimal || parsed.type == SqlType::Money);
    const bool toReal = known && isReal(parsed);
    const std::string function = toDate      ? "kuz_datetime"
                                 : toDecimal ? decimalOpening + std::string("kuz_decimal")
                                 : toReal    ? "kuz_real"
                                             : "";
    if (!isCast && commas.size() > 1) {
        const std::string style = typeText(commas[1] + 1, close);
        if (style != "120" && style != "121" && style != "20" && style != "21")
            throw SqlError(50000, "The stand-in server does not apply CONVERT style " + style +
                                      "; only the ODBC canonical styles 20, 21, 120 and 121.");
    }
    if (toDecimal) {
        const int precision = parsed.type == SqlType::Money ? 19 : parsed.precision;
        before[close] += ", " + std::to_string(precision) + ", " + std::to_string(parsed.scale);
        closings.push_back({name, close, decimalClosing});
    }
    if (isCast) {
        if (!function.empty())
            skipped.emplace_back(as, close);
        return function.empty() ? t[name].text : function;
    }
    skipped.emplace_back(open + 1, commas[0] + 1);
    if (commas.size() > 1)
        skipped.emplace_back(commas[1], close);
    if (function.empty())
        before[close] = " AS " + type;
    return function.empty() ? "CAST" : function;
}

// Whether a decimal literal has more significant digits than SQLite's double keeps (15).
bool beyondDouble(const std::string& number) {
    if (number.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    const size_t first = number.find_first_not_of("0.");
    if (first == std::string::npos)
        return false;
    size_t digits = 0;
    for (size_t k = first; k < number.size(); ++k)
        digits += number[k] != '.';
    return digits > 15;
}

// A column's type as SQL Server names it: SQLite is given a decimal or money column's type with
// a TEXT marker (see translate), which is no part of it.
std::string sqlServerType(const std::string& declared) {
    const std::string upper = toUpperAscii(declared);
    for (const std::string marked : {"DECIMALTEXT", "NUMERICTEXT", "SMALLMONEYTEXT", "MONEYTEXT"})
        if (upper.rfind(marked, 0) == 0)
            return declared.substr(0, marked.size() - 4) + declared.substr(marked.size());
    return declared;
}

bool isTextTypeName(const Token& t) {
    for (const char* name : {"NVARCHAR", "VARCHAR", "NCHAR", "CHAR", "NTEXT", "TEXT", "SYSNAME"})
        if (t.isWord(name))
            return true;
    return false;
}

std::string quoteName(const std::string& name) {
    return quoteWith(name, '"');
}

std::string quoteString(const std::string& value) {
    return quoteWith(value, '\'');
}

// "hh:mm:ss[.mmm]" as milliseconds.
std::optional<long> parseDelay(const std::string& text) {
    int h = 0, m = 0;
    double s = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%lf", &h, &m, &s) < 2)
        return std::nullopt;
    return static_cast<long>((h * 3600 + m * 60) * 1000 + s * 1000);
}

} // namespace

// ---------------------------------------------------------------- Catalog

Catalog::Catalog(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    for (const char* name : systemDatabases) {
        if (!std::filesystem::exists(fileFor(name)))
            create(name);
    }
}

std::filesystem::path Catalog::fileFor(const std::string& name) const {
    return folder_ / encodeFileName(name);
}

std::optional<std::string> Catalog::find(const std::string& name) const {
    // A name spelt as its file is found without listing the folder: a USE would otherwise
    // read every database's file name, which with a thousand databases costs milliseconds.
    // Another spelling is looked for among all, by the collation's rules.
    if (!isSystem(name)) {
        std::lock_guard lock(mutex_);
        std::error_code error;
        if (std::filesystem::is_regular_file(fileFor(name), error))
            return name;
    }
    for (const Entry& e : list())
        if (equalText(e.name, name))
            return e.name;
    return std::nullopt;
}

std::vector<Catalog::Entry> Catalog::list() const {
    std::lock_guard lock(mutex_);
    std::vector<Entry> out;
    for (const char* name : systemDatabases)
        out.push_back({name, fileFor(name), static_cast<int>(out.size()) + 1});
    std::vector<std::string> others;
    for (const auto& item : std::filesystem::directory_iterator(folder_)) {
        std::string file = item.path().filename().string();
        if (file.size() <= 7 || file.substr(file.size() - 7) != ".sqlite")
            continue;
        std::string name = decodeFileName(file);
        if (!isSystem(name))
            others.push_back(name);
    }
    std::sort(others.begin(), others.end());
    for (const std::string& name : others)
        out.push_back({name, fileFor(name), static_cast<int>(out.size()) + 1});
    return out;
}

void Catalog::create(const std::string& name) {
    if (!isSystem(name) && find(name))
        throw SqlError(1801, "Database '" + name +
                                 "' already exists. Choose a different "
                                 "database name.");
    std::lock_guard lock(mutex_);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(fileFor(name).c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    if (rc != SQLITE_OK)
        throw SqlError(1802, "CREATE DATABASE failed for '" + name + "'.");
    // An empty database file is written only at its first change: make it exist now.
    sqlite3_exec(db.get(), "PRAGMA user_version = 1", nullptr, nullptr, nullptr);
}

void Catalog::drop(const std::string& name) {
    std::optional<std::string> found = find(name);
    if (!found || isSystem(*found))
        throw SqlError(3701, "Cannot drop the database '" + name +
                                 "', because it does not exist or you do not have permission.");
    std::lock_guard lock(mutex_);
    std::filesystem::remove(fileFor(*found));
}

// ---------------------------------------------------------------- Session

void Session::SqliteCloser::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

Session::Session(Catalog& catalog, const std::string& database) : catalog_(catalog) {
    std::optional<std::string> found = catalog_.find(database);
    if (!found)
        throw SqlError(4060,
                       "Cannot open database \"" + database +
                           "\" requested by the login. The login failed.",
                       11);
    open(*found);
}

Session::~Session() {
    // A transaction still open when the client goes is rolled back, as on SQL Server.
    rollbackAll(nullptr);
}

void Session::open(const std::string& name) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(catalog_.fileFor(name).c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, SqliteCloser> db(raw);
    if (rc != SQLITE_OK)
        throw SqlError(911, "Database '" + name +
                                "' does not exist. Make sure that the name is "
                                "entered correctly.");
    sqlite3_busy_timeout(db.get(), 10000);
    registerCollation(db.get());
    registerDecimal(db.get());
    sqlite3_create_function(db.get(), "GETDATE", 0, SQLITE_UTF8, nullptr, getDateFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db.get(), "kuz_datetime", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                            nullptr, datetimeFunction, nullptr, nullptr);
    sqlite3_create_function(db.get(), "kuz_storable", 2,
                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            storableFunction, nullptr, nullptr);
    sqlite3_create_function(db.get(), "kuz_store", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            storeFunction, nullptr, nullptr);
    sqlite3_create_function(db.get(), "kuz_real", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            realFunction, nullptr, nullptr);
    sqlite3_create_function(db.get(), "SERVERPROPERTY", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                            nullptr, serverPropertyFunction, nullptr, nullptr);
    static int national = 1;
    sqlite3_create_function(db.get(), "CHAR", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            charFunction, nullptr, nullptr);
    sqlite3_create_function(db.get(), "NCHAR", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, &national,
                            charFunction, nullptr, nullptr);
    sqlite3_create_function(db.get(), "REPLICATE", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            replicateFunction, nullptr, nullptr);
    sqlite3_create_function(db.get(), "DB_NAME", 0, SQLITE_UTF8, &database_, dbNameFunction,
                            nullptr, nullptr);
    registerFunctions(db.get());
    sqlite3_exec(
        db.get(),
        "CREATE TEMP VIEW sys_tables AS SELECT name COLLATE Turkish_CI_AS AS name, 'U' AS type, "
        "'USER_TABLE' AS type_desc FROM main.sqlite_master "
        "WHERE type = 'table' AND name NOT LIKE 'sqlite%';"
        "CREATE TEMP TABLE sysdatabases (name nvarchar(128) COLLATE Turkish_CI_AS, dbid smallint, "
        "filename nvarchar(260));"
        "CREATE TEMP TABLE sys_databases (name nvarchar(128) COLLATE Turkish_CI_AS, database_id "
        "int);"
        // The standard catalogue views, through which a client finds a table's key.
        "CREATE TEMP VIEW information_schema_tables AS SELECT DB_NAME() AS TABLE_CATALOG, "
        "'dbo' AS TABLE_SCHEMA, name COLLATE Turkish_CI_AS AS TABLE_NAME, 'BASE TABLE' AS "
        "TABLE_TYPE "
        "FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%';"
        "CREATE TEMP VIEW information_schema_columns AS SELECT 'dbo' AS TABLE_SCHEMA, "
        "m.name COLLATE Turkish_CI_AS AS TABLE_NAME, p.name COLLATE Turkish_CI_AS AS COLUMN_NAME, "
        "p.cid + 1 AS ORDINAL_POSITION, "
        "lower(replace(replace(replace(CASE WHEN instr(p.type, '(') > 0 "
        "THEN substr(p.type, 1, instr(p.type, '(') - 1) ELSE p.type END, 'DECIMALTEXT', "
        "'decimal'), 'NUMERICTEXT', 'numeric'), "
        "'MONEYTEXT', 'money')) "
        "AS DATA_TYPE, CASE p.\"notnull\" WHEN 0 THEN 'YES' ELSE 'NO' END "
        "AS IS_NULLABLE FROM main.sqlite_master m, pragma_table_info(m.name, 'main') p "
        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite%';"
        "CREATE TEMP VIEW information_schema_table_constraints AS SELECT DISTINCT "
        "'PK_' || m.name AS CONSTRAINT_NAME, 'dbo' AS TABLE_SCHEMA, m.name AS TABLE_NAME, "
        "'PRIMARY KEY' AS CONSTRAINT_TYPE FROM main.sqlite_master m, "
        "pragma_table_info(m.name, 'main') p WHERE m.type = 'table' AND p.pk > 0;"
        "CREATE TEMP VIEW information_schema_key_column_usage AS SELECT "
        "'PK_' || m.name AS CONSTRAINT_NAME, 'dbo' AS TABLE_SCHEMA, m.name AS TABLE_NAME, "
        "p.name AS COLUMN_NAME, p.pk AS ORDINAL_POSITION FROM main.sqlite_master m, "
        "pragma_table_info(m.name, 'main') p WHERE m.type = 'table' AND p.pk > 0;",
        nullptr, nullptr, nullptr);
    db_ = std::move(db);
    database_ = name;
    schemaColumns_.reset();
}

void Session::refreshCatalogViews() {
    sqlite3_exec(db_.get(), "DELETE FROM temp.sysdatabases; DELETE FROM temp.sys_databases;",
                 nullptr, nullptr, nullptr);
    for (const Catalog::Entry& e : catalog_.list()) {
        std::string sql = "INSERT INTO temp.sysdatabases VALUES (" + quoteString(e.name) + "," +
                          std::to_string(e.dbid) + "," + quoteString(e.file.string()) +
                          "); INSERT INTO temp.sys_databases VALUES (" + quoteString(e.name) + "," +
                          std::to_string(e.dbid) + ");";
        sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
    }
}

const std::map<std::string, ColumnType>& Session::schemaColumns() {
    if (schemaColumns_)
        return *schemaColumns_;
    std::map<std::string, ColumnType> columns;
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(
        db_.get(),
        "SELECT p.name, p.type FROM main.sqlite_master m, pragma_table_info(m.name) p "
        "WHERE m.type = 'table'",
        -1, &raw, nullptr);
    Prepared s(raw);
    while (s && sqlite3_step(s.get()) == SQLITE_ROW) {
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        const char* declared = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
        ColumnType type;
        if (name && declared && parseDeclaredType(declared, type))
            columns.emplace(toUpperAscii(name), type);
    }
    schemaColumns_ = std::move(columns);
    return *schemaColumns_;
}

std::vector<TableColumn> Session::tableColumns(const std::string& table) {
    std::vector<TableColumn> out;
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db_.get(), "SELECT name, type FROM pragma_table_info(?1)", -1, &raw,
                       nullptr);
    Prepared s(raw);
    if (!s)
        return out;
    sqlite3_bind_text(s.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        const char* declared = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
        out.push_back({toUpperAscii(name ? name : ""), sqlServerType(declared ? declared : "")});
    }
    return out;
}

std::string Session::translate(const Statement& statement, const StatementTypes* types) {
    const std::vector<Token>& t = statement.tokens;
    std::vector<const Token*> words = statement.words();
    const bool isDdl = !words.empty() && (words[0]->isWord("CREATE") || words[0]->isWord("ALTER"));
    std::string out;
    std::optional<std::string> limit;
    bool topDone = false;
    const bool isTableDdl = isDdl && words.size() > 1 && words[1]->isWord("TABLE");
    // Where a column's type ends, and what goes there: a text or decimal column's collation,
    // a numeric column's check of the texts it is given.
    size_t typeEndAt = std::string::npos;
    std::string typeEnd;
    // INSERT ... VALUES: decimal literals go in as texts, so that a decimal column keeps every
    // digit (SQLite would read them as doubles first).
    const bool insert = !words.empty() && words[0]->isWord("INSERT");
    bool inValues = false;
    const Token* previous = nullptr; // the last significant token before the current one

    auto nextSignificant = [&](size_t i) {
        for (size_t k = i + 1; k < t.size(); ++k)
            if (t[k].significant())
                return k;
        return t.size();
    };
    auto isName = [](const Token& x) {
        return x.kind == Token::Word || x.kind == Token::QuotedName;
    };
    auto nameOf = [](const Token& x) { return x.kind == Token::QuotedName ? x.value : x.text; };

    // CAST and CONVERT rewritten for SQLite: tokens left out and texts put before a token.
    std::vector<std::pair<size_t, size_t>> skipped;
    std::map<size_t, std::string> before;
    // The exact arithmetic: kuz_arith(op, left, right, kind, precision, scale) opened before
    // the left operand's first token, the operator written as a comma, closed after the right
    // operand's last token.
    std::vector<Closing> closings;
    std::map<size_t, std::vector<Opening>> openings; // by first token
    auto indexOf = [&](const Token* token) { return static_cast<size_t>(token - t.data()); };
    auto wrap = [&](const Token* first, const Token* last, int rank, std::string opening,
                    std::string closing) {
        openings[indexOf(first)].push_back({indexOf(last), rank, std::move(opening)});
        closings.push_back({indexOf(first), indexOf(last), std::move(closing), rank});
    };
    if (types) {
        for (const auto& [op, o] : types->operations) {
            const bool exact = o.kind == ArithmeticKind::Decimal || o.kind == ArithmeticKind::Money;
            const bool unary = o.first == op;
            wrap(o.first, o.last, 0,
                 std::string(exact ? decimalOpening : "") + "kuz_arith('" + op->text[0] + "', " +
                     (unary ? "0, " : ""),
                 ", " + std::to_string(static_cast<int>(o.kind)) + ", " +
                     std::to_string(o.precision) + ", " + std::to_string(o.scale) + ")" +
                     (exact ? decimalClosing : std::string()));
        }
        for (const auto& [first, last] : types->reals)
            wrap(first, last, 1, "kuz_real(", ")");
        for (const StatementTypes::Store& store : types->stores)
            wrap(store.first, store.last, 2, "kuz_store(",
                 ", " + quoteString(store.declared) + ", '" + storedFromName(store.source) + "')");
    }
    auto closeUpTo = [&](size_t i) { // every closing whose last token comes before i
        std::vector<Closing> due;
        for (auto it = closings.begin(); it != closings.end();)
            if (it->last < i) {
                due.push_back(std::move(*it));
                it = closings.erase(it);
            } else {
                ++it;
            }
        std::sort(due.begin(), due.end(), [](const Closing& a, const Closing& b) {
            if (a.last != b.last)
                return a.last < b.last;
            return a.first != b.first ? a.first > b.first : a.rank < b.rank;
        });
        for (const Closing& c : due)
            out += c.text;
    };

    for (size_t i = 0; i < t.size(); previous = t[i].significant() ? &t[i] : previous, ++i) {
        const Token& tok = t[i];
        closeUpTo(i);
        if (auto at = before.find(i); at != before.end())
            out += at->second;
        if (std::any_of(skipped.begin(), skipped.end(),
                        [&](const auto& r) { return i >= r.first && i < r.second; }))
            continue;
        if (tok.kind == Token::Comment) {
            // SQLite ends a /* comment at its first */, where T-SQL's nest.
            out += ' ';
            continue;
        }
        if (auto at = openings.find(i); at != openings.end()) {
            // The outer operation, which ends later, opens first.
            std::sort(at->second.begin(), at->second.end(), [](const Opening& a, const Opening& b) {
                return a.last != b.last ? a.last > b.last : a.rank > b.rank;
            });
            for (const Opening& opening : at->second)
                out += opening.text;
        }
        if (types && types->operations.count(&tok)) {
            // A binary operator separates the arguments; a unary minus is in the opening.
            if (types->operations.at(&tok).first != &tok)
                out += ",";
            continue;
        }
        if (types && tok.isSymbol('+') && types->concatenations.count(&tok)) {
            out += "||";
            continue;
        }
        if (types && tok.kind == Token::Number && types->exactLiterals.count(&tok)) {
            out += quoteString(tok.text);
            continue;
        }
        if (types && tok.kind == Token::Variable && types->decimalVariables.count(&tok)) {
            out += decimalOpening + tok.text + decimalClosing;
            continue;
        }
        if (i == typeEndAt) {
            out += typeEnd;
            typeEndAt = std::string::npos;
        }
        // Dotted names: master.dbo.sysdatabases, sys.tables, dbo.X, Db.dbo.X.
        if (isName(tok) && i + 2 < t.size() && t[i + 1].isSymbol('.') &&
            (isName(t[i + 2]) || t[i + 2].isSymbol('.'))) {
            std::vector<std::string> parts{nameOf(tok)};
            std::vector<const Token*> partTokens{&tok};
            size_t k = i + 1;
            while (k + 1 < t.size() && t[k].isSymbol('.')) {
                if (isName(t[k + 1])) {
                    parts.push_back(nameOf(t[k + 1]));
                    partTokens.push_back(&t[k + 1]);
                    k += 2;
                } else if (t[k + 1].isSymbol('.')) {
                    parts.push_back("");
                    partTokens.push_back(nullptr);
                    k += 1;
                } else {
                    break;
                }
            }
            const std::string last = toUpperAscii(parts.back());
            std::string replaced;
            if (last == "SYSDATABASES" || (parts.size() >= 2 && last == "DATABASES" &&
                                           equalsIgnoreCase(parts[parts.size() - 2], "sys"))) {
                replaced = last == "SYSDATABASES" ? "temp.sysdatabases" : "temp.sys_databases";
                needsDatabaseList_ = true;
            } else if (parts.size() >= 2 &&
                       equalsIgnoreCase(parts[parts.size() - 2], "INFORMATION_SCHEMA")) {
                std::string view = "information_schema_" + parts.back();
                for (char& ch : view)
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                replaced = "temp." + view;
            } else if (parts.size() >= 2 && last == "TABLES" &&
                       equalsIgnoreCase(parts[parts.size() - 2], "sys")) {
                replaced = "temp.sys_tables";
            } else if (parts.size() >= 2 && (equalsIgnoreCase(parts[parts.size() - 2], "dbo") ||
                                             parts[parts.size() - 2].empty())) {
                replaced = quoteName(parts.back());
            }
            if (!replaced.empty()) {
                out += replaced;
                i = k - 1;
                continue;
            }
        }
        if (tok.kind == Token::Word && (tok.isWord("SYSDATABASES"))) {
            out += "temp.sysdatabases";
            needsDatabaseList_ = true;
            continue;
        }
        inValues = inValues || (insert && tok.isWord("VALUES"));
        if (inValues && tok.kind == Token::Number &&
            tok.text.find_first_of("eExX") == std::string::npos &&
            (tok.text.find('.') != std::string::npos || tok.text.size() > 15)) {
            // A minus sign that begins the value goes inside the text.
            std::string sign;
            size_t end = out.find_last_not_of(" \t\r\n");
            if (end != std::string::npos && out[end] == '-') {
                size_t before = out.find_last_not_of(" \t\r\n", end == 0 ? 0 : end - 1);
                if (end > 0 && before != std::string::npos &&
                    (out[before] == ',' || out[before] == '(')) {
                    out.erase(end);
                    sign = "-";
                }
            }
            out += "'" + sign + tok.text + "'";
            continue;
        }
        if (tok.kind == Token::Number && !isDdl && beyondDouble(tok.text)) {
            // A literal with more digits than a double holds stays an exact text.
            out += decimalOpening + quoteString(tok.text) + decimalClosing;
            continue;
        }
        if (tok.kind == Token::String) {
            out += quoteString(tok.value);
            // Text literals compare under the server's collation, also with one another.
            if (!isDdl && !(previous && previous->isWord("AS")))
                out += " COLLATE Turkish_CI_AS";
            continue;
        }
        if (tok.kind == Token::QuotedName) {
            out += quoteName(tok.value);
            continue;
        }
        if (tok.kind == Token::Word) {
            size_t next = nextSignificant(i);
            bool call = next < t.size() && t[next].isSymbol('(');
            if (call && types && types->exactCalls.count(&tok)) {
                // ABS(x) and ROUND(x, length[, function]) of an exact decimal, in its type.
                const StatementTypes::Call& c = types->exactCalls.at(&tok);
                const size_t close = indexOf(c.close);
                before[close] +=
                    ", " + std::to_string(c.precision) + ", " + std::to_string(c.scale);
                closings.push_back({i, close, decimalClosing});
                out += decimalOpening + std::string(tok.isWord("ABS") ? "kuz_abs" : "kuz_round");
                continue;
            }
            if (call && tok.isWord("ISNULL")) {
                out += "ifnull";
                continue;
            }
            if (call && (tok.isWord("CAST") || tok.isWord("CONVERT"))) {
                out += rewriteConversion(t, i, next, skipped, before, closings);
                continue;
            }
            if (call && tok.isWord("LEN")) {
                out += "length";
                continue;
            }
            // TOP n of the statement's own SELECT becomes a LIMIT at its end.
            if (!topDone && tok.isWord("TOP") && !words.empty() && words[0]->isWord("SELECT")) {
                topDone = true;
                size_t k = next;
                bool paren = k < t.size() && t[k].isSymbol('(');
                if (paren)
                    k = nextSignificant(k);
                if (k < t.size() && t[k].kind == Token::Number) {
                    limit = t[k].text;
                    i = paren ? nextSignificant(k) : k;
                    continue;
                }
            }
            if (isDdl) {
                // A decimal column keeps its values exactly as texts (a TEXT marker gives it
                // text affinity) and compares them as numbers.
                const bool decimalType = tok.isWord("DECIMAL") || tok.isWord("NUMERIC") ||
                                         tok.isWord("MONEY") || tok.isWord("SMALLMONEY");
                const bool columnType =
                    isTableDdl && previous &&
                    (previous->kind == Token::Word || previous->kind == Token::QuotedName) &&
                    !previous->isWord("AS");
                const std::string numeric = numericTypeName(tok.text);
                if (columnType && (!numeric.empty() || isTextTypeName(tok))) {
                    size_t end = i;
                    if (next < t.size() && t[next].isSymbol('('))
                        while (end < t.size() && !t[end].isSymbol(')'))
                            ++end;
                    typeEndAt = end + 1;
                    typeEnd.clear();
                    if (decimalType || numeric.empty())
                        typeEnd = std::string(" COLLATE ") +
                                  (decimalType ? decimalCollationName : collationName);
                    // SQL Server refuses a text that does not convert when it is stored.
                    std::string declared;
                    for (size_t k = i; k <= end && k < t.size(); ++k)
                        declared += t[k].significant() ? t[k].text : "";
                    if (!numeric.empty())
                        typeEnd += " CHECK (kuz_storable(" + quoteWith(nameOf(*previous), '"') +
                                   ", " + quoteString(declared) + "))";
                }
                if (columnType && decimalType) {
                    out += toUpperAscii(tok.text) + "TEXT";
                    continue;
                }
                if (tok.isWord("CLUSTERED") || tok.isWord("NONCLUSTERED"))
                    continue;
                if (tok.isWord("MAX") && i > 0 && t[i - 1].isSymbol('(')) {
                    out += "-1";
                    continue;
                }
                if (tok.isWord("IDENTITY") && call) {
                    size_t k = next;
                    while (k < t.size() && !t[k].isSymbol(')'))
                        ++k;
                    i = k;
                    continue;
                }
            }
        }
        if (tok.kind == Token::Variable && equalsIgnoreCase(tok.text, "@@TRANCOUNT")) {
            out += std::to_string(trancount_);
            continue;
        }
        if (tok.kind == Token::Variable && equalsIgnoreCase(tok.text, "@@ROWCOUNT")) {
            out += std::to_string(rowCount_);
            continue;
        }
        if (tok.kind == Token::Variable && equalsIgnoreCase(tok.text, "@@SPID")) {
            out += "1";
            continue;
        }
        if (tok.kind == Token::Variable && equalsIgnoreCase(tok.text, "@@VERSION")) {
            out += "'KUZ stand-in for Microsoft SQL Server (TDS 7.4) on SQLite " +
                   std::string(sqlite3_libversion()) + "'";
            continue;
        }
        out += tok.text;
    }
    closeUpTo(t.size());
    if (typeEndAt != std::string::npos)
        out += typeEnd;
    if (limit)
        out += " LIMIT " + *limit;
    return out;
}

void Session::execute(const std::string& batch, ResultSink& sink) {
    std::vector<Statement> statements;
    std::vector<Instruction> program;
    try {
        statements = splitBatch(tokenize(batch));
        markProcedureCall(statements);
        program = layOut(parseProgram(statements));
        // A syntax error or too deep a nesting anywhere fails the batch before anything runs,
        // as on SQL Server, which compiles the whole batch first. The stand-in counts the
        // nesting itself: how deep SQLite's parser goes differs from one release to the next.
        for (const Statement& statement : statements) {
            checkUse(statement);
            const std::vector<const Token*> words = statement.words();
            checkExpressionNesting(words);
            checkCaseNesting(words);
            for (const Statement& s : sqlParts(statement)) {
                std::string sql = translate(s);
                sqlite3_stmt* raw = nullptr;
                if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
                    std::string message = sqlite3_errmsg(db_.get());
                    if (isCompileMessage(message))
                        throw mapError(message, s, database_);
                }
                sqlite3_finalize(raw);
            }
        }
        needsDatabaseList_ = false;
    } catch (const SqlError& e) {
        sink.error(e);
        return;
    }
    variables_.clear();
    // A cancelled batch leaves its transaction open, unless XACT_ABORT is on.
    if (!runProgram(program, sink) && sink.cancelled() && xactAbort_)
        rollbackAll(&sink);
}

void Session::execute(const std::string& batch, const std::map<std::string, Value>& parameters,
                      ResultSink& sink, const std::map<std::string, ColumnType>& parameterTypes) {
    struct Scope {
        Session& session;
        bool nocount, xactAbort;
        ~Scope() {
            session.parameters_ = nullptr;
            session.parameterTypes_ = nullptr;
            session.nocount_ = nocount;
            session.xactAbort_ = xactAbort;
        }
    } scope{*this, nocount_, xactAbort_};
    parameters_ = &parameters;
    parameterTypes_ = &parameterTypes;
    execute(batch, sink);
}

void Session::bindParameters(sqlite3_stmt* statement) {
    const int count = sqlite3_bind_parameter_count(statement);
    for (int i = 1; i <= count; ++i) {
        const char* raw = sqlite3_bind_parameter_name(statement, i);
        const std::string name = raw ? raw : "?";
        const Value* found = variable(name);
        if (!found)
            throw SqlError(137, "Must declare the scalar variable \"" + name + "\".", 15);
        const Value& v = *found;
        if (const auto* n = std::get_if<std::int64_t>(&v))
            sqlite3_bind_int64(statement, i, *n);
        else if (const auto* d = std::get_if<double>(&v))
            sqlite3_bind_double(statement, i, *d);
        else if (const auto* t = std::get_if<std::string>(&v))
            sqlite3_bind_text(statement, i, t->data(), static_cast<int>(t->size()),
                              SQLITE_TRANSIENT);
        else if (const auto* b = std::get_if<Blob>(&v))
            sqlite3_bind_blob(statement, i, b->bytes.data(), static_cast<int>(b->bytes.size()),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(statement, i);
    }
}

std::optional<ColumnType> Session::parameterType(const std::string& name) const {
    if (auto declared = variables_.find(name); declared != variables_.end())
        return declared->second.type;
    if (!parameters_)
        return std::nullopt;
    auto found = parameters_->find(name);
    if (found == parameters_->end())
        return std::nullopt;
    if (parameterTypes_)
        if (auto declared = parameterTypes_->find(name); declared != parameterTypes_->end())
            return declared->second;
    const Value& v = found->second;
    if (const auto* n = std::get_if<std::int64_t>(&v))
        return ColumnType{*n >= INT32_MIN && *n <= INT32_MAX ? SqlType::Int : SqlType::BigInt};
    if (std::holds_alternative<double>(v))
        return ColumnType{SqlType::Float};
    if (const auto* text = std::get_if<std::string>(&v))
        return ColumnType{SqlType::NVarChar, 0, 0,
                          std::max<int>(1, static_cast<int>(utf16Length(*text)))};
    return std::nullopt;
}

void Session::use(const std::vector<const Token*>& words, ResultSink& sink) {
    if (words.size() < 2)
        throw syntaxErrorNear("USE");
    if (words.size() > 2)
        throw syntaxErrorNear(words[2]->text);
    const Token& n = *words[1];
    if (n.kind != Token::Word && n.kind != Token::QuotedName)
        throw syntaxErrorNear(n.text);
    const std::string name = n.kind == Token::QuotedName ? n.value : n.text;
    std::optional<std::string> found = catalog_.find(name);
    if (found && trancount_ > 0 && *found != database_)
        // Each database is a SQLite file of its own, and the transaction lives in the file's
        // connection: SQL Server would carry it over, the stand-in cannot.
        throw SqlError(50000, "The stand-in server cannot change the database to '" + *found +
                                  "' while a transaction is open; COMMIT or ROLLBACK first.");
    if (!found)
        throw SqlError(911, "Database '" + name +
                                "' does not exist. Make sure that the name is "
                                "entered correctly.");
    const std::string previous = database_;
    if (*found != database_)
        open(*found);
    sink.databaseChanged(previous, database_);
    sink.info(5701, "Changed database context to '" + database_ + "'.");
    sink.done(false, 0);
}

void Session::runStatement(const Statement& statement, ResultSink& sink) {
    std::vector<const Token*> w = statement.words();
    auto nameAt = [&](size_t i) {
        if (i >= w.size())
            throw syntaxErrorNear(w.back()->text);
        return w[i]->kind == Token::QuotedName ? w[i]->value : w[i]->text;
    };
    if (isTransactionStatement(w)) {
        transactionStatement(w, sink);
    } else if (runControlStatement(statement, sink)) {
        return;
    } else if (w[0]->isWord("USE")) {
        use(w, sink);
    } else if (w.size() > 1 && w[0]->isWord("CREATE") && w[1]->isWord("DATABASE")) {
        if (trancount_ > 0)
            throw SqlError(226, "CREATE DATABASE statement not allowed within multi-statement "
                                "transaction.");
        catalog_.create(nameAt(2));
        sink.done(false, 0);
    } else if (w.size() > 1 && w[0]->isWord("DROP") && w[1]->isWord("DATABASE")) {
        std::string name = nameAt(2);
        if (trancount_ > 0)
            throw SqlError(226, "DROP DATABASE statement not allowed within multi-statement "
                                "transaction.");
        if (equalsIgnoreCase(name, database_))
            throw SqlError(3702,
                           "Cannot drop database \"" + name + "\" because it is currently in use.");
        catalog_.drop(name);
        sink.done(false, 0);
    } else if (w[0]->isWord("SET")) {
        if (w.size() > 2 && w[1]->isWord("NOCOUNT"))
            nocount_ = w[2]->isWord("ON");
        sink.done(false, 0);
    } else if (w[0]->isWord("WAITFOR")) {
        std::optional<long> ms;
        if (w.size() == 3 && w[1]->isWord("DELAY") && w[2]->kind == Token::String)
            ms = parseDelay(w[2]->value);
        if (!ms)
            throw syntaxErrorNear(w.size() > 1 ? w[1]->text : w[0]->text);
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(*ms);
        while (std::chrono::steady_clock::now() < until && !sink.cancelled())
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(5), until - std::chrono::steady_clock::now()));
        sink.done(false, 0);
    } else if (w[0]->isWord("BEGIN")) {
        throw SqlError(50000, "The stand-in server does not run " + toUpperAscii(w[0]->text) +
                                  " statements.");
    } else {
        runSql(statement, sink);
    }
}

namespace {

// Whether the statement gives the column as a text literal: 'x' AS name.
bool literalTextColumn(const std::vector<const Token*>& w, const std::string& name) {
    for (size_t i = 0; i + 2 < w.size(); ++i)
        if (w[i]->kind == Token::String && w[i + 1]->isWord("AS") &&
            toUpperAscii(w[i + 2]->kind == Token::QuotedName ? w[i + 2]->value : w[i + 2]->text) ==
                toUpperAscii(name))
            return true;
    return false;
}

} // namespace

void Session::runSql(const Statement& statement, ResultSink& sink) {
    const auto& schema = schemaColumns();
    const StatementTypes types = typeStatement(
        statement,
        [&](const std::string& name) -> std::optional<ColumnType> {
            auto it = schema.find(name);
            return it == schema.end() ? std::nullopt : std::optional(it->second);
        },
        [&](const std::string& name) { return parameterType(name); },
        [&](const std::string& table) { return tableColumns(table); });
    const std::string sql = translate(statement, &types);
    if (needsDatabaseList_) {
        refreshCatalogViews();
        needsDatabaseList_ = false;
    }
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw mapError(sqlite3_errmsg(db_.get()), statement, database_);
    Prepared s(raw);
    if (!s) { // only a comment
        sink.done(false, 0);
        return;
    }
    if (!sqlite3_stmt_readonly(s.get()))
        beginChanges();
    bindParameters(s.get());
    auto fail = [&] { return mapError(sqlite3_errmsg(db_.get()), statement, database_); };
    const int count = sqlite3_column_count(s.get());
    std::vector<const Token*> w = statement.words();

    if (count == 0) {
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            throw fail();
        if (w[0]->isWord("CREATE") || w[0]->isWord("ALTER") || w[0]->isWord("DROP"))
            schemaColumns_.reset();
        bool dml = w[0]->isWord("INSERT") || w[0]->isWord("UPDATE") || w[0]->isWord("DELETE");
        sink.done(dml && !nocount_, sqlite3_changes64(db_.get()));
        return;
    }

    const bool compound = std::any_of(w.begin(), w.end(), [](const Token* k) {
        return k->isWord("UNION") || k->isWord("EXCEPT") || k->isWord("INTERSECT");
    });
    std::vector<Column> columns(static_cast<size_t>(count));
    std::vector<size_t> untyped;
    for (int i = 0; i < count; ++i) {
        Column& c = columns[static_cast<size_t>(i)];
        c.name = sqlite3_column_name(s.get(), i);
        // SQL Server names no expression that has no alias.
        if (types.unnamed.size() == static_cast<size_t>(count) &&
            types.unnamed[static_cast<size_t>(i)])
            c.name.clear();
        // An unnamed expression is named by its text: without the collation given to literals.
        static const std::string added = " COLLATE Turkish_CI_AS";
        for (size_t at; (at = c.name.find(added)) != std::string::npos;)
            c.name.erase(at, added.size());
        // A table column has its declared type, but a UNION's column is the rows' type, which
        // SQLite gives as the first SELECT's.
        const char* declared = sqlite3_column_decltype(s.get(), i);
        const auto typed = types.columns.size() == static_cast<size_t>(count)
                               ? types.columns[static_cast<size_t>(i)]
                               : std::nullopt;
        if (declared && (!compound || !typed) && parseDeclaredType(declared, c.type))
            continue;
        if (typed)
            c.type = *typed;
        else
            untyped.push_back(static_cast<size_t>(i));
    }

    std::vector<std::vector<Value>> buffered;
    bool replay = false;
    std::optional<ReadSnapshot> snapshot;
    if (!untyped.empty()) {
        // The type of an expression column is the widest type of its rows: look at them all
        // first. A read-only statement is run twice, on one snapshot; one that changes data is
        // buffered.
        std::vector<ValueSurvey> surveys(untyped.size());
        const bool readOnly = sqlite3_stmt_readonly(s.get()) != 0;
        if (readOnly)
            snapshot.emplace(db_.get(), s.get());
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            std::vector<Value> row;
            if (!readOnly)
                for (int i = 0; i < count; ++i)
                    row.push_back(readColumn(s.get(), i));
            for (size_t k = 0; k < untyped.size(); ++k)
                surveys[k].add(readOnly ? readColumn(s.get(), static_cast<int>(untyped[k]))
                                        : row[untyped[k]]);
            if (!readOnly)
                buffered.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE)
            throw fail();
        const bool empty = surveys[0].seen == 0;
        for (size_t k = 0; k < untyped.size(); ++k) {
            Column& c = columns[untyped[k]];
            auto it = schema.find(toUpperAscii(c.name));
            c.type = surveys[k].choose(it == schema.end() ? std::nullopt
                                                          : std::optional<ColumnType>(it->second));
            // With no rows there is nothing to look at: a column given as a text literal
            // ("'1' AS DONEM") is text, any other unnamed expression a float.
            if (empty && it == schema.end())
                c.type = literalTextColumn(w, c.name) ? ColumnType{SqlType::NVarChar, 0, 0, 30}
                                                      : ColumnType{SqlType::Float, 0, 0, 0};
        }
        replay = readOnly;
        if (replay)
            sqlite3_reset(s.get());
    }

    sink.columns(columns);
    std::int64_t rows = 0;
    std::vector<Value> row(static_cast<size_t>(count));
    auto send = [&](std::vector<Value>& values) {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = coerce(values[i], columns[i].type);
        ++rows;
        return sink.row(values);
    };
    if (!untyped.empty() && !replay) {
        for (std::vector<Value>& r : buffered)
            if (!send(r))
                return;
    } else {
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            for (int i = 0; i < count; ++i)
                row[static_cast<size_t>(i)] = readColumn(s.get(), i);
            if (!send(row))
                return;
        }
        if (rc != SQLITE_DONE)
            throw fail();
    }
    sink.done(!nocount_, rows);
}

} // namespace standin
