#include "BatchFailure.h"

#include "DatabaseRun.h"
#include "TsqlScanner.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace kuz {

namespace {

// The line of a text, counted from 0, that holds its last character other than a blank.
qsizetype lastLine(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return QStringView(text).left(end).count(u'\n');
}

// The text with its comments blanked out, line breaks kept, so that lines count as before.
// Strings and quoted names are kept as they are: a "--" in them is no comment.
QString withoutComments(const QString& text) {
    QString out = text;
    for (const TsqlToken& token : scanTsql(text)) {
        if (!token.isComment())
            continue;
        for (qsizetype k = token.start; k < token.end(); ++k)
            if (out[k] != u'\n')
                out[k] = u' ';
    }
    return out;
}

// The words of a text, in upper case.
QStringList wordsOf(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z_@#][A-Za-z0-9_@#$]*"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();)
        words << it.next().captured().toUpper();
    return words;
}

bool containsWord(const QString& text, std::initializer_list<const char16_t*> names) {
    const QStringList words = wordsOf(text);
    return std::any_of(names.begin(), names.end(), [&](const char16_t* name) {
        return words.contains(QString::fromUtf16(name));
    });
}

// Whether a text (comments blanked) plainly holds one statement, and one that runs no other
// (no procedure call, loop or block): then an error in it leaves nothing of the text done.
bool plainlyOneStatement(const QString& code) {
    const qsizetype semicolon = code.indexOf(u';');
    if (semicolon >= 0 && !code.mid(semicolon + 1).trimmed().isEmpty())
        return false;
    static const QStringList single = {u"SELECT"_s,   u"INSERT"_s,  u"UPDATE"_s, u"DELETE"_s,
                                       u"MERGE"_s,    u"CREATE"_s,  u"ALTER"_s,  u"DROP"_s,
                                       u"TRUNCATE"_s, u"DECLARE"_s, u"SET"_s};
    const QStringList words = wordsOf(code);
    if (words.isEmpty() || !single.contains(words.front()))
        return false;
    qsizetype count = 0;
    for (const QString& w : words)
        // A second statement word (even in a subquery) may begin a second statement.
        if (beginsStatement(w) && !(w == u"SET" && words.front() == u"UPDATE"))
            ++count;
    return count == 1;
}

} // namespace

bool failedOnTheFirstStatement(const QString& batchText, const DbError& error) {
    if (error.connectionLost() || mayRunOtherText(batchText))
        return false;
    // Incorrect syntax, an unclosed quotation mark: the batch was never run.
    static constexpr long syntax[] = {102, 105, 156, 170};
    if (std::find(std::begin(syntax), std::end(syntax), error.nativeError) != std::end(syntax))
        return true;
    const QString code = withoutComments(batchText);
    if (plainlyOneStatement(code))
        return true; // the failing statement was the only one
    // An unknown object or column ends the batch at its statement; other errors (a broken
    // constraint, a division by zero) may end only their statement, and the batch goes on.
    if (error.line <= 0 || (error.nativeError != 208 && error.nativeError != 207))
        return false;
    qsizetype start = 0;
    while (start < code.size() && code[start].isSpace())
        ++start;
    if (start == code.size() || error.line != code.left(start).count(u'\n') + 1)
        return false;
    const qsizetype end = code.indexOf(u'\n', start);
    return plainlyOneStatement(code.mid(start, end < 0 ? -1 : end - start));
}

bool opensATransactionFirst(const QString& batchText) {
    static const QRegularExpression begin(QStringLiteral("^\\s*BEGIN\\s+TRAN(SACTION)?\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    return begin.match(withoutComments(batchText)).hasMatch();
}

bool mayRunOtherText(const QString& batchText) {
    if (containsWord(batchText, {u"EXEC", u"EXECUTE", u"SP_EXECUTESQL"}))
        return true;
    // A batch may start with a procedure's name alone, without EXEC.
    const QStringList words = wordsOf(withoutComments(batchText));
    return !words.isEmpty() && !beginsStatement(words.front());
}

bool mayEndATransaction(const QString& batchText) {
    return containsWord(batchText, {u"COMMIT", u"ROLLBACK"});
}

bool setsImplicitTransactions(const QString& batchText) {
    return containsWord(batchText, {u"IMPLICIT_TRANSACTIONS", u"ANSI_DEFAULTS"});
}

bool leavesTransactionsAsTheyWere(const QString& batchText, bool scriptSetsImplicit) {
    return !scriptSetsImplicit &&
           !containsWord(batchText, {u"BEGIN", u"COMMIT", u"ROLLBACK", u"SAVE", u"TRAN",
                                     u"TRANSACTION", u"IMPLICIT_TRANSACTIONS", u"ANSI_DEFAULTS"}) &&
           !mayRunOtherText(batchText);
}

QString batchFailure(const DbError& e, const QString& database, const ScriptBatch& batch,
                     size_t number, int time) {
    if (e.connectionLost())
        return scriptFailure(e, database, true);
    const QString what = QString::fromUtf8(e.what());
    if (number > 0) {
        const QString name =
            batch.repeat > 1
                ? QStringLiteral("batch %1, time %2 of %3").arg(number).arg(time).arg(batch.repeat)
                : QStringLiteral("batch %1").arg(number);
        return e.line > 0 ? QStringLiteral("%1 (%2, line %3)")
                                .arg(what, name)
                                .arg(batch.firstLine + e.line - 1)
                          : QStringLiteral("%1 (%2, lines %3 to %4)")
                                .arg(what, name)
                                .arg(batch.firstLine)
                                .arg(batch.firstLine + lastLine(batch.text));
    }
    if (e.line > 0)
        return QStringLiteral("%1 (line %2)").arg(what).arg(batch.firstLine + e.line - 1);
    return what;
}

} // namespace kuz
