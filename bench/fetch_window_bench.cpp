// The result window over results of any size, under Qt's offscreen platform, each figure
// against a baseline measured in the same run:
// 1. from "Open" to the result window painted with its first rows, for a small table (fewer
//    rows than a block) and a large one (a million rows), against the data layer's open of the
//    first block alone (target: at most 1.2 times its time);
// 2. the event loop's latency while the window fetches a large result (10,000,000 rows unless
//    a number is given: fetch_window_bench ROWS), as the longest and the 99th-percentile gap
//    between two turns of a zero timer, against the same gaps of the idle loop (target: under
//    50 ms); the rows a second the window reads against the data layer's fetchRest alone;
// 3. the memory of a scroll-through of that result (the grid moved to its last row until every
//    row is read): the growth of the process's peak resident size against the rows' raw size
//    (their values as they travel: 4 bytes an int, 2 a character).
// Prints medians of the rounds and the ratios.
#include "FirstPaint.h"
#include "KuzApplication.h"
#include "MainWindow.h"
#include "Query.h"
#include "QueryModel.h"
#include "ResultWindow.h"
#include "support/Controls.h"
#include "support/RawOdbc.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace kuz;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int openRounds = 5;
// The texts of N.S, "sayı 0" to "sayı 999": 5 characters and the number's 2.89 digits on the
// average.
constexpr double textCharacters = 7.89;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS").
long long statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// Starts the peak resident size again from the present one.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The gaps between the turns of a zero timer: how long the event loop was away each time.
class LoopGaps {
public:
    LoopGaps() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            gaps_.push_back(static_cast<double>(now - last_) / 1e6);
            last_ = now;
        });
        timer_.setInterval(0);
        clock_.start();
        timer_.start();
    }
    double longest() const { return *std::max_element(gaps_.begin(), gaps_.end()); }
    double percentile99() const {
        std::vector<double> sorted = gaps_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() * 99 / 100];
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    std::vector<double> gaps_;
};

struct OpenFigures {
    double layer = 0;
    double shown = 0;
};

// Rounds of the data layer's open of the first block alone and of "Open" to the painted grid.
OpenFigures measureOpen(MainWindow& window, const QString& statement) {
    QTableView* grid = test::control<QTableView>(window.resultWindow(), "DBGrid1");
    Query alone(window.connection(), QStringLiteral("ADOQuery5"));
    alone.setOpenRows(QueryModel::rowsPerFetch);
    window.memo().replace(statement);
    std::vector<double> layer, shown;
    for (int round = 0; round < openRounds; ++round) {
        alone.setSql(statement);
        auto start = Clock::now();
        alone.open();
        layer.push_back(secondsSince(start));
        alone.close();

        window.scriptQuery().close();
        window.resultWindow().hide();
        QApplication::processEvents();
        FirstPaint paint(grid->viewport());
        start = Clock::now();
        window.openQuery();
        while (!paint.painted)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        shown.push_back(secondsSince(start));
        window.scriptQuery().close();
    }
    return {median(layer), median(shown)};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const long long manyRows = argc > 1 ? std::stoll(argv[1]) : 10000000;
    test::StandinServer server;
    {
        test::RawConnection c(server.odbcString());
        test::RawStatement(c).run("CREATE DATABASE KUZ_FETCH_2024");
        std::string sql = "USE KUZ_FETCH_2024\r\nCREATE TABLE N (K int, S nvarchar(20))\r\n"
                          "INSERT INTO N VALUES ";
        for (int k = 0; k < 1000; ++k)
            sql += (k ? ", (" : "(") + std::to_string(k) + ", N'sayı " + std::to_string(k) + "')";
        test::RawStatement(c).run(sql);
    }
    test::TempFolder folder;
    test::CurrentDirectory cwd(folder.path());
    KuzApplication app(argc, argv);
    MainWindow window;
    test::control<QLineEdit>(window, "Edit1")->setText(QString::fromStdString(server.address()));
    test::control<QLineEdit>(window, "Edit2")->setText(QStringLiteral("sa"));
    test::control<QLineEdit>(window, "Edit3")
        ->setText(QString::fromLatin1(test::StandinServer::password));
    window.show();
    test::control<QLineEdit>(window, "Edit8")->setText(QStringLiteral("KUZ_FETCH%"));
    window.connectOrDisconnect();
    window.connection().open();

    const QString use = QStringLiteral("USE KUZ_FETCH_2024\r\n");
    const OpenFigures small = measureOpen(window, use + QStringLiteral("SELECT * FROM N"));
    const QString million = QStringLiteral("SELECT A.K AS I, B.K AS J, B.S FROM N A, N B");
    const OpenFigures large = measureOpen(window, use + million);

    // The data layer alone reading a million rows, for the window's pace below.
    Query alone(window.connection(), QStringLiteral("ADOQuery5"));
    alone.setOpenRows(QueryModel::rowsPerFetch);
    alone.setSql(use + million);
    auto start = Clock::now();
    alone.open();
    alone.fetchRest();
    const double layerRowsPerSecond =
        static_cast<double>(alone.recordCount()) / secondsSince(start);
    alone.close();

    double idleLongest = 0, idle99 = 0;
    {
        LoopGaps idle;
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        idleLongest = idle.longest();
        idle99 = idle.percentile99();
    }

    // The scroll-through: the grid moved to its last row every 50 ms, as a user drags it down.
    const long long copies = std::max(1LL, manyRows / 1000000);
    const QString many = use + QStringLiteral("SELECT A.K AS I, B.K AS J, C.S FROM N A, N B, N C "
                                              "WHERE A.K < %1")
                                   .arg(copies);
    QTableView* grid = test::control<QTableView>(window.resultWindow(), "DBGrid1");
    window.memo().replace(many);
    QApplication::processEvents();
    const long long residentBefore = statusBytes("VmRSS");
    resetPeak();
    start = Clock::now();
    double longest = 0, p99 = 0;
    {
        LoopGaps gaps;
        window.openQuery();
        QTimer scroll;
        QObject::connect(&scroll, &QTimer::timeout, [grid] {
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        });
        scroll.start(50);
        while (window.scriptQuery().hasMoreRows())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longest = gaps.longest();
        p99 = gaps.percentile99();
    }
    const double fetchSeconds = secondsSince(start);
    const long long peakGrowth = statusBytes("VmHWM") - residentBefore;
    const long long rows = window.scriptQuery().recordCount();
    const double rawBytes = static_cast<double>(rows) * (4 + 4 + 2 * textCharacters);
    const bool whole = window.scriptQuery().fetchState() == FetchState::Complete;

    std::printf("result window over results of any size, Qt's offscreen platform\n");
    std::printf("  small table (1,000 rows): first block alone %.4f s, \"Open\" to painted rows "
                "%.4f s, ratio %.2f (target <= 1.2)\n",
                small.layer, small.shown, small.shown / small.layer);
    std::printf("  large table (1,000,000 rows): first block alone %.4f s, \"Open\" to painted "
                "rows %.4f s, ratio %.2f (target <= 1.2)\n",
                large.layer, large.shown, large.shown / large.layer);
    std::printf("  fetch of %lld rows in the window: %.1f s (%s)\n", rows, fetchSeconds,
                whole ? "every row" : "stopped at the held rows' limit");
    std::printf("  rows a second: window %.0f, data layer alone %.0f, ratio %.2f\n",
                static_cast<double>(rows) / fetchSeconds, layerRowsPerSecond,
                static_cast<double>(rows) / fetchSeconds / layerRowsPerSecond);
    std::printf("  event-loop gaps while fetching: longest %.1f ms, 99th percentile %.1f ms "
                "(target < 50 ms)\n",
                longest, p99);
    std::printf("  idle event loop: longest %.1f ms, 99th percentile %.1f ms; ratio of the "
                "longest %.1f\n",
                idleLongest, idle99, longest / std::max(idleLongest, 0.001));
    std::printf("  scroll-through: raw size %.1f MiB, peak resident growth %.1f MiB, ratio %.2f\n",
                rawBytes / 1048576.0, static_cast<double>(peakGrowth) / 1048576.0,
                static_cast<double>(peakGrowth) / rawBytes);
    return 0;
}
