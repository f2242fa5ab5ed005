#pragma once

#include "Query.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>

class QLabel;
class QWidget;

namespace kuz::grid {

// A value's place in its cell: texts and dates to the left, numbers to the right.
QVariant cellAlignment(FieldKind kind);

// A value's text as its cell shows it: a long text (an xml document, an nvarchar(max)) is cut,
// being neither readable there nor cheap to lay out; its editor, a copy and an export get it
// whole.
QString shownText(const QString& text);

// The grids' cells: a number (a right-aligned cell) stays on one line, also in a grid that
// wraps its texts, so that it is never broken at its decimal point.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// A table view of a window built hidden: it lays out its title rows and scroll bars when it is
// shown instead of at each change while hidden. The result and grid windows are made at start;
// laying out their title rows then would measure every title, in the bold face Qt measures
// titles in, before the main window can appear.
class HiddenBuiltTableView : public QTableView {
public:
    using QTableView::QTableView;

protected:
    void updateGeometries() override;
    void showEvent(QShowEvent* event) override;

private:
    bool geometriesPending_ = false;
};

// A title row whose titles wrap to the width of their columns and which grows in height to
// show them whole: at blanks where there are some, else anywhere, so a name longer than its
// column ("MUHHAREVRAKTAR" in 95 pixels) is read on two lines instead of being cut off. Qt's
// header measures and draws a title on one line whatever its alignment flags say.
class WrappingHeader : public QHeaderView {
public:
    explicit WrappingHeader(QWidget* parent);

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
    void showEvent(QShowEvent* event) override;

private:
    QString wrapped(const QString& title, int logicalIndex) const;

    bool titlesChangedWhileHidden_ = false;
};

// The title broken into the lines that fit `width` pixels, joined by "\n".
QString wrappedTitle(const QString& title, const QFont& font, int width);

// The grids' common look: whole-row selection, no in-place editing, a narrow row indicator,
// grid lines.
void styleReadOnly(QTableView* grid);

// A view-style grid as well: several rows selectable, cells and titles wrapping their text
// (numbers excepted, through a CellDelegate; titles through a WrappingHeader). Called before the
// grid's model is set, the title row is tied to the model once.
void styleTableView(QTableView* grid);

// The footer row under a table view: shown, with no summary items.
QLabel* addFooter(QWidget* parent);

// Sizes every column to its title and the values of its first screenful of rows, at most
// maxWidth pixels, with titles left-aligned so the start of a name is always seen. A double
// click on a column's edge fits it again (the table view's own behaviour).
void fitColumns(QTableView* grid, int maxWidth);

// Fits the row heights to their text, for results a user can read through; a huge result
// keeps the default height rather than measuring every row.
void fitRows(QTableView* grid);

} // namespace kuz::grid
