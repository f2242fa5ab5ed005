#include "TableList.h"

#include "DatabaseList.h"
#include "SqlNames.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace kuz {
namespace {

// Words that T-SQL reserves; as a table name they need brackets.
const QSet<QString>& reservedWords() {
    static const QSet<QString> words = {
        u"ADD"_s,        u"ALL"_s,         u"ALTER"_s,   u"AND"_s,        u"ANY"_s,
        u"AS"_s,         u"ASC"_s,         u"BACKUP"_s,  u"BEGIN"_s,      u"BETWEEN"_s,
        u"BREAK"_s,      u"BROWSE"_s,      u"BULK"_s,    u"BY"_s,         u"CASCADE"_s,
        u"CASE"_s,       u"CHECK"_s,       u"CLOSE"_s,   u"COLUMN"_s,     u"COMMIT"_s,
        u"CONSTRAINT"_s, u"CONTINUE"_s,    u"CREATE"_s,  u"CROSS"_s,      u"CURRENT"_s,
        u"CURSOR"_s,     u"DATABASE"_s,    u"DECLARE"_s, u"DEFAULT"_s,    u"DELETE"_s,
        u"DESC"_s,       u"DISTINCT"_s,    u"DROP"_s,    u"ELSE"_s,       u"END"_s,
        u"EXEC"_s,       u"EXECUTE"_s,     u"EXISTS"_s,  u"FETCH"_s,      u"FILE"_s,
        u"FOR"_s,        u"FOREIGN"_s,     u"FROM"_s,    u"FULL"_s,       u"FUNCTION"_s,
        u"GO"_s,         u"GOTO"_s,        u"GRANT"_s,   u"GROUP"_s,      u"HAVING"_s,
        u"IDENTITY"_s,   u"IF"_s,          u"IN"_s,      u"INDEX"_s,      u"INNER"_s,
        u"INSERT"_s,     u"INTO"_s,        u"IS"_s,      u"JOIN"_s,       u"KEY"_s,
        u"LEFT"_s,       u"LIKE"_s,        u"NOT"_s,     u"NULL"_s,       u"OF"_s,
        u"OFF"_s,        u"ON"_s,          u"OPEN"_s,    u"OR"_s,         u"ORDER"_s,
        u"OUTER"_s,      u"PERCENT"_s,     u"PLAN"_s,    u"PRIMARY"_s,    u"PRINT"_s,
        u"PROC"_s,       u"PROCEDURE"_s,   u"PUBLIC"_s,  u"REFERENCES"_s, u"RETURN"_s,
        u"RIGHT"_s,      u"ROLLBACK"_s,    u"RULE"_s,    u"SCHEMA"_s,     u"SELECT"_s,
        u"SET"_s,        u"TABLE"_s,       u"THEN"_s,    u"TO"_s,         u"TOP"_s,
        u"TRAN"_s,       u"TRANSACTION"_s, u"TRIGGER"_s, u"TRUNCATE"_s,   u"UNION"_s,
        u"UNIQUE"_s,     u"UPDATE"_s,      u"USE"_s,     u"USER"_s,       u"VALUES"_s,
        u"VIEW"_s,       u"WHEN"_s,        u"WHERE"_s,   u"WHILE"_s,      u"WITH"_s};
    return words;
}

} // namespace

QString tableListStatement(const QString& filter) {
    return QStringLiteral("select name from sys.tables Where name Like '") +
           sqlLiteralText(filter) + QStringLiteral("%'");
}

bool isRegularIdentifier(const QString& name) {
    if (name.isEmpty() || name.size() > 128 || reservedWords().contains(name.toUpper()))
        return false;
    const QChar first = name[0];
    if (!first.isLetter() && first != u'_' && first != u'@' && first != u'#')
        return false;
    for (const QChar c : name)
        if (!c.isLetterOrNumber() && c != u'_' && c != u'@' && c != u'#' && c != u'$')
            return false;
    return true;
}

QString selectAllLine(const QString& table) {
    if (table.isEmpty() || isRegularIdentifier(table))
        return QStringLiteral("SELECT * FROM ") + table + u' ';
    return QStringLiteral("SELECT * FROM ") + bracketName(table) + u' ';
}

} // namespace kuz
