#include "ServerConnections.h"

#include "TargetList.h"

#include <QJsonArray>
#include <thread>

using namespace Qt::StringLiterals;

namespace kuz {

namespace {

// The options that choose the targets as a journal's selection says.
BatchOptions selectionOptions(BatchOptions o, const QJsonObject& selection) {
    o.pattern = selection.value(u"pattern"_s).toString(o.pattern);
    o.masters = selection.value(u"masters"_s).toBool();
    o.databases = selection.value(u"databases"_s).toVariant().toStringList();
    o.from.clear();
    return o;
}

// Runs job(i) for every server, at the same time when there are several (a server that does
// not answer costs its login time-out once, not once per server).
template <typename Job> void forEachServer(size_t count, Job job) {
    if (count == 1) {
        job(size_t{0});
        return;
    }
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < count; ++i)
        threads.emplace_back([&job, i] { job(i); });
}

// The connections each server gets: --jobs shared out in turn (at most --jobs-per-server and
// its number of targets each), at least one for a server with targets.
std::vector<size_t> connectionShares(const std::vector<size_t>& targets, const BatchOptions& o) {
    std::vector<size_t> shares(targets.size(), 0);
    const size_t perServer = o.jobsPerServer > 0 ? static_cast<size_t>(o.jobsPerServer) : 64;
    size_t left = o.dryRun ? 1 : static_cast<size_t>(o.jobs);
    for (bool gave = true; left > 0 && gave;) {
        gave = false;
        for (size_t i = 0; i < targets.size() && left > 0; ++i)
            if (shares[i] < std::min(perServer, targets[i])) {
                ++shares[i];
                --left;
                gave = true;
            }
    }
    for (size_t i = 0; i < targets.size(); ++i)
        if (targets[i] > 0)
            shares[i] = std::max<size_t>(shares[i], 1);
    return shares;
}

} // namespace

QJsonObject targetSelection(const BatchOptions& o) {
    return {{u"pattern"_s, o.pattern},
            {u"masters"_s, o.masters},
            {u"databases"_s, QJsonArray::fromStringList(o.databases)}};
}

std::vector<ServerSide> connectServers(const BatchWork& work, const JournalRecord* earlier) {
    const BatchOptions& o = work.options;
    const bool several = work.servers.size() > 1;
    std::vector<ServerSide> sides(work.servers.size());
    forEachServer(sides.size(), [&](size_t i) {
        ServerSide& side = sides[i];
        try {
            side.workers.push_back(
                std::make_unique<Worker>(work.servers[i].connectionString, o.loginTimeoutSeconds));
            // A resume takes the targets its journal logged, each of which must still be
            // there; those of a server the run did not reach are listed now.
            const bool logged = earlier && !earlier->unreached.contains(work.servers[i].name);
            if (logged) {
                side.targets = earlier->targetsOf(work.servers[i].name);
                side.listed = true;
            }
            Connection& connection = side.workers.front()->connection();
            connection.open();
            if (!logged)
                side.targets =
                    listTargets(connection, earlier ? selectionOptions(o, earlier->selection) : o);
            else if (!side.targets.isEmpty())
                side.targets = listTargets(
                    connection, selectionOptions(o, QJsonObject{{
                                                        u"databases"_s,
                                                        QJsonArray::fromStringList(side.targets),
                                                    }}));
            side.listed = true;
        } catch (const UsageError&) {
            side.usage = std::current_exception();
        } catch (const std::exception& e) {
            side.error = QString::fromUtf8(e.what());
            side.workers.clear();
        }
    });
    for (size_t i = 0; i < sides.size(); ++i) {
        if (!sides[i].usage)
            continue;
        if (!several)
            std::rethrow_exception(sides[i].usage);
        try {
            std::rethrow_exception(sides[i].usage);
        } catch (const UsageError& e) {
            throw UsageError(QStringLiteral("%1: %2")
                                 .arg(work.servers[i].name, QString::fromUtf8(e.what()))
                                 .toStdString());
        }
    }
    if (!several && !sides.front().error.isEmpty())
        throw std::runtime_error(sides.front().error.toStdString());

    // Then the other connections the servers' shares of --jobs allow.
    std::vector<size_t> counts;
    for (const ServerSide& side : sides)
        counts.push_back(side.error.isEmpty() ? static_cast<size_t>(side.targets.size()) : 0);
    const std::vector<size_t> shares = connectionShares(counts, o);
    forEachServer(sides.size(), [&](size_t i) {
        ServerSide& side = sides[i];
        try {
            while (side.error.isEmpty() && side.workers.size() < shares[i]) {
                side.workers.push_back(std::make_unique<Worker>(work.servers[i].connectionString,
                                                                o.loginTimeoutSeconds));
                side.workers.back()->connection().open();
            }
        } catch (const std::exception& e) {
            side.error = QString::fromUtf8(e.what());
            side.workers.clear();
        }
    });
    if (!several && !sides.front().error.isEmpty())
        throw std::runtime_error(sides.front().error.toStdString());

    return sides;
}

RunTargets runTargets(const BatchWork& work, const std::vector<ServerSide>& sides, bool resumed) {
    const BatchOptions& o = work.options;
    RunTargets run;
    // As many as the servers reached list, without room to spare: a run may have thousands.
    size_t listed = 0;
    for (const ServerSide& side : sides)
        listed += static_cast<size_t>(side.targets.size());
    run.targets.reserve(listed);
    run.logged.reserve(listed);
    for (size_t i = 0; i < sides.size(); ++i) {
        const ServerSide& side = sides[i];
        const QString& server = work.servers[i].name;
        if (side.error.isEmpty()) {
            for (const QString& t : side.targets) {
                run.targets.push_back({i, t, {}});
                run.logged.push_back({server, t});
            }
            continue;
        }
        const QString error = QStringLiteral("Cannot connect to %1: %2").arg(server, side.error);
        // Its databases, when they are known without the server: named, or from the journal.
        QStringList known = side.listed ? side.targets : QStringList();
        if (known.isEmpty() && o.from.isEmpty() && !o.databases.isEmpty() && !resumed)
            known = o.databases;
        if (known.isEmpty())
            run.targets.push_back({i, {}, error});
        for (const QString& t : known) {
            run.targets.push_back({i, t, error});
            run.logged.push_back({server, t});
        }
        if (known.isEmpty())
            run.unreached << server;
    }
    return run;
}

} // namespace kuz
