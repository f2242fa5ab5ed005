#include "JsonOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace kuz {

namespace {

QString outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Ok:
        return QStringLiteral("ok");
    case Outcome::Failed:
        return QStringLiteral("failed");
    case Outcome::Interrupted:
        return QStringLiteral("interrupted");
    case Outcome::NotReached:
    case Outcome::Pending:
        break;
    }
    return QStringLiteral("not reached");
}

// Seconds to the hundredth, as the lines give them.
double rounded(double seconds) {
    return std::round(seconds * 100) / 100;
}

QByteArray line(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

QByteArray databaseJson(const DatabaseResult& r) {
    QJsonArray steps;
    for (BatchStep step : r.done)
        steps.append(stepName(step));
    QJsonObject o{
        {u"type"_qs, u"database"_qs},
        {u"server"_qs, r.server},
        {u"database"_qs, r.wholeServer() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.database)},
        {u"outcome"_qs, outcomeName(r.outcome)},
        {u"steps"_qs, steps},
        {u"seconds"_qs, rounded(r.seconds)},
        {u"rowsAffected"_qs, r.rowsAffected >= 0 ? QJsonValue(static_cast<qint64>(r.rowsAffected))
                                                 : QJsonValue(QJsonValue::Null)},
        {u"message"_qs, r.message},
        {u"workbooks"_qs, QJsonArray::fromStringList(r.workbooks)}};
    if (r.uncertain)
        o.insert(u"mayHavePartlyRun"_qs, stepName(*r.uncertain));
    if (r.resumeAt)
        o.insert(u"resumeAtBatch"_qs, r.resumeAt->text());
    if (r.partlyRun)
        o.insert(u"partlyRunFromBatch"_qs, r.partlyRun->text());
    return line(o);
}

QByteArray summaryJson(const std::vector<DatabaseResult>& results, double seconds,
                       const QStringList& resumeCommands, const ResultCollector* collected,
                       const QString& file) {
    const OutcomeCounts n = countOutcomes(results);
    QStringList serversNotReached;
    for (const DatabaseResult& r : results)
        if (r.wholeServer())
            serversNotReached << r.server;
    QJsonObject o{{u"type"_qs, u"summary"_qs},
                  {u"databases"_qs, n.databases()},
                  {u"ok"_qs, n.ok},
                  {u"failed"_qs, n.failed},
                  {u"interrupted"_qs, n.interrupted},
                  {u"notReached"_qs, n.notReached},
                  {u"serversNotReached"_qs, QJsonArray::fromStringList(serversNotReached)},
                  {u"seconds"_qs, rounded(seconds)},
                  {u"notProcessed"_qs, QJsonArray::fromStringList(unfinished(results))},
                  {u"mayHavePartlyRun"_qs, QJsonArray::fromStringList(uncertainScripts(results))},
                  {u"resume"_qs, QJsonArray::fromStringList(resumeCommands)}};
    if (collected)
        o.insert(u"collected"_qs,
                 QJsonObject{
                     {u"file"_qs, file},
                     {u"rows"_qs, collected->rows()},
                     {u"databases"_qs, collected->databases()},
                     {u"notCollected"_qs, QJsonArray::fromStringList(collected->notCollected())}});
    return line(o);
}

} // namespace kuz
