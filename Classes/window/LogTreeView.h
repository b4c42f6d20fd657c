#pragma once

#include "SelectedRows.h"

#include <QElapsedTimer>
#include <QList>
#include <QPersistentModelIndex>
#include <QTreeView>

// The log tree's view. Gaining focus makes no row current, so that the first Down or Home
// selects the first row and End the last (Qt's own view makes the first row current, unselected, so
// that Down then skips it and a single row could never be selected by keys).
//
// Large selections stay fast: Qt's view asks the selection model about every painted row, and
// the selection model walks all of its ranges for each answer (tens of thousands after an area
// selection of scattered fixes). This view paints rows and branches from its own record of the
// selected rows instead, looking as Qt's do, and selects all with one range per shown group.
class LogTreeView final : public QTreeView {
    Q_OBJECT
public:
    explicit LogTreeView(QWidget *parent = nullptr);

    // Whether the selection holds the row of `index` (its first column), as the selection
    // model's isSelected says.
    bool isRowSelected(const QModelIndex &index) const;
    // The selection's rows of the first column, as the selection model holds them now.
    const SelectedRows &selectedRows() const;

    // Replaces the selection with `ranges` (valid ones, each spanning its rows): the old one
    // goes without Qt's range-by-range comparison of old and new (quadratic in the two counts)
    // and the view repaints whole; the change is announced as `ranges` selected, nothing
    // deselected. The record is made from the ranges themselves.
    void replaceSelection(const QItemSelection &ranges);

    void setModel(QAbstractItemModel *model) override;
    // As Qt's: every row shown (under the root and every open group), nothing under a closed
    // group; without a walk over the rows of fixes.
    void selectAll() override;
    // As Qt's, and to the same row.
    void keyboardSearch(const QString &search) override;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // As Qt's: the shown rows from the one at the rectangle's top to the one at its bottom.
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    // With no current row, End goes to the last row shown (Qt's view goes to the first).
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    void drawBranches(
        QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

protected slots:
    void selectionChanged(
        const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    // Rows hidden by collapsing leave the selection, so that nothing unseen is exported.
    void deselectBeneath(const QModelIndex &collapsed);
    // Rows of one height, one column, no animation and no focus across columns: the cases in
    // which a row's painting needs nothing but public state. Otherwise Qt paints.
    bool paintsRows() const;
    int levelOf(QModelIndex index) const;
    // The row's place among all rows shown, from the top (rows are of one height).
    int visualRowAt(const QRect &rowRect) const;
    // The row whose expand arrow is under `pos`, as Qt finds it.
    QModelIndex branchIndicatorAt(const QPoint &pos) const;
    void addShownRows(const QModelIndex &parent, QItemSelection &into) const;
    // Rows `first` to `last` of `parent`, and everything shown beneath those up to `openUpTo`
    // (exclusive).
    void addRun(
        const QModelIndex &parent, int first, int last, int openUpTo, QItemSelection &into) const;
    // The shown rows from `top` to `bottom` (inclusive, in the order shown).
    QItemSelection shownRowsBetween(const QModelIndex &top, const QModelIndex &bottom) const;
    QModelIndex lastShownRow() const;
    // "*": every group beneath `top` is marked open, then laid out once.
    void expandGroupsBeneath(const QModelIndex &top);

    // Rebuilt from the selection model when painting needs it after any change: the record
    // is right even after changes made with the selection model's signals blocked.
    mutable SelectedRows selected_;
    mutable bool stale_ = true;
    bool replacing_ = false;
    QPersistentModelIndex hover_;
    QPersistentModelIndex hoverBranch_;
    QList<QMetaObject::Connection> modelConnections_;
    // The type-ahead's text so far and when its last key came.
    QString typed_;
    QElapsedTimer typedAt_;
};
