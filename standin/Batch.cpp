/*
 * Cuts T-SQL text into tokens and groups the tokens into statements. tokenize walks the text once
 * and gives each byte to exactly one token, so the tokens' texts joined again give back the input;
 * it records the line each token starts on and throws SqlError for an unclosed quote or comment.
 * splitBatch then ends a statement at a top-level semicolon, at a label, or at a keyword that
 * starts a new statement, with checks that keep SELECT, SET, ELSE and similar words in the
 * statement they continue.
 */
#include "Batch.h"

#include "SqlError.h"
#include "Text.h"

#include <cctype>

namespace standin {

// Only Word tokens match, so a quoted name such as [SELECT] or a string never counts as a keyword;
// the caller passes the word in upper case.
bool Token::isWord(std::string_view upperWord) const {
    return kind == Word && equalsIgnoreCase(text, upperWord);
}

namespace {

// '#' may start a word, so temporary-table names such as #t are words, and any byte from 0x80 up
// counts as a letter, so a UTF-8 name stays one token.
bool isWordStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80;
}
bool isWordChar(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80;
}

// Reads a quoted piece whose closing quote is written twice inside it.
size_t readQuoted(std::string_view sql, size_t start, char close, std::string& value) {
    // start is the opening quote; value gets the content with each doubled close made single, so
    // 'it''s' gives it's. Returns the index after the closing quote, or npos when the text ends
    // first.
    size_t i = start + 1;
    while (i < sql.size()) {
        if (sql[i] == close) {
            if (i + 1 < sql.size() && sql[i + 1] == close) {
                value += close;
                i += 2;
                continue;
            }
            return i + 1;
        }
        value += sql[i++];
    }
    return std::string_view::npos;
}

// line is the line where the quoted piece began, since tokenize advances its line count only after
// a whole token.
SqlError unclosedQuote(const std::string& text, int line) {
    SqlError e(105, "Unclosed quotation mark after the character string '" + text + "'.", 15);
    e.line = line;
    return e;
}

// Where a /* */ comment starting at start ends. T-SQL's comments nest: each /* inside one
// needs a */ of its own before the comment ends.
size_t endOfBlockComment(std::string_view sql, size_t start, int line) {
    int depth = 0;
    size_t i = start;
    while (i + 1 < sql.size()) {
        if (sql[i] == '/' && sql[i + 1] == '*') {
            ++depth;
            i += 2;
        } else if (sql[i] == '*' && sql[i + 1] == '/') {
            i += 2;
            if (--depth == 0)
                return i;
        } else {
            ++i;
        }
    }
    SqlError e(113, "Missing end comment mark '*/'.", 15);
    e.line = line;
    throw e;
}

} // namespace

std::vector<Token> tokenize(std::string_view sql) {
    std::vector<Token> tokens;
    int line = 1;
    size_t i = 0;
    while (i < sql.size()) {
        const size_t start = i;
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        // line is the token's first line; newlines inside the token are counted only once its text
        // is known.
        Token t{Token::Symbol, {}, {}, false, line};
        if (std::isspace(c)) {
            t.kind = Token::Space;
            while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i])))
                ++i;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            t.kind = Token::Comment;
            while (i < sql.size() && sql[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            t.kind = Token::Comment;
            i = endOfBlockComment(sql, i, line);
        } else if (c == '\'' ||
                   ((c == 'N' || c == 'n') && i + 1 < sql.size() && sql[i + 1] == '\'')) {
            t.kind = Token::String;
            // For N'...' the quote is one byte on; the token's text keeps the N while value holds
            // only the content.
            t.national = c != '\'';
            size_t quote = t.national ? i + 1 : i;
            size_t end = readQuoted(sql, quote, '\'', t.value);
            if (end == std::string_view::npos) {
                throw unclosedQuote(t.value, line);
            }
            i = end;
        } else if (c == '[' || c == '"') {
            t.kind = Token::QuotedName;
            size_t end = readQuoted(sql, i, c == '[' ? ']' : '"', t.value);
            if (end == std::string_view::npos) {
                throw unclosedQuote(t.value, line);
            }
            i = end;
        } else if (std::isdigit(c) || (c == '.' && i + 1 < sql.size() &&
                                       std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
            // Letters and dots continue the number, and a sign only directly after e or E, so
            // 1.5e-3 and 0x1F are each one token.
            t.kind = Token::Number;
            while (i < sql.size() &&
                   (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '.' ||
                    ((sql[i] == '+' || sql[i] == '-') && (sql[i - 1] == 'e' || sql[i - 1] == 'E'))))
                ++i;
        } else if (c == '@') {
            // '@' is itself a word character, so @@ROWCOUNT is one token.
            t.kind = Token::Variable;
            ++i;
            while (i < sql.size() && isWordChar(static_cast<unsigned char>(sql[i])))
                ++i;
        } else if (isWordStart(c)) {
            t.kind = Token::Word;
            while (i < sql.size() && isWordChar(static_cast<unsigned char>(sql[i])))
                ++i;
        } else {
            // Two-character operators stay together so that they are written back unchanged.
            static const char* const pairs[] = {"<=", ">=", "<>", "!=", "||", "!<", "!>"};
            // Every other byte is a one-byte symbol, so "::" is two ':' tokens, which the label
            // check in splitBatch relies on.
            i += 1;
            for (const char* p : pairs)
                if (sql.substr(start, 2) == p) {
                    i = start + 2;
                    break;
                }
        }
        t.text = std::string(sql.substr(start, i - start));
        for (char ch : t.text)
            if (ch == '\n')
                ++line;
        tokens.push_back(std::move(t));
    }
    return tokens;
}

std::vector<const Token*> Statement::words() const {
    // The pointers point into this statement's tokens and last only while that vector is left
    // unchanged.
    std::vector<const Token*> out;
    for (const Token& t : tokens)
        if (t.significant())
            out.push_back(&t);
    return out;
}

std::string Statement::text() const {
    std::string out;
    for (const Token& t : tokens)
        out += t.text;
    return out;
}

namespace {

bool startsStatement(const Token& t) {
    static const char* const keywords[] = {
        "SELECT",  "INSERT", "UPDATE",    "DELETE",   "USE",   "CREATE", "DROP",
        "ALTER",   "SET",    "WAITFOR",   "PRINT",    "BEGIN", "COMMIT", "ROLLBACK",
        "DECLARE", "EXEC",   "EXECUTE",   "TRUNCATE", "IF",    "ELSE",   "END",
        "WHILE",   "RETURN", "RAISERROR", "SAVE",     "GOTO"};
    // A statement starts here only if the word is one of these keywords.
    if (t.kind != Token::Word)
        return false;
    for (const char* k : keywords)
        if (t.isWord(k))
            return true;
    return false;
}

// The position of the first significant token after i, or the end.
size_t nextSignificant(const std::vector<Token>& tokens, size_t i) {
    // Returns tokens.size() when no significant token follows.
    for (++i; i < tokens.size(); ++i)
        if (tokens[i].significant())
            break;
    return i;
}

} // namespace

bool isLabel(const std::vector<const Token*>& words) {
    // Matches the statements splitBatch builds for labels: a word and its colon.
    return words.size() == 2 && words[0]->kind == Token::Word && words[1]->isSymbol(':');
}

std::vector<Statement> splitBatch(const std::vector<Token>& tokens) {
    std::vector<Statement> statements;
    Statement current;
    int depth = 0;
    const Token* previous = nullptr; // the last significant token of the current statement
    const Token* first = nullptr;    // the first significant token of the current statement
    bool seenSelect = false, seenSet = false, seenValues = false;
    int cases = 0; // CASE expressions not yet closed by their END

    // Drops a statement that holds only spaces and comments, then clears every piece of
    // per-statement state.
    auto finish = [&] {
        bool any = false;
        for (const Token& t : current.tokens)
            any = any || t.significant();
        if (any)
            statements.push_back(std::move(current));
        current = Statement{};
        depth = 0;
        previous = first = nullptr;
        seenSelect = seenSet = seenValues = false;
        cases = 0;
    };

    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        // A semicolon inside parentheses does not end the statement; the semicolon itself goes
        // into no statement.
        if (t.isSymbol(';') && depth == 0) {
            finish();
            continue;
        }
        // "name:" outside parentheses and CASE is a label (a colon twice is a scope, ::).
        if (t.kind == Token::Word && depth == 0 && cases == 0) {
            const size_t colon = nextSignificant(tokens, i);
            // A word whose next significant token is a single colon becomes a statement of its
            // own, from the word through the colon, e.g. "retry:"; "a::b" is no label, since the
            // colon is followed at once by a second colon.
            if (colon < tokens.size() && tokens[colon].isSymbol(':') &&
                !(colon + 1 < tokens.size() && tokens[colon + 1].isSymbol(':'))) {
                finish();
                current.line = t.line;
                current.tokens.assign(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                                      tokens.begin() + static_cast<std::ptrdiff_t>(colon + 1));
                finish();
                i = colon;
                continue;
            }
        }
        if (t.significant() && depth == 0 && first && startsStatement(t)) {
            bool continues = false;
            // "INSERT t SELECT 1 SELECT 2": the first SELECT continues the INSERT, as no SELECT or
            // VALUES came before; the second starts a new statement.
            if (t.isWord("SELECT")) {
                continues =
                    (previous && (previous->isWord("UNION") || previous->isWord("ALL") ||
                                  previous->isWord("EXCEPT") || previous->isWord("INTERSECT") ||
                                  previous->isWord("AS"))) ||
                    (first->isWord("INSERT") && !seenSelect && !seenValues);
            } else if (t.isWord("SET")) {
                // The first SET of an UPDATE continues it; a second top-level SET starts a new
                // statement.
                continues = first->isWord("UPDATE") && !seenSet;
            } else if (t.isWord("DELETE") || t.isWord("UPDATE")) {
                continues = previous && (previous->isWord("ON") || previous->isWord("FOR"));
            } else if (t.isWord("ELSE") || t.isWord("END")) {
                // This check runs before END lowers cases below, so the END that closes a CASE
                // still sees cases above zero.
                continues = cases > 0; // CASE ... ELSE ... END
            } else if (t.isWord("IF")) {
                continues = first->isWord("DROP") || first->isWord("ALTER"); // DROP ... IF EXISTS
            }
            if (!continues)
                finish();
        }
        if (t.significant()) {
            if (current.tokens.empty() || !first)
                current.line = t.line;
            if (!first)
                first = &t;
            // An unmatched ')' is ignored, so depth never falls below zero.
            if (t.isSymbol('('))
                ++depth;
            else if (t.isSymbol(')') && depth > 0)
                --depth;
            if (t.isWord("CASE"))
                ++cases;
            else if (t.isWord("END") && cases > 0)
                --cases;
            if (t.isWord("SELECT"))
                seenSelect = true;
            if (t.isWord("SET"))
                seenSet = true;
            // VALUES inside parentheses, as in a subquery, is not counted.
            if (t.isWord("VALUES") && depth == 0)
                seenValues = true;
            previous = &t;
        }
        // Spaces and comments before a statement's first significant token belong to no statement;
        // those after its last one stay with it.
        if (first)
            current.tokens.push_back(t);
    }
    // The last statement needs no semicolon.
    finish();
    return statements;
}

} // namespace standin
