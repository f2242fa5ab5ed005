#include "MainWindow.h"

#include "Anchors.h"
#include "DatabaseList.h"
#include "KuzApplication.h"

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

void TAxFirm1::buildControls() {
    setObjectName(QStringLiteral("AxFirm1"));
    setWindowTitle(QStringLiteral("KUZUtilSQL 1.7"));
    setFont(windowFont());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(client);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1);
    setCentralWidget(client);

    buildSqlPage();
    buildSettingsPage();
    buildAboutPage();
    buildWindowControls(client);
    buildMenu();
    buildStatusBar();

    PageControl1->setCurrentIndex(0);
    setTabOrder();

    // The client area of the design is 797 x 600 below the menu bar.
    const QSize designed(797, 600 + menuBar()->sizeHint().height());
    resize(designed);
    setMinimumSize(designed);
}

void TAxFirm1::buildSqlPage() {
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("SQL Çalıştır"));
    QWidget* p = TabSheet2;

    Label4 = label(p, "Label4", QStringLiteral("Yetki"), 0, 0, 30, 13, boldFont());
    ComboBox1 = place(new QComboBox(p), "ComboBox1", 0, 16, 145, 24);
    ComboBox1->setEditable(true);
    ComboBox1->setFont(px13Font());
    ComboBox1->addItems(
        {QStringLiteral("SQL Yetkilendermesi"), QStringLiteral("Windows Yetkilendirmesi")});
    Label1 = label(p, "Label1", QStringLiteral("Sunucu"), 148, 0, 44, 13, boldFont());
    Edit1 = edit(p, "Edit1", 148, 16, 161, 22, px13Font(), true);
    Label2 = label(p, "Label2", QStringLiteral("Kull."), 316, 0, 26, 13, boldFont());
    Edit2 = edit(p, "Edit2", 316, 16, 41, 22, px13Font(), true);
    Label3 = label(p, "Label3", QStringLiteral("Parola"), 364, 0, 37, 13, boldFont());
    Edit3 = edit(p, "Edit3", 364, 16, 65, 22, px13Font(), true);
    Edit3->setEchoMode(QLineEdit::Password);
    Button5 = button(p, "Button5", QStringLiteral("Bağlan"), 443, 3, 118, 38, boldFont());
    Edit10 = edit(p, "Edit10", 574, 14, 69, 22, px13Font(), true);
    Button223 =
        button(p, "Button223", QStringLiteral("EFatura şifre"), 694, 12, 85, 25, boldFont());
    BitBtn2 = button(p, "BitBtn2", QStringLiteral("FişAyrıştır"), 610, 38, 75, 25, boldFont());
    EFatSif = button(p, "EFatSif", QStringLiteral("EDefter Şifre"), 694, 38, 85, 25, boldFont());
    Edit8 = edit(p, "Edit8", 1, 43, 120, 19, boldFont(), true);
    Button2 = button(p, "Button2", QStringLiteral("+"), 123, 42, 23, 20, boldFont());
    Button8 = button(p, "Button8", QStringLiteral("Yeni"), 148, 41, 57, 22, windowFont());
    Button6 = button(p, "Button6", QStringLiteral("Aç"), 212, 41, 65, 22, boldFont());
    Button7 = button(p, "Button7", QStringLiteral("Kaydet"), 284, 41, 65, 22, windowFont());

    CheckListBox1 = place(new QListWidget(p), "CheckListBox1", 0, 64, 145, 241);
    CheckListBox1->setSortingEnabled(false);
    makeFlat(CheckListBox1);

    Memo1 = place(new ScriptEdit(p), "Memo1", 147, 64, 631, 449);
    Memo1->setFont(boldFont());
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setTabChangesFocus(true);
    makeFlat(Memo1);

    Label6 = label(p, "Label6", QStringLiteral("Tablolar"), 0, 312, 38, 13, windowFont());

    DBGrid2 = place(new QTableView(p), "DBGrid2", 0, 328, 145, 185);
    DBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid2->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DBGrid2->verticalHeader()->setDefaultSectionSize(17);
    DBGrid2->verticalHeader()->setMinimumWidth(11);
    DBGrid2->setShowGrid(true);
    makeFlat(DBGrid2);
    // The filter lies over the grid's title row, leaving the indicator column free.
    Edit9 = edit(p, "Edit9", 13, 328, 130, 21, windowFont(), false);
    Edit9->raise();

    BitBtn1 = button(p, "BitBtn1", QStringLiteral("Başlat"), 472, 515, 120, 32, boldFont());
    BitBtn1->setToolTip(QStringLiteral("BATCH"));
    Button4 = button(p, "Button4", QStringLiteral("Open"), 595, 515, 96, 32, boldFont());
    Button3 = button(p, "Button3", QStringLiteral("ExecSQL"), 696, 515, 82, 32, boldFont());

    // A page's designed client area is 789 x 550.
    sqlPageAnchors_ = new Anchors(p, QSize(789, 550));
    using E = Anchors::Edge;
    sqlPageAnchors_->anchor(Edit10, E::Top | E::Right);
    sqlPageAnchors_->anchor(Button223, E::Top | E::Right);
    sqlPageAnchors_->anchor(BitBtn2, E::Top | E::Right);
    sqlPageAnchors_->anchor(EFatSif, E::Top | E::Right);
    sqlPageAnchors_->anchor(Memo1, E::Left | E::Top | E::Right | E::Bottom);
    sqlPageAnchors_->anchor(DBGrid2, E::Left | E::Top | E::Bottom);
    sqlPageAnchors_->anchor(BitBtn1, E::Right | E::Bottom);
    sqlPageAnchors_->anchor(Button4, E::Right | E::Bottom);
    sqlPageAnchors_->anchor(Button3, E::Right | E::Bottom);
}

void TAxFirm1::buildSettingsPage() {
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Ayarlar"));
    QWidget* p = TabSheet3;
    Label5 = label(p, "Label5", QStringLiteral("ConnectionString"), 24, 8, 81, 13, windowFont());
    Edit4 = edit(p, "Edit4", 24, 24, 465, 21, windowFont(), false);
    Edit4->setText(defaultConnectionPrefix);
    CheckBox1 =
        place(new QCheckBox(QStringLiteral("KUZ_MASTER  göster"), p), "CheckBox1", 32, 56, 201, 17);
}

void TAxFirm1::buildAboutPage() {
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("Hakkında"));
    QWidget* p = TabSheet1;
    Image1 = place(new QLabel(p), "Image1", 32, 8, 110, 50);
    Image1->setAlignment(Qt::AlignCenter);
    // The picture is read when its page is first shown: reading an image makes Qt look through
    // its image plugins, which would delay the window's first appearance.
    connect(PageControl1, &QTabWidget::currentChanged, Image1, [this](int index) {
        if (PageControl1->widget(index) == TabSheet1 && Image1->pixmap().isNull())
            Image1->setPixmap(QPixmap(QStringLiteral(":/kuz/about.bmp")));
    });
    Memo2 = place(new QPlainTextEdit(p), "Memo2", 32, 64, 217, 97);
    Memo2->setPlainText(QStringLiteral("KUZUtilSQL 1.7\n"
                                       "\n"
                                       "\n"
                                       "\"Bir betik, bütün şirketler.\"\n"
                                       "\n"
                                       "Veritabanı yöneticileri için"));
    Memo2->setReadOnly(true);
    makeFlat(Memo2);
}

void TAxFirm1::buildWindowControls(QWidget* client) {
    const QFont bold12 = designFont(12, true);
    Button1 =
        button(client, "Button1", QStringLiteral("Demirbaş Detaylı"), 544, 0, 105, 28, bold12);
    const QString hint2 = QStringLiteral("Seçilli DB Demirbaş Detaylı  XLS oluştur.");
    CheckBox2 = place(new QCheckBox(hint2, client), "CheckBox2", 659, 6, 9, 17);
    CheckBox2->setToolTip(hint2);
    Button9 = button(client, "Button9", QStringLiteral("Demirbaş Özet"), 672, 0, 105, 28, bold12);
    const QString hint3 = QStringLiteral("Seçili DB Özet Demirbaş XLS oluştur ");
    CheckBox3 = place(new QCheckBox(hint3, client), "CheckBox3", 779, 6, 9, 17);
    CheckBox3->setToolTip(hint3);
    // The boxes are 9 pixels wide, as designed; the style's 13-pixel box would be cut through
    // its check mark, so theirs is drawn to fit (by the application's style: a style sheet
    // would give each box a style of its own, a cost of the window's start).
    for (QCheckBox* box : {CheckBox2, CheckBox3})
        box->setProperty(indicatorSizeProperty, 9);
    for (QWidget* w : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(CheckBox2),
                       static_cast<QWidget*>(Button9), static_cast<QWidget*>(CheckBox3)})
        w->raise();
}

void TAxFirm1::buildMenu() {
    Dosya1 = menuBar()->addMenu(QStringLiteral("Dosya"));
    Dosya1->setObjectName(QStringLiteral("Dosya1"));
    Yeni1 = Dosya1->addAction(QStringLiteral("Yeni"));
    Yeni1->setObjectName(QStringLiteral("Yeni1"));
    A1 = Dosya1->addAction(QStringLiteral("Aç"));
    A1->setObjectName(QStringLiteral("A1"));
    Kaydet1 = Dosya1->addAction(QStringLiteral("Kaydet"));
    Kaydet1->setObjectName(QStringLiteral("Kaydet1"));
    N1 = Dosya1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    k1 = Dosya1->addAction(QStringLiteral("Çıkış"));
    k1->setObjectName(QStringLiteral("k1"));
}

void TAxFirm1::buildStatusBar() {
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    statusLabel_ = new QLabel(StatusBar1);
    statusLabel_->setObjectName(QStringLiteral("StatusText"));
    StatusBar1->addWidget(statusLabel_, 1);
    batchProgress_ = new QProgressBar(StatusBar1);
    batchProgress_->setObjectName(QStringLiteral("BatchProgress"));
    batchProgress_->setFixedWidth(260);
    batchProgress_->hide();
    StatusBar1->addPermanentWidget(batchProgress_);
    setStatusBar(StatusBar1);
}

void TAxFirm1::setTabOrder() {
    // The designed tab order of the first page, then the window's own controls.
    const QList<QWidget*> chain = {Memo1,   Button3, Button4,       Button5,   Edit1,
                                   Edit2,   Edit3,   ComboBox1,     DBGrid2,   Button6,
                                   Button7, Button8, CheckListBox1, BitBtn1,   Edit8,
                                   Button2, Edit9,   EFatSif,       Button223, BitBtn2,
                                   Edit10,  Button1, Button9,       CheckBox2, CheckBox3};
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    QWidget::setTabOrder(Edit4, CheckBox1);
}

} // namespace kuz
