#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace kuz {

// The T-SQL scanner every reader of statement text shares: the GO splitter, the reading of a
// SELECT's table and kuzbatch's judging of a failed batch. It lives in db/, the lowest layer
// that all three reach, since the SELECT reader is part of the data layer and db/ cannot link
// the workbench above it.

// What a piece of T-SQL text is.
enum class TsqlKind {
    Word,         // a keyword or a plain name: letters, digits, _ @ # $, not starting with a digit
    Number,       // starts with a digit; takes the letters, digits and dots after it
    Symbol,       // any other character that is not blank, one at a time
    LineComment,  // from -- up to the end of its line, the line break left out
    BlockComment, // from /* to its */; block comments nest, as SQL Server reads them
    String,       // '...', with '' standing for one quote
    NString,      // N'...', the national (Unicode) string
    QuotedName,   // [...] with ]] for one bracket, or "..." with "" for one quote
};

// One piece of a text: where it starts and how long it is, quotes and comment marks included.
struct TsqlToken {
    TsqlKind kind;
    qsizetype start = 0;
    qsizetype length = 0;
    bool closed = true; // false: the text ends inside this string, name or block comment

    qsizetype end() const { return start + length; }
    QStringView in(QStringView text) const { return text.mid(start, length); }
    bool isComment() const {
        return kind == TsqlKind::LineComment || kind == TsqlKind::BlockComment;
    }
    // Whether a line break inside it belongs to it: a GO line there is no separator.
    bool spansLines() const {
        return kind == TsqlKind::BlockComment || kind == TsqlKind::String ||
               kind == TsqlKind::NString || kind == TsqlKind::QuotedName;
    }

    bool operator==(const TsqlToken&) const = default;
};

// The pieces of a text in order; blanks between them are left out.
std::vector<TsqlToken> scanTsql(QStringView text);

// The value of a string or quoted name: without its N, quotes or brackets, a doubled closing
// quote or bracket standing for one.
QString unquotedValue(QStringView text, const TsqlToken& token);

// Whether a word (in upper case) begins a statement of its own. T-SQL needs no semicolon
// between statements, so where one of these stands at the outer level, the statement before
// it has ended.
bool beginsStatement(QStringView upperWord);

} // namespace kuz
