#include "HeadlessBatch.h"

#include "BatchJournal.h"
#include "BatchLogin.h"
#include "Connection.h"
#include "ConsoleText.h"
#include "HeadlessTargets.h"
#include "JsonOutput.h"
#include "KuzVersion.h"
#include "Scheduler.h"
#include "ScriptFile.h"
#include "ServerConnections.h"
#include "Settings.h"
#include "Stopwatch.h"
#include "Worker.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kuz {

namespace {

// SIGINT and SIGTERM, taken by a thread of their own instead of ending the process: the run
// stops taking databases, cancels what runs and reports. A second one calls endAtOnce, for a
// user who will not wait for the cancelled statements to end. The same thread cancels the work
// that has run past --timeout. The signals stay blocked to the end of the process, so one that
// comes while the results are printed waits instead of cutting the output.
class SignalWatch {
public:
    SignalWatch(Scheduler& scheduler, std::function<void(int signal)> endAtOnce) {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        // Before any worker thread starts, so that every one inherits the mask.
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        thread_ = std::jthread([this, &scheduler, endAtOnce](std::stop_token stop) {
            while (!stop.stop_requested()) {
                const timespec tick{0, 100'000'000};
                const int caught = sigtimedwait(&signals_, nullptr, &tick);
                if (caught > 0 && signal_ != 0) {
                    endAtOnce(caught); // does not return
                } else if (caught > 0) {
                    signal_ = caught;
                    scheduler.interrupt();
                }
                scheduler.cancelOverdue();
            }
        });
    }
    // The signal that stopped the run; 0 when none did.
    int signal() const { return signal_; }

private:
    sigset_t signals_{};
    std::atomic<int> signal_ = 0;
    std::jthread thread_;
};

// A name as a list line gives it: quoted for a shell when it holds anything but plain
// characters, so that a blank, a comma or a colon in it cannot be misread.
QString listed(const DatabaseResult& r, bool withServer) {
    const QString name =
        r.wholeServer() ? QStringLiteral("every database") : shellQuoted(r.database);
    return withServer ? shellQuoted(r.server) + QStringLiteral("  ") + name : name;
}

// The closing lines: the summary, the failures, what is left and how to resume it.
QString closingLines(const std::vector<DatabaseResult>& results, const BatchOptions& o,
                     bool severalServers, double seconds, const QString& program,
                     const QStringList& arguments) {
    QString tail;
    if (o.dryRun) {
        // Nothing ran, so nothing failed and nothing is to resume.
        const OutcomeCounts n = countOutcomes(results);
        tail = QStringLiteral("%1 %2, nothing sent (dry run)")
                   .arg(n.databases())
                   .arg(n.databases() == 1 ? u"database" : u"databases");
        if (n.serversNotReached > 0)
            tail += QStringLiteral("; %1 %2 not reached")
                        .arg(n.serversNotReached)
                        .arg(n.serversNotReached == 1 ? u"server" : u"servers");
        return tail + u'\n';
    }
    tail = summaryLine(results, seconds) + u'\n';
    bool anyFailed = false;
    for (const DatabaseResult& r : results)
        if (r.outcome == Outcome::Failed) {
            if (!anyFailed)
                tail += QStringLiteral("Failed:\n");
            anyFailed = true;
            // A message of several lines keeps its later lines under the first.
            tail += QStringLiteral("  ") + listed(r, severalServers) + QStringLiteral(": ") +
                    QString(r.message).replace(u'\n', QStringLiteral("\n    ")) + u'\n';
        }
    if (allDone(results))
        return tail;
    tail += QStringLiteral("Not processed:\n");
    for (const DatabaseResult& r : results)
        if (r.outcome != Outcome::Ok)
            tail += QStringLiteral("  ") + listed(r, severalServers) + u'\n';
    bool anyUncertain = false;
    for (const DatabaseResult& r : results)
        if (r.outcome != Outcome::Ok && r.uncertain == RunStep::Script) {
            if (!anyUncertain)
                tail += QStringLiteral("May have partly run, so left out of the resume command "
                                       "(look there first):\n");
            anyUncertain = true;
            tail += QStringLiteral("  ") + listed(r, severalServers) + u'\n';
        }
    const std::vector<const DatabaseResult*> partly = partlyRunBatches(results);
    if (!partly.empty()) {
        // Sending such a batch again would run its kept statements twice. With a journal,
        // --rerun-uncertain is the opt-in that does; without one, the user gives
        // --from-batch at it by hand, never copying it from here.
        const bool journal = !o.journal.empty() || !o.resume.empty();
        tail += journal
                    ? QStringLiteral("A batch may have partly run, so a resume leaves the script "
                                     "alone there: finish the rest of the batch by hand, or "
                                     "undo what it kept and resume with --rerun-uncertain to "
                                     "send it again whole:\n")
                    : QStringLiteral("A batch may have partly run, so the resume command goes "
                                     "on after it: finish the rest of the batch by hand first "
                                     "(or undo what it kept and start at it with --from-batch "
                                     "to send it again whole):\n");
        for (const DatabaseResult* r : partly) {
            tail += QStringLiteral("  ") + listed(*r, severalServers) +
                    QStringLiteral(": from batch ") + r->partlyRun->text();
            if (!journal)
                tail += r->resumeAt ? QStringLiteral("; the resume command goes on at batch ") +
                                          r->resumeAt->text()
                                    : QStringLiteral("; nothing of the script comes after it");
            tail += u'\n';
        }
    }
    const QStringList commands = resumeCommands(program, arguments, results);
    if (commands.size() == 1)
        tail += QStringLiteral("Resume with: ") + commands.first() + u'\n';
    else if (commands.size() > 1)
        tail += QStringLiteral("Resume with (one command for each server and set of steps "
                               "left):\n  ") +
                commands.join(QStringLiteral("\n  ")) + u'\n';
    return tail;
}

// The journal's target of a finding's database; throws UsageError for a name it does not log,
// or logs on several servers.
JournalTarget findingTarget(const JournalRecord& earlier, const QString& database,
                            const QString& journal) {
    std::vector<JournalTarget> found;
    for (const JournalTarget& t : earlier.targets)
        if (t.database == database)
            found.push_back(t);
    if (found.size() != 1)
        throw UsageError((found.empty() ? QStringLiteral("The journal %1 logs no database \"%2\"")
                                        : QStringLiteral("The journal %1 logs \"%2\" on several "
                                                         "servers: a finding cannot say which"))
                             .arg(journal, database)
                             .toStdString());
    return found.front();
}

// --mark-kept and --mark-not-run: what the user found of a batch that may have partly run,
// checked against the journal and recorded in it, so that the resume goes on from there. Only
// the batch the journal leaves open can be marked: the first one not logged as kept of a
// script that started without an end. Nothing is run.
int recordFindings(const BatchWork& work, const JournalRecord& earlier, BatchJournal& journal,
                   const BatchStreams& streams) {
    const BatchOptions& o = work.options;
    const QString file = QString::fromStdString(o.resume.string());
    if (o.transaction)
        throw UsageError("With --transaction a script is kept whole or not at all, and no batch "
                         "of it is logged: look, then resume with --rerun-uncertain, or leave "
                         "the database out");
    std::vector<JournalTarget> targets;
    for (const BatchOptions::Finding& f : o.findings) {
        const JournalTarget target = findingTarget(earlier, f.database, file);
        if (earlier.state(target, RunStep::Script) != JournalRecord::StepState::Started)
            throw UsageError(QStringLiteral("The journal %1 logs no script in %2 that may have "
                                            "partly run: there is nothing to mark")
                                 .arg(file, f.database)
                                 .toStdString());
        const std::optional<ScriptPoint> kept = earlier.lastBatchKept(target);
        const ScriptPoint open = kept ? sendAfter(work.batches, *kept) : ScriptPoint{};
        if (f.batch != open)
            throw UsageError(QStringLiteral("In %1 the batch that may have partly run is %2 (the "
                                            "journal logs those before it as kept): mark that one")
                                 .arg(f.database, open.text())
                                 .toStdString());
        targets.push_back(target);
    }
    QString said;
    for (size_t i = 0; i < targets.size(); ++i) {
        const BatchOptions::Finding& f = o.findings[i];
        journal.userChecked(targets[i], f.batch, f.kept);
        const ScriptPoint next = f.kept ? sendAfter(work.batches, f.batch) : f.batch;
        const bool last = static_cast<size_t>(next.batch) > work.batches.size();
        // Its last batch kept, the script is done: the resume leaves it alone.
        if (last)
            journal.stepEnded(targets[i], RunStep::Script, true,
                              QStringLiteral("its last batch found kept by the user"), true);
        said += QStringLiteral("%1: batch %2 recorded as %3; %4\n")
                    .arg(f.database, f.batch.text(),
                         f.kept ? QStringLiteral("kept") : QStringLiteral("not run"),
                         last ? QStringLiteral("the script is done")
                              : QStringLiteral("the resume goes on at batch %1").arg(next.text()));
    }
    write(streams.out, said + QStringLiteral("Resume with the same command, without "
                                             "--mark-kept and --mark-not-run.\n"));
    return 0;
}

// What --collect put where, and which databases' rows it left out, one a line.
QString collectedLines(const ResultCollector& collector, const BatchOptions& o) {
    QString text = QStringLiteral("Collected %1 %2 of %3 %4 into %5\n")
                       .arg(collector.rows())
                       .arg(collector.rows() == 1 ? u"row" : u"rows")
                       .arg(collector.databases())
                       .arg(collector.databases() == 1 ? u"database" : u"databases")
                       .arg(QString::fromStdString(o.collect.string()));
    if (!collector.notCollected().isEmpty()) {
        text += QStringLiteral("Rows left out of %1 (other columns than %2's):\n")
                    .arg(QString::fromStdString(o.collect.string()), collector.firstDatabase());
        for (const QString& name : collector.notCollected())
            text += QStringLiteral("  ") + name + u'\n';
    }
    return text;
}

// What makes a run the same run: a resume from its journal must match it, or it would finish
// another script's work, on other servers, for another year or into another folder.
QJsonObject runSettings(const BatchWork& work) {
    const BatchOptions& o = work.options;
    QStringList servers;
    for (const ServerLogin& s : work.servers)
        servers << s.name;
    QJsonObject s{{u"servers"_s, QJsonArray::fromStringList(servers)},
                  {u"transaction"_s, o.transaction}};
    if (!o.scriptFile.isEmpty())
        s.insert(
            u"script"_s,
            QString::fromStdString(
                std::filesystem::absolute(o.scriptFile.toStdString()).lexically_normal().string()));
    if (!o.fromBatch.isStart())
        s.insert(u"from-batch"_s, o.fromBatch.text());
    if (!o.reports.empty()) {
        s.insert(u"year"_s, work.year);
        s.insert(u"output-dir"_s, QString::fromStdString(work.outputDir.string()));
    }
    return s;
}

// The first lines of a run for a log that many runs append to: when it started (with its time
// zone), which kuzbatch, on which servers and targets, with which options. No option carries
// the password, so the command line can be shown as it was given.
QString runHeader(const BatchWork& work, const QStringList& arguments) {
    const BatchOptions& o = work.options;
    QStringList servers;
    for (const ServerLogin& s : work.servers)
        servers << s.name;
    QString targets;
    if (!o.resume.empty())
        targets = QStringLiteral("those the journal %1 logs")
                      .arg(QString::fromStdString(o.resume.string()));
    else if (!o.databases.isEmpty())
        targets = o.databases.join(QStringLiteral(", "));
    else
        targets = QStringLiteral("the databases matching %1%2")
                      .arg(shellQuoted(o.pattern),
                           o.masters ? QStringLiteral(", and the master databases") : QString());
    if (!o.from.isEmpty())
        targets += QStringLiteral(", from %1 on").arg(o.from);
    QStringList options;
    for (const QString& a : arguments)
        options << shellQuoted(a);
    const QDateTime now = QDateTime::currentDateTime();
    return QStringLiteral("=== kuzbatch %1 run started %2 (%3)\n"
                          "    servers: %4\n"
                          "    targets: %5\n"
                          "    options: %6\n")
        .arg(QString::fromLatin1(programVersion),
             now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate),
             now.timeZoneAbbreviation(), servers.join(QStringLiteral(", ")), targets,
             options.join(u' '));
}

// Why no file can be made in the folder; empty when one can. A folder that cannot be written
// would otherwise be found out at the first workbook, after its report query has run.
QString cannotWriteIn(const std::filesystem::path& folder) {
    std::string probe = (folder / ".kuzbatch-XXXXXX").string();
    const int file = ::mkstemp(probe.data());
    if (file < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::close(file);
    ::unlink(probe.c_str());
    return {};
}

// A folder an option names, made absolute; a usage error when it does not exist, is no
// folder, or (unless nothing is sent) no file can be made in it.
std::filesystem::path writableFolder(QStringView option, const std::filesystem::path& given,
                                     bool dryRun) {
    const std::filesystem::path folder =
        std::filesystem::weakly_canonical(std::filesystem::absolute(given));
    const QString name = option.toString() + u' ' + QString::fromStdString(given.string());
    if (!std::filesystem::exists(folder))
        throw UsageError(QStringLiteral("%1 does not exist").arg(name).toStdString());
    if (!std::filesystem::is_directory(folder))
        throw UsageError(QStringLiteral("%1 is not a folder").arg(name).toStdString());
    if (!dryRun)
        if (const QString why = cannotWriteIn(folder); !why.isEmpty())
            throw UsageError(
                QStringLiteral("%1 cannot be written: %2").arg(name, why).toStdString());
    return folder;
}

// The table of --collect as the journal names it.
QString collectPath(const BatchOptions& o) {
    return QString::fromStdString(std::filesystem::absolute(o.collect).lexically_normal().string());
}

} // namespace

int runHeadlessBatch(const BatchWork& work, const QString& program, const QStringList& arguments,
                     const BatchStreams& streams) {
    const auto start = Clock::now();
    const BatchOptions& o = work.options;
    const bool several = work.servers.size() > 1;
    if (o.timestamps) {
        write(streams.out, runHeader(work, arguments));
        std::fflush(streams.out);
    }
    // The journal is held for this run before it is read: two runs on one journal would run
    // the steps left twice.
    std::unique_ptr<BatchJournal> journal;
    if (!o.journal.empty() && !o.dryRun)
        journal = std::make_unique<BatchJournal>(o.journal, !o.resume.empty());
    const QJsonObject settings = runSettings(work);
    std::optional<JournalRecord> earlier;
    if (!o.resume.empty()) {
        earlier = readJournal(o.resume);
        if (const QStringList differ = settingsThatDiffer(*earlier, settings); !differ.isEmpty())
            throw UsageError(QStringLiteral("The journal %1 logs another run: %2. Give the same "
                                            "options to resume it")
                                 .arg(QString::fromStdString(o.resume.string()),
                                      differ.join(QStringLiteral(", ")))
                                 .toStdString());
        // Its table holds the rows of the databases done: the rest go to another file.
        if (!o.collect.empty() && earlier->collected.contains(collectPath(o)))
            throw UsageError(QStringLiteral("--collect %1 is the table of the run the journal %2 "
                                            "logs: the resume would replace it. Collect the rest "
                                            "into another file, as the printed resume command "
                                            "does (%3)")
                                 .arg(QString::fromStdString(o.collect.string()),
                                      QString::fromStdString(o.resume.string()),
                                      restFileName(QString::fromStdString(o.collect.string())))
                                 .toStdString());
        if (earlier->steps != plannedSteps(o)) {
            QStringList names;
            for (RunStep step : earlier->steps)
                names << stepName(step);
            throw UsageError(QStringLiteral("The journal %1 logs a run of: %2. Give the same "
                                            "--script and --report to resume it")
                                 .arg(QString::fromStdString(o.resume.string()),
                                      names.join(QStringLiteral(", ")))
                                 .toStdString());
        }
        if (!o.findings.empty())
            return recordFindings(work, *earlier, *journal, streams);
    }

    // Before the first thread (connectServers reaches several servers at once).
    QStringList connectionStrings;
    for (const auto& server : work.servers)
        connectionStrings << server.connectionString;
    prepareDataSources(connectionStrings);
    const std::vector<ServerSide> sides = connectServers(work, earlier ? &*earlier : nullptr);
    RunTargets chosen = runTargets(work, sides, earlier.has_value());
    const std::vector<RunTarget>& targets = chosen.targets;
    if (targets.empty() && !earlier) {
        // Named databases that are missing were refused while listing: only a pattern comes to
        // nothing, and a job that runs every night must not pass while doing nothing.
        QStringList servers;
        for (const ServerLogin& s : work.servers)
            servers << s.name;
        throw UsageError(
            QStringLiteral("No database on %1 matches the pattern \"%2\": nothing was sent. The "
                           "server's collation decides whether letter case counts in the match "
                           "(under a case-sensitive one, give the names' exact case)")
                .arg(servers.join(QStringLiteral(", ")), o.pattern)
                .toStdString());
    }
    if (targets.empty())
        write(streams.err, QStringLiteral("No database to work on.\n"));

    if (journal)
        // A resume chose its targets as the run it goes on from did, whatever its own options
        // say, and logs that.
        journal->runStarted(chosen.logged, chosen.unreached,
                            earlier ? earlier->selection : targetSelection(o), plannedSteps(o),
                            settings, earlier.has_value(),
                            o.collect.empty() ? QString() : collectPath(o));
    // Logged, they are not needed again: the memory of a run over thousands of databases
    // goes to the results.
    std::vector<JournalTarget>().swap(chosen.logged);
    std::unique_ptr<ResultCollector> collector;
    if (!o.collect.empty())
        collector = std::make_unique<ResultCollector>(o.collect, several);
    Scheduler scheduler(targets, work, streams, journal.get(), earlier ? &*earlier : nullptr,
                        collector.get());
    size_t connections = 0;
    for (size_t i = 0; i < sides.size(); ++i)
        for (const auto& worker : sides[i].workers) {
            scheduler.addWorker(i, *worker);
            ++connections;
        }
    const size_t threads =
        std::max<size_t>(1, std::min(connections, o.dryRun ? 1 : static_cast<size_t>(o.jobs)));
    // A second signal: every line is printed, the databases in flight as interrupted, and the
    // process ends without waiting for their cancelled statements (a server that stopped
    // answering may hold them). The server rolls back what their connections left open.
    const auto endAtOnce = [&](int caught) {
        const std::vector<DatabaseResult> results = scheduler.abandon();
        if (o.json) {
            const QByteArray json = summaryJson(results, secondsSince(start),
                                                resumeCommands(program, arguments, results),
                                                several, nullptr, QString());
            std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), streams.out);
        } else {
            write(streams.out,
                  closingLines(results, o, several, secondsSince(start), program, arguments));
        }
        write(streams.err, QStringLiteral("kuzbatch: stopped at once by a second signal, without "
                                          "waiting for the cancelled statements\n"));
        std::fflush(streams.out);
        std::fflush(streams.err);
        std::_Exit(128 + caught);
    };
    int signal = 0;
    {
        SignalWatch watch(scheduler, endAtOnce);
        {
            std::vector<std::jthread> pool;
            for (size_t i = 1; i < threads; ++i)
                pool.emplace_back([&scheduler] { scheduler.work(); });
            scheduler.work();
        }
        signal = watch.signal();
    }
    const std::vector<DatabaseResult>& results = scheduler.finish();
    QString collectFailure = scheduler.collectFailure();
    if (collector && collectFailure.isEmpty()) {
        try {
            collector->commit();
        } catch (const std::exception& e) {
            collectFailure = QString::fromUtf8(e.what());
        }
    }
    if (o.json) {
        const QByteArray json =
            summaryJson(results, secondsSince(start), resumeCommands(program, arguments, results),
                        several, collector && collectFailure.isEmpty() ? collector.get() : nullptr,
                        QString::fromStdString(o.collect.string()));
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), streams.out);
    } else {
        const QString closing =
            closingLines(results, o, several, secondsSince(start), program, arguments);
        write(streams.out, o.timestamps ? stampedLines(closing) : closing);
        if (collector && collectFailure.isEmpty())
            write(streams.out, collectedLines(*collector, o));
    }
    if (!collectFailure.isEmpty()) {
        write(streams.err, QStringLiteral("kuzbatch: ") + collectFailure + u'\n');
        std::fflush(streams.err);
    }
    if (!scheduler.journalFailure().isEmpty()) {
        write(streams.err, QStringLiteral("kuzbatch: ") + scheduler.journalFailure() +
                               QStringLiteral("; the run took no new database after it\n"));
        std::fflush(streams.err);
    }
    std::fflush(streams.out);
    if (signal != 0)
        return 128 + signal;
    if (!scheduler.journalFailure().isEmpty())
        return 1;
    if (o.dryRun) // what would be left alone is no failure; a server not reached is
        return std::any_of(sides.begin(), sides.end(),
                           [](const ServerSide& side) { return !side.error.isEmpty(); })
                   ? 1
                   : 0;
    // A table that left a database's rows out is not the table asked for.
    const bool leftOut = collector && !collector->notCollected().isEmpty();
    return allDone(results) && collectFailure.isEmpty() && !leftOut ? 0 : 1;
}

int kuzbatchMain(const QString& program, const QStringList& arguments) {
    // Output piped into a program that stops reading ("| head") must not end the run in the
    // middle of a database's work: the write fails instead, and the run goes on to its end.
    std::signal(SIGPIPE, SIG_IGN);
    bool stamped = false; // the error goes into a log with times on its lines
    try {
        BatchWork work;
        work.options = parseBatchOptions(arguments, QDate::currentDate().year());
        const BatchOptions& o = work.options;
        if (o.help) {
            write(stdout, batchHelpText());
            return 0;
        }
        if (o.version) {
            write(stdout, QStringLiteral("kuzbatch (KUZUtilSQL) %1\n")
                              .arg(QString::fromLatin1(programVersion)));
            return 0;
        }
        if (!o.scriptFile.isEmpty()) {
            work.script = readScript(o.scriptFile.toStdString()).text;
            if (work.script.trimmed().isEmpty())
                throw UsageError(
                    QStringLiteral("The script %1 is empty").arg(o.scriptFile).toStdString());
            // The driver would send the text only up to a zero character.
            if (const qsizetype zero = work.script.indexOf(QChar(0)); zero >= 0)
                throw UsageError(QStringLiteral("The script %1 holds a zero character on line "
                                                "%2: nothing of it was sent")
                                     .arg(o.scriptFile)
                                     .arg(QStringView(work.script).left(zero).count(u'\n') + 1)
                                     .toStdString());
            try {
                work.batches = splitScriptBatches(work.script);
                for (const ScriptBatch& b : work.batches)
                    work.setsImplicitTransactions =
                        work.setsImplicitTransactions || setsImplicitTransactions(b.text);
            } catch (const ScriptBatchError& e) {
                throw UsageError(QStringLiteral("The script %1, %2: nothing of it was sent")
                                     .arg(o.scriptFile, QString::fromUtf8(e.what()))
                                     .toStdString());
            }
            if (work.batches.empty())
                throw UsageError(QStringLiteral("The script %1 holds only GO lines")
                                     .arg(o.scriptFile)
                                     .toStdString());
            const ScriptPoint at = o.fromBatch;
            if (static_cast<size_t>(at.batch) > work.batches.size() ||
                at.repeat > work.batches[static_cast<size_t>(at.batch - 1)].repeat)
                throw UsageError(
                    QStringLiteral("--from-batch %1: the script %2 has %3 %4%5: nothing was sent")
                        .arg(at.text(), o.scriptFile)
                        .arg(work.batches.size())
                        .arg(work.batches.size() == 1 ? u"batch" : u"batches")
                        .arg(static_cast<size_t>(at.batch) <= work.batches.size()
                                 ? QStringLiteral(", and batch %1 is sent %2 times")
                                       .arg(at.batch)
                                       .arg(work.batches[static_cast<size_t>(at.batch - 1)].repeat)
                                 : QString())
                        .toStdString());
        }
        if (!o.reports.empty()) {
            // Without --year the settings file's report year; without one there, the run would
            // report on a built-in year nobody chose.
            if (!o.year && !std::filesystem::exists(settings::filePath()))
                throw UsageError("--report needs --year: there is no KUZUtilSQL.INI here to take "
                                 "the report year from");
            work.year = o.year.value_or(settings::load().reportYear);
            work.outputDir = writableFolder(u"--output-dir", o.outputDir, o.dryRun);
        }
        if (!o.outputEach.empty())
            work.outputEach = writableFolder(u"--output-each", o.outputEach, o.dryRun);
        work.servers = batchLogins(o);
        BatchStreams streams;
        streams.progress = ::isatty(STDERR_FILENO) == 1;
        streams.timestamps = o.timestamps;
        stamped = o.timestamps;
        return runHeadlessBatch(work, program, arguments, streams);
    } catch (const std::exception& e) {
        const QString line = QStringLiteral("kuzbatch: ") + QString::fromUtf8(e.what()) + u'\n';
        write(stderr, stamped ? stampedLines(line) : line);
        return 2;
    }
}

} // namespace kuz
