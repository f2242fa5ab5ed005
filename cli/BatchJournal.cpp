#include "BatchJournal.h"

#include "BatchLedger.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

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

std::optional<BatchStep> journalStep(const QString& name) {
    for (BatchStep step :
         {BatchStep::Use, BatchStep::Script, BatchStep::DetailReport, BatchStep::SummaryReport})
        if (stepName(step) == name)
            return step;
    return std::nullopt;
}

BatchJournal::BatchJournal(const std::filesystem::path& file) : path_(file) {
    fd_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw journalError(file, QString::fromLocal8Bit(std::strerror(errno)));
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
    ::close(fd_);
}

void BatchJournal::append(const QByteArray& line) {
    std::lock_guard lock(mutex_);
    const QByteArray bytes = line + '\n';
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd_, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw journalError(path_, QString::fromLocal8Bit(std::strerror(errno)));
        written += n;
    }
    // On the disk before the step it tells of goes on: a kill or a power cut after this
    // cannot lose it.
    if (::fsync(fd_) != 0)
        throw journalError(path_, QString::fromLocal8Bit(std::strerror(errno)));
}

void BatchJournal::runStarted(const QStringList& targets, const std::vector<BatchStep>& steps,
                              const QJsonObject& settings, bool resumed) {
    QJsonArray stepNames;
    for (BatchStep s : steps)
        stepNames.append(stepName(s));
    QJsonObject o{{u"event"_qs, u"run"_qs}, {u"time"_qs, now()},
                  {u"resumed"_qs, resumed}, {u"targets"_qs, QJsonArray::fromStringList(targets)},
                  {u"steps"_qs, stepNames}, {u"settings"_qs, settings}};
    append(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void BatchJournal::stepStarted(const QString& database, BatchStep step) {
    append(QJsonDocument(QJsonObject{{u"event"_qs, u"start"_qs},
                                     {u"time"_qs, now()},
                                     {u"database"_qs, database},
                                     {u"step"_qs, stepName(step)}})
               .toJson(QJsonDocument::Compact));
}

void BatchJournal::stepEnded(const QString& database, BatchStep step, bool ok,
                             const QString& message) {
    QJsonObject o{{u"event"_qs, u"end"_qs},
                  {u"time"_qs, now()},
                  {u"database"_qs, database},
                  {u"step"_qs, stepName(step)},
                  {u"outcome"_qs, ok ? u"ok"_qs : u"failed"_qs}};
    if (!message.isEmpty())
        o.insert(u"message"_qs, message);
    append(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

JournalRecord::StepState JournalRecord::state(const QString& database, BatchStep step) const {
    const auto db = databases.find(database);
    if (db == databases.end())
        return StepState::NotStarted;
    const auto s = db->second.find(step);
    return s == db->second.end() ? StepState::NotStarted : s->second;
}

QStringList settingsThatDiffer(const JournalRecord& record, const QJsonObject& settings) {
    QStringList differ;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const QJsonValue logged = record.settings.value(it.key());
        if (logged != it.value())
            differ << QStringLiteral("%1 %2 (the journal's: %3)")
                          .arg(it.key(), it.value().toVariant().toString(),
                               logged.isUndefined() ? QStringLiteral("none")
                                                    : logged.toVariant().toString());
    }
    return differ;
}

JournalRecord readJournal(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        throw journalError(file, in.errorString());
    const QList<QByteArray> lines = in.readAll().split('\n');
    JournalRecord record;
    bool sawRun = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i], &error);
        const bool last = i == lines.size() - 1; // no line break after it: cut off by a kill
        if (doc.isNull() || !doc.isObject()) {
            if (last)
                break;
            throw journalError(file, QStringLiteral("line %1 is no journal entry").arg(i + 1));
        }
        const QJsonObject o = doc.object();
        const QString event = o.value(u"event"_qs).toString();
        if (event == u"run") {
            // A resumed run goes on with the run it resumes; a new run (the same journal file
            // kept from night to night) starts the record afresh.
            if (sawRun && o.value(u"resumed"_qs).toBool())
                continue;
            sawRun = true;
            record = JournalRecord();
            record.settings = o.value(u"settings"_qs).toObject();
            for (const QJsonValue& t : o.value(u"targets"_qs).toArray())
                record.targets << t.toString();
            for (const QJsonValue& s : o.value(u"steps"_qs).toArray()) {
                const std::optional<BatchStep> step = journalStep(s.toString());
                if (!step)
                    throw journalError(file, QStringLiteral("line %1 names an unknown step \"%2\"")
                                                 .arg(i + 1)
                                                 .arg(s.toString()));
                record.steps.push_back(*step);
            }
            continue;
        }
        const std::optional<BatchStep> step = journalStep(o.value(u"step"_qs).toString());
        const QString database = o.value(u"database"_qs).toString();
        if (!sawRun || !step || database.isEmpty() || (event != u"start" && event != u"end"))
            throw journalError(file, QStringLiteral("line %1 is no journal entry").arg(i + 1));
        auto& state = record.databases[database][*step];
        if (event == u"start")
            state = JournalRecord::StepState::Started;
        else
            state = o.value(u"outcome"_qs).toString() == u"ok" ? JournalRecord::StepState::Done
                                                               : JournalRecord::StepState::Failed;
    }
    if (!sawRun)
        throw journalError(file, QStringLiteral("it logs no run"));
    return record;
}

} // namespace kuz
