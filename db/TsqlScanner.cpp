#include "TsqlScanner.h"

#include <algorithm>
#include <array>

namespace kuz {

namespace {

bool wordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// Reads a text piece by piece; each read function takes the piece that starts at i_.
class Scanner {
public:
    explicit Scanner(QStringView text) : text_(text) {}

    std::vector<TsqlToken> tokens() {
        std::vector<TsqlToken> out;
        while (i_ < text_.size()) {
            if (text_[i_].isSpace()) {
                ++i_;
                continue;
            }
            const qsizetype start = i_;
            const auto [kind, closed] = readPiece();
            out.push_back({kind, start, i_ - start, closed});
        }
        return out;
    }

private:
    struct Read {
        TsqlKind kind;
        bool closed = true;
    };

    QChar at(qsizetype i) const { return i < text_.size() ? text_[i] : QChar(); }
    bool startsWith(char16_t first, char16_t second) const {
        return at(i_) == first && at(i_ + 1) == second;
    }

    Read readPiece() {
        const QChar c = text_[i_];
        if (startsWith(u'-', u'-'))
            return readLineComment();
        if (startsWith(u'/', u'*'))
            return readBlockComment();
        if (c == u'\'')
            return {TsqlKind::String, readQuoted(u'\'')};
        if ((c == u'N' || c == u'n') && at(i_ + 1) == u'\'') {
            ++i_;
            return {TsqlKind::NString, readQuoted(u'\'')};
        }
        if (c == u'[')
            return {TsqlKind::QuotedName, readQuoted(u']')};
        if (c == u'"')
            return {TsqlKind::QuotedName, readQuoted(u'"')};
        if (c.isDigit()) {
            while (i_ < text_.size() && (text_[i_].isLetterOrNumber() || text_[i_] == u'.'))
                ++i_;
            return {TsqlKind::Number};
        }
        if (wordChar(c)) {
            while (i_ < text_.size() && wordChar(text_[i_]))
                ++i_;
            return {TsqlKind::Word};
        }
        ++i_;
        return {TsqlKind::Symbol};
    }

    Read readLineComment() {
        while (i_ < text_.size() && text_[i_] != u'\n' && text_[i_] != u'\r')
            ++i_;
        return {TsqlKind::LineComment};
    }

    // A /* inside a comment opens a nested one that needs its own */.
    Read readBlockComment() {
        i_ += 2;
        int depth = 1;
        while (i_ < text_.size() && depth > 0) {
            if (startsWith(u'*', u'/')) {
                --depth;
                i_ += 2;
            } else if (startsWith(u'/', u'*')) {
                ++depth;
                i_ += 2;
            } else {
                ++i_;
            }
        }
        return {TsqlKind::BlockComment, depth == 0};
    }

    // From the opening quote at i_ past the closing one; a doubled closing quote is part of
    // the value. Returns whether the closing quote was found.
    bool readQuoted(QChar close) {
        for (++i_; i_ < text_.size(); ++i_) {
            if (text_[i_] != close)
                continue;
            if (at(i_ + 1) != close) {
                ++i_;
                return true;
            }
            ++i_; // the doubled one
        }
        return false;
    }

    QStringView text_;
    qsizetype i_ = 0;
};

} // namespace

std::vector<TsqlToken> scanTsql(QStringView text) {
    return Scanner(text).tokens();
}

QString unquotedValue(QStringView text, const TsqlToken& token) {
    QStringView piece = token.in(text);
    if (token.kind == TsqlKind::NString)
        piece = piece.mid(1);
    const QChar close = piece.front() == u'[' ? QChar(u']') : piece.front();
    piece = piece.mid(1, token.closed ? piece.size() - 2 : -1);
    QString value;
    value.reserve(piece.size());
    for (qsizetype i = 0; i < piece.size(); ++i) {
        value += piece[i];
        if (piece[i] == close)
            ++i; // the second of a doubled quote
    }
    return value;
}

bool beginsStatement(QStringView upperWord) {
    static constexpr std::array<std::u16string_view, 33> words = {
        u"SELECT",  u"INSERT",    u"UPDATE",  u"DELETE", u"MERGE",  u"SET",      u"USE",
        u"EXEC",    u"EXECUTE",   u"DECLARE", u"CREATE", u"ALTER",  u"DROP",     u"TRUNCATE",
        u"PRINT",   u"IF",        u"WHILE",   u"BEGIN",  u"COMMIT", u"ROLLBACK", u"SAVE",
        u"WAITFOR", u"RAISERROR", u"THROW",   u"RETURN", u"GRANT",  u"REVOKE",   u"DENY",
        u"BACKUP",  u"RESTORE",   u"DBCC",    u"WITH",   u"GOTO"};
    return std::any_of(words.begin(), words.end(), [&](std::u16string_view w) {
        return upperWord == QStringView(w.data(), static_cast<qsizetype>(w.size()));
    });
}

} // namespace kuz
