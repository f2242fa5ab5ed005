// The main window and the application shell, under the offscreen platform.
#include "AssetReports.h"
#include "BusyCursor.h"
#include "KuzApplication.h"
#include "MainWindow.h"
#include "support/ErrorBoxCatcher.h"
#include "support/MainWindowHelpers.h"
#include "support/TestFolders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <optional>

using namespace kuz;
using namespace kuz::test;

namespace {

// An event whose handling fails after setting the busy cursor, as a failing command does.
class FailingCommand : public QObject {
public:
    // Only the User event is handled here; all others go to QObject. It sets the busy cursor and
    // then throws out of the event handler, so whatever catches the exception must also put the
    // cursor back.
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        cursor::setBusy();
        throw std::runtime_error("Invalid object name 'DEMKART'");
    }
};

} // namespace

// Each test function gets a fresh temporary folder as the current directory and a new, exposed
// window. Settings files the window reads or writes therefore stay inside that folder.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::optional<TempFolder> dir;
    // The members are optionals and a unique_ptr so that init can create them and cleanup can
    // destroy them in a chosen order.
    std::optional<CurrentDirectory> cwd;
    std::unique_ptr<MainWindow> window;

private slots:
    // The folder comes first, then the directory change, then the window. The window therefore
    // starts in an empty folder, with no settings file.
    void init() {
        dir.emplace();
        cwd.emplace(dir->path());
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // The window is destroyed first, while its folder is still current. The cursor is reset in
    // case a test left it busy.
    void cleanup() {
        window.reset();
        cwd.reset();
        dir.reset();
        cursor::setDefault();
    }

    void startState() {
        QCOMPARE(window->windowTitle(), QStringLiteral("KUZUtilSQL 1.7"));
        QCOMPARE(control<QTabWidget>(*window, "PageControl1")->currentWidget(),
                 control<QWidget>(*window, "TabSheet2"));
        QCOMPARE(control<QTabWidget>(*window, "PageControl1")->tabText(0),
                 QStringLiteral("SQL Çalıştır"));
        QCOMPARE(control<QTabWidget>(*window, "PageControl1")->tabText(1),
                 QStringLiteral("Ayarlar"));
        QCOMPARE(control<QTabWidget>(*window, "PageControl1")->tabText(2),
                 QStringLiteral("Hakkında"));
        QCOMPARE(databaseList(*window)->count(), 0);
        QVERIFY(!gridView(*window, "DBGrid2")->model() ||
                gridView(*window, "DBGrid2")->model()->rowCount() == 0);
        QCOMPARE(window->statusText(), QString());
        QCOMPARE(button(*window, "Button5")->text(), QStringLiteral("Bağlan"));
        QVERIFY(!checkBox(*window, "CheckBox1")->isChecked());
        QVERIFY(!checkBox(*window, "CheckBox2")->isChecked());
        QVERIFY(!checkBox(*window, "CheckBox3")->isChecked());
        QCOMPARE(control<ScriptEdit>(*window, "Memo1")->toPlainText(), QString());
        // The pattern default is built from the current year at run time, so this expected value
        // is computed the same way.
        QCOMPARE(edit(*window, "Edit8")->text(),
                 QStringLiteral("KUZ_%_") + QString::number(QDate::currentDate().year()));
        QCOMPARE(edit(*window, "Edit4")->text(),
                 QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;"));
        // First start without a settings file: the defaults.
        QCOMPARE(control<QComboBox>(*window, "ComboBox1")->currentText(),
                 QStringLiteral("SQL Server Yetkilendirmesi"));
        QCOMPARE(edit(*window, "Edit2")->text(), QStringLiteral("sa"));
        QCOMPARE(edit(*window, "Edit10")->text(), QStringLiteral("2024"));
        QCOMPARE(edit(*window, "Edit3")->echoMode(), QLineEdit::Password);
        // The password field must mask each character with an asterisk under the window's own
        // style.
        QCOMPARE(edit(*window, "Edit3")->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter),
                 int(u'*'));
        QCOMPARE(button(*window, "BitBtn1")->toolTip(), QStringLiteral("BATCH"));
        QCOMPARE(checkBox(*window, "CheckBox2")->toolTip(),
                 QStringLiteral("Seçilli DB Demirbaş Detaylı  XLS oluştur."));
        QCOMPARE(checkBox(*window, "CheckBox3")->toolTip(),
                 QStringLiteral("Seçili DB Özet Demirbaş XLS oluştur "));
        QVERIFY(control<ScriptEdit>(*window, "Memo1")->tabChangesFocus());
        // The about text holds six lines.
        QCOMPARE(control<QPlainTextEdit>(*window, "Memo2")->toPlainText().split(u'\n').size(), 6);
        QVERIFY(control<ScriptEdit>(*window, "Memo1")->font().bold());
        // Every designed control is found by its name.
        for (const char* name :
             {"Label4",  "ComboBox1", "Edit1",      "Edit2",         "Edit3",   "Button5",
              "Edit10",  "Button223", "BitBtn2",    "EFatSif",       "Edit8",   "Button2",
              "Button8", "Button6",   "Button7",    "CheckListBox1", "Memo1",   "Label6",
              "DBGrid2", "Edit9",     "BitBtn1",    "Button4",       "Button3", "Label5",
              "Edit4",   "CheckBox1", "Image1",     "Memo2",         "Button1", "CheckBox2",
              "Button9", "CheckBox3", "StatusBar1", "PageControl1"})
            QVERIFY2(window->findChild<QWidget*>(QString::fromLatin1(name)), name);
        // The about picture is read when its page is first shown.
        control<QTabWidget>(*window, "PageControl1")
            ->setCurrentWidget(control<QWidget>(*window, "TabSheet1"));
        // The picture is loaded only once its page is shown. Its size is checked after switching
        // to the About page.
        QCOMPARE(control<QLabel>(*window, "Image1")->pixmap().size(), QSize(110, 50));
    }

    // The menu bar's overflow button keeps the style's own arrow, though the style reads it
    // only when it is first drawn.
    void menuBarOverflowArrow() {
        // qt_menubar_ext_button is the object name Qt gives the menu bar's overflow button, which
        // is a direct child of the bar.
        auto* button = window->menuBar()->findChild<QToolButton*>(
            QStringLiteral("qt_menubar_ext_button"), Qt::FindDirectChildrenOnly);
        QVERIFY(button);
        // The expected icon comes from a separately created Fusion style, owned by the unique_ptr
        // and deleted at the end of the test.
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        const QIcon expected = fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        // The icon is compared pixel for pixel at 16 and 32 pixels.
        for (const int size : {16, 32}) {
            const QImage drawn = button->icon().pixmap(size).toImage();
            QVERIFY(!drawn.isNull());
            QCOMPARE(drawn, expected.pixmap(size).toImage());
        }
    }

    // Where the face that stands in for the design's is wider, a caption is still read whole,
    // and the two narrow workbook boxes show their whole box and check mark.
    void everyCaptionIsReadWhole() {
        // Labels with text must fit it within their contents width. Empty labels are skipped.
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <=
                         label->contentsRect().width(),
                     qPrintable(label->objectName()));
        }
        // Each button's caption must be strictly narrower than the button itself.
        for (QPushButton* button : window->findChildren<QPushButton*>())
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(),
                     qPrintable(button->objectName()));
        // The two workbook boxes are 9 by 17 pixels. The check mark rectangle the style computes
        // must fall wholly inside each box.
        for (QCheckBox* box : {checkBox(*window, "CheckBox2"), checkBox(*window, "CheckBox3")}) {
            QCOMPARE(box->size(), QSize(9, 17));
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect mark =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            QVERIFY2(box->rect().contains(mark), qPrintable(box->objectName()));
        }
    }

    // The reports' buttons and boxes stand where they were designed to, and a report's row
    // places its own where no other report's button or box stands.
    void reportControlsStandInTheirPlaces() {
        // The designed rectangles are x, y, width and height within the parent widget.
        const struct {
            const char* name;
            QRect place;
        } designed[] = {{"Button1", {544, 0, 105, 28}},
                        {"CheckBox2", {659, 6, 9, 17}},
                        {"Button9", {672, 0, 105, 28}},
                        {"CheckBox3", {779, 6, 9, 17}}};
        for (const auto& d : designed)
            QVERIFY2(control<QWidget>(*window, d.name)->geometry() == d.place, d.name);
        QList<QWidget*> controls;
        // The button and box of every report kind from assetReports() are gathered, and each pair
        // with i < j is tested once for overlap.
        for (const AssetReportKind& kind : assetReports())
            controls << control<QWidget>(*window, kind.buttonName.toLatin1().constData())
                     << control<QWidget>(*window, kind.boxName.toLatin1().constData());
        for (qsizetype i = 0; i < controls.size(); ++i)
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                         qPrintable(controls[i]->objectName() + u' ' + controls[j]->objectName()));
    }

    void resizeMovesAndStretchesTheAnchoredControls() {
        // The snapshot holds the geometry of every named child widget, keyed by object name.
        auto geometries = [this] {
            QMap<QString, QRect> g;
            for (QWidget* w : window->findChildren<QWidget*>())
                if (!w->objectName().isEmpty())
                    g.insert(w->objectName(), w->geometry());
            return g;
        };
        const QMap<QString, QRect> before = geometries();
        const QSize page = control<QWidget>(*window, "TabSheet2")->size();
        window->resize(window->size() + QSize(200, 100));
        // QTRY_COMPARE retries until the page has grown by the same 200 by 100, so the geometries
        // are read after the layout has settled.
        QTRY_COMPARE(control<QWidget>(*window, "TabSheet2")->size(), page + QSize(200, 100));
        const QMap<QString, QRect> after = geometries();

        auto moved = [&](const char* name, int dx, int dy, int dw, int dh) {
            const QString n = QString::fromLatin1(name);
            // adjusted moves the left and top edges by dx and dy, and the right and bottom edges
            // by dx+dw and dy+dh. Memo1's (0, 0, 200, 100) keeps its corner and grows by the full
            // amount, while BitBtn1's (200, 100, 0, 0) moves without growing.
            const QRect expected = before[n].adjusted(dx, dy, dx + dw, dy + dh);
            QVERIFY2(after[n] == expected, name);
        };
        moved("Memo1", 0, 0, 200, 100);
        moved("DBGrid2", 0, 0, 0, 100);
        for (const char* name : {"BitBtn1", "Button4", "Button3"})
            moved(name, 200, 100, 0, 0);
        for (const char* name : {"Edit10", "Button223", "BitBtn2", "EFatSif"})
            moved(name, 200, 0, 0, 0);
        for (const char* name : {"CheckListBox1", "Edit1", "Edit2", "Edit3", "ComboBox1", "Button5",
                                 "Edit8", "Edit9", "Button1", "CheckBox2", "Button9", "CheckBox3"})
            moved(name, 0, 0, 0, 0);
    }

    void closingWithoutConnectingWritesOnlyTheYear() {
        // Without a connection, closing writes only the NO key with the year field's value, in
        // CRLF form.
        edit(*window, "Edit10")->setText(QStringLiteral("2023"));
        QVERIFY(window->close());
        QCOMPARE(readFile(*dir / "KUZUtilSQL.INI"), std::string("[MSSQL]\r\nNO=2023\r\n"));
    }

    void aRefusedCloseShowsTheErrorAndKeepsTheWindowOpen() {
        // The folder is locked, so the settings file cannot be written. The close is refused, and
        // one critical box with a single button reports the failure under the application's name.
        ImmutableFolder locked(dir->path());
        ErrorBoxCatcher box;
        QVERIFY(!window->close());
        QCOMPARE(box.count, 1);
        QCOMPARE(box.text, QString::fromStdString("Unable to write to " +
                                                  (*dir / "KUZUtilSQL.INI").string() + "."));
        QCOMPARE(box.title, QCoreApplication::applicationName());
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, 1);
        QVERIFY(window->isVisible());
    }

    void aFailingCommandReachesTheErrorBoxAndTheCursorResets() {
        FailingCommand command;
        ErrorBoxCatcher box;
        // The posted event is handled in the event loop, so QTRY_COMPARE waits for the error box
        // to appear.
        QCoreApplication::postEvent(&command, new QEvent(QEvent::User));
        QTRY_COMPARE(box.count, 1);
        QCOMPARE(box.text, QStringLiteral("Invalid object name 'DEMKART'"));
        // The timer puts the default cursor back within about a second.
        QTRY_VERIFY_WITH_TIMEOUT(!cursor::isBusy(), 1500);
        QVERIFY(window->isVisible());
    }

    void exitClosesTheWindowLikeItsCloseBox() {
        // Triggering action k1 must hide the window and write the settings file, as closing it
        // does.
        control<QAction>(*window, "k1")->trigger();
        QVERIFY(!window->isVisible());
        QVERIFY(std::filesystem::exists(*dir / "KUZUtilSQL.INI"));
    }
};

int main(int argc, char** argv) {
    // The application object is created before the test object. qExec then runs each private slot
    // in turn, with init before and cleanup after each one.
    KuzApplication app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "mainwindow_test.moc"
