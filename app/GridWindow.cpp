#include "GridWindow.h"

#include "GridStyle.h"
#include "Query.h"
#include "QueryModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kuz {
const std::vector<GridWindow::Column>& GridWindow::columns() {
    static const std::vector<Column> list = {
        {u"DMKKOD"_s, u"KOD"_s, 196, false},
        {u"DMKCINSI"_s, u"CİNSİ"_s, 251, false},
        {u"DMKAMORTYUZDE"_s, u"AMOR YÜZDE"_s, 97, false},
        {u"DMKGIRTARIH"_s, u"GİRİŞ TARİHİ"_s, 0, false},
        {u"DMKGIRTUTAR"_s, u"TUTAR"_s, 83, false},
        {u"DMKAMORTSURE"_s, u"AMORTSURE"_s, 77, false},
        {u"DMKAMORTBITIS"_s, u"AMORTBITIS"_s, 82, false},
        {u"DMHYIL"_s, u"YIL"_s, 56, false},
        {u"DONEM"_s, QString(), 46, false},
        {u"DMHDUZONCAKTIF1"_s, u"DUZ.ONC.AKTFF"_s, 94, false},
        {u"DMHDUZSONAKTIF1"_s, u"DÜZ.SON.AKTİF"_s, 92, false},
        {u"DMHAKTIFFARK1"_s, u"AKTIFFARK"_s, 78, false},
        {u"DMHDEGARTFON1"_s, u"DEG.ART.FON"_s, 88, true},
        {u"DMHDUZONCBIRIK1"_s, u"DUZ.ONC.BIRIK"_s, 102, false},
        {u"DMHDUZSONBIRIK1"_s, u"DUZ.SON.BIRIK"_s, 92, false},
        {u"DMHBIRIKFARK1"_s, u"BIRIK.FARK"_s, 69, false},
        {u"DMHAYRILAN1"_s, u"AYRILAN"_s, 72, false},
        {u"DMHAMORTORAN1"_s, u"AMORT.ORAN"_s, 87, false},
        {u"DMHDUZKATSAYI1"_s, u"DÜZ.KATSAYI"_s, 84, false},
        {u"TOPBIRAMORT"_s, QString(), 97, false},
        {u"TOPAKTIFDEGER"_s, QString(), 95, false},
    };
    return list;
}

GridWindow::GridWindow(Query& reportQuery, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Form3"));
    resize(1920, 699);

    QStringList fields, captions;
    for (const Column& c : columns()) {
        fields << c.field;
        captions << c.caption;
    }
    model_ = new QueryModel(reportQuery, fields, this);
    model_->setObjectName(QStringLiteral("DataSource1"));
    model_->setCaptions(captions);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    grid_ = new grid::HiddenBuiltTableView(this);
    grid_->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    // The title row is replaced before the model is set: the replaced one would be tied to
    // the model and untied again for nothing.
    grid::styleTableView(grid_);
    grid_->setModel(model_);
    QHeaderView* header = grid_->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &GridWindow::showColumnMenu);
    for (size_t c = 0; c < columns().size(); ++c) {
        const int section = static_cast<int>(c);
        if (columns()[c].width > 0)
            grid_->setColumnWidth(section, columns()[c].width);
        grid_->setColumnHidden(section, columns()[c].hidden);
    }
    layout->addWidget(grid_, 1);
    footer_ = grid::addFooter(this);
    layout->addWidget(footer_);
    connect(model_, &QAbstractItemModel::modelReset, this, &GridWindow::fitRows);
}

GridWindow::~GridWindow() = default;

std::unique_ptr<QMenu> GridWindow::columnMenu() {
    auto menu = std::make_unique<QMenu>(this);
    for (size_t c = 0; c < columns().size(); ++c) {
        const int section = static_cast<int>(c);
        QAction* action = menu->addAction(
            model_->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString());
        action->setCheckable(true);
        action->setChecked(!grid_->isColumnHidden(section));
        connect(action, &QAction::toggled, this,
                [this, section](bool shown) { grid_->setColumnHidden(section, !shown); });
    }
    return menu;
}

void GridWindow::showColumnMenu(const QPoint& at) {
    columnMenu()->exec(grid_->horizontalHeader()->mapToGlobal(at));
}

void GridWindow::fitRows() {
    grid::fitRows(grid_);
}

} // namespace kuz
