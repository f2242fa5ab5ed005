// The statements scripts use around their queries: IF ... ELSE, BEGIN ... END, DECLARE and
// SET of variables, SELECT @v = ..., PRINT of an expression, EXEC, and DB_ID()/OBJECT_ID().
// Expressions are left to SQLite: a condition or a value is asked for as "SELECT <expression>"
// through the same translation as any query, and variables are bound as its parameters.
#include "Control.h"

#include "Conversion.h"
#include "Decimal.h"
#include "Engine.h"
#include "Nesting.h"
#include "Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sqlite3.h>

namespace standin {
namespace {

// True when the token is any one of the given words, compared as Token::isWord compares them.
bool isOwnWord(const Token& t, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return t.isWord(w); });
}

// The statements the stand-in runs itself, of which nothing goes to SQLite as it is written.
bool isOwnStatement(const std::vector<const Token*>& w) {
    if (isOwnWord(*w[0], {"USE", "WAITFOR", "BEGIN", "COMMIT", "ROLLBACK", "SAVE", "EXEC",
                          "EXECUTE", "ELSE", "END", "WHILE", "RETURN", "RAISERROR", "GOTO"}) ||
        isLabel(w))
        return true;
    if (w[0]->isWord("SET") && !(w.size() > 1 && w[1]->kind == Token::Variable))
        return true;
    return w.size() > 1 && isOwnWord(*w[0], {"CREATE", "DROP"}) && w[1]->isWord("DATABASE");
}

// The positions of the significant tokens of a statement.
std::vector<size_t> significantAt(const Statement& s) {
    std::vector<size_t> out;
    for (size_t i = 0; i < s.tokens.size(); ++i)
        if (s.tokens[i].significant())
            out.push_back(i);
    return out;
}

// Copies the tokens in [from, to), spaces and comments included, so the copies keep their text.
std::vector<Token> tokensFrom(const Statement& s, size_t from, size_t to) {
    return {s.tokens.begin() + static_cast<std::ptrdiff_t>(from),
            s.tokens.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Concatenates token runs into one statement with the given line, for wrapping part of a statement
// into a new query.
Statement joined(std::vector<std::vector<Token>> parts, int line) {
    Statement s;
    s.line = line;
    for (std::vector<Token>& p : parts)
        s.tokens.insert(s.tokens.end(), p.begin(), p.end());
    return s;
}

// "IF <condition>" asked as a query giving 1 or 0; an unknown (NULL) condition is false.
Statement conditionQuery(const Statement& ifStatement) {
    // at[1] is the first significant token after IF, and everything from there on is the
    // condition. Example: IF @n > 2 becomes SELECT CASE WHEN @n > 2 THEN 1 ELSE 0 END.
    const std::vector<size_t> at = significantAt(ifStatement);
    return joined({tokenize("SELECT CASE WHEN "),
                   tokensFrom(ifStatement, at[1], ifStatement.tokens.size()),
                   tokenize(" THEN 1 ELSE 0 END")},
                  ifStatement.line);
}

// One "@name type [= value]" of a DECLARE.
struct Declaration {
    std::string name;
    std::vector<Token> type;
    // Absent when the declaration has no =.
    std::optional<std::vector<Token>> value;
};

std::vector<Declaration> readDeclarations(const Statement& s) {
    std::vector<Declaration> out;
    const std::vector<Token>& t = s.tokens;
    const std::vector<size_t> at = significantAt(s);
    // k indexes at, the significant tokens; position 0 is DECLARE itself.
    size_t k = 1;
    while (k < at.size()) {
        if (t[at[k]].kind != Token::Variable)
            throw syntaxErrorNear(t[at[k]].text);
        Declaration d{t[at[k]].text, {}, std::nullopt};
        ++k;
        if (k < at.size() && t[at[k]].isWord("AS"))
            ++k;
        // TABLE and CURSOR variables are refused before their type is read.
        if (k < at.size() && isOwnWord(t[at[k]], {"TABLE", "CURSOR"}))
            throw SqlError(50000, "The stand-in server does not keep " +
                                      toUpperAscii(t[at[k]].text) + " variables.");
        // The type runs to a comma or an equals sign outside parentheses, then the value to
        // the next comma outside them.
        int depth = 0;
        std::vector<Token>* into = &d.type;
        // from is where the type text starts. When nothing follows the name it is the statement's
        // end, which leaves the type empty and raises the syntax error below.
        size_t from = k < at.size() ? at[k] : t.size();
        for (; k < at.size(); ++k) {
            const Token& x = t[at[k]];
            if (x.isSymbol('('))
                ++depth;
            else if (x.isSymbol(')'))
                --depth;
            else if (depth == 0 && x.isSymbol(',')) {
                break;
            } else if (depth == 0 && x.isSymbol('=') && into == &d.type) {
                d.type = tokensFrom(s, from, at[k]);
                d.value.emplace();
                into = &*d.value;
                from = at[k] + 1;
            }
        }
        // The run ends at the separating comma or, for the last declaration, at the statement's
        // end. Example: DECLARE @a decimal(10, 2) = 1, @b int gives @a the type 'decimal(10, 2) '
        // and the value ' 1', then @b the type 'int'.
        const size_t end = k < at.size() ? at[k] : t.size();
        *into = tokensFrom(s, from, end);
        // A declaration with no type, as in DECLARE @a = 1, or an = followed by nothing
        // significant is a syntax error.
        if (d.type.empty() || (d.value && Statement{*d.value, 1}.words().empty()))
            throw syntaxErrorNear(k < at.size() ? t[at[k]].text : t[at.back()].text);
        out.push_back(std::move(d));
        if (k < at.size())
            ++k; // the comma
    }
    if (out.empty())
        throw syntaxErrorNear("DECLARE");
    return out;
}

// SET @v = value, or a compound assignment (SET @v += value) as "@v + (value)".
struct Assignment {
    std::string name;
    Statement query;
};

Assignment readSetVariable(const Statement& s) {
    const std::vector<Token>& t = s.tokens;
    const std::vector<size_t> at = significantAt(s);
    // SET, the variable, an operator and a value make at least four significant tokens; SET @a =
    // has only three and is a syntax error near its last token.
    if (at.size() < 4)
        throw syntaxErrorNear(t[at.back()].text);
    Assignment a{t[at[1]].text, {}};
    if (t[at[2]].isSymbol('=')) {
        a.query = selectOf(tokensFrom(s, at[3], t.size()), s.line);
    } else if (at.size() > 4 && t[at[3]].isSymbol('=') && t[at[2]].kind == Token::Symbol &&
               std::string("+-*/").find(t[at[2]].text) != std::string::npos) {
        // A compound operator arrives as two symbols, the operator then =. SET @n *= 2 + 1 becomes
        // SELECT @n * ( 2 + 1), so the whole value is applied as one operand.
        a.query = joined({tokenize("SELECT " + a.name + " " + t[at[2]].text + " ("),
                          tokensFrom(s, at[4], t.size()), tokenize(")")},
                         s.line);
    } else {
        throw syntaxErrorNear(t[at[2]].text);
    }
    return a;
}

// SELECT @a = x, @b = y FROM ...: the query "SELECT x, y FROM ..." and the variables it fills.
// Empty when the statement assigns nothing.
struct SelectAssignment {
    std::vector<std::string> names;
    Statement query;
};

std::optional<SelectAssignment> readSelectAssignment(const Statement& s) {
    const std::vector<Token>& t = s.tokens;
    const std::vector<size_t> at = significantAt(s);
    // Anything but SELECT @v = ... is an ordinary query and is left alone.
    if (at.size() < 3 || !t[at[0]].isWord("SELECT") || t[at[1]].kind != Token::Variable ||
        !t[at[2]].isSymbol('='))
        return std::nullopt;
    SelectAssignment out;
    std::vector<std::vector<Token>> parts{tokenize("SELECT ")};
    size_t k = 1;
    size_t rest = t.size();
    while (k < at.size()) {
        // Once one item assigns, every item must: SELECT @a = 1, b is refused with error 141.
        if (t[at[k]].kind != Token::Variable || k + 1 >= at.size() || !t[at[k + 1]].isSymbol('='))
            throw SqlError(141,
                           "A SELECT statement that assigns a value to a variable must not "
                           "be combined with data-retrieval operations.",
                           15);
        out.names.push_back(t[at[k]].text);
        const size_t from = at[k + 1] + 1;
        int depth = 0;
        k += 2;
        for (; k < at.size(); ++k) {
            const Token& x = t[at[k]];
            if (x.isSymbol('('))
                ++depth;
            else if (x.isSymbol(')'))
                --depth;
            else if (depth == 0 &&
                     (x.isSymbol(',') || isOwnWord(x, {"FROM", "WHERE", "GROUP", "HAVING", "ORDER",
                                                       "UNION", "OPTION"})))
                break;
        }
        const size_t end = k < at.size() ? at[k] : t.size();
        if (parts.size() > 1)
            parts.push_back(tokenize(", "));
        parts.push_back(tokensFrom(s, from, end));
        if (k < at.size() && t[at[k]].isSymbol(',')) {
            ++k;
            continue;
        }
        // rest marks where the clauses after the select list begin; they are copied unchanged
        // after the expressions.
        rest = end;
        break;
    }
    // Example: SELECT @a = x, @b = y FROM t gives the names @a and @b and the query SELECT x, y
    // FROM t.
    parts.push_back(tokenize(" "));
    parts.push_back(tokensFrom(s, rest, t.size()));
    out.query = joined(std::move(parts), s.line);
    return out;
}

// Collects what a query gives instead of sending it to the client.
class Collect : public ResultSink {
public:
    // Drops column descriptions and DONEs and keeps the rows; messages and cancellation still
    // reach the client.
    explicit Collect(ResultSink& client) : client_(client) {}
    void columns(const std::vector<Column>&) override {}
    bool row(const std::vector<Value>& values) override {
        rows.push_back(values);
        return true;
    }
    void done(bool, std::int64_t) override {}
    // An error is thrown rather than passed on, so the statement that asked for the value fails
    // with it.
    void error(const SqlError& e) override { throw e; }
    void info(int number, const std::string& message) override { client_.info(number, message); }
    void databaseChanged(const std::string&, const std::string&) override {}
    bool cancelled() override { return client_.cancelled(); }

    std::vector<std::vector<Value>> rows;

private:
    ResultSink& client_;
};

// Passes everything on and keeps the row count of the statement's last DONE, for @@ROWCOUNT.
class CountRows : public ResultSink {
public:
    explicit CountRows(ResultSink& client) : client_(client) {}
    void columns(const std::vector<Column>& c) override { client_.columns(c); }
    bool row(const std::vector<Value>& values) override { return client_.row(values); }
    // Each DONE overwrites count, so the statement's last one stays.
    void done(bool hasCount, std::int64_t n) override {
        count = n;
        client_.done(hasCount, n);
    }
    void error(const SqlError& e) override { client_.error(e); }
    void info(int number, const std::string& message) override { client_.info(number, message); }
    void databaseChanged(const std::string& from, const std::string& to) override {
        client_.databaseChanged(from, to);
    }
    void transactionChanged(Transaction change, std::uint64_t descriptor) override {
        client_.transactionChanged(change, descriptor);
    }
    bool cancelled() override { return client_.cancelled(); }

    std::int64_t count = 0;

private:
    ResultSink& client_;
};

// The text of a value: integers in decimal, doubles with up to 15 significant digits, blobs as
// their raw bytes and NULL as empty.
std::string textOf(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", *d);
        return buffer;
    }
    if (const auto* b = std::get_if<Blob>(&v))
        return b->bytes;
    return {};
}

// A value assigned to a variable of the declared type, converted as SQL Server converts it
// on assignment: numbers to integers by truncation, text cut to the declared length.
Value convertTo(const Value& v, const ColumnType& type) {
    // NULL stays NULL whatever the type.
    if (std::holds_alternative<std::monostate>(v))
        return v;
    const std::string text = textOf(v);
    switch (type.type) {
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::Bit:
    case SqlType::TinyInt:
    case SqlType::SmallInt: {
        std::int64_t n = 0;
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            n = *i;
        } else if (const auto* d = std::get_if<double>(&v)) {
            n = static_cast<std::int64_t>(std::trunc(*d));
        } else {
            char* end = nullptr;
            // Text must be a whole integer; strtoll skips leading spaces and the loop skips
            // trailing ones. ' 42 ' converts, while '4.2' and '' raise error 245.
            n = std::strtoll(text.c_str(), &end, 10);
            while (end && *end == ' ')
                ++end;
            if (text.empty() || !end || *end != '\0')
                throw SqlError(245, "Conversion failed when converting the nvarchar value '" +
                                        text + "' to data type int.");
        }
        // Any nonzero value makes a bit 1. An int outside the 32-bit range raises 8115.
        if (type.type == SqlType::Bit)
            n = n != 0;
        else if (type.type == SqlType::Int && (n < INT32_MIN || n > INT32_MAX))
            throw SqlError(8115, "Arithmetic overflow error converting expression to data "
                                 "type int.");
        return n;
    }
    case SqlType::Decimal:
    case SqlType::Money: {
        // Kept exact, as the text of its digits at the declared scale.
        const std::optional<ExactDecimal> exact = ExactDecimal::parse(text);
        if (!exact)
            throw SqlError(8114, "Error converting data type nvarchar to numeric.");
        // Money is held as decimal(19, 4); toDecimalType applies the precision and scale.
        return toDecimalType(*exact, type.type == SqlType::Money ? 19 : type.precision,
                             type.type == SqlType::Money ? 4 : type.scale)
            .toString();
    }
    case SqlType::Float: {
        double d = 0;
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            d = static_cast<double>(*i);
        } else if (const auto* r = std::get_if<double>(&v)) {
            d = *r;
        } else {
            char* end = nullptr;
            d = std::strtod(text.c_str(), &end);
            if (text.empty() || !end || *end != '\0')
                throw SqlError(8114, std::string("Error converting data type nvarchar to ") +
                                         (type.type == SqlType::Float ? "float." : "numeric."));
        }
        // A real holds the value rounded to single precision, as a real column does.
        return isReal(type) ? toReal(d) : Value{d};
    }
    case SqlType::VarChar:
    case SqlType::NVarChar: {
        // A negative maxLength, as for varchar(max), keeps the whole text.
        if (type.maxLength < 0)
            return text;
        // Cut at the declared number of characters (UTF-16 units), never inside one.
        size_t units = 0, i = 0;
        while (i < text.size()) {
            const auto c = static_cast<unsigned char>(text[i]);
            // The UTF-8 lead byte gives the sequence length, and a four-byte sequence is a
            // surrogate pair of two UTF-16 units. Example: nvarchar(3) of 'ab' followed by an
            // emoji keeps 'ab', since the emoji would need units 3 and 4.
            const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            const size_t need = length == 4 ? 2 : 1;
            if (units + need > static_cast<size_t>(type.maxLength))
                break;
            units += need;
            i += length;
        }
        return text.substr(0, i);
    }
    case SqlType::DateTime:
    case SqlType::Date:
    case SqlType::Time:
    case SqlType::DateTime2:
    case SqlType::DateTimeOffset:
        // Date and time values are only checked as valid text for the type, then kept as they are.
        requireDateText(v, type.type);
        return v;
    case SqlType::Guid:
    case SqlType::Xml:
        return text;
    case SqlType::Variant:
        return v;
    case SqlType::VarBinary:
        // Binary takes the bytes of the text unchanged.
        return Blob{text};
    }
    return v;
}

// The name of an object as OBJECT_ID takes it: [db.][schema.]name, parts perhaps bracketed.
std::vector<std::string> nameParts(const std::string& text) {
    // Starts with one empty part, and each dot outside quotes opens the next. Example: [my.db]..t
    // gives 'my.db', '' and 't'.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[' || c == '"') {
            const char close = c == '[' ? ']' : '"';
            for (++i; i < text.size(); ++i) {
                if (text[i] == close) {
                    // A doubled closing character inside a quoted part stands for one: [a]]b] is
                    // a]b.
                    if (i + 1 < text.size() && text[i + 1] == close) {
                        parts.back() += close;
                        ++i;
                        continue;
                    }
                    break;
                }
                parts.back() += text[i];
            }
        } else if (c == '.') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

} // namespace

// Wraps an expression as SELECT <expression>, the form in which each value is evaluated.
Statement selectOf(const std::vector<Token>& expression, int line) {
    return joined({tokenize("SELECT "), expression}, line);
}

// Builds the nesting of a batch from its flat statements. step() consumes statements from i and
// recurses for the body of an IF, its ELSE and each statement of a BEGIN block. Each Step points
// into statements, which must outlive them.
std::vector<Step> parseProgram(const std::vector<Statement>& statements) {
    size_t i = 0;
    // The token that a syntax error at the end of a statement is reported near.
    auto lastWord = [&](const Statement& s) { return s.words().back()->text; };
    int depth = 0; // IFs and BEGINs open around the statement being read
    std::function<Step()> step = [&]() -> Step {
        const NestingLevel level(depth);
        const Statement& s = statements[i];
        const std::vector<const Token*> w = s.words();
        if (w[0]->isWord("WHILE"))
            throw SqlError(50000, "The stand-in server does not run WHILE loops.");
        if (w[0]->isWord("BEGIN") && w.size() > 1 && isOwnWord(*w[1], {"TRY", "CATCH"}))
            throw SqlError(50000, "The stand-in server does not run TRY ... CATCH blocks.");
        // An ELSE or END reached here has no IF or BEGIN to belong to.
        if (w[0]->isWord("ELSE") || w[0]->isWord("END"))
            throw syntaxErrorNear(w[0]->text);
        ++i;
        // The IF's body is the next single step, either a statement or a whole BEGIN ... END; an
        // IF at the batch's end has none.
        if (w[0]->isWord("IF")) {
            if (w.size() == 1 || i == statements.size())
                throw syntaxErrorNear(lastWord(s));
            Step out{Step::If, &s, {}};
            out.body.push_back(step());
            if (i < statements.size() && statements[i].words()[0]->isWord("ELSE")) {
                const Statement& e = statements[i];
                // ELSE must stand as a statement alone, with its body as the next step.
                if (e.words().size() > 1)
                    throw syntaxErrorNear(e.words()[1]->text);
                ++i;
                if (i == statements.size())
                    throw syntaxErrorNear("ELSE");
                out.body.push_back(step());
            }
            return out;
        }
        if (isLabel(w))
            return Step{Step::Label, &s, {}};
        if (w[0]->isWord("GOTO")) {
            if (w.size() != 2 || w[1]->kind != Token::Word)
                throw syntaxErrorNear(w.size() > 2 ? w[2]->text : lastWord(s));
            return Step{Step::Goto, &s, {}};
        }
        // BEGIN alone opens a block; BEGIN TRAN and similar forms fall through as simple
        // statements.
        if (w[0]->isWord("BEGIN") && w.size() == 1) {
            Step out{Step::Block, &s, {}};
            while (i < statements.size() && !statements[i].words()[0]->isWord("END"))
                out.body.push_back(step());
            if (i == statements.size())
                throw syntaxErrorNear(lastWord(statements.back()));
            const std::vector<const Token*> end = statements[i].words();
            if (end.size() > 1)
                throw syntaxErrorNear(end[1]->text);
            // An empty BEGIN END is a syntax error near END.
            if (out.body.empty())
                throw syntaxErrorNear("END");
            ++i;
            return out;
        }
        return Step{Step::Simple, &s, {}};
    };
    std::vector<Step> program;
    while (i < statements.size())
        program.push_back(step());
    return program;
}

namespace {

// Lays out steps one after the other; a GOTO's target is found once every label is known.
class Layout {
public:
    // Resolves each GOTO once all labels are placed, so a jump forward works as well as one back.
    // An unknown label raises 133 at the GOTO's line.
    std::vector<Instruction> finish() {
        for (const auto& [at, name] : gotos_) {
            const auto label = labels_.find(toUpperAscii(name));
            if (label == labels_.end())
                throw located(SqlError(133,
                                       "A GOTO statement references the label '" + name +
                                           "' but the label has not been declared.",
                                       15),
                              *out_[at].statement);
            out_[at].target = label->second;
        }
        return std::move(out_);
    }

    void add(const Step& step) {
        const std::vector<const Token*> w = step.statement->words();
        switch (step.kind) {
        case Step::Block:
            for (const Step& inner : step.body)
                add(inner);
            break;
        case Step::If: {
            // Example: IF c A ELSE B lays out 0 Test (target 3, end 4), 1 A, 2 Jump (target 4), 3
            // B. The Test goes to its target when the condition is false.
            const size_t test = place(Instruction::Test, step);
            add(step.body[0]);
            std::optional<size_t> jump;
            if (step.body.size() > 1) {
                jump = place(Instruction::Jump, step);
                out_[test].target = out_.size();
                add(step.body[1]);
                out_[*jump].target = out_.size();
            } else {
                out_[test].target = out_.size();
            }
            // end is the first instruction after the whole IF; runProgram goes there when the
            // condition itself fails.
            out_[test].end = out_.size();
            break;
        }
        case Step::Label:
            // A label places no instruction; it names the index of the next one. Names compare in
            // upper case, so a repeat in any case raises 132.
            if (!labels_.emplace(toUpperAscii(w[0]->text), out_.size()).second)
                throw located(SqlError(132,
                                       "The label '" + w[0]->text +
                                           "' has already been declared. Label names must be "
                                           "unique within a query batch or stored procedure.",
                                       15),
                              *step.statement);
            break;
        case Step::Goto:
            // The jump's target stays 0 until finish fills it in.
            gotos_.emplace_back(place(Instruction::Jump, step), w[1]->text);
            break;
        case Step::Simple:
            // RETURN ends the run; every other simple statement is run as written.
            place(w[0]->isWord("RETURN") ? Instruction::Return : Instruction::Run, step);
            break;
        }
    }

private:
    size_t place(Instruction::Kind kind, const Step& step) {
        out_.push_back({kind, step.statement, 0, 0});
        return out_.size() - 1;
    }

    static SqlError located(SqlError e, const Statement& statement) {
        e.line = statement.line;
        return e;
    }

    std::vector<Instruction> out_;
    std::map<std::string, size_t> labels_; // by upper-case name: the instruction that follows
    std::vector<std::pair<size_t, std::string>> gotos_; // a GOTO's jump and its label
};

} // namespace

// Flattens the steps into instructions that hold the same statement pointers.
std::vector<Instruction> layOut(const std::vector<Step>& program) {
    Layout layout;
    for (const Step& step : program)
        layout.add(step);
    return layout.finish();
}

// A batch whose first statement begins with a name that is no statement keyword is a procedure
// call without EXEC, so an EXEC is put in front. Example: a first statement sp_who becomes EXEC
// sp_who.
void markProcedureCall(std::vector<Statement>& statements) {
    if (statements.empty())
        return;
    static const char* const statementWords[] = {
        "SELECT",  "INSERT",     "UPDATE",   "DELETE",    "MERGE",      "WITH",     "USE",
        "CREATE",  "DROP",       "ALTER",    "SET",       "WAITFOR",    "PRINT",    "BEGIN",
        "COMMIT",  "ROLLBACK",   "SAVE",     "DECLARE",   "EXEC",       "EXECUTE",  "TRUNCATE",
        "IF",      "ELSE",       "WHILE",    "RETURN",    "RAISERROR",  "THROW",    "GOTO",
        "BREAK",   "CONTINUE",   "GRANT",    "REVOKE",    "DENY",       "BACKUP",   "RESTORE",
        "DBCC",    "CHECKPOINT", "KILL",     "OPEN",      "CLOSE",      "FETCH",    "DEALLOCATE",
        "BULK",    "END",        "READTEXT", "WRITETEXT", "UPDATETEXT", "SHUTDOWN", "RECONFIGURE",
        "SETUSER", "REVERT",     "ENABLE",   "DISABLE",   "VALUES"};
    Statement& first = statements[0];
    const std::vector<const Token*> w = first.words();
    // A label at the start is not a call.
    if (isLabel(w))
        return;
    const Token& head = *w[0];
    const bool name = head.kind == Token::QuotedName ||
                      (head.kind == Token::Word &&
                       std::none_of(std::begin(statementWords), std::end(statementWords),
                                    [&](const char* k) { return head.isWord(k); }));
    if (!name)
        return;
    std::vector<Token> exec = tokenize("EXEC ");
    first.tokens.insert(first.tokens.begin(), exec.begin(), exec.end());
}

std::vector<Statement> sqlParts(const Statement& s) {
    const std::vector<const Token*> w = s.words();
    if (w.empty() || isOwnStatement(w))
        return {};
    if (w[0]->isWord("IF"))
        return {conditionQuery(s)};
    if (w[0]->isWord("DECLARE")) {
        std::vector<Statement> out;
        for (const Declaration& d : readDeclarations(s))
            if (d.value)
                out.push_back(selectOf(*d.value, s.line));
        return out;
    }
    if (w[0]->isWord("SET"))
        return {readSetVariable(s).query};
    if (w[0]->isWord("PRINT")) {
        if (w.size() == 1)
            throw syntaxErrorNear("PRINT");
        const std::vector<size_t> at = significantAt(s);
        return {selectOf(tokensFrom(s, at[1], s.tokens.size()), s.line)};
    }
    if (std::optional<SelectAssignment> a = readSelectAssignment(s))
        return {a->query};
    return {s};
}

// ---------------------------------------------------------------- running

bool Session::runProgram(const std::vector<Instruction>& program, ResultSink& sink) {
    // A GOTO back makes a loop, which runs until it jumps out or the client cancels, as on
    // SQL Server.
    for (size_t at = 0; at < program.size();) {
        // at already points past the current instruction, so a Test or Jump can overwrite it with
        // a target.
        const Instruction& instruction = program[at++];
        const std::vector<const Token*> w = instruction.statement->words();
        // A jump checks for cancellation, so a GOTO loop stops when the client cancels.
        if (instruction.kind == Instruction::Jump) {
            at = instruction.target;
            if (sink.cancelled())
                return false;
            continue;
        }
        // RETURN stops the batch; false tells the caller that the program did not run to its end.
        if (instruction.kind == Instruction::Return) {
            if (w.size() > 1)
                throw SqlError(50000, "The stand-in server does not return values from a batch.");
            return false;
        }
        CountRows counting(sink);
        std::optional<bool> condition;
        try {
            if (instruction.kind == Instruction::Test) {
                // The condition query answers 1 or 0; no row, or anything but the integer 1,
                // counts as false.
                const std::vector<std::vector<Value>> rows =
                    query(conditionQuery(*instruction.statement), sink);
                const auto* one = rows.empty() ? nullptr : std::get_if<std::int64_t>(&rows[0][0]);
                condition = one && *one == 1;
            } else {
                runStatement(*instruction.statement, counting);
            }
        } catch (const SqlError& e) {
            SqlError located = e;
            if (located.line == 1)
                located.line = instruction.statement->line;
            rowCount_ = 0;
            sink.error(located);
            // afterRuntimeError decides whether the batch goes on; false ends the run here.
            if (!afterRuntimeError(located, sink))
                return false;
            if (instruction.kind == Instruction::Test)
                at = instruction.end; // neither part of the IF runs
            continue;
        }
        // For @@ROWCOUNT: an IF's test leaves 0, a query or data change leaves its last DONE
        // count, and SET @v leaves 1. DECLARE leaves the value as it was, and any other statement
        // leaves 0.
        if (condition) {
            rowCount_ = 0;
            // A false condition goes to the ELSE, or past the IF when there is none.
            if (!*condition)
                at = instruction.target;
        } else if (isOwnWord(*w[0], {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH", "MERGE"})) {
            rowCount_ = counting.count;
        } else if (w[0]->isWord("SET") && w.size() > 1 && w[1]->kind == Token::Variable) {
            rowCount_ = 1;
        } else if (!w[0]->isWord("DECLARE")) {
            rowCount_ = 0;
        }
        if (sink.cancelled())
            return false;
    }
    return true;
}

std::vector<std::vector<Value>> Session::query(const Statement& statement, ResultSink& sink) {
    // Runs a query with its rows collected instead of sent; Collect throws any error out of here.
    Collect collect(sink);
    runSql(statement, collect);
    return std::move(collect.rows);
}

const Value* Session::variable(const std::string& name) const {
    // Procedure parameters, when present, are looked up before batch variables; names compare in
    // upper case.
    const std::string key = toUpperAscii(name);
    if (parameters_)
        if (auto found = parameters_->find(key); found != parameters_->end())
            return &found->second;
    if (auto found = variables_.find(key); found != variables_.end())
        return &found->second.value;
    return nullptr;
}

// Runs DECLARE, SET @v, SELECT assignments, PRINT, RAISERROR and EXEC, then returns true. It
// returns false for any other statement, leaving that statement to the caller.
bool Session::runControlStatement(const Statement& s, ResultSink& sink) {
    const std::vector<const Token*> w = s.words();
    // Only batch variables are searched here, so a name found only among parameters still raises
    // 137.
    auto mustBeDeclared = [&](const std::string& name) -> Variable& {
        auto found = variables_.find(toUpperAscii(name));
        if (found == variables_.end())
            throw SqlError(137, "Must declare the scalar variable \"" + name + "\".", 15);
        return found->second;
    };
    // The first column of the first row, or NULL when the query gives no rows; SET @v = (SELECT
    // ...) over no rows leaves NULL.
    auto single = [&](const Statement& q) {
        std::vector<std::vector<Value>> rows = query(q, sink);
        return rows.empty() ? Value{} : rows[0][0];
    };
    if (w[0]->isWord("DECLARE")) {
        const std::vector<Declaration> declarations = readDeclarations(s);
        int position = 0;
        for (const Declaration& d : declarations) {
            ++position;
            const std::string key = toUpperAscii(d.name);
            // A name already declared as a variable or a parameter raises 134.
            if (variables_.count(key) || (parameters_ && parameters_->count(key)))
                throw SqlError(134,
                               "The variable name '" + d.name +
                                   "' has already been declared. Variable names must be "
                                   "unique within a query batch or stored procedure.",
                               15);
            ColumnType type;
            std::string typeText;
            const Statement typeStatement{d.type, 1};
            // The type's significant tokens are joined without spaces, so decimal (10, 2) is read
            // as decimal(10,2).
            for (const Token* t : typeStatement.words())
                typeText += t->text;
            if (!parseDeclaredType(typeText, type))
                throw SqlError(2715, "Column, parameter, or variable #" + std::to_string(position) +
                                         ": Cannot find data type " +
                                         Statement{d.type, 1}.words()[0]->text + ".");
            // Each value is evaluated and stored before the next declaration is read, in statement
            // order.
            Value value = d.value ? convertTo(single(selectOf(*d.value, s.line)), type) : Value{};
            variables_[key] = Variable{type, std::move(value)};
        }
        // A declaration alone answers nothing, not even a DONE; one that sets a value is
        // answered as a SET is.
        const bool sets = std::any_of(declarations.begin(), declarations.end(),
                                      [](const Declaration& d) { return d.value.has_value(); });
        if (sets)
            sink.done(false, 0);
        return true;
    }
    if (w[0]->isWord("SET") && w.size() > 1 && w[1]->kind == Token::Variable) {
        const Assignment a = readSetVariable(s);
        Variable& v = mustBeDeclared(a.name);
        // The value is converted to the declared type, so SET @i = 2.9 on an int leaves 2.
        v.value = convertTo(single(a.query), v.type);
        sink.done(false, 0);
        return true;
    }
    if (std::optional<SelectAssignment> a = readSelectAssignment(s)) {
        // Every target is checked before the query runs, so an undeclared one fails before
        // anything is assigned.
        for (const std::string& name : a->names)
            mustBeDeclared(name);
        const std::vector<std::vector<Value>> rows = query(a->query, sink);
        // Each row assigns in turn: the last one's values stay.
        if (!rows.empty())
            for (size_t k = 0; k < a->names.size(); ++k) {
                Variable& v = mustBeDeclared(a->names[k]);
                v.value = convertTo(rows.back()[k], v.type);
            }
        // The DONE counts every row the query gave, though only the last row's values are kept; no
        // rows leaves every variable as it was.
        sink.done(false, static_cast<std::int64_t>(rows.size()));
        return true;
    }
    if (w[0]->isWord("PRINT")) {
        const std::vector<size_t> at = significantAt(s);
        if (at.size() < 2)
            throw syntaxErrorNear("PRINT");
        const Value text = single(selectOf(tokensFrom(s, at[1], s.tokens.size()), s.line));
        // The text goes out as a message numbered 0; NULL prints as an empty line.
        sink.info(0, textOf(text));
        sink.done(false, 0);
        return true;
    }
    if (w[0]->isWord("RAISERROR")) {
        raiseError(s, sink);
        return true;
    }
    if (w[0]->isWord("EXEC") || w[0]->isWord("EXECUTE")) {
        size_t k = 1;
        // EXEC @rc = name skips the return variable and its =.
        if (k + 1 < w.size() && w[k]->kind == Token::Variable && w[k + 1]->isSymbol('='))
            k += 2;
        if (k >= w.size())
            throw syntaxErrorNear(w.back()->text);
        // EXEC ('...'), EXEC @sql and EXEC 'text' would run a character string and are refused.
        if (w[k]->isSymbol('(') || w[k]->kind == Token::Variable || w[k]->kind == Token::String)
            throw SqlError(50000, "The stand-in server does not run EXEC of a character string.");
        std::string name;
        std::string last;
        // The name is built from dotted parts, bracketed ones unquoted: dbo.[my proc] gives dbo.my
        // proc. The first token that is neither a part nor a dot, such as a parameter, ends it.
        for (; k < w.size(); ++k) {
            if (w[k]->isSymbol('.')) {
                name += '.';
                continue;
            }
            if (w[k]->kind != Token::Word && w[k]->kind != Token::QuotedName)
                break;
            if (!name.empty() && name.back() != '.')
                break;
            last = w[k]->kind == Token::QuotedName ? w[k]->value : w[k]->text;
            name += last;
        }
        const std::string upper = toUpperAscii(last);
        // Only the last part is checked, so master.dbo.sp_who counts as a system procedure.
        if (upper.rfind("SP_", 0) == 0 || upper.rfind("XP_", 0) == 0)
            throw SqlError(50000,
                           "The stand-in server does not run the system procedure '" + name + "'.");
        // With no procedures kept, every EXEC that gets this far fails with 2812.
        throw SqlError(2812, "Could not find stored procedure '" + name + "'.", 16, 62);
    }
    return false;
}

// RAISERROR ('text', severity, state [, argument ...]): the text with its %s, %d, %i and %u
// filled in, as an error (severity 11 to 18) or a message (10 or less). It ends nothing: the
// batch goes on and, as SQL Server documents, XACT_ABORT does not apply to it.
void Session::raiseError(const Statement& s, ResultSink& sink) {
    const std::vector<size_t> at = significantAt(s);
    const std::vector<Token>& t = s.tokens;
    if (at.size() < 2 || !t[at[1]].isSymbol('('))
        throw syntaxErrorNear(t[at.back()].text);
    std::vector<std::vector<Token>> arguments(1);
    int depth = 0;
    size_t k = 2;
    for (; k < at.size(); ++k) {
        const Token& x = t[at[k]];
        if (x.isSymbol('('))
            ++depth;
        // depth-- == 0 finds the parenthesis that closes RAISERROR's own list; inner ones only
        // lower depth.
        if (x.isSymbol(')') && depth-- == 0)
            break;
        if (depth == 0 && x.isSymbol(',')) {
            arguments.emplace_back();
            continue;
        }
        // Each significant token is copied with the spaces and comments up to the next significant
        // one, so the argument keeps its text.
        arguments.back().insert(arguments.back().end(), t.begin() + static_cast<long>(at[k]),
                                t.begin() +
                                    static_cast<long>(k + 1 < at.size() ? at[k + 1] : at[k] + 1));
    }
    // k == at.size() means there is no closing parenthesis; text, severity and state are all
    // required.
    if (k == at.size() || arguments.size() < 3)
        throw syntaxErrorNear(t[at.back()].text);
    if (k + 1 < at.size() && t[at[k + 1]].isWord("WITH"))
        throw SqlError(50000, "The stand-in server does not take RAISERROR ... WITH options.");
    if (k + 1 < at.size())
        throw syntaxErrorNear(t[at[k + 1]].text);
    std::vector<Value> values;
    for (const std::vector<Token>& a : arguments) {
        // Each argument is evaluated on its own as SELECT <argument>.
        const std::vector<std::vector<Value>> rows = query(selectOf(a, s.line), sink);
        values.push_back(rows.empty() ? Value{} : rows[0][0]);
    }
    // The first argument must evaluate to text, so a message number is refused.
    if (!std::holds_alternative<std::string>(values[0]))
        throw SqlError(50000, "The stand-in server does not keep messages by number: "
                              "RAISERROR takes the text itself.");
    const auto* severity = std::get_if<std::int64_t>(&values[1]);
    const auto* state = std::get_if<std::int64_t>(&values[2]);
    // Severities outside 0 to 18, states outside 0 to 255, and either one not given as an integer
    // are refused.
    if (!severity || !state || *severity < 0 || *severity > 18 || *state < 0 || *state > 255)
        throw SqlError(50000, "The stand-in server takes RAISERROR severities 0 to 18 only.");
    const std::string& format = std::get<std::string>(values[0]);
    std::string text;
    size_t next = 3;
    // Example: format 'Row %d of %s' with arguments 3 and 'T' gives 'Row 3 of T'. A missing or
    // NULL argument gives (null), %% gives %, and a % at the very end is kept.
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            text += format[i];
            continue;
        }
        const char kind = format[++i];
        if (kind == '%')
            text += '%';
        else if (std::string("sdiu").find(kind) != std::string::npos)
            text += next < values.size() ? (std::holds_alternative<std::monostate>(values[next])
                                                ? "(null)"
                                                : textOf(values[next]))
                                         : "(null)";
        else
            text += std::string("%") + kind;
        // Every % sequence except %% uses up one argument, even one written out as it stands.
        if (kind != '%')
            ++next;
    }
    // Severity 10 or less is a message numbered 50000 followed by a DONE; a higher one is an error
    // carrying the statement's line.
    if (*severity <= 10) {
        sink.info(50000, text);
    } else {
        SqlError e(50000, text, static_cast<int>(*severity), static_cast<int>(*state));
        e.line = s.line;
        sink.error(e);
        return; // the error's DONE ends the statement
    }
    sink.done(false, 0);
}

// SQL Server resolves USE when it compiles the batch: a database missing then (even one that
// the batch itself creates) fails the whole batch before any statement runs.
void Session::checkUse(const Statement& s) const {
    // Only the plain form USE name is checked; any other shape is left for when it runs.
    const std::vector<const Token*> w = s.words();
    if (w.size() != 2 || !w[0]->isWord("USE") ||
        (w[1]->kind != Token::Word && w[1]->kind != Token::QuotedName))
        return;
    const std::string name = w[1]->kind == Token::QuotedName ? w[1]->value : w[1]->text;
    if (!catalog_.find(name)) {
        SqlError e(911, "Database '" + name +
                            "' does not exist. Make sure that the name is entered correctly.");
        e.line = s.line;
        throw e;
    }
}

// ---------------------------------------------------------------- DB_ID, OBJECT_ID

namespace {

void dbIdFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // The session arrives as the function's user data, set by registerFunctions.
    auto* session = static_cast<Session*>(sqlite3_user_data(context));
    // With no argument, DB_ID gives the current database's number; a NULL argument or an unknown
    // name gives NULL.
    std::string name = session->database();
    if (argc > 0) {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
        name = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    }
    if (std::optional<int> id = session->databaseId(name))
        sqlite3_result_int(context, *id);
    else
        sqlite3_result_null(context);
}

void objectIdFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* session = static_cast<Session*>(sqlite3_user_data(context));
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    std::string type;
    // A NULL type means the same as none.
    if (argc > 1 && sqlite3_value_type(argv[1]) != SQLITE_NULL)
        type = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const std::string text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // The name is split into its parts first, as in OBJECT_ID('[db].dbo.t', 'U').
    if (std::optional<std::int64_t> id = session->objectId(nameParts(text), type))
        sqlite3_result_int64(context, *id);
    else
        sqlite3_result_null(context);
}

} // namespace

std::optional<int> Session::databaseId(const std::string& name) const {
    // Database names compare without regard to case.
    for (const Catalog::Entry& e : catalog_.list())
        if (equalsIgnoreCase(e.name, name))
            return e.dbid;
    return std::nullopt;
}

// A table or view of the current database or, named with its database, of another one. Its
// number is its row in SQLite's catalogue, so it stays the same while the object lives.
std::optional<std::int64_t> Session::objectId(const std::vector<std::string>& parts,
                                              const std::string& type) {
    if (parts.empty() || parts.size() > 3 || parts.back().empty())
        return std::nullopt;
    // A database part other than the current database is looked up in that database's own file.
    // The file is opened read-only for this lookup alone and closed on return. An unknown database
    // or a failed open gives NULL.
    if (parts.size() == 3 && !parts[0].empty() && !equalsIgnoreCase(parts[0], database_)) {
        std::optional<std::string> other = catalog_.find(parts[0]);
        if (!other)
            return std::nullopt;
        sqlite3* raw = nullptr;
        const int rc =
            sqlite3_open_v2(catalog_.fileFor(*other).c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        std::unique_ptr<sqlite3, SqliteCloser> db(raw);
        if (rc != SQLITE_OK)
            return std::nullopt;
        return objectIdIn(db.get(), parts.back(), type);
    }
    // A schema part, when given, must be dbo; any other gives NULL.
    if (parts.size() >= 2 && !parts[parts.size() - 2].empty() &&
        !equalsIgnoreCase(parts[parts.size() - 2], "dbo"))
        return std::nullopt;
    // A three-part name that names the current database is looked up in the session's own
    // connection, as are one- and two-part names.
    return objectIdIn(db_.get(), parts.back(), type);
}

std::optional<std::int64_t> Session::objectIdIn(sqlite3* db, const std::string& name,
                                                const std::string& type) {
    const std::string kind = toUpperAscii(type);
    // 'U' asks for a table and 'V' for a view; no type accepts either.
    const char* sqliteType = kind == "U" ? "table" : kind == "V" ? "view" : nullptr;
    if (!kind.empty() && !sqliteType)
        return std::nullopt; // procedures, functions, constraints: the stand-in keeps none
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rowid FROM main.sqlite_master WHERE name = ?1 COLLATE NOCASE "
                       "AND type IN ('table', 'view') AND (?2 IS NULL OR type = ?2) "
                       "AND name NOT LIKE 'sqlite%'",
                       -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> s(raw, &sqlite3_finalize);
    // A failed prepare leaves raw null, which gives NULL.
    if (!s)
        return std::nullopt;
    // Without a type, ?2 stays unbound, which SQLite binds as NULL, so the type test passes.
    sqlite3_bind_text(s.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqliteType)
        sqlite3_bind_text(s.get(), 2, sqliteType, -1, SQLITE_STATIC);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    // SQL Server's numbers of user objects are large; these keep clear of the system ones.
    return 1000000 + sqlite3_column_int64(s.get(), 0);
}

// The session itself is the user data of all four functions, so it must outlive their use on the
// connection.
void Session::registerFunctions(sqlite3* db) {
    sqlite3_create_function(db, "DB_ID", 0, SQLITE_UTF8, this, dbIdFunction, nullptr, nullptr);
    sqlite3_create_function(db, "DB_ID", 1, SQLITE_UTF8, this, dbIdFunction, nullptr, nullptr);
    sqlite3_create_function(db, "OBJECT_ID", 1, SQLITE_UTF8, this, objectIdFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db, "OBJECT_ID", 2, SQLITE_UTF8, this, objectIdFunction, nullptr,
                            nullptr);
}

} // namespace standin
