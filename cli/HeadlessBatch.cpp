#include "HeadlessBatch.h"

#include "BatchJournal.h"
#include "BatchLogin.h"
#include "ConsoleText.h"
#include "JsonOutput.h"
#include "KuzVersion.h"
#include "Scheduler.h"
#include "ScriptFile.h"
#include "Settings.h"
#include "Stopwatch.h"
#include "TargetList.h"
#include "Worker.h"

#include <QDate>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace kuz {

namespace {

// SIGINT and SIGTERM, taken by a thread of their own instead of ending the process: the run
// stops taking databases, cancels what runs and reports. The same thread cancels the work that
// has run past --timeout. The signals stay blocked to the end of the process, so one that comes
// while the results are printed waits instead of cutting the output.
class SignalWatch {
public:
    explicit SignalWatch(Scheduler& scheduler) {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        // Before any worker thread starts, so that every one inherits the mask.
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        thread_ = std::jthread([this, &scheduler](std::stop_token stop) {
            while (!stop.stop_requested()) {
                const timespec tick{0, 100'000'000};
                const int caught = sigtimedwait(&signals_, nullptr, &tick);
                if (caught > 0 && signal_ == 0) {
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

// The closing lines: the summary, the failures, what is left and how to resume it.
QString closingLines(const std::vector<DatabaseResult>& results, const BatchOptions& o,
                     double seconds, const QString& program, const QStringList& arguments) {
    QString tail;
    if (o.dryRun)
        tail = QStringLiteral("%1 %2, nothing sent (dry run)\n")
                   .arg(results.size())
                   .arg(results.size() == 1 ? u"database" : u"databases");
    else
        tail = summaryLine(results, seconds) + u'\n';
    bool anyFailed = false;
    for (const DatabaseResult& r : results)
        if (r.outcome == Outcome::Failed) {
            if (!anyFailed)
                tail += QStringLiteral("Failed:\n");
            anyFailed = true;
            // A message of several lines keeps its later lines under the first.
            tail += QStringLiteral("  ") + r.database + QStringLiteral(": ") +
                    QString(r.message).replace(u'\n', QStringLiteral("\n    ")) + u'\n';
        }
    const QStringList left = unfinished(results);
    if (left.isEmpty())
        return tail;
    tail += QStringLiteral("Not processed: ") + left.join(QStringLiteral(", ")) + u'\n';
    const QStringList uncertain = uncertainScripts(results);
    if (!uncertain.isEmpty())
        tail += QStringLiteral("May have partly run, so left out of the resume command (look "
                               "there first): ") +
                uncertain.join(QStringLiteral(", ")) + u'\n';
    const QStringList commands = resumeCommands(program, arguments, results);
    if (commands.size() == 1)
        tail += QStringLiteral("Resume with: ") + commands.first() + u'\n';
    else if (commands.size() > 1)
        tail += QStringLiteral("Resume with (one command for each set of steps left):\n  ") +
                commands.join(QStringLiteral("\n  ")) + u'\n';
    return tail;
}

// What --collect put where, and which databases' rows it left out.
QString collectedLines(const ResultCollector& collector, const BatchOptions& o) {
    QString text = QStringLiteral("Collected %1 %2 of %3 %4 into %5\n")
                       .arg(collector.rows())
                       .arg(collector.rows() == 1 ? u"row" : u"rows")
                       .arg(collector.databases())
                       .arg(collector.databases() == 1 ? u"database" : u"databases")
                       .arg(QString::fromStdString(o.collect.string()));
    if (!collector.notCollected().isEmpty())
        text += QStringLiteral("Rows not collected (other columns than %1's): %2\n")
                    .arg(collector.firstDatabase(),
                         collector.notCollected().join(QStringLiteral(", ")));
    return text;
}

// What makes a run the same run: a resume from its journal must match it, or it would finish
// another script's work, on another server, for another year or into another folder.
QJsonObject runSettings(const BatchWork& work) {
    const BatchOptions& o = work.options;
    QJsonObject s{{u"server"_qs, work.server}, {u"transaction"_qs, o.transaction}};
    if (!o.scriptFile.isEmpty())
        s.insert(
            u"script"_qs,
            QString::fromStdString(
                std::filesystem::absolute(o.scriptFile.toStdString()).lexically_normal().string()));
    if (o.report != ReportChoice::None) {
        s.insert(u"year"_qs, work.year);
        s.insert(u"output-dir"_qs, QString::fromStdString(work.outputDir.string()));
    }
    return s;
}

} // namespace

int runHeadlessBatch(const BatchWork& work, const QString& program, const QStringList& arguments,
                     const BatchStreams& streams) {
    const auto start = Clock::now();
    const BatchOptions& o = work.options;
    // The journal is held for this run before it is read: two runs on one journal would run
    // the steps left twice.
    std::unique_ptr<BatchJournal> journal;
    if (!o.journal.empty() && !o.dryRun)
        journal = std::make_unique<BatchJournal>(o.journal);
    const QJsonObject settings = runSettings(work);
    std::optional<JournalRecord> earlier;
    BatchOptions listing = o;
    if (!o.resume.empty()) {
        earlier = readJournal(o.resume);
        if (const QStringList differ = settingsThatDiffer(*earlier, settings); !differ.isEmpty())
            throw UsageError(QStringLiteral("The journal %1 logs another run: %2. Give the same "
                                            "options to resume it")
                                 .arg(QString::fromStdString(o.resume.string()),
                                      differ.join(QStringLiteral(", ")))
                                 .toStdString());
        if (earlier->steps != plannedSteps(o)) {
            QStringList names;
            for (BatchStep step : earlier->steps)
                names << stepName(step);
            throw UsageError(QStringLiteral("The journal %1 logs a run of: %2. Give the same "
                                            "--script and --report to resume it")
                                 .arg(QString::fromStdString(o.resume.string()),
                                      names.join(QStringLiteral(", ")))
                                 .toStdString());
        }
        listing.databases = earlier->targets;
    }
    // Every connection is opened before any work, so a refused login stops the run cleanly.
    std::vector<std::unique_ptr<Worker>> workers;
    workers.push_back(std::make_unique<Worker>(work.connectionString));
    workers.front()->connection().open();
    const QStringList targets = listing.databases.isEmpty() && earlier
                                    ? QStringList()
                                    : listTargets(workers.front()->connection(), listing);
    if (targets.isEmpty())
        write(streams.err, QStringLiteral("No database to work on.\n"));
    const size_t jobs =
        o.dryRun ? 1
                 : std::min<size_t>(static_cast<size_t>(o.jobs),
                                    std::max<size_t>(1, static_cast<size_t>(targets.size())));
    while (workers.size() < jobs) {
        workers.push_back(std::make_unique<Worker>(work.connectionString));
        workers.back()->connection().open();
    }

    if (journal)
        journal->runStarted(targets, plannedSteps(o), settings, earlier.has_value());
    std::unique_ptr<ResultCollector> collector;
    if (!o.collect.empty())
        collector = std::make_unique<ResultCollector>(o.collect, false);
    Scheduler scheduler(targets, work, streams, journal.get(), earlier ? &*earlier : nullptr,
                        collector.get());
    int signal = 0;
    {
        SignalWatch watch(scheduler);
        {
            std::vector<std::jthread> threads;
            for (size_t i = 1; i < workers.size(); ++i)
                threads.emplace_back([&scheduler, &w = *workers[i]] { scheduler.work(w); });
            scheduler.work(*workers.front());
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
                        collector && collectFailure.isEmpty() ? collector.get() : nullptr,
                        QString::fromStdString(o.collect.string()));
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), streams.out);
    } else {
        write(streams.out, closingLines(results, o, secondsSince(start), program, arguments));
        if (collector && collectFailure.isEmpty())
            write(streams.out, collectedLines(*collector, o));
    }
    if (!collectFailure.isEmpty()) {
        write(streams.err, QStringLiteral("kuzbatch: ") + collectFailure + u'\n');
        std::fflush(streams.err);
    }
    std::fflush(streams.out);
    if (signal != 0)
        return 128 + signal;
    return unfinished(results).isEmpty() && collectFailure.isEmpty() ? 0 : 1;
}

int kuzbatchMain(const QString& program, const QStringList& arguments) {
    // Output piped into a program that stops reading ("| head") must not end the run in the
    // middle of a database's work: the write fails instead, and the run goes on to its end.
    std::signal(SIGPIPE, SIG_IGN);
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
            } catch (const ScriptBatchError& e) {
                throw UsageError(QStringLiteral("The script %1, %2: nothing of it was sent")
                                     .arg(o.scriptFile, QString::fromUtf8(e.what()))
                                     .toStdString());
            }
            if (work.batches.empty())
                throw UsageError(QStringLiteral("The script %1 holds only GO lines")
                                     .arg(o.scriptFile)
                                     .toStdString());
        }
        if (o.report != ReportChoice::None) {
            // Without --year the settings file's report year; without one there, the run would
            // report on a built-in year nobody chose.
            if (!o.year && !std::filesystem::exists(settings::filePath()))
                throw UsageError("--report needs --year: there is no KUZUtilSQL.INI here to take "
                                 "the report year from");
            work.year = o.year.value_or(settings::load().reportYear);
            work.outputDir =
                std::filesystem::weakly_canonical(std::filesystem::absolute(o.outputDir));
            if (!std::filesystem::exists(work.outputDir))
                throw UsageError(QStringLiteral("--output-dir %1 does not exist")
                                     .arg(QString::fromStdString(o.outputDir.string()))
                                     .toStdString());
            if (!std::filesystem::is_directory(work.outputDir))
                throw UsageError(QStringLiteral("--output-dir %1 is not a folder")
                                     .arg(QString::fromStdString(o.outputDir.string()))
                                     .toStdString());
        }
        work.connectionString = batchConnectionString(o);
        work.server = batchServerName(o);
        BatchStreams streams;
        streams.progress = ::isatty(STDERR_FILENO) == 1;
        return runHeadlessBatch(work, program, arguments, streams);
    } catch (const std::exception& e) {
        write(stderr, QStringLiteral("kuzbatch: ") + QString::fromUtf8(e.what()) + u'\n');
        return 2;
    }
}

} // namespace kuz
