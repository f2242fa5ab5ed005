#include "BatchLedger.h"

#include <QRegularExpression>
#include <algorithm>

namespace kuz {

namespace {

QString seconds(double s) {
    return QString::number(s, 'f', 2) + QStringLiteral(" s");
}

QString oneLine(QString text) {
    static const QRegularExpression breaks(QStringLiteral("\\s*[\r\n]+\\s*"));
    return text.replace(breaks, QStringLiteral(" ")).trimmed();
}

// The arguments without an option and its value, in any of the forms the parser takes.
QStringList without(const QStringList& arguments, const QString& name, bool hasValue) {
    const QString dashed = QStringLiteral("--") + name, single = QStringLiteral("-") + name;
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const bool matches = a == dashed || a == single;
        if (matches) {
            if (hasValue)
                ++i;
            continue;
        }
        if (hasValue && (a.startsWith(dashed + u'=') || a.startsWith(single + u'=')))
            continue;
        kept << a;
    }
    return kept;
}

} // namespace

bool DatabaseResult::isDone(BatchStep step) const {
    return std::find(done.begin(), done.end(), step) != done.end();
}

QString stepName(BatchStep step) {
    switch (step) {
    case BatchStep::Use:
        return QStringLiteral("use");
    case BatchStep::Script:
        return QStringLiteral("script");
    case BatchStep::DetailReport:
        return QStringLiteral("detail workbook");
    case BatchStep::SummaryReport:
        return QStringLiteral("summary workbook");
    }
    return {};
}

namespace {

// "(script done) " before the message of a database whose work stopped after some steps.
QString stepsDone(const DatabaseResult& r) {
    QStringList names;
    for (BatchStep step : r.done)
        names << stepName(step);
    return names.isEmpty() ? QString()
                           : u'(' + names.join(QStringLiteral(", ")) + QStringLiteral(" done) ");
}

} // namespace

QString resultLine(const DatabaseResult& r, qsizetype nameWidth) {
    const QString name = r.database.leftJustified(nameWidth);
    switch (r.outcome) {
    case Outcome::Ok: {
        QString line = name + QStringLiteral("  ok      ") + seconds(r.seconds).rightJustified(9);
        if (!r.workbooks.isEmpty())
            line += QStringLiteral("  wrote ") + r.workbooks.join(QStringLiteral(", "));
        else if (r.rowsAffected >= 0)
            line += QStringLiteral("  %1 %2 affected")
                        .arg(r.rowsAffected)
                        .arg(r.rowsAffected == 1 ? u"row" : u"rows");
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
        return name + QStringLiteral("  failed  ") + seconds(r.seconds).rightJustified(9) +
               QStringLiteral("  ") + stepsDone(r) + oneLine(r.message);
    case Outcome::Interrupted:
        return name + QStringLiteral("  interrupted") + seconds(r.seconds).rightJustified(9) +
               QStringLiteral("  ") + stepsDone(r) + oneLine(r.message);
    case Outcome::NotReached:
    case Outcome::Pending:
        break;
    }
    return name + QStringLiteral("  not reached");
}

OutcomeCounts countOutcomes(const std::vector<DatabaseResult>& results) {
    OutcomeCounts n;
    for (const DatabaseResult& r : results) {
        if (r.outcome == Outcome::Ok)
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
    const auto [ok, failed, interrupted, notReached] = countOutcomes(results);
    QString line = QStringLiteral("%1 %2: %3 ok, %4 failed")
                       .arg(results.size())
                       .arg(results.size() == 1 ? u"database" : u"databases")
                       .arg(ok)
                       .arg(failed);
    if (interrupted > 0)
        line += QStringLiteral(", %1 interrupted").arg(interrupted);
    if (notReached > 0)
        line += QStringLiteral(", %1 not reached").arg(notReached);
    return line + QStringLiteral(" (") + seconds(s) + u')';
}

QStringList unfinished(const std::vector<DatabaseResult>& results) {
    QStringList names;
    for (const DatabaseResult& r : results)
        if (r.outcome != Outcome::Ok)
            names << r.database;
    return names;
}

QStringList uncertainScripts(const std::vector<DatabaseResult>& results) {
    QStringList names;
    for (const DatabaseResult& r : results)
        if (r.outcome != Outcome::Ok && r.uncertain == BatchStep::Script)
            names << r.database;
    return names;
}

QString shellQuoted(const QString& argument) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=,+@%-]+$"));
    if (plain.match(argument).hasMatch())
        return argument;
    QString quoted = argument;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

namespace {

QString commandLine(const QString& program, const QStringList& args) {
    QStringList words{shellQuoted(program)};
    for (const QString& a : args)
        words << shellQuoted(a);
    return words.join(u' ');
}

// The arguments without any option that chooses the targets.
QStringList withoutTargets(QStringList args) {
    for (const char* name : {"pattern", "databases", "database", "databases-file", "from"})
        args = without(args, QString::fromLatin1(name), true);
    return without(args, QStringLiteral("masters"), false);
}

// The value of an option in the arguments, in any of the forms the parser takes.
QString valueOf(const QStringList& arguments, const QString& name) {
    const QString dashed = QStringLiteral("--") + name, single = QStringLiteral("-") + name;
    QString value;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if ((a == dashed || a == single) && i + 1 < arguments.size())
            value = arguments[++i];
        else if (a.startsWith(dashed + u'='))
            value = a.mid(dashed.size() + 1);
        else if (a.startsWith(single + u'='))
            value = a.mid(single.size() + 1);
    }
    return value;
}

// The work options for the steps left: the script only when it is left, and the report kind
// for the workbooks left.
QStringList withSteps(QStringList args, const std::vector<BatchStep>& left) {
    const QString script = valueOf(args, QStringLiteral("script"));
    args = without(args, QStringLiteral("script"), true);
    args = without(args, QStringLiteral("report"), true);
    const auto has = [&](BatchStep s) {
        return std::find(left.begin(), left.end(), s) != left.end();
    };
    if (has(BatchStep::Script))
        args << QStringLiteral("--script") << script;
    const bool detail = has(BatchStep::DetailReport), summary = has(BatchStep::SummaryReport);
    if (detail || summary)
        args << QStringLiteral("--report")
             << (detail && summary ? QStringLiteral("both")
                 : detail          ? QStringLiteral("detail")
                                   : QStringLiteral("summary"));
    return args;
}

// The steps the arguments ask of each database.
std::vector<BatchStep> plannedSteps(const QStringList& arguments) {
    const QString report = valueOf(arguments, QStringLiteral("report"));
    const bool detail = report == u"detail" || report == u"both";
    const bool summary = report == u"summary" || report == u"both";
    std::vector<BatchStep> steps =
        batchSteps(detail, summary, !valueOf(arguments, QStringLiteral("script")).isEmpty());
    steps.erase(steps.begin()); // the USE is no step of its own
    return steps;
}

} // namespace

QString restFileName(const QString& file) {
    const qsizetype dot = file.lastIndexOf(u'.');
    const qsizetype slash = file.lastIndexOf(u'/');
    if (dot <= slash + 1)
        return file + QStringLiteral("-rest");
    return file.left(dot) + QStringLiteral("-rest") + file.mid(dot);
}

QStringList resumeCommands(const QString& program, const QStringList& originalArguments,
                           const std::vector<DatabaseResult>& results) {
    if (unfinished(results).isEmpty())
        return {};
    // The merged table of this run holds the rows of the databases done: the rest go to a
    // file of their own instead of replacing it.
    QStringList arguments = originalArguments;
    if (const QString collect = valueOf(arguments, QStringLiteral("collect")); !collect.isEmpty())
        arguments = without(arguments, QStringLiteral("collect"), true)
                    << QStringLiteral("--collect") << restFileName(collect);
    // With a journal, the journal knows every step: the run goes on from it.
    const QString journal = valueOf(arguments, QStringLiteral("resume")).isEmpty()
                                ? valueOf(arguments, QStringLiteral("journal"))
                                : valueOf(arguments, QStringLiteral("resume"));
    if (!journal.isEmpty()) {
        QStringList args = withoutTargets(arguments);
        for (const char* name : {"journal", "resume"})
            args = without(args, QString::fromLatin1(name), true);
        args = without(args, QStringLiteral("rerun-uncertain"), false);
        return {commandLine(program, args << QStringLiteral("--resume") << journal)};
    }

    const std::vector<BatchStep> planned = plannedSteps(arguments);
    auto stepsLeft = [&](const DatabaseResult& r) {
        std::vector<BatchStep> left;
        for (BatchStep s : planned)
            if (!r.isDone(s))
                left.push_back(s);
        return left;
    };
    // Stopped at a database with all of its steps left, nothing done after it: go on from it.
    size_t first = 0;
    while (results[first].outcome == Outcome::Ok)
        ++first;
    bool tail =
        results[first].uncertain != BatchStep::Script && stepsLeft(results[first]) == planned;
    for (size_t i = first + 1; tail && i < results.size(); ++i)
        tail = results[i].outcome == Outcome::NotReached;
    if (tail) {
        QStringList args = without(arguments, QStringLiteral("from"), true);
        return {commandLine(program, args << QStringLiteral("--from") << results[first].database)};
    }

    // Otherwise exactly the unfinished databases, one command for each set of steps left.
    std::vector<std::pair<std::vector<BatchStep>, QStringList>> groups;
    for (const DatabaseResult& r : results) {
        if (r.outcome == Outcome::Ok || r.uncertain == BatchStep::Script)
            continue;
        const std::vector<BatchStep> left = stepsLeft(r);
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == left; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {left, {}});
        group->second << r.database;
    }
    QStringList commands;
    for (const auto& [left, databases] : groups) {
        QStringList args = withoutTargets(arguments);
        if (left != planned)
            args = withSteps(args, left);
        for (const QString& database : databases)
            args << QStringLiteral("--database") << database;
        commands << commandLine(program, args);
    }
    return commands;
}

} // namespace kuz
