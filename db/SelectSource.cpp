#include "SelectSource.h"

#include "TsqlScanner.h"

#include <optional>
#include <vector>

namespace kuz {
namespace {

// The pieces of a T-SQL text that matter for finding the SELECT and its table. Comments and
// blanks are dropped; each piece knows how deep in parentheses it stands.
struct Piece {
    enum Kind { Word, QuotedName, String, Number, Variable, Symbol } kind;
    QString text;  // a word in upper case; a quoted name unquoted; a symbol as written
    QString value; // a word as written, a quoted name unquoted
    int depth = 0;

    bool is(const char* upperWord) const {
        return kind == Word && text == QLatin1String(upperWord);
    }
    bool isSymbol(QChar c) const { return kind == Symbol && text.size() == 1 && text[0] == c; }
    bool isName() const { return kind == Word || kind == QuotedName; }
};

std::vector<Piece> piecesOf(const QString& sql) {
    std::vector<Piece> out;
    int depth = 0;
    for (const TsqlToken& token : scanTsql(sql)) {
        const QString text = token.in(sql).toString();
        switch (token.kind) {
        case TsqlKind::LineComment:
        case TsqlKind::BlockComment:
            break;
        case TsqlKind::String:
        case TsqlKind::NString: {
            const QString value = unquotedValue(sql, token);
            out.push_back({Piece::String, value, value, depth});
            break;
        }
        case TsqlKind::QuotedName: {
            const QString value = unquotedValue(sql, token);
            out.push_back({Piece::QuotedName, value, value, depth});
            break;
        }
        case TsqlKind::Number:
            out.push_back({Piece::Number, text, text, depth});
            break;
        case TsqlKind::Word:
            out.push_back({text.startsWith(u'@') ? Piece::Variable : Piece::Word, text.toUpper(),
                           text, depth});
            break;
        case TsqlKind::Symbol:
            if (text == u")")
                depth = std::max(depth - 1, 0);
            out.push_back({Piece::Symbol, text, text, depth});
            if (text == u"(")
                ++depth;
            break;
        }
    }
    return out;
}

// A word at the outer level that begins a statement of its own.
bool startsStatement(const Piece& p) {
    return p.kind == Piece::Word && p.depth == 0 && beginsStatement(p.text);
}

// Words that cannot be an alias: they go on with the statement.
bool reserved(const Piece& p) {
    static const char* const words[] = {
        "FROM",      "WHERE",       "GROUP", "HAVING",  "ORDER",  "UNION",  "EXCEPT",
        "INTERSECT", "JOIN",        "INNER", "LEFT",    "RIGHT",  "FULL",   "CROSS",
        "OUTER",     "APPLY",       "ON",    "AS",      "INTO",   "OPTION", "FOR",
        "WITH",      "TABLESAMPLE", "PIVOT", "UNPIVOT", "COMPUTE"};
    if (p.kind != Piece::Word)
        return false;
    for (const char* w : words)
        if (p.is(w))
            return true;
    return startsStatement(p);
}

QString cannot(const QString& why) {
    return QStringLiteral("These rows cannot be changed: %1.").arg(why);
}

// One item of the select list: a plain column (possibly qualified, possibly aliased), "*",
// or anything else.
void readItem(const std::vector<Piece>& item, SelectSource& source) {
    if (item.empty())
        return;
    // "alias = column" is T-SQL's other way of naming an item.
    if (item.size() >= 3 && item[0].isName() && item[1].isSymbol(u'=')) {
        std::vector<Piece> rest(item.begin() + 2, item.end());
        SelectSource inner;
        readItem(rest, inner);
        if (inner.columns.size() == 1 && inner.computed.isEmpty() && !inner.allColumns)
            source.columns.append({item[0].value, inner.columns[0].second});
        else
            source.computed.append(item[0].value);
        return;
    }
    // A dotted name: name(.name)*, ending in a name or "*".
    size_t i = 0;
    QString last;
    bool star = false;
    for (;;) {
        if (i < item.size() && item[i].isName()) {
            last = item[i].value;
        } else if (i < item.size() && item[i].isSymbol(u'*')) {
            star = true;
            ++i;
            break;
        } else {
            last.clear();
            break;
        }
        ++i;
        if (i < item.size() && item[i].isSymbol(u'.'))
            ++i;
        else
            break;
    }
    if (star && i == item.size()) {
        source.allColumns = true;
        return;
    }
    // What follows a plain name can only be an alias.
    std::optional<QString> alias;
    if (!last.isEmpty() && !star) {
        if (i == item.size())
            alias = last;
        else if (i + 2 == item.size() && item[i].is("AS") &&
                 (item[i + 1].isName() || item[i + 1].kind == Piece::String))
            alias = item[i + 1].value;
        else if (i + 1 == item.size() && (item[i].isName() || item[i].kind == Piece::String) &&
                 !reserved(item[i]))
            alias = item[i].value;
    }
    if (alias && item[0].kind != Piece::Variable) {
        source.columns.append({*alias, last});
        return;
    }
    // A computed item: its name is what follows AS, or the last name standing alone.
    const Piece& end = item.back();
    QString name;
    if (item.size() >= 2 && item[item.size() - 2].is("AS"))
        name = end.value;
    else if (item.size() >= 2 &&
             (end.kind == Piece::QuotedName || end.kind == Piece::String ||
              (end.kind == Piece::Word && !reserved(end))) &&
             end.depth == item[0].depth && !item[item.size() - 2].isSymbol(u'.'))
        name = end.value;
    source.computed.append(name);
}

// Reads a batch phase by phase; each phase either goes on from where the last one stopped or
// ends the reading with the reason the rows cannot be changed.
class SelectReader {
public:
    explicit SelectReader(const QString& batch) : p_(piecesOf(batch)) {}

    SelectSource read() {
        if (refuseRunTimeChoices() && findFirstSelect() && skipSelectOptions() &&
            readSelectList() && readTable())
            refuseAnotherRowSource();
        return source_;
    }

private:
    bool stop(const QString& why) {
        source_.reason = cannot(why);
        return false;
    }

    // A script that chooses its statements as it runs, or that may give rows from elsewhere
    // first, cannot be read for where its rows come from.
    bool refuseRunTimeChoices() {
        for (const Piece& piece : p_) {
            if (piece.depth != 0)
                continue;
            if (piece.is("IF") || piece.is("WHILE") || piece.is("ELSE") || piece.is("GOTO") ||
                piece.is("TRY") || piece.is("RETURN"))
                return stop(QStringLiteral("the script chooses its statements as it runs (%1)")
                                .arg(piece.text));
            if (piece.is("OUTPUT"))
                return stop(QStringLiteral("they may come from an OUTPUT clause"));
        }
        return true;
    }

    // The first SELECT at the outer level that begins a statement of its own: not the one of
    // an INSERT ... SELECT, nor one after UNION, nor one that only assigns variables.
    bool findFirstSelect() {
        const std::vector<Piece>& p = p_;
        bool insertOpen = false;
        for (size_t i = 0; i < p.size(); ++i) {
            const Piece& w = p[i];
            if (w.depth != 0 || w.kind != Piece::Word)
                continue;
            if (w.is("VALUES") || w.is("DEFAULT"))
                insertOpen = false;
            if (!startsStatement(w))
                continue;
            if (w.is("SELECT")) {
                const bool afterUnion =
                    i > 0 && (p[i - 1].is("UNION") || p[i - 1].is("ALL") || p[i - 1].is("EXCEPT") ||
                              p[i - 1].is("INTERSECT"));
                const bool assigns = i + 2 < p.size() && p[i + 1].kind == Piece::Variable &&
                                     p[i + 2].kind == Piece::Symbol;
                if (insertOpen || afterUnion || assigns) {
                    insertOpen = false;
                    continue;
                }
                i_ = i + 1;
                return true;
            }
            if (w.is("EXEC") || w.is("EXECUTE")) {
                if (insertOpen) {
                    insertOpen = false;
                    continue;
                }
                return stop(QStringLiteral("they may come from a procedure"));
            }
            if (w.is("WITH") && !(i + 1 < p.size() && p[i + 1].isSymbol(u'(')))
                return stop(QStringLiteral("they come from a common table expression"));
            if (w.is("SET") && i > 0 && !insertOpen)
                continue; // UPDATE ... SET
            insertOpen = w.is("INSERT");
        }
        return stop(QStringLiteral("the script holds no SELECT statement"));
    }

    // ALL, DISTINCT and TOP between SELECT and its list.
    bool skipSelectOptions() {
        const std::vector<Piece>& p = p_;
        size_t& i = i_;
        if (i < p.size() && p[i].is("ALL"))
            ++i;
        if (i < p.size() && p[i].is("DISTINCT"))
            return stop(QStringLiteral("DISTINCT joins equal rows into one"));
        if (i < p.size() && p[i].is("TOP")) {
            ++i;
            if (i < p.size() && p[i].isSymbol(u'(')) {
                while (i < p.size() && !(p[i].isSymbol(u')') && p[i].depth == 0))
                    ++i;
            }
            ++i;
            if (i < p.size() && p[i].is("PERCENT"))
                ++i;
            if (i + 1 < p.size() && p[i].is("WITH") && p[i + 1].is("TIES"))
                i += 2;
        }
        return true;
    }

    // The select list, item by item, up to FROM.
    bool readSelectList() {
        const std::vector<Piece>& p = p_;
        size_t& i = i_;
        std::vector<Piece> item;
        for (; i < p.size(); ++i) {
            const Piece& piece = p[i];
            if (piece.depth == 0 && !piece.is("AS") && (reserved(piece) || startsStatement(piece)))
                break;
            if (piece.depth == 0 && piece.isSymbol(u',')) {
                readItem(item, source_);
                item.clear();
            } else if (!(piece.depth == 0 && piece.isSymbol(u';'))) {
                item.push_back(piece);
            }
        }
        readItem(item, source_);
        if (i < p.size() && p[i].is("INTO"))
            return stop(QStringLiteral("SELECT INTO gives no rows"));
        if (i == p.size() || !p[i].is("FROM"))
            return stop(QStringLiteral("they are not read from a table"));
        ++i;
        return true;
    }

    // The table after FROM: [database.]?[schema.]?table, then an optional alias and table
    // hints.
    bool readTable() {
        const std::vector<Piece>& p = p_;
        size_t& i = i_;
        if (i < p.size() && p[i].isSymbol(u'('))
            return stop(QStringLiteral("they come from a subquery"));
        QStringList parts;
        while (i < p.size() && p[i].isName() && !reserved(p[i])) {
            parts.append(p[i].value);
            ++i;
            if (i < p.size() && p[i].isSymbol(u'.')) {
                ++i;
                // "db..table": the default schema.
                while (i < p.size() && p[i].isSymbol(u'.')) {
                    parts.append(QString());
                    ++i;
                }
            } else {
                break;
            }
        }
        if (parts.isEmpty() || (i < p.size() && p[i].isSymbol(u'(')))
            return stop(QStringLiteral("they do not come from a table"));
        if (parts.size() > 2)
            return stop(QStringLiteral("the table is named with its database; switch to "
                                       "that database with USE to change its rows"));
        source_.table = parts.last();
        source_.schema = parts.size() == 2 ? parts.first() : QString();
        if (i < p.size() && p[i].is("AS"))
            ++i;
        if (i < p.size() && p[i].isName() && !reserved(p[i]))
            ++i; // the alias
        if (i + 1 < p.size() && p[i].is("WITH") && p[i + 1].isSymbol(u'(')) {
            const int depth = p[i].depth;
            i += 2;
            while (i < p.size() && p[i].depth > depth)
                ++i;
            ++i; // the closing parenthesis
        }
        return true;
    }

    // Whatever follows up to the next statement must keep the rows those of the one table.
    bool refuseAnotherRowSource() {
        const std::vector<Piece>& p = p_;
        bool inOrder = false;
        for (size_t i = i_; i < p.size(); ++i) {
            const Piece& piece = p[i];
            if (piece.depth != 0)
                continue;
            if (startsStatement(piece) || piece.isSymbol(u';'))
                break;
            inOrder = inOrder || piece.is("ORDER") || piece.is("OPTION");
            if (piece.isSymbol(u',') && !inOrder)
                return stop(QStringLiteral("they come from several tables"));
            if (piece.is("JOIN") || piece.is("APPLY") || piece.is("INNER") || piece.is("CROSS") ||
                piece.is("OUTER") || piece.is("LEFT") || piece.is("RIGHT") || piece.is("FULL"))
                return stop(QStringLiteral("they come from a join of several tables"));
            if (piece.is("GROUP") || piece.is("HAVING"))
                return stop(QStringLiteral("GROUP BY makes one row of several"));
            if (piece.is("UNION") || piece.is("EXCEPT") || piece.is("INTERSECT"))
                return stop(QStringLiteral("they are a union of several queries"));
            if (piece.is("PIVOT") || piece.is("UNPIVOT") || piece.is("COMPUTE") || piece.is("FOR"))
                return stop(QStringLiteral("%1 changes their shape").arg(piece.value));
        }
        return true;
    }

    const std::vector<Piece> p_;
    size_t i_ = 0; // the piece the next phase reads from
    SelectSource source_;
};

} // namespace

SelectSource findSelectSource(const QString& batch) {
    SelectSource source = SelectReader(batch).read();
    if (!source.editable())
        return SelectSource{source.reason, {}, {}, {}, false, {}};
    return source;
}

} // namespace kuz
