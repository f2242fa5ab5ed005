/*
 * Builds the --json lines. databaseJson turns one DatabaseResult into an object of fixed keys plus
 * optional ones, and summaryJson counts outcomes over all results and lists the databases that
 * were not processed, may have partly run, or were not collected. Both end in line, so each object
 * is one line of output. The databases helper filters the results with a predicate and gives bare
 * names or server/database objects, depending on severalServers.
 */
#include "JsonOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kuz {

namespace {

// Seconds to the hundredth, as the lines give them.
double rounded(double seconds) {
    // Two decimals by scaling to hundredths: 0.4149 s becomes 41.49, rounds to 41, and is given as
    // 0.41.
    return std::round(seconds * 100) / 100;
}

// The databases of the results the test picks, in target order: bare names with one server;
// with several, where the same name can be on each, {"server":…,"database":…} objects.
template <class Test>
QJsonArray databases(const std::vector<DatabaseResult>& results, bool severalServers, Test test) {
    QJsonArray list;
    // Walking the results in their own order keeps the list in target order.
    for (const DatabaseResult& r : results) {
        if (!test(r))
            continue;
        if (severalServers)
            list.append(QJsonObject{{u"server"_s, r.server}, {u"database"_s, r.database}});
        else
            list.append(r.database);
    }
    return list;
}

QByteArray line(const QJsonObject& o) {
    // The compact form has no line breaks inside, so the appended newline ends the object's one
    // line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

QByteArray databaseJson(const DatabaseResult& r) {
    QJsonArray steps;
    for (RunStep step : r.done)
        steps.append(stepName(step));
    // A wholeServer result has no database, so it is null; a negative rowsAffected, such as -1
    // when no count was reported, also becomes null.
    QJsonObject o{
        {u"type"_s, u"database"_s},
        {u"server"_s, r.server},
        {u"database"_s, r.wholeServer() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.database)},
        {u"outcome"_s, outcomeName(r.outcome)},
        {u"steps"_s, steps},
        {u"seconds"_s, rounded(r.seconds)},
        {u"rowsAffected"_s, r.rowsAffected >= 0 ? QJsonValue(static_cast<qint64>(r.rowsAffected))
                                                : QJsonValue(QJsonValue::Null)},
        {u"message"_s, r.message},
        {u"workbooks"_s, QJsonArray::fromStringList(r.workbooks)}};
    // These keys are added only when they carry something, so a consumer sees them absent rather
    // than empty or null.
    if (!r.resultFiles.isEmpty())
        o.insert(u"resultFiles"_s, QJsonArray::fromStringList(r.resultFiles));
    if (r.uncertain)
        o.insert(u"mayHavePartlyRun"_s, stepName(*r.uncertain));
    if (r.resumeAt)
        o.insert(u"resumeAtBatch"_s, r.resumeAt->text());
    if (r.partlyRun)
        o.insert(u"partlyRunFromBatch"_s, r.partlyRun->text());
    return line(o);
}

QByteArray summaryJson(const std::vector<DatabaseResult>& results, double seconds,
                       const QStringList& resumeCommands, bool severalServers,
                       const ResultCollector* collected, const QString& file) {
    const OutcomeCounts n = countOutcomes(results);
    QStringList serversNotReached;
    // Each wholeServer result stands for one server that could not be reached.
    for (const DatabaseResult& r : results)
        if (r.wholeServer())
            serversNotReached << r.server;
    QJsonObject o{{u"type"_s, u"summary"_s},
                  {u"databases"_s, n.databases()},
                  {u"ok"_s, n.ok},
                  {u"failed"_s, n.failed},
                  {u"interrupted"_s, n.interrupted},
                  {u"notReached"_s, n.notReached},
                  {u"serversNotReached"_s, QJsonArray::fromStringList(serversNotReached)},
                  {u"seconds"_s, rounded(seconds)},
                  {u"notProcessed"_s, databases(results, severalServers,
                                                [](const DatabaseResult& r) {
                                                    // Unreached servers are left out here because
                                                    // serversNotReached already names them.
                                                    return r.outcome != Outcome::Ok &&
                                                           !r.wholeServer();
                                                })},
                  {u"mayHavePartlyRun"_s, databases(results, severalServers,
                                                    [](const DatabaseResult& r) {
                                                        // Only databases whose uncertain step is the script
                                                        // are listed, not those cut off during another step.
                                                        return r.outcome != Outcome::Ok &&
                                                               r.uncertain == RunStep::Script;
                                                    })},
                  {u"resume"_s, QJsonArray::fromStringList(resumeCommands)}};
    // The collected object appears only when a collector is given; file is reported as passed.
    if (collected)
        o.insert(u"collected"_s,
                 QJsonObject{{u"file"_s, file},
                             {u"rows"_s, collected->rows()},
                             {u"databases"_s, collected->databases()},
                             {u"notCollected"_s,
                              databases(results, severalServers, [](const DatabaseResult& r) {
                                  return !r.notCollected.isEmpty();
                              })}});
    return line(o);
}

} // namespace kuz
