// The database run of the main window over 200 databases with a one-statement script, against
// bare ODBC loops on one connection: one sending the same USE statements and script, and one
// that also does what the database run must do to never call a change kept that is not, asking
// @@TRANCOUNT before the first database and after each script (a round trip each). Prints the
// time ratios; the target (at most 1.2) is against the loop that does the same work.
#include "KuzApplication.h"
#include "MainWindow.h"
#include "support/Controls.h"
#include "support/RawOdbc.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <chrono>
#include <cstdio>

using namespace kuz;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int databases = 200;
const char* const script = "UPDATE T SET N = N + 1";

std::string name(int i) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "KUZ_BENCH%03d_2024", i);
    return buffer;
}

double bareLoop(test::RawConnection& c) {
    const auto start = Clock::now();
    for (int i = 0; i < databases; ++i) {
        test::RawStatement(c).run("USE [" + name(i) + "]\r\n");
        test::RawStatement(c).run(std::string(script) + "\r\n");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads @@TRANCOUNT; a transaction left open would be rolled back and the loop stopped.
bool transactionOpen(test::RawConnection& c) {
    return test::RawStatement(c).run("SELECT @@TRANCOUNT\r\n").back().rows.at(0).at(0) != "0";
}

double checkingLoop(test::RawConnection& c) {
    const auto start = Clock::now();
    if (transactionOpen(c))
        return -1;
    for (int i = 0; i < databases; ++i) {
        test::RawStatement(c).run("USE [" + name(i) + "]\r\n");
        test::RawStatement(c).run(std::string(script) + "\r\n");
        if (transactionOpen(c))
            return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KuzApplication app(argc, argv);
    test::StandinServer server;
    test::RawConnection raw(server.odbcString());
    for (int i = 0; i < databases; ++i) {
        test::RawStatement(raw).run("CREATE DATABASE " + name(i));
        test::RawStatement(raw).run("USE " + name(i) +
                                    "\r\nCREATE TABLE T (N int)\r\nINSERT INTO T VALUES (0)");
    }

    // The window writes its settings file into the current folder on connect: a folder of its
    // own, not the one the benchmark was started in.
    test::TempFolder folder;
    test::CurrentDirectory cwd(folder.path());
    MainWindow window;
    test::control<QLineEdit>(window, "Edit1")->setText(QString::fromStdString(server.address()));
    test::control<QLineEdit>(window, "Edit2")->setText(QStringLiteral("sa"));
    test::control<QLineEdit>(window, "Edit3")
        ->setText(QString::fromLatin1(test::StandinServer::password));
    window.show(); // sets the year's pattern, replaced here
    test::control<QLineEdit>(window, "Edit8")->setText(QStringLiteral("KUZ_BENCH%"));
    window.connectOrDisconnect();
    const QListWidget* list = test::control<QListWidget>(window, "CheckListBox1");
    if (list->count() != databases) {
        std::fprintf(stderr, "listed %d databases\n", list->count());
        return 1;
    }
    window.memo().replace(QString::fromLatin1(script));

    double ours = 1e9, bare = 1e9, checking = 1e9;
    for (int round = 0; round < 3; ++round) {
        bare = std::min(bare, bareLoop(raw));
        const double checked = checkingLoop(raw);
        if (checked < 0) {
            std::fprintf(stderr, "a transaction was left open\n");
            return 1;
        }
        checking = std::min(checking, checked);
        window.listDatabasesAgain(); // every database checked again
        const auto start = Clock::now();
        window.runOverCheckedDatabases();
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::printf("batch run over %d databases, one statement each\n", databases);
    std::printf("  bare ODBC loop                       %.3f s\n", bare);
    std::printf("  the same, asking @@TRANCOUNT as well %.3f s\n", checking);
    std::printf("  batch run                            %.3f s\n", ours);
    std::printf("  time ratio to the loop doing the same work  %.2f (target <= 1.2)\n",
                ours / checking);
    std::printf("  time ratio to the bare loop                 %.2f\n", ours / bare);
    return 0;
}
