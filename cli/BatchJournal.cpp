#include "BatchJournal.h"

#include "BatchLedger.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kuz {

namespace {

std::runtime_error journalError(const std::filesystem::path& file, const QString& what) {
    return std::runtime_error(QStringLiteral("The journal %1: %2")
                                  .arg(QString::fromStdString(file.string()), what)
                                  .toStdString());
}

QString now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace

std::optional<RunStep> journalStep(const QString& name) {
    for (RunStep step : {RunStep::Use, RunStep::Script})
        if (stepName(step) == name)
            return step;
    for (const AssetReportKind& report : assetReports())
        if (report.stepName == name)
            return reportStep(report);
    return std::nullopt;
}

BatchJournal::BatchJournal(const std::filesystem::path& file, bool mustExist) : path_(file) {
    fd_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (mustExist ? 0 : O_CREAT), 0600);
    if (fd_ < 0) {
        const int error = errno;
        throw journalError(
            file, error == ENOENT && mustExist
                      ? QStringLiteral("there is no such file to resume from; give the file "
                                       "that --journal wrote")
                      : QString::fromLocal8Bit(std::strerror(error)));
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd_);
        throw journalError(file, error == EWOULDBLOCK
                                     ? QStringLiteral("another kuzbatch run is using it; wait for "
                                                      "that run to end")
                                     : QString::fromLocal8Bit(std::strerror(error)));
    }
}

BatchJournal::~BatchJournal() {
    flusher_.request_stop();
    if (flusher_.joinable())
        flusher_.join();
    if (linesFlushed_ < linesWritten_)
        ::fsync(fd_); // nothing is left to tell of a failure here
    ::close(fd_);
}

void BatchJournal::flushThrough(std::unique_lock<std::mutex>& lock, std::uint64_t line) {
    while (linesFlushed_ < line) {
        if (flushError_ != 0)
            throw JournalWriteError(
                journalError(path_, QString::fromLocal8Bit(std::strerror(flushError_))).what());
        if (flushing_) {
            // The fsync going on may have begun before the line was written: the next one
            // covers it, and every other line written meanwhile.
            flushed_.wait(lock);
            continue;
        }
        flushing_ = true;
        const std::uint64_t through = linesWritten_;
        lock.unlock();
        const int flushed = ::fsync(fd_);
        const int error = errno;
        lock.lock();
        flushing_ = false;
        if (flushed == 0)
            linesFlushed_ = std::max(linesFlushed_, through);
        else if (flushError_ == 0)
            flushError_ = error;
        flushed_.notify_all();
    }
}

void BatchJournal::flushLater(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (!written_.wait(lock, stop, [&] { return linesFlushed_ < linesWritten_; }))
            return;
        // The lines written in the next 0.1 s share this flush.
        written_.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
        try {
            flushThrough(lock, linesWritten_);
        } catch (const JournalWriteError&) {
            return; // the next append reports it
        }
    }
}

void BatchJournal::append(const QByteArray& line, bool flushNow) {
    std::unique_lock lock(mutex_);
    if (flushError_ != 0)
        throw JournalWriteError(
            journalError(path_, QString::fromLocal8Bit(std::strerror(flushError_))).what());
    const QByteArray bytes = line + '\n';
    struct stat before {};
    const bool sized = ::fstat(fd_, &before) == 0;
    // A line written in part (a full disk) is taken back, so that the lines a resume appends
    // once there is room again are not glued to it.
    const auto fail = [&](int error) {
        if (sized)
            (void)!::ftruncate(fd_, before.st_size);
        return JournalWriteError(
            journalError(path_, QString::fromLocal8Bit(std::strerror(error))).what());
    };
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd_, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw fail(n < 0 ? errno : ENOSPC);
        written += n;
    }
    const std::uint64_t mine = ++linesWritten_;
    if (!flushNow) {
        // Written, so a kill cannot lose it; on the disk within 0.1 s.
        if (!flusher_.joinable())
            flusher_ = std::jthread([this](std::stop_token stop) { flushLater(stop); });
        lock.unlock();
        written_.notify_all();
        return;
    }
    // On the disk before the step it tells of goes on: a kill or a power cut after this
    // cannot lose it (nor the lines written before it).
    try {
        flushThrough(lock, mine);
    } catch (const JournalWriteError&) {
        // The step does not go on, so its line is taken back, unless lines of other
        // connections follow it by now: a resume reads a start with no end as a step that may
        // have partly run, which asks the user to look but never repeats anything.
        if (sized && linesWritten_ == mine)
            (void)!::ftruncate(fd_, before.st_size);
        throw;
    }
}

namespace {

QJsonObject targetJson(const JournalTarget& t) {
    return {{u"server"_s, t.server}, {u"database"_s, t.database}};
}

// The targets as the items of a JSON list, written as a list of their objects is.
QByteArray targetListText(const std::vector<JournalTarget>& targets) {
    QByteArray text;
    for (const JournalTarget& t : targets) {
        if (!text.isEmpty())
            text += ',';
        text += QJsonDocument(targetJson(t)).toJson(QJsonDocument::Compact);
    }
    return text;
}

} // namespace

void BatchJournal::runStarted(const std::vector<JournalTarget>& targets,
                              const QStringList& unreached, const QJsonObject& selection,
                              const std::vector<RunStep>& steps, const QJsonObject& settings,
                              bool resumed, const QString& collect) {
    QJsonArray stepNames;
    for (RunStep s : steps)
        stepNames.append(stepName(s));
    QJsonObject o{{u"event"_s, u"run"_s},
                  {u"time"_s, now()},
                  {u"resumed"_s, resumed},
                  {u"targets"_s, QJsonArray()},
                  {u"unreached"_s, QJsonArray::fromStringList(unreached)},
                  {u"selection"_s, selection},
                  {u"steps"_s, stepNames},
                  {u"settings"_s, settings}};
    if (!collect.isEmpty())
        o.insert(u"collect"_s, collect);
    QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // A run over thousands of databases would hold each target as a JSON object of its own
    // (some hundred bytes) just to write this line: the targets' text is made one at a time
    // and put in the empty list. The objects are written with their keys in order, so the
    // list of the run itself comes after those of the selection and the settings: it is the
    // last one of that name. (In a text a quote is escaped, so no text holds its name.)
    const QByteArray emptyList = R"("targets":[])";
    line.insert(line.lastIndexOf(emptyList) + emptyList.size() - 1, targetListText(targets));
    append(line);
}

void BatchJournal::stepStarted(const JournalTarget& target, RunStep step) {
    QJsonObject o = targetJson(target);
    o.insert(u"event"_s, u"start"_s);
    o.insert(u"time"_s, now());
    o.insert(u"step"_s, stepName(step));
    append(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void BatchJournal::stepEnded(const JournalTarget& target, RunStep step, bool ok,
                             const QString& message, bool flushNow) {
    QJsonObject o = targetJson(target);
    o.insert(u"event"_s, u"end"_s);
    o.insert(u"time"_s, now());
    o.insert(u"step"_s, stepName(step));
    o.insert(u"outcome"_s, ok ? u"ok"_s : u"failed"_s);
    if (!message.isEmpty())
        o.insert(u"message"_s, message);
    append(QJsonDocument(o).toJson(QJsonDocument::Compact), flushNow);
}

void BatchJournal::batchKept(const JournalTarget& target, ScriptPoint batch) {
    QJsonObject o = targetJson(target);
    o.insert(u"event"_s, u"batch"_s);
    o.insert(u"time"_s, now());
    o.insert(u"batch"_s, batch.batch);
    o.insert(u"repeat"_s, batch.repeat);
    append(QJsonDocument(o).toJson(QJsonDocument::Compact), false);
}

void BatchJournal::userChecked(const JournalTarget& target, ScriptPoint batch, bool kept) {
    QJsonObject o = targetJson(target);
    o.insert(u"event"_s, u"checked"_s);
    o.insert(u"time"_s, now());
    o.insert(u"batch"_s, batch.batch);
    o.insert(u"repeat"_s, batch.repeat);
    o.insert(u"kept"_s, kept);
    append(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

JournalRecord::StepState JournalRecord::state(const JournalTarget& target, RunStep step) const {
    const auto db = databases.find(target);
    if (db == databases.end())
        return StepState::NotStarted;
    const auto s = db->second.steps.find(step);
    return s == db->second.steps.end() ? StepState::NotStarted : s->second;
}

std::optional<ScriptPoint> JournalRecord::lastBatchKept(const JournalTarget& target) const {
    const auto db = databases.find(target);
    return db == databases.end() ? std::nullopt : db->second.lastBatchKept;
}

QStringList JournalRecord::targetsOf(const QString& server) const {
    QStringList names;
    for (const JournalTarget& t : targets)
        if (t.server == server)
            names << t.database;
    return names;
}

namespace {

QString settingText(const QJsonValue& value) {
    if (value.isUndefined())
        return QStringLiteral("none");
    if (value.isArray())
        return value.toVariant().toStringList().join(QStringLiteral(", "));
    return value.toVariant().toString();
}

} // namespace

QStringList settingsThatDiffer(const JournalRecord& record, const QJsonObject& settings) {
    QStringList differ;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const QJsonValue logged = record.settings.value(it.key());
        if (logged != it.value())
            differ << QStringLiteral("%1 %2 (the journal's: %3)")
                          .arg(it.key(), settingText(it.value()), settingText(logged));
    }
    for (auto it = record.settings.begin(); it != record.settings.end(); ++it)
        if (!settings.contains(it.key()))
            differ << QStringLiteral("%1 none (the journal's: %2)")
                          .arg(it.key(), settingText(it.value()));
    return differ;
}

namespace {

// The servers a run's settings name; a journal of one server written before servers were
// logged names it as "server".
QStringList loggedServers(const QJsonObject& settings) {
    QStringList servers;
    for (const QJsonValue& s : settings.value(u"servers"_s).toArray())
        servers << s.toString();
    if (servers.isEmpty() && settings.value(u"server"_s).isString())
        servers << settings.value(u"server"_s).toString();
    return servers;
}

// A batch number or a repeat as the journal writes it: a whole number from 1.
std::optional<int> positiveCount(const QJsonValue& value) {
    const double n = value.toDouble(-1);
    if (n < 1 || n > 1'000'000'000 || n != static_cast<int>(n))
        return std::nullopt;
    return static_cast<int>(n);
}

// Whether the fields of a line have the kinds kuzbatch writes, so that a line changed by hand
// is refused rather than read as some default (no targets, batch 0, a failed step).
bool wellFormed(const QJsonObject& o, const QString& event) {
    if (event == u"run") {
        if (!o.value(u"targets"_s).isArray() || !o.value(u"steps"_s).isArray())
            return false;
        for (const QJsonValue& t : o.value(u"targets"_s).toArray())
            if (!t.isString() && !t[u"database"_s].isString())
                return false;
        for (const QJsonValue& s : o.value(u"steps"_s).toArray())
            if (!s.isString())
                return false;
        return true;
    }
    if (event == u"batch")
        return positiveCount(o.value(u"batch"_s)) &&
               (!o.contains(u"repeat"_s) || positiveCount(o.value(u"repeat"_s)));
    if (event == u"checked")
        return positiveCount(o.value(u"batch"_s)) &&
               (!o.contains(u"repeat"_s) || positiveCount(o.value(u"repeat"_s))) &&
               o.value(u"kept"_s).isBool();
    if (event == u"end")
        return o.value(u"outcome"_s) == u"ok"_s || o.value(u"outcome"_s) == u"failed"_s;
    return event == u"start";
}

} // namespace

JournalRecord readJournal(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        throw journalError(file, QStringLiteral("it cannot be read (%1)").arg(in.errorString()));
    const QList<QByteArray> lines = in.readAll().split('\n');
    const QString notAJournal =
        QStringLiteral("it is not a journal kuzbatch wrote: its first line is not the record of "
                       "a run. Give --resume the file that --journal wrote, or start the run "
                       "anew with --journal");
    JournalRecord record;
    bool sawRun = false;
    QString onlyServer; // the server of lines that name none
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i], &error);
        const bool last = i == lines.size() - 1; // no line break after it: cut off by a kill
        if (doc.isNull() || !doc.isObject()) {
            if (last)
                break;
            throw journalError(file, sawRun ? QStringLiteral("line %1 is not a journal entry; "
                                                             "was the file changed by hand?")
                                                  .arg(i + 1)
                                            : notAJournal);
        }
        const QJsonObject o = doc.object();
        const QString event = o.value(u"event"_s).toString();
        if (!wellFormed(o, event))
            throw journalError(file, sawRun ? QStringLiteral("line %1 is not a journal entry; "
                                                             "was the file changed by hand?")
                                                  .arg(i + 1)
                                            : notAJournal);
        if (event == u"run") {
            std::vector<JournalTarget> targets;
            const QJsonObject settings = o.value(u"settings"_s).toObject();
            const QStringList servers = loggedServers(settings);
            for (const QJsonValue& t : o.value(u"targets"_s).toArray())
                targets.push_back(t.isString() ? JournalTarget{servers.value(0), t.toString()}
                                               : JournalTarget{t[u"server"_s].toString(),
                                                               t[u"database"_s].toString()});
            // A resumed run goes on with the run it resumes, adding the targets of servers
            // that run did not reach; a new run (the same journal file kept from night to
            // night) starts the record afresh.
            if (sawRun && o.value(u"resumed"_s).toBool()) {
                if (o.contains(u"collect"_s))
                    record.collected << o.value(u"collect"_s).toString();
                for (const JournalTarget& t : targets)
                    if (record.unreached.contains(t.server))
                        record.targets.push_back(t);
                for (const JournalTarget& t : targets)
                    record.unreached.removeAll(t.server);
                continue;
            }
            sawRun = true;
            record = JournalRecord();
            record.settings = settings;
            if (!record.settings.contains(u"servers"_s))
                record.settings.insert(u"servers"_s, QJsonArray::fromStringList(servers));
            record.settings.remove(u"server"_s);
            onlyServer = servers.size() == 1 ? servers.first() : QString();
            record.targets = std::move(targets);
            for (const QJsonValue& s : o.value(u"unreached"_s).toArray())
                record.unreached << s.toString();
            record.selection = o.value(u"selection"_s).toObject();
            if (o.contains(u"collect"_s))
                record.collected << o.value(u"collect"_s).toString();
            for (const QJsonValue& s : o.value(u"steps"_s).toArray()) {
                const std::optional<RunStep> step = journalStep(s.toString());
                if (!step)
                    throw journalError(file,
                                       QStringLiteral("line %1 names an unknown step \"%2\"; was "
                                                      "it written by a newer kuzbatch?")
                                           .arg(i + 1)
                                           .arg(s.toString()));
                record.steps.push_back(*step);
            }
            continue;
        }
        if (!sawRun)
            throw journalError(file, notAJournal);
        const JournalTarget target{o.value(u"server"_s).toString(onlyServer),
                                   o.value(u"database"_s).toString()};
        if (target.database.isEmpty())
            throw journalError(file, QStringLiteral("line %1 is not a journal entry; was the "
                                                    "file changed by hand?")
                                         .arg(i + 1));
        JournalRecord::Progress& progress = record.databases[target];
        if (event == u"batch") {
            progress.lastBatchKept = ScriptPoint{*positiveCount(o.value(u"batch"_s)),
                                                 positiveCount(o.value(u"repeat"_s)).value_or(1)};
            continue;
        }
        if (event == u"checked") {
            // The user settled what the script's start without an end left open: the script
            // goes on from the batches kept, this one among them when it was.
            if (o.value(u"kept"_s).toBool())
                progress.lastBatchKept =
                    ScriptPoint{*positiveCount(o.value(u"batch"_s)),
                                positiveCount(o.value(u"repeat"_s)).value_or(1)};
            progress.steps.erase(RunStep::Script);
            continue;
        }
        const std::optional<RunStep> step = journalStep(o.value(u"step"_s).toString());
        if (!step || (event != u"start" && event != u"end"))
            throw journalError(file, QStringLiteral("line %1 is not a journal entry; was the "
                                                    "file changed by hand?")
                                         .arg(i + 1));
        auto& state = progress.steps[*step];
        if (event == u"start")
            state = JournalRecord::StepState::Started;
        else
            state = o.value(u"outcome"_s).toString() == u"ok" ? JournalRecord::StepState::Done
                                                              : JournalRecord::StepState::Failed;
    }
    if (!sawRun)
        throw journalError(file, QStringLiteral("it holds no complete record of a run (was the "
                                                "run stopped as it began?). Start the run anew "
                                                "with --journal"));
    return record;
}

} // namespace kuz
