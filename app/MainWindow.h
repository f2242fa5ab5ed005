#pragma once

#include "Connection.h"
#include "FileDialog.h"
#include "Query.h"
#include "ScriptEdit.h"
#include "ScriptFile.h"
#include "ScriptMemo.h"

#include <QMainWindow>
#include <QTimer>
#include <memory>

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
class TForm2;
class TForm3;

// The main window: every box the user fills in and every command button. Controls carry the
// names the rest of the program knows them by, as members and as objectName. The window only
// binds controls to the logic of db/, workbench/ and reports/.
class TAxFirm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TAxFirm1(QWidget* parent = nullptr);
    ~TAxFirm1() override;

    // The status bar's one text.
    QString statusText() const;
    void setStatusText(const QString& text);

    // Page "SQL Çalıştır"
    QLabel* Label4 = nullptr;         // "Yetki": caption of the authentication choice
    QComboBox* ComboBox1 = nullptr;   // the authentication choice, saved with the connection
    QLabel* Label1 = nullptr;         // "Sunucu": caption of the server box
    QLineEdit* Edit1 = nullptr;       // the server: host, host\instance or host,port
    QLabel* Label2 = nullptr;         // "Kull.": caption of the login box
    QLineEdit* Edit2 = nullptr;       // the SQL Server login
    QLabel* Label3 = nullptr;         // "Parola": caption of the password box
    QLineEdit* Edit3 = nullptr;       // the password, typed hidden
    QPushButton* Button5 = nullptr;   // "Bağlan": connect / disconnect, then list the databases
    QLineEdit* Edit10 = nullptr;      // the report year of the workbooks and the voucher statement
    QPushButton* Button223 = nullptr; // "EFatura şifre": e-invoice settings statement
    QPushButton* BitBtn2 = nullptr;   // "FişAyrıştır": the year's voucher lines statement
    QPushButton* EFatSif = nullptr;   // "EDefter Şifre": e-ledger settings statement
    QLineEdit* Edit8 = nullptr;       // the database name pattern (LIKE) the list is filled with
    QPushButton* Button2 = nullptr;   // "+": list the databases again
    QPushButton* Button8 = nullptr;   // "Yeni": a new, empty script
    QPushButton* Button6 = nullptr;   // "Aç": open a script file
    QPushButton* Button7 = nullptr;   // "Kaydet": save the script
    QListWidget* CheckListBox1 = nullptr; // the matching databases, checked for the batch run
    ScriptEdit* Memo1 = nullptr;          // the script
    QLabel* Label6 = nullptr;             // "Tablolar": caption of the table list
    QTableView* DBGrid2 = nullptr;        // the current database's tables; double click: a SELECT
    QLineEdit* Edit9 = nullptr;           // the table name filter, over the table list's title row
    QPushButton* BitBtn1 = nullptr;       // "Başlat": the batch run over the checked databases
    QPushButton* Button4 = nullptr;       // "Open": the script's rows in the result window
    QPushButton* Button3 = nullptr;       // "ExecSQL": run the script as a command

    // Page "Ayarlar"
    QLabel* Label5 = nullptr;       // "ConnectionString": caption of the prefix box
    QLineEdit* Edit4 = nullptr;     // the start of the connection string
    QCheckBox* CheckBox1 = nullptr; // "KUZ_MASTER göster": list the master databases too

    // Page "Hakkında"
    QLabel* Image1 = nullptr;        // the product's picture
    QPlainTextEdit* Memo2 = nullptr; // the program's name, version and motto

    // Controls of the window itself, over the tab strip
    QPushButton* Button1 = nullptr; // "Demirbaş Detaylı": the detailed fixed-asset workbook
    QCheckBox* CheckBox2 = nullptr; // detail workbook of one database, also in a batch
    QPushButton* Button9 = nullptr; // "Demirbaş Özet": the fixed-asset summary workbook
    QCheckBox* CheckBox3 = nullptr; // summary workbook of one database, also in a batch

    QTabWidget* PageControl1 = nullptr; // the three pages
    QWidget* TabSheet2 = nullptr;       // "SQL Çalıştır"
    QWidget* TabSheet3 = nullptr;       // "Ayarlar"
    QWidget* TabSheet1 = nullptr;       // "Hakkında"
    QStatusBar* StatusBar1 = nullptr;   // the current database or a count, and the batch progress
    QMenu* Dosya1 = nullptr;            // "Dosya" menu
    QAction* Yeni1 = nullptr;           // "Yeni": as Button8
    QAction* A1 = nullptr;              // "Aç": as Button6
    QAction* Kaydet1 = nullptr;         // "Kaydet": as Button7
    QAction* N1 = nullptr;              // separator
    QAction* k1 = nullptr;              // "Çıkış": close the window

    QTimer Timer1; // every second: back to the default cursor

    // The one connection and the query objects on it.
    Connection ADOConnection1;
    Query ADOQuery1{ADOConnection1, QStringLiteral("ADOQuery1")};
    Query ADOQuery2{ADOConnection1, QStringLiteral("ADOQuery2")};
    Query ADOQuery3{ADOConnection1, QStringLiteral("ADOQuery3")};
    Query ADOQuery11{ADOConnection1, QStringLiteral("ADOQuery11")};

    // The table list's data source over ADOQuery3; it dies before the query it reads.
    std::unique_ptr<QueryModel> DataSource3;

    FileDialog OpenDialog1{FileDialog::Kind::Open};
    FileDialog SaveDialog1{FileDialog::Kind::Save};

    // The result window over ADOQuery1 and the grid window over ADOQuery11, created hidden
    // after this window.
    std::unique_ptr<TForm2> Form2;
    std::unique_ptr<TForm3> Form3;

    // The script memo's operations.
    ScriptMemo memo() const { return ScriptMemo(Memo1); }
    // The encoding the script was opened in; Save writes it back the same way.
    ScriptEncoding scriptEncoding = ScriptEncoding::Cp1254;

    // The commands. Each throws with the message the user reads; the controls reach them
    // through runGuarded, which shows it in the error box.
    void Button5Click();
    // Before the connection closes: asks what to do with transactions left open (a user may
    // open one with ExecSQL on purpose). False when the user keeps them, and the connection.
    bool settleTransactions();
    void DEMBut1Click();
    void YeniClick();
    void AcClick();
    void KaydetClick();
    void CheckListBox1Click();
    void Edit9Change();
    void DBGrid2DblClick();
    void BitBtn1Click();
    // The batch run behind "Başlat"; false when it did not start.
    bool runBatchOverChecked();
    void Button4Click();
    void Button3Click();
    void EdefterSiff();
    void efatsifre();
    void BitBtn2Click();
    void DEMDetayli();
    void DEMOzet();

public slots:
    void Timer1Timer();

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
    void runGuarded(void (TAxFirm1::*command)());
    void loadSettings();
    void FormShow();
    void ADOConnection1AfterConnect();
    void fillDatabaseList();
    void FormClose();

    QLabel* statusLabel_ = nullptr;
    QProgressBar* batchProgress_ = nullptr;
    Anchors* sqlPageAnchors_ = nullptr;
};

} // namespace kuz
