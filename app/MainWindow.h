#pragma once

#include "AssetReports.h"
#include "Connection.h"
#include "FileDialog.h"
#include "Query.h"
#include "ScriptEdit.h"
#include "ScriptFile.h"
#include "ScriptMemo.h"

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableView;
class QAction;
class QProgressBar;

namespace kuz {

class Anchors;
class QueryModel;
class ResultWindow;
class GridWindow;
class RunAccount;

// The main window: every box the user fills in and every command button. Members and commands
// are named by their role; each control keeps its design name as its objectName, by which the
// tests find it. The window only binds controls to the logic of db/, workbench/ and reports/.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The status bar's one text.
    QString statusText() const;
    void setStatusText(const QString& text);

    // The one connection and the query objects on it, for the views of the database run and the
    // reports, and for tests.
    Connection& connection() { return connection_; }
    Query& scriptQuery() { return scriptQuery_; }
    Query& tableListQuery() { return tableListQuery_; }
    Query& reportQuery() { return reportQuery_; }

    // The result window over the script query and the grid window over the report query,
    // created hidden after this window.
    ResultWindow& resultWindow() { return *resultWindow_; }
    GridWindow& gridWindow() { return *gridWindow_; }
    // The account of the last batch run, created hidden and shown after each run.
    RunAccount& runAccount() { return *runAccount_; }

    // Seconds each statement of the batch run may take before the driver gives up waiting
    // for its answer and the run stops there, so that a server or a network that stops
    // answering cannot hold the window for ever. ADO's command time-out, 30 s, unless set.
    void setRunTimeout(int seconds) { runTimeoutSeconds_ = seconds; }
    int runTimeout() const { return runTimeoutSeconds_; }

    // The dialog of "Aç", which remembers the file it opened for "Kaydet".
    FileDialog& openDialog() { return openDialog_; }

    // The script memo's operations.
    ScriptMemo memo() const { return ScriptMemo(scriptMemo_); }

    // The commands. Each throws with the message the user reads; the controls reach them
    // through runGuarded, which shows it in the error box.
    void connectOrDisconnect(); // "Bağlan": connect and list the databases, or disconnect
    // Before the connection closes: asks what to do with transactions left open (a user may
    // open one with ExecSQL on purpose). False when the user keeps them, and the connection.
    bool settleTransactions();
    void listDatabasesAgain();      // "+": the database list filled again, every one checked
    void newScript();               // "Yeni": an empty script in the Windows-1254 encoding
    void openScript();              // "Aç": a script file into the memo
    void saveScript();              // "Kaydet": the memo into a file, in the encoding it came in
    void makeCheckedCurrent();      // a click on the list: USE of each checked database, the tables
    void checkAllDatabases();       // the list's "Tümünü İşaretle": every database checked
    void checkNoDatabase();         // the list's "Hiçbirini İşaretleme": none checked
    void filterTables();            // the table filter changed: the table list again
    void selectFromTable();         // a double click on the table list: its SELECT line in the memo
    void runOverCheckedDatabases(); // "Başlat": the script once in every checked database
    // The database run behind "Başlat"; false when it did not start.
    bool runOverDatabasesUnlessCancelled();
    void openQuery();        // "Open": the script's rows in the result window
    void execSql();          // "ExecSQL": the script run as a command
    void eLedgerSettings();  // "EDefter Şifre": the e-ledger settings statement into the memo
    void eInvoiceSettings(); // "EFatura şifre": the e-invoice settings statement into the memo
    void voucherLines();     // "FişAyrıştır": the year's voucher lines statement into the memo
    // "İşaretli Veritabanlarında Open": the script's rows of every checked database merged in
    // the result window, the database first (see collectOverDatabases); the marks stay.
    void openInCheckedDatabases();
    // The File menu's "Sonuçları Excel'e Aktar...", "Sonuçları CSV'ye Aktar...": the rows the
    // result window shows into a file.
    void exportResultsAsWorkbook();
    void exportResultsAsCsv();
    // A fixed-asset report's button ("Demirbaş Detaylı", "Demirbaş Özet"): its workbook.
    void writeReport(const AssetReportKind& report);
    // Whether the report's box asks a database run for its workbook in every database.
    bool reportBoxChecked(const AssetReportKind& report) const;

public slots:
    void resetCursor();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // MainWindowLayout.cpp: the controls as designed.
    void buildControls();
    void buildSqlPage();
    void buildSettingsPage();
    void buildAboutPage();
    void buildWindowControls(QWidget* client);
    void buildMenu();
    void buildStatusBar();
    void setTabOrder();
    void bindEvents();
    // Runs a command bound to a control; its failure is shown in the error box.
    void runGuarded(void (MainWindow::*command)());
    void runGuarded(const std::function<void()>& command);
    void loadSettings();
    void presetPattern();
    void showCurrentDatabase();
    // Highlights the database the status bar names, or none when it names none of the list.
    void highlightStatusDatabase();
    void fillDatabaseList();
    QStringList checkedDatabases() const;
    void saveReportYear();

    // The database run and the report commands see the window through these two.
    friend class WindowRunTarget;
    friend class WindowReportTarget;

    // Page "SQL Çalıştır"
    QLabel* authenticationLabel_ = nullptr;     // Label4 "Yetki": caption of the choice below
    QComboBox* authenticationBox_ = nullptr;    // ComboBox1: saved with the connection
    QLabel* serverLabel_ = nullptr;             // Label1 "Sunucu": caption of the server box
    QLineEdit* serverEdit_ = nullptr;           // Edit1: host, host\instance or host,port
    QLabel* loginLabel_ = nullptr;              // Label2 "Kull.": caption of the login box
    QLineEdit* loginEdit_ = nullptr;            // Edit2: the SQL Server login
    QLabel* passwordLabel_ = nullptr;           // Label3 "Parola": caption of the password box
    QLineEdit* passwordEdit_ = nullptr;         // Edit3: the password, typed hidden
    QPushButton* connectButton_ = nullptr;      // Button5 "Bağlan": connect or disconnect
    QLineEdit* reportYearEdit_ = nullptr;       // Edit10: the year of the workbooks and vouchers
    QPushButton* eInvoiceButton_ = nullptr;     // Button223 "EFatura şifre": e-invoice settings
    QPushButton* voucherLinesButton_ = nullptr; // BitBtn2 "FişAyrıştır": the voucher lines
    QPushButton* eLedgerButton_ = nullptr;      // EFatSif "EDefter Şifre": e-ledger settings
    QLineEdit* databasePatternEdit_ = nullptr;  // Edit8: the LIKE pattern the list is filled with
    QPushButton* listAgainButton_ = nullptr;    // Button2 "+": list the databases again
    QPushButton* newScriptButton_ = nullptr;    // Button8 "Yeni": a new, empty script
    QPushButton* openScriptButton_ = nullptr;   // Button6 "Aç": open a script file
    QPushButton* saveScriptButton_ = nullptr;   // Button7 "Kaydet": save the script
    QListWidget* databaseList_ = nullptr;       // CheckListBox1: checked for the database run
    QAction* checkAllAction_ = nullptr;         // the list's context menu: "Tümünü İşaretle"
    QAction* checkNoneAction_ = nullptr;       // the list's context menu: "Hiçbirini İşaretleme"
    ScriptEdit* scriptMemo_ = nullptr;         // Memo1: the script
    QLabel* tablesLabel_ = nullptr;            // Label6 "Tablolar": caption of the table list
    QTableView* tableList_ = nullptr;          // DBGrid2: the current database's tables
    QLineEdit* tableFilterEdit_ = nullptr;     // Edit9: the table filter, over the list's titles
    QPushButton* databaseRunButton_ = nullptr; // BitBtn1 "Başlat": the database run
    QPushButton* openQueryButton_ = nullptr;   // Button4 "Open": rows in the result window
    QPushButton* execSqlButton_ = nullptr;     // Button3 "ExecSQL": the script as a command

    // Page "Ayarlar"
    QLabel* prefixLabel_ = nullptr;       // Label5 "ConnectionString": caption of the prefix
    QLineEdit* prefixEdit_ = nullptr;     // Edit4: the start of the connection string
    QCheckBox* showMastersBox_ = nullptr; // CheckBox1 "KUZ_MASTER göster": list the masters too

    // Page "Hakkında"
    QLabel* productImage_ = nullptr;      // Image1: the product's picture
    QPlainTextEdit* aboutMemo_ = nullptr; // Memo2: the program's name, version and motto

    // Controls of the window itself, over the tab strip
    // One button and box per fixed-asset report, in the order of assetReports(), named and
    // captioned by its row: Button1 "Demirbaş Detaylı" with CheckBox2, Button9 "Demirbaş Özet"
    // with CheckBox3. A checked box also writes the workbook in every database of a run.
    struct ReportControls {
        const AssetReportKind* report = nullptr;
        QPushButton* button = nullptr;
        QCheckBox* box = nullptr;
    };
    std::vector<ReportControls> reportControls_;

    QTabWidget* pages_ = nullptr;         // PageControl1: the three pages
    QWidget* sqlPage_ = nullptr;          // TabSheet2 "SQL Çalıştır"
    QWidget* settingsPage_ = nullptr;     // TabSheet3 "Ayarlar"
    QWidget* aboutPage_ = nullptr;        // TabSheet1 "Hakkında"
    QStatusBar* statusBar_ = nullptr;     // StatusBar1: the current database or a count, progress
    QLabel* statusLabel_ = nullptr;       // StatusText: the status bar's one text
    QProgressBar* runProgress_ = nullptr; // BatchProgress: the database run's progress
    QMenu* fileMenu_ = nullptr;           // Dosya1 "Dosya"
    QAction* newScriptAction_ = nullptr;  // Yeni1 "Yeni": as the button
    QAction* openScriptAction_ = nullptr; // A1 "Aç": as the button
    QAction* saveScriptAction_ = nullptr; // Kaydet1 "Kaydet": as the button
    QAction* menuSeparator_ = nullptr;    // N1
    QAction* exitAction_ = nullptr;       // k1 "Çıkış": close the window
    // Added to the designed menu: the export of the result window's rows, between "Kaydet" and
    // N1, and a menu of its own for the script in every checked database.
    QAction* exportWorkbookAction_ = nullptr; // ExportResultsWorkbook "Sonuçları Excel'e Aktar..."
    QAction* exportCsvAction_ = nullptr;      // ExportResultsCsv "Sonuçları CSV'ye Aktar..."
    QMenu* queryMenu_ = nullptr;              // QueryMenu "Sorgu"
    QAction* openInCheckedAction_ = nullptr;  // OpenInChecked "İşaretli Veritabanlarında Open"
    Anchors* sqlPageAnchors_ = nullptr;

    QTimer cursorTimer_; // Timer1: every second, back to the default cursor

    // The one connection and the query objects on it; the names given are those its error
    // texts show the user ("ADOQuery1: Missing SQL property").
    Connection connection_;
    Query scriptQuery_{connection_, QStringLiteral("ADOQuery1")};       // the memo's script
    Query databaseListQuery_{connection_, QStringLiteral("ADOQuery2")}; // the database list
    Query tableListQuery_{connection_, QStringLiteral("ADOQuery3")};    // the table list
    Query reportQuery_{connection_, QStringLiteral("ADOQuery11")};      // the last report's rows

    // The table list's data source over its query; it dies before the query it reads.
    std::unique_ptr<QueryModel> tableListModel_;

    FileDialog openDialog_{FileDialog::Kind::Open};
    FileDialog saveDialog_{FileDialog::Kind::Save};

    std::unique_ptr<ResultWindow> resultWindow_;
    std::unique_ptr<GridWindow> gridWindow_;
    std::unique_ptr<RunAccount> runAccount_;

    int runTimeoutSeconds_ = 30;

    // The encoding the script was opened in; Save writes it back the same way.
    ScriptEncoding scriptEncoding_ = ScriptEncoding::Cp1254;
};

} // namespace kuz
