/*
 * Turns per-database run results into the text of a run report. Step and outcome names feed a
 * fixed-width line for each database and a summary line that counts the outcomes. For a failed or
 * interrupted database, the message gets a prefix naming the steps done and the batches kept, and
 * is folded onto one line.
 */
#include "DatabaseResult.h"

#include <QRegularExpression>
#include <algorithm>

namespace kuz {

bool DatabaseResult::isDone(RunStep step) const {
    return std::find(done.begin(), done.end(), step) != done.end();
}

QString stepName(RunStep step) {
    // Report steps take their name from their report kind. Otherwise Use is "use", and any other
    // step is "script".
    if (const AssetReportKind* report = stepReport(step))
        return report->stepName;
    return step == RunStep::Use ? QStringLiteral("use") : QStringLiteral("script");
}

QString outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Ok:
        return QStringLiteral("ok");
    case Outcome::Failed:
        return QStringLiteral("failed");
    case Outcome::Interrupted:
        return QStringLiteral("interrupted");
    case Outcome::NotReached:
    // Both Pending and NotReached are named "not reached".
    case Outcome::Pending:
        break;
    }
    return QStringLiteral("not reached");
}

QString secondsText(double s) {
    // The value has two decimals, so 1.5 gives "1.50 s".
    return QString::number(s, 'f', 2) + QStringLiteral(" s");
}

namespace {

QString oneLine(QString text) {
    // Each run of line breaks, together with the blanks around it, becomes one space, so "a \r\n
    // b" gives "a b".
    static const QRegularExpression breaks(QStringLiteral("\\s*[\r\n]+\\s*"));
    return text.replace(breaks, QStringLiteral(" ")).trimmed();
}

// "(script done) " before the message of a database whose work stopped after some steps, and
// "(the batches before 3 kept) " for a script that failed after kept batches.
QString stepsDone(const DatabaseResult& r) {
    QStringList names;
    for (RunStep step : r.done)
        names << stepName(step);
    // A partly-run point wins over the resume point. A point at the start adds nothing, since
    // nothing was kept before it.
    const std::optional<ScriptPoint> kept = r.partlyRun ? r.partlyRun : r.resumeAt;
    if (kept && !kept->isStart())
        names << QStringLiteral("the batches before %1 kept").arg(kept->text());
    if (names.isEmpty())
        return {};
    const QString text = names.join(QStringLiteral(", "));
    // With done steps, "done" closes the list, so Use and Script give "(use, script done) ". With
    // none, a kept point 3 alone gives "(the batches before 3 kept) ".
    return u'(' + text + (r.done.empty() ? QStringLiteral(") ") : QStringLiteral(" done) "));
}

// The outcome column is as wide as its longest word, "interrupted" and "not reached".
QString outcomeColumn(const QString& word, double s) {
    // The word is padded to 11 characters and the seconds are right-aligned in 10, so the columns
    // line up across lines.
    return word.leftJustified(11) + secondsText(s).rightJustified(10);
}

} // namespace

QString outcomeMessage(const DatabaseResult& r) {
    // An Ok message is shown as it stands. A failed or interrupted one gets the steps-done prefix
    // and is folded onto one line.
    switch (r.outcome) {
    case Outcome::Failed:
    case Outcome::Interrupted:
        return stepsDone(r) + oneLine(r.message);
    case Outcome::Ok:
        return r.message;
    case Outcome::NotReached:
    case Outcome::Pending:
        break;
    }
    return oneLine(r.message);
}

QString resultLine(const DatabaseResult& r, qsizetype nameWidth, qsizetype serverWidth) {
    // A whole-server result shows "*" in place of a database name. The server column comes first
    // only when a width for it is given.
    QString name = (r.wholeServer() ? QStringLiteral("*") : r.database).leftJustified(nameWidth);
    if (serverWidth > 0)
        name = r.server.leftJustified(serverWidth) + QStringLiteral("  ") + name;
    switch (r.outcome) {
    case Outcome::Ok: {
        QString line =
            name + QStringLiteral("  ") + outcomeColumn(outcomeName(r.outcome), r.seconds);
        // Workbooks written are shown in place of the row count. A rowsAffected below 0 means none
        // was reported, and then nothing is added.
        if (!r.workbooks.isEmpty())
            line += QStringLiteral("  wrote ") + r.workbooks.join(QStringLiteral(", "));
        else if (r.rowsAffected >= 0)
            line += QStringLiteral("  %1 %2 affected")
                        .arg(r.rowsAffected)
                        .arg(r.rowsAffected == 1 ? u"row" : u"rows");
        if (!r.resultFiles.isEmpty())
            line += QStringLiteral("  wrote ") + r.resultFiles.join(QStringLiteral(", "));
        // A count of 0 or more shows the rows collected. Only without a count is the reason for
        // leaving rows out shown.
        if (r.rowsCollected >= 0)
            line += QStringLiteral("  %1 %2 collected")
                        .arg(r.rowsCollected)
                        .arg(r.rowsCollected == 1 ? u"row" : u"rows");
        else if (!r.notCollected.isEmpty())
            line += QStringLiteral("  rows not collected: ") + r.notCollected;
        if (!r.message.isEmpty()) // "done in an earlier run"
            line += QStringLiteral("  ") + r.message;
        return line;
    }
    case Outcome::Failed:
    case Outcome::Interrupted:
        return name + QStringLiteral("  ") + outcomeColumn(outcomeName(r.outcome), r.seconds) +
               QStringLiteral("  ") + outcomeMessage(r);
    case Outcome::NotReached:
    case Outcome::Pending:
        break;
    }
    // A server that could not be reached says why.
    return name + QStringLiteral("  not reached") +
           (r.message.isEmpty() ? QString() : QStringLiteral("  ") + outcomeMessage(r));
}

OutcomeCounts countOutcomes(const std::vector<DatabaseResult>& results) {
    OutcomeCounts n;
    for (const DatabaseResult& r : results) {
        // A whole-server result counts as a server not reached whatever its outcome. The last
        // branch takes NotReached and Pending alike.
        if (r.wholeServer())
            ++n.serversNotReached;
        else if (r.outcome == Outcome::Ok)
            ++n.ok;
        else if (r.outcome == Outcome::Failed)
            ++n.failed;
        else if (r.outcome == Outcome::Interrupted)
            ++n.interrupted;
        else
            ++n.notReached;
    }
    return n;
}

QString summaryLine(const std::vector<DatabaseResult>& results, double s) {
    const OutcomeCounts n = countOutcomes(results);
    QString line = QStringLiteral("%1 %2: %3 ok, %4 failed")
                       .arg(n.databases())
                       .arg(n.databases() == 1 ? u"database" : u"databases")
                       .arg(n.ok)
                       .arg(n.failed);
    if (n.interrupted > 0)
        line += QStringLiteral(", %1 interrupted").arg(n.interrupted);
    if (n.notReached > 0)
        line += QStringLiteral(", %1 not reached").arg(n.notReached);
    // Servers not reached are added after a semicolon, apart from the database counts. The run's
    // total seconds follow in brackets.
    if (n.serversNotReached > 0)
        line += QStringLiteral("; %1 %2 not reached")
                    .arg(n.serversNotReached)
                    .arg(n.serversNotReached == 1 ? u"server" : u"servers");
    return line + QStringLiteral(" (") + secondsText(s) + u')';
}

} // namespace kuz
