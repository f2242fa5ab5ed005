#include "BatchLedger.h"

#include <QRegularExpression>
#include <algorithm>

namespace kuz {

namespace {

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

bool reportAsked(const QString& optionValue, const AssetReportKind& report) {
    return optionValue == u"both" || optionValue == report.optionValue;
}

QStringList unfinished(const std::vector<DatabaseResult>& results) {
    QStringList names;
    for (const DatabaseResult& r : results)
        if (r.outcome != Outcome::Ok && !r.wholeServer())
            names << r.database;
    return names;
}

bool allDone(const std::vector<DatabaseResult>& results) {
    return std::all_of(results.begin(), results.end(),
                       [](const DatabaseResult& r) { return r.outcome == Outcome::Ok; });
}

QStringList uncertainScripts(const std::vector<DatabaseResult>& results) {
    QStringList names;
    for (const DatabaseResult& r : results)
        if (r.outcome != Outcome::Ok && r.uncertain == RunStep::Script)
            names << r.database;
    return names;
}

std::vector<const DatabaseResult*> partlyRunBatches(const std::vector<DatabaseResult>& results) {
    std::vector<const DatabaseResult*> found;
    for (const DatabaseResult& r : results)
        if (r.outcome != Outcome::Ok && r.partlyRun && !r.uncertain) // not cut off as well
            found.push_back(&r);
    return found;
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

// The work options for the steps left: the script (and where it starts) only when it is left,
// and the report kind for the workbooks left.
QStringList withSteps(QStringList args, const std::vector<RunStep>& left) {
    const QString script = valueOf(args, QStringLiteral("script"));
    args = without(args, QStringLiteral("script"), true);
    args = without(args, QStringLiteral("report"), true);
    const auto has = [&](RunStep s) {
        return std::find(left.begin(), left.end(), s) != left.end();
    };
    if (has(RunStep::Script))
        args << QStringLiteral("--script") << script;
    else // a place in a script that is not run
        args = without(args, QStringLiteral("from-batch"), true);
    QStringList reports;
    for (const AssetReportKind& report : assetReports())
        if (has(reportStep(report)))
            reports << report.optionValue;
    if (reports.size() > 1)
        args << QStringLiteral("--report") << QStringLiteral("both");
    else if (!reports.isEmpty())
        args << QStringLiteral("--report") << reports.front();
    return args;
}

// The steps the arguments ask of each database.
std::vector<RunStep> plannedSteps(const QStringList& arguments) {
    const QString report = valueOf(arguments, QStringLiteral("report"));
    std::vector<RunStep> steps =
        runSteps([&](const AssetReportKind& r) { return reportAsked(report, r); },
                 !valueOf(arguments, QStringLiteral("script")).isEmpty());
    steps.erase(steps.begin()); // the USE is no step of its own
    return steps;
}

} // namespace

QString restFileName(const QString& file, int number) {
    const QString rest =
        number > 1 ? QStringLiteral("-rest-%1").arg(number) : QStringLiteral("-rest");
    const qsizetype dot = file.lastIndexOf(u'.');
    const qsizetype slash = file.lastIndexOf(u'/');
    if (dot <= slash + 1)
        return file + rest;
    return file.left(dot) + rest + file.mid(dot);
}

namespace {

// The commands for what is left on one server, as argument lists; results are that server's.
std::vector<QStringList> serverResumes(const QStringList& arguments,
                                       const std::vector<DatabaseResult>& results) {
    if (results.size() == 1 && results.front().wholeServer())
        return {arguments}; // never reached: all of it, its targets chosen as before
    const std::vector<RunStep> planned = plannedSteps(arguments);
    auto stepsLeft = [&](const DatabaseResult& r) {
        std::vector<RunStep> left;
        for (RunStep s : planned)
            if (!r.isDone(s))
                left.push_back(s);
        // A script whose last batch may have partly run has nothing left to send.
        if (r.partlyRun && !r.resumeAt)
            std::erase(left, RunStep::Script);
        return left;
    };
    // Stopped at a database with all of its steps left, nothing done after it: go on from it.
    size_t first = 0;
    while (first < results.size() && results[first].outcome == Outcome::Ok)
        ++first;
    if (first == results.size())
        return {};
    bool tail = results[first].uncertain != RunStep::Script && !results[first].resumeAt &&
                stepsLeft(results[first]) == planned;
    for (size_t i = first + 1; tail && i < results.size(); ++i)
        tail = results[i].outcome == Outcome::NotReached;
    if (tail && first == 0)
        return {arguments}; // nothing was done: the same command again, as it was given
    if (tail) {
        QStringList args = without(arguments, QStringLiteral("from"), true);
        return {args << QStringLiteral("--from") << results[first].database};
    }

    // Otherwise exactly the unfinished databases, one command for each set of steps left and
    // place in the script to start at.
    struct Group {
        std::vector<RunStep> left;
        std::optional<ScriptPoint> at;
        QStringList databases;
    };
    std::vector<Group> groups;
    for (const DatabaseResult& r : results) {
        if (r.outcome == Outcome::Ok || r.uncertain == RunStep::Script)
            continue;
        const std::vector<RunStep> left = stepsLeft(r);
        if (left.empty())
            continue; // only the rest of a batch that may have partly run, by hand
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
            return g.left == left && g.at == r.resumeAt;
        });
        if (group == groups.end())
            group = groups.insert(groups.end(), {left, r.resumeAt, {}});
        group->databases << r.database;
    }
    std::vector<QStringList> commands;
    for (const auto& [left, at, databases] : groups) {
        QStringList args = withoutTargets(arguments);
        if (left != planned)
            args = withSteps(args, left);
        if (at) {
            args = without(args, QStringLiteral("from-batch"), true);
            if (!at->isStart())
                args << QStringLiteral("--from-batch") << at->text();
        }
        for (const QString& database : databases)
            args << QStringLiteral("--database") << database;
        commands.push_back(args);
    }
    return commands;
}

} // namespace

QStringList resumeCommands(const QString& program, const QStringList& originalArguments,
                           const std::vector<DatabaseResult>& results) {
    if (allDone(results))
        return {};
    // The merged table of this run holds the rows of the databases done: the rest go to files
    // of their own instead of replacing it.
    const QString collect = valueOf(originalArguments, QStringLiteral("collect"));
    const QStringList arguments = without(originalArguments, QStringLiteral("collect"), true);
    std::vector<QStringList> commands;
    // With a journal, the journal knows every step: the run goes on from it.
    const QString journal = valueOf(arguments, QStringLiteral("resume")).isEmpty()
                                ? valueOf(arguments, QStringLiteral("journal"))
                                : valueOf(arguments, QStringLiteral("resume"));
    if (!journal.isEmpty()) {
        QStringList args = withoutTargets(arguments);
        for (const char* name : {"journal", "resume"})
            args = without(args, QString::fromLatin1(name), true);
        args = without(args, QStringLiteral("rerun-uncertain"), false);
        commands.push_back(args << QStringLiteral("--resume") << journal);
    } else {
        QStringList servers;
        for (const DatabaseResult& r : results)
            if (!servers.contains(r.server))
                servers << r.server;
        for (const QString& server : servers) {
            std::vector<DatabaseResult> own;
            std::copy_if(results.begin(), results.end(), std::back_inserter(own),
                         [&](const DatabaseResult& r) { return r.server == server; });
            QStringList args = arguments;
            if (servers.size() > 1) {
                args = without(args, QStringLiteral("server"), true);
                args = without(args, QStringLiteral("servers"), true);
                args << QStringLiteral("--server") << server;
            }
            for (QStringList& command : serverResumes(args, own))
                commands.push_back(std::move(command));
        }
    }
    QStringList lines;
    int collecting = 0;
    for (QStringList& command : commands) {
        if (!collect.isEmpty() && !valueOf(command, QStringLiteral("script")).isEmpty())
            command << QStringLiteral("--collect") << restFileName(collect, ++collecting);
        lines << commandLine(program, command);
    }
    return lines;
}

} // namespace kuz
