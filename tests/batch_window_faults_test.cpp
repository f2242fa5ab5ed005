// The main window's batch run ("Başlat" over the checked databases) with a network fault at
// every TDS message of the run, through the fault relay (tests/support/fault_relay.py) between
// the window and the stand-in; then "Başlat" pressed again, as a user resumes: the databases
// still checked. Each database's marker table, read with pytds straight on the server, is held
// against what the window said:
//
// - every checked database's script is kept exactly once, or the database was named "may have
//   partly run" in the run's account, left unchecked, and the next press left it alone;
// - no "ok" in the account without the script's rows kept;
// - no database outside the checked ones touched;
// - the error box and the account say the same, and what the next press does follows them:
//   a database left checked had nothing kept, and is sent the whole script again.
//
// A lost answer is no failure of the window: the server may have done the work (a batch, a
// COMMIT) before the connection went. Only what the window says and does next is judged.
//
// The rows of the table play each script with cuts at every message, and stalls and late
// answers at the last messages of the first database's work (each costs the window's
// time-out). With KUZ_FAULT_SWEEP=1 in the environment (scripts/fault-sweep.sh --window) every
// kind is played at every message of every script.
#include "KuzApplication.h"
#include "MainWindow.h"
#include "RunAccount.h"
#include "RunAccountModel.h"
#include "RunRecord.h"
#include "TransactionPrompt.h"
#include "support/ConnectedWindow.h"
#include "support/ErrorBoxCatcher.h"
#include "support/FaultBench.h"
#include "support/MainWindowHelpers.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QTest>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

namespace {

const QStringList targets = {u"RLY_T1"_s, u"RLY_T2"_s, u"RLY_T3"_s};
const QString outsider = u"RLY_X1"_s; // listed beside them, never checked: never touched

// Each script inserts one marker row per batch into T, so the rows say what ran and how often.
struct MarkedScript {
    QString text;
    QStringList markers;
};
const std::map<QString, MarkedScript>& scripts() {
    static const std::map<QString, MarkedScript> all = {
        {u"one batch"_s, {u"INSERT INTO T (v) VALUES ('one')\r\n"_s, {u"one"_s}}},
        {u"three batches"_s,
         {u"INSERT INTO T (v) VALUES ('one')\r\nGO\r\nINSERT INTO T (v) VALUES ('two')\r\nGO\r\n"
          u"INSERT INTO T (v) VALUES ('three')\r\n"_s,
          {u"one"_s, u"two"_s, u"three"_s}}},
        {u"own transaction"_s,
         {u"BEGIN TRAN\r\nINSERT INTO T (v) VALUES ('one')\r\nGO\r\nINSERT INTO T (v) VALUES "
          u"('two')\r\nCOMMIT\r\nGO\r\nINSERT INTO T (v) VALUES ('three')\r\n"_s,
          {u"one"_s, u"two"_s, u"three"_s}}},
    };
    return all;
}

// Each kind of fault with how long its message is held, and the window's run time-out while it
// is played: a stall ends by the time-out alone, and a delay past it is an answer that comes
// after the window gave up.
struct Kind {
    int timeoutSeconds;
    double delaySeconds;
};
const std::map<QString, Kind>& kinds() {
    static const std::map<QString, Kind> all = {
        {u"cut"_s, {5, 0}}, {u"stall"_s, {1, 0}}, {u"delay"_s, {1, 2}}};
    return all;
}
// The kinds the table below plays at every message (cuts) or at the last ones (the others).
const QStringList enumerated = {u"cut"_s, u"stall"_s, u"delay"_s};
// The next press, as a user makes it, with no fault.
constexpr int nextPressTimeout = 5;

// What one press of "Başlat" showed and left.
struct Press {
    int boxes = 0;
    QString boxText;
    QStringList checked;                 // the databases still checked after it
    std::map<QString, QString> outcomes; // the account's outcome of each database it ran
    QString account;                     // the account as copied, for the report of a failure
    std::map<QString, QStringList> rows; // the marker rows after it
    double seconds = 0;
};

QString rowsText(const std::map<QString, QStringList>& rows) {
    QStringList parts;
    for (const auto& [db, markers] : rows)
        parts << db + u": ["_s + markers.join(u", "_s) + u']';
    return parts.join(u"; "_s);
}

bool twice(QStringList markers) {
    return markers.removeDuplicates() > 0;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

} // namespace

class BatchWindowFaultsTest : public QObject, public ConnectedWindow {
    Q_OBJECT

    std::unique_ptr<FaultBench> bench;
    int runs = 0;
    int failedRuns = 0;
    QElapsedTimer clock;

    // The window connected anew through the relay, only the targets checked and the script
    // in the memo; the marker tables empty.
    void prepare(const MarkedScript& script, const QStringList& checked) {
        bench->reset();
        if (button(*window, "Button5")->text() != u"Bağlan"_s)
            press(button(*window, "Button5"));
        if (!connectWindow())
            throw std::runtime_error("the window did not connect through the relay");
        bench->clear();
        setMarks(*window, checked);
        window->memo().replace(script.text);
    }

    Press pressRun() {
        Press p;
        const bool ran = !checkedItems(*window).isEmpty();
        ErrorBoxCatcher box;
        QElapsedTimer pressed;
        pressed.start();
        press(button(*window, "BitBtn1"));
        p.seconds = static_cast<double>(pressed.elapsed()) / 1000;
        p.boxes = box.count;
        p.boxText = box.text;
        p.checked = checkedItems(*window);
        if (ran) {
            const RunAccountModel& model = window->runAccount().model();
            for (const DatabaseResult& r : model.results())
                p.outcomes[r.database] = accountOutcome(r);
            p.account = accountTable(model.results());
        }
        return p;
    }

    // The messages of the run without a fault over the databases given, and a check that it
    // works.
    int messagesOfRun(const MarkedScript& script, const QStringList& checked) {
        prepare(script, checked);
        bench->countAnew();
        Press p = pressRun();
        const int messages = bench->messages();
        bench->release();
        p.rows = bench->rows();
        for (const QString& db : checked)
            if (p.boxes != 0 || p.rows[db] != script.markers)
                throw std::runtime_error("the run without a fault fails: " +
                                         p.boxText.toStdString());
        return messages;
    }

    // One run with the fault at message k, the press after it, and the promises; the problems
    // found.
    QStringList oneRun(const MarkedScript& script, const QString& kind, int k) {
        prepare(script, targets);
        window->setRunTimeout(kinds().at(kind).timeoutSeconds);
        bench->arm(kind, k, kinds().at(kind).delaySeconds);
        Press first = pressRun();
        bench->release();
        first.rows = bench->rows();
        window->setRunTimeout(nextPressTimeout);
        Press next = pressRun();
        next.rows = bench->rows();
        ++runs;

        QStringList problems = checkFirst(script, kind, first);
        problems += checkNext(script, first, next);
        if (!problems.isEmpty()) {
            ++failedRuns;
            qWarning().noquote() << u"%1 at message %2:\n  "_s.arg(kind).arg(k) +
                                        problems.join(u"\n  "_s) + u"\n  first press, "_s +
                                        QString::number(first.seconds) + u" s, box: "_s +
                                        first.boxText + u"\n  its account: "_s + first.account +
                                        u"  rows: "_s + rowsText(first.rows) +
                                        u"\n  next press, box: "_s + next.boxText +
                                        u"\n  rows: "_s + rowsText(next.rows);
        }
        return problems;
    }

    static QStringList checkFirst(const MarkedScript& script, const QString& kind, const Press& p) {
        QStringList problems;
        const double limit =
            3 * kinds().at(kind).timeoutSeconds + kinds().at(kind).delaySeconds + 5;
        if (p.seconds > limit)
            problems << u"the press took %1 s, past the time-out"_s.arg(p.seconds);
        if (!p.rows.at(outsider).isEmpty())
            problems << outsider + u", never checked, was touched"_s;
        if (p.boxes == 0) {
            for (const QString& db : targets)
                if (p.outcomes.at(db) != u"ok"_s)
                    problems << db + u" is "_s + p.outcomes.at(db) + u" and no error was shown"_s;
        }
        for (const QString& db : targets) {
            const QString& outcome = p.outcomes.at(db);
            const QStringList& rows = p.rows.at(db);
            if (outcome == u"ok"_s && rows != script.markers)
                problems << db + u" ok without its rows kept"_s;
            const bool checked = p.checked.contains(db);
            if (!checked && outcome != u"ok"_s && outcome != u"may have partly run"_s)
                problems << db + u" left unchecked, its outcome: "_s + outcome;
            if (checked && outcome != u"failed"_s && outcome != u"not run"_s)
                problems << db + u" left checked, its outcome: "_s + outcome;
            // Left checked, it gets the whole script again: nothing of it may have been kept.
            if (checked && !rows.isEmpty())
                problems << db + u" left checked ("_s + outcome +
                                u") with rows kept: the next press sends them again"_s;
            // The error box says what the account says.
            if (p.boxText.contains(db) && p.boxText.contains(u"may have partly run"_s) &&
                outcome != u"may have partly run"_s)
                problems << u"the error box says %1 may have partly run, the account: %2"_s.arg(
                    db, outcome);
            if (outcome == u"may have partly run"_s && !p.boxText.contains(db))
                problems << u"the account says %1 may have partly run, the error box does "
                            u"not name it"_s.arg(db);
        }
        return problems;
    }

    static QStringList checkNext(const MarkedScript& script, const Press& first,
                                 const Press& next) {
        QStringList problems;
        if (next.boxes != 0)
            problems << u"the next press failed: "_s + next.boxText;
        if (!next.checked.isEmpty())
            problems << u"still checked after the next press: "_s + next.checked.join(u", "_s);
        if (!next.rows.at(outsider).isEmpty())
            problems << outsider + u", never checked, was touched"_s;
        for (const QString& db : targets) {
            const QStringList& rows = next.rows.at(db);
            const bool partly = first.outcomes.at(db) == u"may have partly run"_s;
            if (twice(rows))
                problems << db + u" ran a batch twice"_s;
            else if (partly && rows != first.rows.at(db))
                problems << db + u", named as may have partly run, was sent the script again"_s;
            else if (!partly && sorted(rows) != sorted(script.markers))
                problems << db + u", not named as may have partly run, is not done once"_s;
            if (next.outcomes.contains(db) && next.outcomes.at(db) == u"ok"_s &&
                sorted(rows) != sorted(script.markers))
                problems << db + u" ok in the next press without its rows kept"_s;
        }
        return problems;
    }

    static bool sweep() { return qEnvironmentVariableIntValue("KUZ_FAULT_SWEEP") == 1; }

private slots:
    void initTestCase() {
        startServer();
        bench = std::make_unique<FaultBench>(server->port(),
                                             QString::fromLatin1(StandinServer::password),
                                             targets + QStringList{outsider});
        TransactionPrompt::setAsker([](int) {
            // The run settles the connection before it starts; a transaction still open there
            // would be one the window left behind.
            qWarning("a transaction was left open on the connection");
            return OpenTransactionChoice::RollBack;
        });
        clock.start();
    }
    void cleanupTestCase() {
        qInfo().noquote() << u"%1 runs with a fault, each followed by the next press, in %2 s; "
                             u"%3 broke a promise"_s.arg(runs)
                                 .arg(static_cast<double>(clock.elapsed()) / 1000, 0, 'f', 0)
                                 .arg(failedRuns);
        TransactionPrompt::setAsker({});
        bench.reset();
        stopServer();
    }

    void init() {
        openWindow();
        enterLogin(*window, bench->address(), QString::fromLatin1(StandinServer::password));
        edit(*window, "Edit8")->setText(u"RLY_%"_s);
    }
    void cleanup() { closeWindow(); }

    // Faults that each broke a promise once, at a message counted back from the end of the
    // first database's work (0: its last message, the answer to the check after the script).
    void aFaultAtOneMessage_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("fromEnd");
        QTest::newRow("the switch cut: the next press connects again")
            << u"one batch"_s << u"cut"_s << 5;
        QTest::newRow("the switch's answer stalled: the time-out ends the run")
            << u"one batch"_s << u"stall"_s << 4;
        QTest::newRow("a one-send script's answer cut: it may have partly run")
            << u"one batch"_s << u"cut"_s << 2;
        QTest::newRow("a one-send script's answer stalled: it may have partly run")
            << u"one batch"_s << u"stall"_s << 2;
        QTest::newRow("the check after the script cut: it may have partly run")
            << u"three batches"_s << u"cut"_s << 0;
        QTest::newRow("the first batch's answer late: it may have run")
            << u"three batches"_s << u"delay"_s << 12;
    }
    void aFaultAtOneMessage() {
        QFETCH(QString, script);
        QFETCH(QString, kind);
        QFETCH(int, fromEnd);
        const MarkedScript& s = scripts().at(script);
        const int k = messagesOfRun(s, targets.mid(0, 1)) - fromEnd;
        const QStringList problems = oneRun(s, kind, k);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // lastOfFirst: the fault is played only at that many last messages of the first
    // database's work (0: at every message of the run).
    void aFaultAtEveryMessage_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("lastOfFirst");
        for (const auto& [name, script] : scripts())
            for (const QString& kind : enumerated) {
                const int last = sweep() || kind == u"cut"_s ? 0 : 4;
                QTest::addRow("%s, %s", qPrintable(name), qPrintable(kind)) << name << kind << last;
            }
    }
    void aFaultAtEveryMessage() {
        QFETCH(QString, script);
        QFETCH(QString, kind);
        QFETCH(int, lastOfFirst);
        const MarkedScript& s = scripts().at(script);
        int from = 1;
        int to = messagesOfRun(s, targets);
        if (lastOfFirst > 0) {
            to = messagesOfRun(s, targets.mid(0, 1));
            from = std::max(1, to - lastOfFirst + 1);
        }
        QStringList problems;
        for (int k = from; k <= to; ++k)
            for (const QString& p : oneRun(s, kind, k))
                problems << u"%1 at %2: "_s.arg(kind).arg(k) + p;
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
};

int main(int argc, char** argv) {
    KuzApplication app(argc, argv);
    BatchWindowFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "batch_window_faults_test.moc"
