#include "GridStyle.h"

#include <QLabel>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTextLayout>

namespace kuz::grid {

QVariant cellAlignment(FieldKind kind) {
    return kind == FieldKind::Text || kind == FieldKind::DateTime
               ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
               : QVariant(Qt::AlignRight | Qt::AlignVCenter);
}

QString shownText(const QString& text) {
    // Characters of a text shown in a cell.
    constexpr qsizetype cellTextLimit = 1000;
    return text.size() > cellTextLimit ? text.left(cellTextLimit) + QChar(0x2026) : text;
}

namespace {
constexpr int fittedRowLimit = 2000;
constexpr int screenfulOfRows = 60;
} // namespace

void CellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->displayAlignment & Qt::AlignRight)
        option->features &= ~QStyleOptionViewItem::WrapText;
}

void HiddenBuiltTableView::updateGeometries() {
    if (!isVisible()) {
        geometriesPending_ = true;
        return;
    }
    QTableView::updateGeometries();
}

void HiddenBuiltTableView::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    if (geometriesPending_) {
        geometriesPending_ = false;
        updateGeometries();
    }
}

WrappingHeader::WrappingHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // As the table view's own title row.
    setSectionsClickable(true);
    setHighlightSections(true);
    // A column made narrower or wider may need more or fewer lines: measure the row again.
    // While the grid is hidden (the windows are built hidden, their columns sized one by one)
    // the row is measured once, when it is shown: measuring it at each column's change lays
    // out every title again each time.
    connect(this, &QHeaderView::sectionResized, this, [this](int logicalIndex) {
        if (!isVisible()) {
            titlesChangedWhileHidden_ = true;
            return;
        }
        headerDataChanged(Qt::Horizontal, logicalIndex, logicalIndex);
        emit geometriesChanged();
    });
}

void WrappingHeader::showEvent(QShowEvent* event) {
    QHeaderView::showEvent(event);
    if (titlesChangedWhileHidden_ && count() > 0) {
        titlesChangedWhileHidden_ = false;
        headerDataChanged(Qt::Horizontal, 0, count() - 1);
        emit geometriesChanged();
    }
}

QString WrappingHeader::wrapped(const QString& title, int logicalIndex) const {
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    return wrappedTitle(title, font(), sectionSize(logicalIndex) - 2 * margin);
}

QSize WrappingHeader::sectionSizeFromContents(int logicalIndex) const {
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    if (model() == nullptr)
        return size;
    const QString title =
        model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    const auto lines = wrapped(title, logicalIndex).count(u'\n') + 1;
    size.rheight() += static_cast<int>(lines - 1) * fontMetrics().lineSpacing();
    return size;
}

void WrappingHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    option->text = wrapped(option->text, logicalIndex);
}

QString wrappedTitle(const QString& title, const QFont& font, int width) {
    // Captions such as "DUZ.ONC.AKTFF" are words joined by dots: a line may end after a dot,
    // through a zero-width space that is taken out again.
    constexpr QChar breakAfterDot(0x200B);
    QString text = title;
    text.replace(u'.', QStringLiteral(".") + breakAfterDot);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        lines << text.mid(line.textStart(), line.textLength()).remove(breakAfterDot).trimmed();
    }
    layout.endLayout();
    return lines.join(u'\n');
}

void styleReadOnly(QTableView* grid) {
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setMinimumWidth(11);
    grid->verticalHeader()->setDefaultSectionSize(17);
    grid->setShowGrid(true);
}

void styleTableView(QTableView* grid) {
    grid->setHorizontalHeader(new WrappingHeader(grid));
    styleReadOnly(grid);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setWordWrap(true);
    grid->setItemDelegate(new CellDelegate(grid));
    grid->horizontalHeader()->setDefaultAlignment(
        Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap));
}

QLabel* addFooter(QWidget* parent) {
    auto* footer = new QLabel(parent);
    footer->setObjectName(QStringLiteral("cxGrid1Footer"));
    footer->setFixedHeight(19);
    footer->setFrameShape(QFrame::StyledPanel);
    return footer;
}

void fitColumns(QTableView* grid, int maxWidth) {
    QHeaderView* header = grid->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A screenful: what the user sees first, and no cost that grows with the result.
    header->setResizeContentsPrecision(screenfulOfRows);
    grid->resizeColumnsToContents();
    for (int c = 0; c < header->count(); ++c)
        if (header->sectionSize(c) > maxWidth)
            header->resizeSection(c, maxWidth);
}

void fitRows(QTableView* grid) {
    if (grid->model() && grid->model()->rowCount() <= fittedRowLimit)
        grid->resizeRowsToContents();
}

} // namespace kuz::grid
