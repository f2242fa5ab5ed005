#include "RunRecord.h"

#include "TableFile.h"

#include <cmath>

namespace kuz {

RunRecord::RunRecord(const QStringList& databases) {
    for (const QString& database : databases) {
        DatabaseResult r;
        r.database = database;
        r.outcome = Outcome::NotReached;
        results_.push_back(std::move(r));
    }
}

void RunRecord::stepStarting(const QString& database, RunStep step) {
    if (step != RunStep::Use)
        return;
    if (current_)
        finishCurrent(Outcome::Ok);
    // The run takes the checked databases in list order, so the next one of that name; one
    // that was not checked as the run started (none is) gets an entry of its own.
    size_t next = current_ ? *current_ + 1 : 0;
    while (next < results_.size() && results_[next].database != database)
        ++next;
    if (next == results_.size()) {
        DatabaseResult r;
        r.database = database;
        r.outcome = Outcome::NotReached;
        results_.push_back(std::move(r));
    }
    current_ = next;
    databaseStart_ = Clock::now();
}

void RunRecord::stepDone(const QString& /*database*/, RunStep step) {
    if (DatabaseResult* r = current(); r && step != RunStep::Use)
        r->done.push_back(step);
}

DatabaseResult* RunRecord::current() {
    return current_ ? &results_[*current_] : nullptr;
}

void RunRecord::end(const std::optional<QString>& failure) {
    if (current_ && results_[*current_].outcome == Outcome::NotReached) {
        if (failure)
            finishCurrent(Outcome::Failed, *failure);
        else
            finishCurrent(Outcome::Ok);
    }
    seconds_ = std::chrono::duration<double>(Clock::now() - runStart_).count();
}

void RunRecord::finishCurrent(Outcome outcome, const QString& message) {
    DatabaseResult& r = results_[*current_];
    r.outcome = outcome;
    r.message = message;
    r.seconds = std::chrono::duration<double>(Clock::now() - databaseStart_).count();
    // A count for a database that failed would read as changes kept (as in kuzbatch's lines).
    if (outcome != Outcome::Ok)
        r.rowsAffected = -1;
}

bool mayHavePartlyRun(const DatabaseResult& r) {
    if (r.outcome == Outcome::Ok || r.outcome == Outcome::NotReached)
        return false;
    return r.partlyRun || (r.resumeAt && !r.resumeAt->isStart()) || r.uncertain == RunStep::Script;
}

QString accountOutcome(const DatabaseResult& r) {
    if (mayHavePartlyRun(r))
        return QStringLiteral("may have partly run");
    if (r.outcome == Outcome::NotReached || r.outcome == Outcome::Pending)
        return QStringLiteral("not run");
    return outcomeName(r.outcome);
}

const QStringList& accountColumnCaptions() {
    static const QStringList captions = {QStringLiteral("Database"), QStringLiteral("Outcome"),
                                         QStringLiteral("Time"), QStringLiteral("Rows affected"),
                                         QStringLiteral("Message")};
    return captions;
}

QString accountText(const DatabaseResult& r, AccountColumn column) {
    switch (column) {
    case AccountColumn::Database:
        return r.database;
    case AccountColumn::Outcome:
        return accountOutcome(r);
    case AccountColumn::Time:
        return r.outcome == Outcome::NotReached ? QString() : secondsText(r.seconds);
    case AccountColumn::RowsAffected:
        return r.rowsAffected >= 0 ? QString::number(r.rowsAffected) : QString();
    case AccountColumn::Message:
        return outcomeMessage(r);
    }
    return {};
}

std::vector<FieldValue> accountValues(const DatabaseResult& r) {
    const bool ran = r.outcome != Outcome::NotReached;
    return {r.database, accountOutcome(r),
            ran ? FieldValue(std::round(r.seconds * 100) / 100) : FieldValue(),
            r.rowsAffected >= 0 ? FieldValue(r.rowsAffected) : FieldValue(), outcomeMessage(r)};
}

QString accountSummary(const std::vector<DatabaseResult>& results, double seconds) {
    int ok = 0, failed = 0, partly = 0, notRun = 0;
    for (const DatabaseResult& r : results) {
        if (mayHavePartlyRun(r))
            ++partly;
        else if (r.outcome == Outcome::Ok)
            ++ok;
        else if (r.outcome == Outcome::NotReached || r.outcome == Outcome::Pending)
            ++notRun;
        else
            ++failed;
    }
    const auto count = [](qsizetype n) { return n == 1 ? u"database" : u"databases"; };
    QString line = QStringLiteral("%1 %2: %3 ok, %4 failed")
                       .arg(results.size())
                       .arg(count(static_cast<qsizetype>(results.size())))
                       .arg(ok)
                       .arg(failed);
    if (partly > 0)
        line += QStringLiteral(", %1 may have partly run").arg(partly);
    if (notRun > 0)
        line += QStringLiteral(", %1 not run").arg(notRun);
    return line + QStringLiteral(" (") + secondsText(seconds) + u')';
}

namespace {

// A value as a line of tab-separated text holds it: tabs and line breaks become blanks.
QString tableCell(const FieldValue& v) {
    QString text;
    if (const auto* s = std::get_if<QString>(&v))
        text = *s;
    else if (const auto* i = std::get_if<std::int64_t>(&v))
        text = QString::number(*i);
    else if (const auto* d = std::get_if<double>(&v))
        text = QString::number(*d, 'f', 2);
    for (QChar& c : text)
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    return text;
}

} // namespace

QString accountTable(const std::vector<DatabaseResult>& results) {
    QString text = accountColumnCaptions().join(u'\t') + u'\n';
    for (const DatabaseResult& r : results) {
        QStringList cells;
        for (const FieldValue& v : accountValues(r))
            cells << tableCell(v);
        text += cells.join(u'\t') + u'\n';
    }
    return text;
}

void saveAccount(const std::vector<DatabaseResult>& results, const std::filesystem::path& file) {
    const std::unique_ptr<TableFile> table = openTableFile(file);
    table->caption(accountColumnCaptions());
    // The kinds of accountValues' columns; no date among them.
    const FieldKind kinds[] = {FieldKind::Text, FieldKind::Text, FieldKind::Real,
                               FieldKind::Integer, FieldKind::Text};
    std::vector<ResultColumn> columns;
    for (qsizetype i = 0; i < accountColumnCaptions().size(); ++i)
        columns.push_back({accountColumnCaptions()[i], kinds[i]});
    for (const DatabaseResult& r : results)
        table->row(accountValues(r), columns);
    table->commit();
}

} // namespace kuz
