// The windows under Qt's offscreen platform, each against a baseline measured in the same run:
// - from a process's start to its main window painted for the first time, each start a new
//   process (this program with "--show"), timed from its spawn to the line it prints on the
//   first paint; against a replica of the main window that builds the same widgets bare
//   (target: at most 1.2 times its time), so the ratio shows the program's own cost: the
//   kinds, number, geometry, fonts and captions of every widget, the menus and the status bar,
//   read from the real window in this run and built by plain Qt classes, with no logic, no
//   settings and none of the hidden windows. The ratios against a bare Qt main window and one
//   with a few captions and an edit box are printed beside it;
// - from "Open" of a query of 200,000 rows × 21 columns to the result window painted with its
//   first rows, against the data layer's open of the same statement alone (which reads every
//   row; the window reads a first block, see fetch_window_bench for the ratio against that).
// Prints the medians of the rounds and the ratios.
#include "FirstPaint.h"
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
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kuz;
using namespace Qt::StringLiterals;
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

// The kinds of widget a replica is built of, most derived first; the first the widget inherits
// is its kind. The ones after "QTabWidget" hold other widgets; the ones before are built
// whole, their insides by their own class.
const char* const kinds[] = {"QPushButton",  "QCheckBox",      "QLabel",      "QLineEdit",
                             "QComboBox",    "QPlainTextEdit", "QListWidget", "QTableView",
                             "QProgressBar", "QTabWidget",     "QWidget"};

QString kindOf(const QWidget* w) {
    for (const char* kind : kinds)
        if (w->inherits(kind))
            return QString::fromLatin1(kind);
    return QStringLiteral("QWidget");
}

// Every widget inside a widget, parents before their children, as the replica needs them.
void describe(const QWidget* w, int parent, QJsonArray& out) {
    for (const QObject* o : w->children()) {
        const auto* c = qobject_cast<const QWidget*>(o);
        if (!c || c->isWindow() || qobject_cast<const QStatusBar*>(c) ||
            qobject_cast<const QMenuBar*>(c))
            continue;
        const QString kind = kindOf(c);
        const QRect g = c->geometry();
        QJsonObject d{{u"parent"_s, parent},
                      {u"kind"_s, kind},
                      {u"geometry"_s, QJsonArray{g.x(), g.y(), g.width(), g.height()}},
                      {u"font"_s, c->font().toString()},
                      {u"hidden"_s, c->isHidden()},
                      {u"text"_s, c->property("text").toString()}};
        if (const auto* box = qobject_cast<const QComboBox*>(c)) {
            QJsonArray items;
            for (int i = 0; i < box->count(); ++i)
                items.append(box->itemText(i));
            d.insert(u"items"_s, items);
        }
        if (const auto* edit = qobject_cast<const QPlainTextEdit*>(c))
            d.insert(u"text"_s, edit->toPlainText());
        const int id = static_cast<int>(out.size());
        if (const auto* tabs = qobject_cast<const QTabWidget*>(c)) {
            QJsonArray titles;
            for (int i = 0; i < tabs->count(); ++i)
                titles.append(tabs->tabText(i));
            d.insert(u"tabs"_s, titles);
            out.append(d);
            for (int i = 0; i < tabs->count(); ++i) {
                out.append(QJsonObject{{u"parent"_s, id}, {u"kind"_s, u"page"_s}, {u"index"_s, i}});
                describe(tabs->widget(i), static_cast<int>(out.size()) - 1, out);
            }
            continue;
        }
        out.append(d);
        if (kind == u"QWidget")
            describe(c, id, out);
    }
}

// The recipe of the replica: the main window's own widgets, menus and status bar.
QJsonObject recipe(const QMainWindow& window) {
    QJsonArray widgets;
    describe(window.centralWidget(), -1, widgets);
    QJsonArray menus;
    for (const QAction* m : window.menuBar()->actions()) {
        QJsonArray actions;
        if (m->menu())
            for (const QAction* a : m->menu()->actions())
                actions.append(a->isSeparator() ? QString() : a->text());
        menus.append(QJsonObject{{u"title"_s, m->text()}, {u"actions"_s, actions}});
    }
    QJsonArray status;
    describe(window.statusBar(), -2, status);
    return {{u"title"_s, window.windowTitle()},
            {u"font"_s, window.font().toString()},
            {u"size"_s, QJsonArray{window.width(), window.height()}},
            {u"widgets"_s, widgets},
            {u"menus"_s, menus},
            {u"status"_s, status}};
}

QWidget* build(const QJsonObject& d, QWidget* parent) {
    const QString kind = d[u"kind"_s].toString(), text = d[u"text"_s].toString();
    QWidget* w = nullptr;
    if (kind == u"QPushButton")
        w = new QPushButton(text, parent);
    else if (kind == u"QCheckBox")
        w = new QCheckBox(text, parent);
    else if (kind == u"QLabel")
        w = new QLabel(text, parent);
    else if (kind == u"QLineEdit")
        w = new QLineEdit(text, parent);
    else if (kind == u"QComboBox") {
        auto* box = new QComboBox(parent);
        for (const QJsonValue& item : d[u"items"_s].toArray())
            box->addItem(item.toString());
        w = box;
    } else if (kind == u"QPlainTextEdit")
        w = new QPlainTextEdit(text, parent);
    else if (kind == u"QListWidget")
        w = new QListWidget(parent);
    else if (kind == u"QTableView")
        w = new QTableView(parent);
    else if (kind == u"QProgressBar")
        w = new QProgressBar(parent);
    else if (kind == u"QTabWidget") {
        auto* tabs = new QTabWidget(parent);
        for (const QJsonValue& title : d[u"tabs"_s].toArray())
            tabs->addTab(new QWidget, title.toString());
        w = tabs;
    } else
        w = new QWidget(parent);
    const QJsonArray g = d[u"geometry"_s].toArray();
    w->setGeometry(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
    QFont font;
    font.fromString(d[u"font"_s].toString());
    w->setFont(font);
    w->setHidden(d[u"hidden"_s].toBool());
    return w;
}

// The main window's widgets built bare from the recipe the benchmark wrote: no logic.
class ReplicaWindow : public QMainWindow {
public:
    ReplicaWindow() {
        QFile file(QString::fromLocal8Bit(qgetenv("KUZ_WINDOW_RECIPE")));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("no recipe");
        const QJsonObject r = QJsonDocument::fromJson(file.readAll()).object();
        setWindowTitle(r[u"title"_s].toString());
        QFont font;
        font.fromString(r[u"font"_s].toString());
        setFont(font);
        auto* client = new QWidget;
        std::vector<QWidget*> built;
        for (const QJsonValue& v : r[u"widgets"_s].toArray()) {
            const QJsonObject d = v.toObject();
            const int parent = d[u"parent"_s].toInt();
            QWidget* into = parent < 0 ? client : built[static_cast<size_t>(parent)];
            if (d[u"kind"_s].toString() == u"page")
                built.push_back(static_cast<QTabWidget*>(into)->widget(d[u"index"_s].toInt()));
            else
                built.push_back(build(d, into));
        }
        setCentralWidget(client);
        for (const QJsonValue& v : r[u"menus"_s].toArray()) {
            QMenu* menu = menuBar()->addMenu(v[u"title"_s].toString());
            for (const QJsonValue& a : v[u"actions"_s].toArray())
                a.toString().isEmpty() ? menu->addSeparator() : menu->addAction(a.toString());
        }
        auto* status = new QStatusBar;
        for (const QJsonValue& v : r[u"status"_s].toArray())
            if (v[u"parent"_s].toInt() == -2)
                status->addWidget(build(v.toObject(), nullptr));
        setStatusBar(status);
        const QJsonArray size = r[u"size"_s].toArray();
        resize(size[0].toInt(), size[1].toInt());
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
        if (std::string(argv[2]) == "replica")
            return showChild<QApplication, ReplicaWindow>(childArgc, argv);
        return showChild<QApplication, QMainWindow>(childArgc, argv);
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The main window reads and writes its settings file in the current folder: one of its own.
    test::TempFolder folder;
    test::CurrentDirectory cwd(folder.path());

    KuzApplication app(argc, argv);
    // The replica's recipe, from the real window as it is first shown.
    qsizetype replicaWidgets = 0;
    {
        MainWindow real;
        real.show();
        QApplication::processEvents();
        const std::string file = (folder / "recipe.json").string();
        const QJsonObject r = recipe(real);
        replicaWidgets = r[u"widgets"_s].toArray().size() + r[u"status"_s].toArray().size();
        QFile out(QString::fromStdString(file));
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(recipe(real)).toJson()) < 0)
            return 1;
        qputenv("KUZ_WINDOW_RECIPE", QByteArray::fromStdString(file));
    }

    std::vector<double> bare, text, replica, main, startRatios, textRatios, replicaRatios;
    for (int round = 0; round < startRounds; ++round) {
        bare.push_back(timeStart(self, "bare"));
        text.push_back(timeStart(self, "text"));
        replica.push_back(timeStart(self, "replica"));
        main.push_back(timeStart(self, "main"));
        startRatios.push_back(main.back() / bare.back());
        textRatios.push_back(main.back() / text.back());
        replicaRatios.push_back(main.back() / replica.back());
    }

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
        // The first rows are painted; the rest come while the window is shown.
        window.scriptQuery().fetchRest();
        if (grid->model()->rowCount() != cards * copies) {
            std::fprintf(stderr, "the grid shows %d rows\n", grid->model()->rowCount());
            return 1;
        }
    }
    std::printf("windows, Qt's offscreen platform; medians of %d starts and %d opens\n",
                startRounds, openRounds);
    std::printf("  start to a painted bare Qt main window   %.3f s\n", median(bare));
    std::printf("  the same with captions and an edit box   %.3f s\n", median(text));
    std::printf("  the same widgets built bare (replica)    %.3f s (%lld widgets, menus, status "
                "bar)\n",
                median(replica), static_cast<long long>(replicaWidgets));
    std::printf("  start to the painted main window         %.3f s\n", median(main));
    std::printf("  start ratio against the replica          %.2f (median of the rounds' ratios "
                "%.2f; target <= 1.2)\n",
                median(main) / median(replica), median(replicaRatios));
    std::printf(
        "  start ratio against the bare window      %.2f (median of the rounds' ratios %.2f)\n",
        median(main) / median(bare), median(startRatios));
    std::printf("  against the window with captions and an edit box  %.2f (median of the rounds' "
                "ratios %.2f)\n",
                median(main) / median(text), median(textRatios));
    std::printf("  open of %d rows x 21 columns, the data layer alone   %.3f s\n", cards * copies,
                median(layer));
    std::printf("  \"Open\" to the result window painted with its rows   %.3f s\n", median(shown));
    std::printf("  open ratio      %.2f (median of the rounds' ratios %.2f)\n",
                median(shown) / median(layer), median(openRatios));
    return 0;
}
