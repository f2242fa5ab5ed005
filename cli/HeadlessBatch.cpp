#include "HeadlessBatch.h"

#include "BatchLogin.h"
#include "ConsoleText.h"
#include "KuzVersion.h"
#include "Scheduler.h"
#include "ScriptFile.h"
#include "Settings.h"
#include "Stopwatch.h"
#include "TargetList.h"
#include "Worker.h"

#include <QDate>
#include <algorithm>
#include <memory>
#include <thread>
#include <unistd.h>

namespace kuz {

int runHeadlessBatch(const BatchWork& work, const QString& program, const QStringList& arguments,
                     const BatchStreams& streams) {
    const auto start = Clock::now();
    const BatchOptions& o = work.options;
    // Every connection is opened before any work, so a refused login stops the run cleanly.
    std::vector<std::unique_ptr<Worker>> workers;
    workers.push_back(std::make_unique<Worker>(work.connectionString));
    workers.front()->connection().open();
    const QStringList targets = listTargets(workers.front()->connection(), o);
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

    Scheduler scheduler(targets, work, streams);
    {
        std::vector<std::jthread> threads;
        for (size_t i = 1; i < workers.size(); ++i)
            threads.emplace_back([&scheduler, &w = *workers[i]] { scheduler.work(w); });
        scheduler.work(*workers.front());
    }
    const std::vector<DatabaseResult>& results = scheduler.finish();

    QString tail;
    if (o.dryRun)
        tail = QStringLiteral("%1 %2, nothing sent (dry run)\n")
                   .arg(results.size())
                   .arg(results.size() == 1 ? u"database" : u"databases");
    else
        tail = summaryLine(results, secondsSince(start)) + u'\n';
    const QStringList left = unfinished(results);
    bool anyFailed = false;
    for (const DatabaseResult& r : results)
        if (r.outcome == Outcome::Failed) {
            if (!anyFailed)
                tail += QStringLiteral("Failed:\n");
            anyFailed = true;
            tail += QStringLiteral("  ") + r.database + QStringLiteral(": ") + r.message + u'\n';
        }
    if (!left.isEmpty()) {
        tail += QStringLiteral("Not processed: ") + left.join(QStringLiteral(", ")) + u'\n';
        tail +=
            QStringLiteral("Resume with: ") + resumeCommand(program, arguments, results) + u'\n';
    }
    write(streams.out, tail);
    std::fflush(streams.out);
    return left.isEmpty() ? 0 : 1;
}

int kuzbatchMain(const QString& program, const QStringList& arguments) {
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
        }
        if (o.report != ReportChoice::None) {
            work.year = o.year.value_or(settings::load().reportYear);
            work.outputDir =
                std::filesystem::weakly_canonical(std::filesystem::absolute(o.outputDir));
            if (!std::filesystem::is_directory(work.outputDir))
                throw UsageError(QStringLiteral("--output-dir %1 is not a folder")
                                     .arg(QString::fromStdString(o.outputDir.string()))
                                     .toStdString());
        }
        work.connectionString = batchConnectionString(o);
        BatchStreams streams;
        streams.progress = ::isatty(STDERR_FILENO) == 1;
        return runHeadlessBatch(work, program, arguments, streams);
    } catch (const std::exception& e) {
        write(stderr, QStringLiteral("kuzbatch: ") + QString::fromUtf8(e.what()) + u'\n');
        return 2;
    }
}

} // namespace kuz
