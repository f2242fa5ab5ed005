#pragma once

// The fault relay and the marker tables of the fault tests (fault_bench.py, over
// fault_relay.py and marker_tables.py) for a test of the windows: the program connects to the
// relay, and the test arms a fault at a message, reads how many messages went through, and
// reads each database's marker rows with pytds, straight on the server, between its runs.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <map>
#include <stdexcept>
#include <string>

namespace kuz::test {

class FaultBench {
public:
    // The marker tables are created in each database (new ones) on the server at serverPort.
    FaultBench(int serverPort, const QString& password, const QStringList& databases) {
        QStringList arguments = {QStringLiteral(KUZ_TESTS_DIR "/support/fault_bench.py"),
                                 QStringLiteral("--target"), QString::number(serverPort),
                                 QStringLiteral("--password"), password};
        for (const QString& database : databases)
            arguments << QStringLiteral("--database") << database;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!process_.waitForStarted())
            throw std::runtime_error("the fault bench did not start");
        const QString first = readLine();
        if (!first.startsWith(QStringLiteral("relay ")))
            throw std::runtime_error("the fault bench did not start: " + first.toStdString());
        port_ = first.mid(6).toInt();
    }
    ~FaultBench() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    FaultBench(const FaultBench&) = delete;
    FaultBench& operator=(const FaultBench&) = delete;

    // The relay's address, as the server box takes it.
    std::string address() const { return "127.0.0.1," + std::to_string(port_); }

    // No fault, every connection through the relay closed, the count at 0.
    void reset() { command(QStringLiteral("reset")); }
    // The fault ("cut", "stall", "delay" held delaySeconds) at the at-th message from now on;
    // the connections open stay open.
    void arm(const QString& kind, int at, double delaySeconds = 1.0) {
        command(QStringLiteral("arm %1 %2 %3").arg(kind).arg(at).arg(delaySeconds));
    }
    // No fault, counting anew; the connections open stay open.
    void countAnew() { command(QStringLiteral("arm none")); }
    // The fault is over: a stalled connection is closed on both sides, the count goes on.
    void release() { command(QStringLiteral("release")); }
    // The messages since reset or arm.
    int messages() { return command(QStringLiteral("count"))[QStringLiteral("messages")].toInt(); }
    // Empties every marker table.
    void clear() { command(QStringLiteral("clear")); }
    // Each database's marker rows, in the order they were inserted.
    std::map<QString, QStringList> rows() {
        const QJsonObject all = command(QStringLiteral("rows"));
        std::map<QString, QStringList> out;
        for (auto it = all.begin(); it != all.end(); ++it) {
            QStringList markers;
            for (const QJsonValue& v : it.value().toArray())
                markers << v.toString();
            out[it.key()] = markers;
        }
        return out;
    }

private:
    QJsonObject command(const QString& line) {
        process_.write((line + u'\n').toUtf8());
        if (!process_.waitForBytesWritten(10000))
            throw std::runtime_error("the fault bench does not listen");
        const QString reply = readLine();
        const QJsonObject answer = QJsonDocument::fromJson(reply.toUtf8()).object();
        if (answer.contains(QStringLiteral("error")))
            throw std::runtime_error("the fault bench: " +
                                     answer[QStringLiteral("error")].toString().toStdString());
        return answer;
    }

    QString readLine() {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(60000))
                throw std::runtime_error("the fault bench did not answer");
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    QProcess process_;
    int port_ = 0;
};

} // namespace kuz::test
