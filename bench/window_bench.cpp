// The windows under Qt's offscreen platform, each against a baseline measured in the same run:
// - from a process's start to its main window painted for the first time, each start a new
//   process (this program with "--show"), timed from its spawn to the line it prints on the
//   first paint; against a bare Qt main window in a process of the same binary, and against a
//   bare one showing a few captions and an edit box (target: at most 1.2 times its time). The
//   latter is the honest yardstick: any window with text loads the fonts and lays out its
//   texts, which an empty window never does;
// - from "Open" of a query of 200,000 rows × 21 columns to the result window painted with its
//   first rows, against the data layer's open of the same statement alone.
// Prints the medians of the rounds and the ratios.
#include "KuzApplication.h"
#include "MainWindow.h"
#include "Query.h"
#include "ReportTable.h"
#include "ResultWindow.h"
#include "support/Controls.h"
#include "support/RawOdbc.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kuz;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int startRounds = 9, openRounds = 5;
constexpr int cards = 200, copies = 1000; // 200,000 rows

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Says when the widget is painted for the first time.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// A bare main window with a few captions and an edit box: the first text drawn loads the fonts.
class TextWindow : public QMainWindow {
public:
    TextWindow() {
        auto* page = new QWidget;
        auto* layout = new QGridLayout(page);
        int column = 0;
        for (const QString& caption :
             {QStringLiteral("Sunucu"), QStringLiteral("Kull."), QStringLiteral("Parola")})
            layout->addWidget(new QLabel(caption), 0, column++);
        layout->addWidget(new QLineEdit(QStringLiteral("localhost")), 1, 0, 1, column);
        setCentralWidget(page);
        resize(797, 620);
    }
};

// The child: shows one window, prints a line when it is first painted, and ends.
template <class App, class Window> int showChild(int argc, char** argv) {
    App app(argc, argv);
    Window window;
    FirstPaint paint(&window);
    window.show();
    while (!paint.painted)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::puts("shown");
    std::fflush(stdout);
    return 0;
}

// Seconds from the spawn of "self --show which" to its line.
double timeStart(const std::string& self, const char* which) {
    const auto start = Clock::now();
    FILE* child = popen(("exec '" + self + "' --show " + which + " 2>/dev/null").c_str(), "r");
    char line[64] = {};
    const bool shown = child && std::fgets(line, sizeof line, child);
    const double seconds = secondsSince(start);
    if (child)
        pclose(child);
    if (!shown || std::string(line) != "shown\n") {
        std::fprintf(stderr, "the %s window did not show\n", which);
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::string(argv[1]) == "--show") {
        int childArgc = 1;
        if (std::string(argv[2]) == "main")
            return showChild<KuzApplication, MainWindow>(childArgc, argv);
        if (std::string(argv[2]) == "text")
            return showChild<QApplication, TextWindow>(childArgc, argv);
        return showChild<QApplication, QMainWindow>(childArgc, argv);
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The main window reads and writes its settings file in the current folder: one of its own.
    test::TempFolder folder;
    test::CurrentDirectory cwd(folder.path());

    std::vector<double> bare, text, main, startRatios, textRatios;
    for (int round = 0; round < startRounds; ++round) {
        bare.push_back(timeStart(self, "bare"));
        text.push_back(timeStart(self, "text"));
        main.push_back(timeStart(self, "main"));
        startRatios.push_back(main.back() / bare.back());
        textRatios.push_back(main.back() / text.back());
    }

    KuzApplication app(argc, argv);
    test::StandinServer server;
    {
        test::RawConnection c(server.odbcString());
        test::RawStatement(c).run("CREATE DATABASE KUZ_WINDOW_2024");
        test::RawStatement(c).run(
            "USE KUZ_WINDOW_2024\r\n" +
            bench::reportTableSql(cards, copies, bench::numberedValueColumns()));
    }
    const QString statement = QStringLiteral("SELECT T.* FROM T, N");
    MainWindow window;
    test::control<QLineEdit>(window, "Edit1")->setText(QString::fromStdString(server.address()));
    test::control<QLineEdit>(window, "Edit2")->setText(QStringLiteral("sa"));
    test::control<QLineEdit>(window, "Edit3")
        ->setText(QString::fromLatin1(test::StandinServer::password));
    window.show();
    test::control<QLineEdit>(window, "Edit8")->setText(QStringLiteral("KUZ_WINDOW%"));
    window.connectOrDisconnect();
    window.connection().open();
    window.memo().replace(QStringLiteral("USE KUZ_WINDOW_2024\r\n") + statement);
    Query alone(window.connection(), QStringLiteral("ADOQuery5"));
    QTableView* grid = test::control<QTableView>(window.resultWindow(), "DBGrid1");

    std::vector<double> layer, shown, openRatios;
    for (int round = 0; round < openRounds; ++round) {
        alone.setSql(QStringLiteral("USE KUZ_WINDOW_2024\r\n") + statement);
        auto start = Clock::now();
        alone.open();
        layer.push_back(secondsSince(start));
        if (alone.recordCount() != cards * copies || alone.fieldCount() != 21) {
            std::fprintf(stderr, "unexpected result: %lld rows\n",
                         static_cast<long long>(alone.recordCount()));
            return 1;
        }
        alone.close();

        window.resultWindow().hide();
        QApplication::processEvents();
        FirstPaint paint(grid->viewport());
        start = Clock::now();
        window.openQuery();
        while (!paint.painted)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        shown.push_back(secondsSince(start));
        openRatios.push_back(shown.back() / layer.back());
        if (grid->model()->rowCount() != cards * copies) {
            std::fprintf(stderr, "the grid shows %d rows\n", grid->model()->rowCount());
            return 1;
        }
    }
    std::printf("windows, Qt's offscreen platform; medians of %d starts and %d opens\n",
                startRounds, openRounds);
    std::printf("  start to a painted bare Qt main window   %.3f s\n", median(bare));
    std::printf("  the same with captions and an edit box   %.3f s\n", median(text));
    std::printf("  start to the painted main window         %.3f s\n", median(main));
    std::printf(
        "  start ratio against the bare window      %.2f (median of the rounds' ratios %.2f)\n",
        median(main) / median(bare), median(startRatios));
    std::printf("  against the window with captions and an edit box  %.2f (median of the rounds' "
                "ratios %.2f; target <= 1.2)\n",
                median(main) / median(text), median(textRatios));
    std::printf("  open of %d rows x 21 columns, the data layer alone   %.3f s\n", cards * copies,
                median(layer));
    std::printf("  \"Open\" to the result window painted with its rows   %.3f s\n", median(shown));
    std::printf("  open ratio      %.2f (median of the rounds' ratios %.2f)\n",
                median(shown) / median(layer), median(openRatios));
    return 0;
}
