#include "MainWindow.h"

#include "Anchors.h"
#include "DatabaseList.h"
#include "GridCopy.h"
#include "GridExport.h"
#include "KuzApplication.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

// The main window's controls as designed: their names, texts, fonts, places and anchors, and
// the tab order. The commands they are bound to are in MainWindow.cpp.

namespace kuz {
namespace {

// Sizes and positions are those of the design at 96 dots per inch with "MS Sans Serif";
// where that face is missing, fontconfig gives a sans-serif face of the same pixel size.
QFont designFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

const QFont& windowFont() {
    static const QFont f = designFont(11, false);
    return f;
}
const QFont& boldFont() {
    static const QFont f = designFont(11, true);
    return f;
}
const QFont& px13Font() {
    static const QFont f = designFont(13, false);
    return f;
}

// A flat single-line border instead of the platform's 3-D one, on a white ground. Drawn
// through the frame and the palette rather than a style sheet: each widget given a style sheet
// gets a style of its own, which costs the window's start several milliseconds.
const QColor flatBorder(0x7f, 0x7f, 0x7f);

void makeFlat(QFrame* f) {
    f->setFrameStyle(QFrame::Box | QFrame::Plain);
    f->setLineWidth(1);
    QPalette palette = f->palette();
    palette.setColor(QPalette::WindowText, flatBorder);
    palette.setColor(QPalette::Base, Qt::white);
    f->setPalette(palette);
}

// An edit box with the flat border: the text keeps its place inside the one-pixel line.
class FlatLineEdit : public QLineEdit {
public:
    explicit FlatLineEdit(QWidget* parent) : QLineEdit(parent) {
        setFrame(false);
        setTextMargins(1, 1, 1, 1);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter(this).fillRect(rect(), Qt::white);
        QLineEdit::paintEvent(event);
        QPainter painter(this);
        painter.setPen(flatBorder);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

template <typename W> W* place(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(x, y, width, height);
    return w;
}

// A caption's designed width is its text's width in the design's face; where the face that
// stands in for it is wider, the caption grows to the right so that it is read whole.
QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int width,
              int height, const QFont& font) {
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    QLabel* l = place(new QLabel(text, parent), name, x, y, std::max(width, textWidth), height);
    l->setFont(font);
    return l;
}

QLineEdit* edit(QWidget* parent, const char* name, int x, int y, int width, int height,
                const QFont& font, bool flat) {
    QLineEdit* e =
        place(flat ? new FlatLineEdit(parent) : new QLineEdit(parent), name, x, y, width, height);
    e->setFont(font);
    return e;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y, int width,
                    int height, const QFont& font) {
    QPushButton* b = place(new QPushButton(text, parent), name, x, y, width, height);
    b->setFont(font);
    b->setAutoDefault(false);
    return b;
}

} // namespace

void MainWindow::buildControls() {
    setObjectName(QStringLiteral("AxFirm1"));
    setWindowTitle(QStringLiteral("KUZUtilSQL 1.7"));
    setFont(windowFont());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QTabWidget(client);
    pages_->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(pages_);
    setCentralWidget(client);

    buildSqlPage();
    buildSettingsPage();
    buildAboutPage();
    buildWindowControls(client);
    buildMenu();
    buildStatusBar();

    pages_->setCurrentIndex(0);
    setTabOrder();

    // The client area of the design is 797 x 600 below the menu bar.
    const QSize designed(797, 600 + menuBar()->sizeHint().height());
    resize(designed);
    setMinimumSize(designed);
}

void MainWindow::buildSqlPage() {
    sqlPage_ = new QWidget;
    sqlPage_->setObjectName(QStringLiteral("TabSheet2"));
    pages_->addTab(sqlPage_, QStringLiteral("SQL Çalıştır"));
    QWidget* p = sqlPage_;

    authenticationLabel_ = label(p, "Label4", QStringLiteral("Yetki"), 0, 0, 30, 13, boldFont());
    authenticationBox_ = place(new QComboBox(p), "ComboBox1", 0, 16, 145, 24);
    authenticationBox_->setEditable(true);
    authenticationBox_->setFont(px13Font());
    authenticationBox_->addItems({QStringLiteral("SQL Yetkilendermesi"), windowsAuthentication});
    serverLabel_ = label(p, "Label1", QStringLiteral("Sunucu"), 148, 0, 44, 13, boldFont());
    serverEdit_ = edit(p, "Edit1", 148, 16, 161, 22, px13Font(), true);
    loginLabel_ = label(p, "Label2", QStringLiteral("Kull."), 316, 0, 26, 13, boldFont());
    loginEdit_ = edit(p, "Edit2", 316, 16, 41, 22, px13Font(), true);
    passwordLabel_ = label(p, "Label3", QStringLiteral("Parola"), 364, 0, 37, 13, boldFont());
    passwordEdit_ = edit(p, "Edit3", 364, 16, 65, 22, px13Font(), true);
    passwordEdit_->setEchoMode(QLineEdit::Password);
    connectButton_ = button(p, "Button5", QStringLiteral("Bağlan"), 443, 3, 118, 38, boldFont());
    reportYearEdit_ = edit(p, "Edit10", 574, 14, 69, 22, px13Font(), true);
    eInvoiceButton_ =
        button(p, "Button223", QStringLiteral("EFatura şifre"), 694, 12, 85, 25, boldFont());
    voucherLinesButton_ =
        button(p, "BitBtn2", QStringLiteral("FişAyrıştır"), 610, 38, 75, 25, boldFont());
    eLedgerButton_ =
        button(p, "EFatSif", QStringLiteral("EDefter Şifre"), 694, 38, 85, 25, boldFont());
    databasePatternEdit_ = edit(p, "Edit8", 1, 43, 120, 19, boldFont(), true);
    listAgainButton_ = button(p, "Button2", QStringLiteral("+"), 123, 42, 23, 20, boldFont());
    newScriptButton_ = button(p, "Button8", QStringLiteral("Yeni"), 148, 41, 57, 22, windowFont());
    openScriptButton_ = button(p, "Button6", QStringLiteral("Aç"), 212, 41, 65, 22, boldFont());
    saveScriptButton_ =
        button(p, "Button7", QStringLiteral("Kaydet"), 284, 41, 65, 22, windowFont());

    databaseList_ = place(new QListWidget(p), "CheckListBox1", 0, 64, 145, 241);
    databaseList_->setSortingEnabled(false);
    makeFlat(databaseList_);
    checkAllAction_ = new QAction(QStringLiteral("Tümünü İşaretle"), databaseList_);
    checkAllAction_->setObjectName(QStringLiteral("CheckAllDatabases"));
    checkNoneAction_ = new QAction(QStringLiteral("Hiçbirini İşaretleme"), databaseList_);
    checkNoneAction_->setObjectName(QStringLiteral("CheckNoDatabase"));
    databaseList_->addAction(checkAllAction_);
    databaseList_->addAction(checkNoneAction_);
    databaseList_->setContextMenuPolicy(Qt::ActionsContextMenu);

    scriptMemo_ = place(new ScriptEdit(p), "Memo1", 147, 64, 631, 449);
    scriptMemo_->setFont(boldFont());
    scriptMemo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    scriptMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scriptMemo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scriptMemo_->setTabChangesFocus(true);
    makeFlat(scriptMemo_);

    tablesLabel_ = label(p, "Label6", QStringLiteral("Tablolar"), 0, 312, 38, 13, windowFont());

    tableList_ = place(new QTableView(p), "DBGrid2", 0, 328, 145, 185);
    tableList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableList_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableList_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    tableList_->verticalHeader()->setDefaultSectionSize(17);
    tableList_->verticalHeader()->setMinimumWidth(11);
    tableList_->setShowGrid(true);
    makeFlat(tableList_);
    grid::addCopy(tableList_);
    grid::addExport(tableList_);
    // The filter lies over the grid's title row, leaving the indicator column free.
    tableFilterEdit_ = edit(p, "Edit9", 13, 328, 130, 21, windowFont(), false);
    tableFilterEdit_->raise();

    databaseRunButton_ =
        button(p, "BitBtn1", QStringLiteral("Başlat"), 472, 515, 120, 32, boldFont());
    databaseRunButton_->setToolTip(QStringLiteral("BATCH"));
    openQueryButton_ = button(p, "Button4", QStringLiteral("Open"), 595, 515, 96, 32, boldFont());
    execSqlButton_ = button(p, "Button3", QStringLiteral("ExecSQL"), 696, 515, 82, 32, boldFont());

    // A page's designed client area is 789 x 550.
    sqlPageAnchors_ = new Anchors(p, QSize(789, 550));
    using E = Anchors::Edge;
    sqlPageAnchors_->anchor(reportYearEdit_, E::Top | E::Right);
    sqlPageAnchors_->anchor(eInvoiceButton_, E::Top | E::Right);
    sqlPageAnchors_->anchor(voucherLinesButton_, E::Top | E::Right);
    sqlPageAnchors_->anchor(eLedgerButton_, E::Top | E::Right);
    sqlPageAnchors_->anchor(scriptMemo_, E::Left | E::Top | E::Right | E::Bottom);
    sqlPageAnchors_->anchor(tableList_, E::Left | E::Top | E::Bottom);
    sqlPageAnchors_->anchor(databaseRunButton_, E::Right | E::Bottom);
    sqlPageAnchors_->anchor(openQueryButton_, E::Right | E::Bottom);
    sqlPageAnchors_->anchor(execSqlButton_, E::Right | E::Bottom);
}

void MainWindow::buildSettingsPage() {
    settingsPage_ = new QWidget;
    settingsPage_->setObjectName(QStringLiteral("TabSheet3"));
    pages_->addTab(settingsPage_, QStringLiteral("Ayarlar"));
    QWidget* p = settingsPage_;
    prefixLabel_ =
        label(p, "Label5", QStringLiteral("ConnectionString"), 24, 8, 81, 13, windowFont());
    prefixEdit_ = edit(p, "Edit4", 24, 24, 465, 21, windowFont(), false);
    prefixEdit_->setText(defaultConnectionPrefix);
    showMastersBox_ =
        place(new QCheckBox(QStringLiteral("KUZ_MASTER  göster"), p), "CheckBox1", 32, 56, 201, 17);
}

void MainWindow::buildAboutPage() {
    aboutPage_ = new QWidget;
    aboutPage_->setObjectName(QStringLiteral("TabSheet1"));
    pages_->addTab(aboutPage_, QStringLiteral("Hakkında"));
    QWidget* p = aboutPage_;
    productImage_ = place(new QLabel(p), "Image1", 32, 8, 110, 50);
    productImage_->setAlignment(Qt::AlignCenter);
    // The picture is read when its page is first shown: reading an image makes Qt look through
    // its image plugins, which would delay the window's first appearance.
    connect(pages_, &QTabWidget::currentChanged, productImage_, [this](int index) {
        if (pages_->widget(index) == aboutPage_ && productImage_->pixmap().isNull())
            productImage_->setPixmap(QPixmap(QStringLiteral(":/kuz/about.bmp")));
    });
    aboutMemo_ = place(new QPlainTextEdit(p), "Memo2", 32, 64, 217, 97);
    aboutMemo_->setPlainText(QStringLiteral("KUZUtilSQL 1.7\n"
                                            "\n"
                                            "\n"
                                            "\"Bir betik, bütün şirketler.\"\n"
                                            "\n"
                                            "Veritabanı yöneticileri için"));
    aboutMemo_->setReadOnly(true);
    makeFlat(aboutMemo_);
}

void MainWindow::buildWindowControls(QWidget* client) {
    const QFont bold12 = designFont(12, true);
    // Each report's button over the tab strip, and its box, where the report's row places them.
    for (const AssetReportKind& kind : assetReports()) {
        QPushButton* b = button(client, kind.buttonName.toLatin1().constData(), kind.buttonCaption,
                                kind.buttonX, 0, 105, 28, bold12);
        QCheckBox* box = place(new QCheckBox(kind.boxHint, client),
                               kind.boxName.toLatin1().constData(), kind.boxX, 6, 9, 17);
        box->setToolTip(kind.boxHint);
        // The boxes are 9 pixels wide, as designed; the style's 13-pixel box would be cut
        // through its check mark, so theirs is drawn to fit (by the application's style: a
        // style sheet would give each box a style of its own, a cost of the window's start).
        box->setProperty(indicatorSizeProperty, 9);
        b->raise();
        box->raise();
        reportControls_.push_back({&kind, b, box});
    }
}

void MainWindow::buildMenu() {
    fileMenu_ = menuBar()->addMenu(QStringLiteral("Dosya"));
    fileMenu_->setObjectName(QStringLiteral("Dosya1"));
    newScriptAction_ = fileMenu_->addAction(QStringLiteral("Yeni"));
    newScriptAction_->setObjectName(QStringLiteral("Yeni1"));
    openScriptAction_ = fileMenu_->addAction(QStringLiteral("Aç"));
    openScriptAction_->setObjectName(QStringLiteral("A1"));
    saveScriptAction_ = fileMenu_->addAction(QStringLiteral("Kaydet"));
    saveScriptAction_->setObjectName(QStringLiteral("Kaydet1"));
    fileMenu_->addSeparator();
    exportWorkbookAction_ = fileMenu_->addAction(QStringLiteral("Sonuçları Excel'e Aktar..."));
    exportWorkbookAction_->setObjectName(QStringLiteral("ExportResultsWorkbook"));
    exportCsvAction_ = fileMenu_->addAction(QStringLiteral("Sonuçları CSV'ye Aktar..."));
    exportCsvAction_->setObjectName(QStringLiteral("ExportResultsCsv"));
    menuSeparator_ = fileMenu_->addSeparator();
    menuSeparator_->setObjectName(QStringLiteral("N1"));
    exitAction_ = fileMenu_->addAction(QStringLiteral("Çıkış"));
    exitAction_->setObjectName(QStringLiteral("k1"));

    queryMenu_ = menuBar()->addMenu(QStringLiteral("Sorgu"));
    queryMenu_->setObjectName(QStringLiteral("QueryMenu"));
    openInCheckedAction_ = queryMenu_->addAction(QStringLiteral("İşaretli Veritabanlarında Open"));
    openInCheckedAction_->setObjectName(QStringLiteral("OpenInChecked"));
    openInCheckedAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
}

void MainWindow::buildStatusBar() {
    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("StatusBar1"));
    statusBar_->setFixedHeight(19);
    statusBar_->setSizeGripEnabled(false);
    statusLabel_ = new QLabel(statusBar_);
    statusLabel_->setObjectName(QStringLiteral("StatusText"));
    statusBar_->addWidget(statusLabel_, 1);
    runProgress_ = new QProgressBar(statusBar_);
    runProgress_->setObjectName(QStringLiteral("BatchProgress"));
    runProgress_->setFixedWidth(260);
    runProgress_->hide();
    statusBar_->addPermanentWidget(runProgress_);
    setStatusBar(statusBar_);
}

void MainWindow::setTabOrder() {
    // The designed tab order of the first page, then the window's own controls.
    QList<QWidget*> chain = {scriptMemo_,       execSqlButton_,      openQueryButton_,
                             connectButton_,    serverEdit_,         loginEdit_,
                             passwordEdit_,     authenticationBox_,  tableList_,
                             openScriptButton_, saveScriptButton_,   newScriptButton_,
                             databaseList_,     databaseRunButton_,  databasePatternEdit_,
                             listAgainButton_,  tableFilterEdit_,    eLedgerButton_,
                             eInvoiceButton_,   voucherLinesButton_, reportYearEdit_};
    // Then the reports' buttons, then their boxes.
    for (const ReportControls& controls : reportControls_)
        chain << controls.button;
    for (const ReportControls& controls : reportControls_)
        chain << controls.box;
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    QWidget::setTabOrder(prefixEdit_, showMastersBox_);
}

} // namespace kuz
