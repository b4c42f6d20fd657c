#include "LogTreeView.h"

#include "LogTreeModel.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QHoverEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <climits>
#include <vector>

namespace {

// Above this many ranges on both sides together, the view repaints whole rather than
// finding each range's rows among its own (a search from the row it found last).
constexpr qsizetype kRangesForFullRepaint = 64;

} // namespace

const SelectedRows &LogTreeView::selectedRows() const
{
    // Rebuilt when asked for, not when the selection changes, so several changes in a row cost one
    // rebuild.
    if (stale_) {
        if (QItemSelectionModel *selection = selectionModel())
            selected_.assign(selection->selection(), 0);
        else
            selected_.clear();
        stale_ = false;
    }
    return selected_;
}

bool LogTreeView::isRowSelected(const QModelIndex &index) const
{
    // An index of another model is never selected here, even if its row and parent would happen to
    // match.
    if (!selectionModel() || !index.isValid() || index.model() != model())
        return false;
    return selectedRows().contains(index.parent(), index.row())
        && (model()->flags(index.siblingAtColumn(0)) & Qt::ItemIsSelectable);
}

LogTreeView::LogTreeView(QWidget *parent)
    : QTreeView(parent)
{
    connect(this, &QTreeView::collapsed, this, &LogTreeView::deselectBeneath);
}

// Rows hidden by collapsing leave the selection, so that nothing unseen is exported.
void LogTreeView::deselectBeneath(const QModelIndex &collapsed)
{
    QItemSelection kept;
    bool hidden = false;
    // Ranges come grouped by parent: each parent is asked once.
    QModelIndex parent;
    bool parentKnown = false, parentHidden = false;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        const QModelIndex rangeParent = range.parent();
        if (!parentKnown || rangeParent != parent) {
            parent = rangeParent;
            parentKnown = true;
            parentHidden = false;
            for (QModelIndex p = parent; p.isValid() && !parentHidden; p = p.parent())
                parentHidden = p == collapsed;
        }
        if (parentHidden)
            hidden = true;
        else
            kept.append(range);
    }
    // Not a deselection: Qt deselects range by range against every selected range, which
    // with many of both (an area of scattered fixes) takes minutes.
    if (hidden)
        replaceSelection(kept);
}

void LogTreeView::setModel(QAbstractItemModel *model)
{
    // The old model may live on after the switch; its signals must no longer mark this view's
    // record stale.
    for (const QMetaObject::Connection &c : std::as_const(modelConnections_))
        disconnect(c);
    modelConnections_.clear();
    QTreeView::setModel(model);
    stale_ = true;
    if (!model)
        return;
    // The selection model follows these through its persistent indexes, without a signal;
    // a reset clears it with its signals blocked.
    const auto restale = [this] { stale_ = true; };
    modelConnections_ = {
        connect(model, &QAbstractItemModel::modelReset, this, restale),
        connect(model, &QAbstractItemModel::layoutChanged, this, restale),
        connect(model, &QAbstractItemModel::rowsInserted, this, restale),
        connect(model, &QAbstractItemModel::rowsRemoved, this, restale),
        connect(model, &QAbstractItemModel::rowsMoved, this, restale),
        connect(model, &QAbstractItemModel::columnsInserted, this, restale),
        connect(model, &QAbstractItemModel::columnsRemoved, this, restale),
        connect(model, &QAbstractItemModel::columnsMoved, this, restale),
    };
}

void LogTreeView::replaceSelection(const QItemSelection &ranges)
{
    QItemSelectionModel *selection = selectionModel();
    if (!selection)
        return;
    // Selecting nothing announces nothing: the clear must be told.
    if (ranges.isEmpty()) {
        selection->clearSelection();
        return;
    }
    {
        // Silences the clear, so that listeners hear one change, from the old selection to the new
        // one, without an empty state in between.
        const QSignalBlocker quiet(selection);
        selection->clearSelection();
    }
    // The view didn't hear of the silenced clear either, so rows that lost their selection would
    // stay painted as selected without this.
    viewport()->update();
    // Before the change is announced, so that those told see the new rows.
    selected_.assign(ranges, 0);
    stale_ = false;
    // Keeps selectionChanged() from marking the record stale during select(): it already holds
    // exactly these ranges.
    replacing_ = true;
    selection->select(ranges, QItemSelectionModel::Select);
    replacing_ = false;
}

void LogTreeView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (!replacing_)
        stale_ = true;
    QTreeView::selectionChanged(selected, deselected);
}

QRegion LogTreeView::visualRegionForSelection(const QItemSelection &selection) const
{
    if (selection.size() > kRangesForFullRepaint)
        return QRegion(viewport()->rect());
    return QTreeView::visualRegionForSelection(selection);
}

void LogTreeView::selectAll()
{
    // A view that allows one selected row or none must not be given ranges that span many.
    if (!selectionModel() || !model() || selectionMode() == SingleSelection
        || selectionMode() == NoSelection)
        return;
    QItemSelection all;
    addShownRows(rootIndex(), all);
    if (all.isEmpty())
        return;
    // The ranges already span their rows (Qt widens ranges to rows one merge at a time).
    replaceSelection(all);
}

// Rows hidden one by one (setRowHidden) are not left out: this view hides none.
void LogTreeView::addShownRows(const QModelIndex &parent, QItemSelection &into) const
{
    // Adds one range for all rows directly under `parent`, then goes into the open ones. A closed
    // group adds nothing beyond its own row, which its parent's range already covers.
    QAbstractItemModel *items = model();
    const int rows = items->rowCount(parent);
    if (rows <= 0)
        return;
    const int lastColumn = std::max(0, items->columnCount(parent) - 1);
    into.append(QItemSelectionRange(
        items->index(0, 0, parent), items->index(rows - 1, lastColumn, parent)));
    // The log tree says where a group's fixes begin: none of them has children.
    const auto *logModel = qobject_cast<const LogTreeModel *>(items);
    // For a day holding thousands of fixes and no groups, the data source can answer 0 and the
    // loop below asks nothing. For another kind of model every row is asked.
    const int branches = logModel ? logModel->branchRowCount(parent) : rows;
    for (int row = 0; row < branches; ++row) {
        const QModelIndex child = items->index(row, 0, parent);
        if (items->hasChildren(child) && isExpanded(child))
            addShownRows(child, into);
    }
}

void LogTreeView::addRun(
    const QModelIndex &parent, int first, int last, int openUpTo, QItemSelection &into) const
{
    QAbstractItemModel *items = model();
    last = std::min(last, items->rowCount(parent) - 1);
    if (first > last)
        return;
    const int lastColumn = std::max(0, items->columnCount(parent) - 1);
    into.append(QItemSelectionRange(
        items->index(first, 0, parent), items->index(last, lastColumn, parent)));
    const auto *logModel = qobject_cast<const LogTreeModel *>(items);
    const int branches = logModel ? logModel->branchRowCount(parent) : last + 1;
    for (int row = first; row < std::min(openUpTo, branches); ++row) {
        const QModelIndex child = items->index(row, 0, parent);
        if (items->hasChildren(child) && isExpanded(child))
            addShownRows(child, into);
    }
}

namespace {

// `index` and its ancestors below `root`, the topmost first.
std::vector<QModelIndex> pathFrom(const QModelIndex &root, QModelIndex index)
{
    std::vector<QModelIndex> path;
    for (; index.isValid() && index != root; index = index.parent())
        path.push_back(index);
    return {path.rbegin(), path.rend()};
}

} // namespace

QItemSelection LogTreeView::shownRowsBetween(
    const QModelIndex &top, const QModelIndex &bottom) const
{
    // In the order shown, from `top` on: the rest of each group `top` lies in, up to the
    // group that also holds `bottom`; there the rows up to `bottom`'s branch, then in each
    // group down to `bottom` the rows before it and it.
    QItemSelection rows;
    const std::vector<QModelIndex> up = pathFrom(rootIndex(), top.siblingAtColumn(0));
    const std::vector<QModelIndex> down = pathFrom(rootIndex(), bottom.siblingAtColumn(0));
    if (up.empty() || down.empty())
        return rows;
    size_t common = 0;
    while (common < up.size() && common < down.size() && up[common] == down[common])
        ++common;
    size_t branch; // where `bottom`'s branch leaves the common group
    if (common == up.size()) {
        // `bottom` is `top` or lies beneath it.
        branch = common - 1;
        addRun(up[branch].parent(), up[branch].row(), up[branch].row(), 0, rows);
    } else {
        if (common == down.size())
            return rows; // `bottom` above `top`
        branch = common;
        const QModelIndex group = up[branch].parent();
        const size_t last = up.size() - 1;
        if (branch == last) {
            addRun(group, up[last].row(), down[branch].row(), down[branch].row(), rows);
        } else {
            addRun(up[last].parent(), up[last].row(), INT_MAX, INT_MAX, rows);
            for (size_t level = last - 1; level > branch; --level)
                addRun(up[level].parent(), up[level].row() + 1, INT_MAX, INT_MAX, rows);
            addRun(group, up[branch].row() + 1, down[branch].row(), down[branch].row(), rows);
        }
    }
    for (size_t level = branch + 1; level < down.size(); ++level)
        addRun(down[level - 1], 0, down[level].row(), down[level].row(), rows);
    return rows;
}

QModelIndex LogTreeView::lastShownRow() const
{
    QAbstractItemModel *items = model();
    QModelIndex last;
    for (QModelIndex parent = rootIndex();;) {
        const int rows = items->rowCount(parent);
        if (rows == 0)
            return last;
        last = items->index(rows - 1, 0, parent);
        if (!isExpanded(last))
            return last;
        parent = last;
    }
}

void LogTreeView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel() || rect.isNull() || !paintsRows()) {
        QTreeView::setSelection(rect, command);
        return;
    }
    executeDelayedItemsLayout();
    const QPoint topLeft(
        isRightToLeft() ? std::max(rect.left(), rect.right()) : std::min(rect.left(), rect.right()),
        std::min(rect.top(), rect.bottom()));
    const QPoint bottomRight(
        isRightToLeft() ? std::min(rect.left(), rect.right()) : std::max(rect.left(), rect.right()),
        std::max(rect.top(), rect.bottom()));
    QModelIndex top = indexAt(topLeft);
    QModelIndex bottom = indexAt(bottomRight);
    if (!top.isValid() && !bottom.isValid()) {
        if (command & QItemSelectionModel::Clear)
            selectionModel()->clear();
        return;
    }
    if (!top.isValid())
        top = model()->index(0, 0, rootIndex());
    if (!bottom.isValid())
        bottom = lastShownRow();
    const auto enabled
        = [this](const QModelIndex &index) { return model()->flags(index) & Qt::ItemIsEnabled; };
    if (!top.isValid() || !bottom.isValid() || !enabled(top) || !enabled(bottom))
        return;
    selectionModel()->select(shownRowsBetween(top, bottom), command);
}

void LogTreeView::expandGroupsBeneath(const QModelIndex &top)
{
    QAbstractItemModel *items = model();
    const auto *logModel = qobject_cast<const LogTreeModel *>(items);
    // Marked open with the layout put off, as Qt's does, then laid out once.
    scheduleDelayedItemsLayout();
    std::vector<QModelIndex> groups {top};
    while (!groups.empty()) {
        const QModelIndex group = groups.back();
        groups.pop_back();
        expand(group);
        const int branches = logModel ? logModel->branchRowCount(group) : items->rowCount(group);
        for (int row = branches - 1; row >= 0; --row) {
            const QModelIndex child = items->index(row, 0, group);
            if (items->hasChildren(child))
                groups.push_back(child);
        }
    }
}

void LogTreeView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (event->key() == Qt::Key_Asterisk && current.isValid() && itemsExpandable()) {
        expandGroupsBeneath(current);
        // What Qt's view does with the key besides (the type-ahead).
        QAbstractItemView::keyPressEvent(event); // NOLINT(bugprone-parent-virtual-call)
        return;
    }
    QTreeView::keyPressEvent(event);
}

namespace {

// Qt's type-ahead asks each open group for its first row whose text starts with the typed
// text (from the start row on and round, in the start row's own group), then takes the
// first of those at or below the start row in the order shown, else the first above it.
class TypeAhead {
public:
    TypeAhead(const LogTreeView &view, const LogTreeModel &model, const QModelIndex &start,
        const QString &text)
        : view_(view)
        , model_(model)
        , start_(start)
        , text_(text)
    { }

    QModelIndex find(const QModelIndex &root)
    {
        walk(root, 0);
        if (startAt_ < 0)
            return {};
        const Hit *below = nullptr;
        const Hit *above = nullptr;
        for (const Hit &hit : hits_) {
            const Hit *&best = hit.at >= startAt_ ? below : above;
            if (!best || hit.at < best->at)
                best = &hit;
        }
        const Hit *hit = below ? below : above;
        return hit ? model_.index(hit->row, 0, hit->parent) : QModelIndex();
    }

private:
    struct Hit {
        int at; // place among the rows shown
        QModelIndex parent;
        int row;
    };

    // The rows of an open `parent` from place `at` on; gives the place after them.
    int walk(const QModelIndex &parent, int at)
    {
        const int rows = model_.rowCount(parent);
        if (rows == 0)
            return at;
        const bool startsHere = parent == start_.parent();
        const int hit = model_.firstRowStartingWith(parent, startsHere ? start_.row() : 0, text_);
        const int branches = model_.branchRowCount(parent);
        for (int row = 0; row < branches; ++row) {
            if (row == hit)
                hits_.push_back({at, parent, row});
            if (startsHere && row == start_.row())
                startAt_ = at;
            const QModelIndex child = model_.index(row, 0, parent);
            ++at;
            if (view_.isExpanded(child))
                at = walk(child, at);
        }
        if (hit >= branches)
            hits_.push_back({at + hit - branches, parent, hit});
        if (startsHere && start_.row() >= branches)
            startAt_ = at + start_.row() - branches;
        return at + rows - branches;
    }

    const LogTreeView &view_;
    const LogTreeModel &model_;
    const QModelIndex start_;
    const QString text_;
    std::vector<Hit> hits_;
    int startAt_ = -1;
};

} // namespace

void LogTreeView::keyboardSearch(const QString &search)
{
    const auto *logModel = qobject_cast<const LogTreeModel *>(model());
    if (!logModel || logModel->columnCount(rootIndex()) != 1) {
        QTreeView::keyboardSearch(search);
        return;
    }
    if (logModel->rowCount(rootIndex()) == 0)
        return;
    executeDelayedItemsLayout();
    // The typed text: a new one after the keyboard's input interval; repeating one key
    // steps through the rows starting with it.
    QModelIndex start
        = currentIndex().isValid() ? currentIndex() : logModel->index(0, 0, rootIndex());
    bool skipRow = false;
    const bool typedBefore = typedAt_.isValid();
    const qint64 elapsed = typedBefore ? typedAt_.restart() : 0;
    if (!typedBefore)
        typedAt_.start();
    if (search.isEmpty() || !typedBefore || elapsed > QApplication::keyboardInputInterval()) {
        typed_ = search;
        skipRow = currentIndex().isValid();
    } else {
        typed_ += search;
    }
    bool sameKey = false;
    if (typed_.size() > 1) {
        sameKey = typed_.count(typed_.back()) == typed_.size();
        skipRow = skipRow || sameKey;
    }
    if (skipRow) {
        const QModelIndex below = indexBelow(start);
        start = below.isValid() ? below : logModel->index(0, 0, rootIndex());
    }
    const QString text = sameKey ? QString(typed_.front()) : typed_;
    const QModelIndex found = TypeAhead(*this, *logModel, start, text).find(rootIndex());
    if (found.isValid())
        setCurrentIndex(found);
}

void LogTreeView::focusInEvent(QFocusEvent *event)
{
    // Qt's view may make a row current when it gains focus without one. That is undone here, and
    // NoUpdate leaves the selection as it was.
    const bool hadCurrent = currentIndex().isValid();
    QTreeView::focusInEvent(event);
    if (!hadCurrent && currentIndex().isValid() && selectionModel())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

QModelIndex LogTreeView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (cursorAction != MoveEnd || currentIndex().isValid() || !model())
        return QTreeView::moveCursor(cursorAction, modifiers);
    // The last row of the last open group, down from the root.
    QModelIndex last;
    for (QModelIndex parent = rootIndex();;) {
        const int rows = model()->rowCount(parent);
        if (rows == 0)
            break;
        last = model()->index(rows - 1, 0, parent);
        if (!isExpanded(last))
            break;
        parent = last;
    }
    return last;
}

bool LogTreeView::viewportEvent(QEvent *event)
{
    // The row under the pointer, as Qt's view keeps it for painting.
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        hover_ = indexAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        hover_ = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return QTreeView::viewportEvent(event);
}

void LogTreeView::paintEvent(QPaintEvent *event)
{
    // As Qt's view does before each paint.
    if (paintsRows())
        hoverBranch_ = branchIndicatorAt(viewport()->mapFromGlobal(QCursor::pos()));
    QTreeView::paintEvent(event);
}

bool LogTreeView::paintsRows() const
{
    // The conditions under which the painting here stands in for Qt's. Equal row heights let
    // visualRowAt() find a row by division, and a single column means there is one cell to draw
    // per row; column-wide focus and running animations are left to Qt.
    return uniformRowHeights() && header()->count() == 1 && !allColumnsShowFocus() && !isAnimated();
}

int LogTreeView::levelOf(QModelIndex index) const
{
    // Children of the view's root are at level 0, so with the invisible root a backup is 0, a year
    // 1, a month 2, a day 3 and a fix 4.
    int level = 0;
    for (index = index.parent(); index.isValid() && index != rootIndex(); index = index.parent())
        ++level;
    return level;
}

int LogTreeView::visualRowAt(const QRect &rowRect) const
{
    const int height = rowRect.height();
    // With rows 20 high and the view scrolled by 100, a row drawn at y 40 is row 7: (40 + 100) /
    // 20. Counting from the top of the content keeps the alternating colours in place while
    // scrolling.
    return height > 0 ? (rowRect.y() + verticalOffset()) / height : 0;
}

QModelIndex LogTreeView::branchIndicatorAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || header()->logicalIndexAt(pos.x()) != 0)
        return {};
    // Top rows have no arrow when the root is undecorated, nor does a row without children.
    if ((!rootIsDecorated() && index.parent() == rootIndex()) || !model()->hasChildren(index))
        return {};
    const int indent = indentation();
    // At level 2 with a decorated root and an indent of 20 this is 60, so the arrow's cell runs
    // from 40 to 60 from the column's left edge. Right to left, the same distance is taken from
    // the right edge.
    const int itemIndent = (levelOf(index) + (rootIsDecorated() ? 1 : 0)) * indent;
    const int position = header()->sectionViewportPosition(0);
    const QRect row = visualRect(index);
    QStyleOption opt;
    opt.initFrom(this);
    opt.rect = isRightToLeft()
        ? QRect(position + header()->sectionSize(0) - itemIndent, row.y(), indent, row.height())
        : QRect(position + itemIndent - indent, row.y(), indent, row.height());
    // The style decides how much of the cell the arrow takes up; the pointer has to be within that
    // part.
    const QRect arrow = style()->subElementRect(QStyle::SE_TreeViewDisclosureItem, &opt, this);
    return arrow.contains(pos) ? index : QModelIndex();
}

// Qt's drawRow for a single column, with the selection from the record.
void LogTreeView::drawRow(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!paintsRows()) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    const QStyle::State state = option.state;
    const bool reverse = isRightToLeft();
    const int y = option.rect.y();
    const int height = option.rect.height();
    const int position = columnViewportPosition(0);
    const int width = header()->sectionSize(0);
    const bool rows = selectionBehavior() == SelectRows;

    opt.showDecorationSelected = rows || option.showDecorationSelected;
    opt.viewItemPosition = QStyleOptionViewItem::OnlyOne;
    opt.state.setFlag(QStyle::State_Selected, isRowSelected(index));
    if (hasFocus() && index == currentIndex())
        opt.state |= QStyle::State_HasFocus;
    const QModelIndex hover = hover_;
    // Without a hovered row `hover` is invalid and its row is -1, which matches no drawn row.
    const bool hoverRow = rows && index.parent() == hover.parent() && index.row() == hover.row();
    // With the pointer on an arrow, the highlight is left off the item unless the style's
    // decorations are highlighted together with it.
    opt.state.setFlag(QStyle::State_MouseOver,
        (hoverRow || index == hover) && (option.showDecorationSelected || !hoverBranch_.isValid()));
    if (state & QStyle::State_Enabled) {
        // Disabled wins over active; an enabled row in a window that isn't active keeps the
        // inactive colours.
        QPalette::ColorGroup group = QPalette::Inactive;
        if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
            opt.state &= ~QStyle::State_Enabled;
            group = QPalette::Disabled;
        } else if (opt.state & QStyle::State_Active) {
            group = QPalette::Active;
        }
        opt.palette.setCurrentColorGroup(group);
    }
    if (alternatingRowColors())
        opt.features.setFlag(QStyleOptionViewItem::Alternate, visualRowAt(option.rect) & 1);

    const int indent = (levelOf(index) + (rootIsDecorated() ? 1 : 0)) * indentation();
    const QRect branches(reverse ? position + width - indent : position, y, indent, height);
    // Deep levels in a narrow column can need more indent than the column is wide; the clip then
    // keeps the branches inside it.
    const bool clip = branches.width() > width;
    if (clip) {
        painter->save();
        painter->setClipRect(QRect(position, y, width, height));
    }
    // The branch area's background with the selection as the style shows decorations, then
    // the item's without it (the delegate paints that); as Qt's view does.
    opt.rect = branches;
    const bool decorationSelected = opt.showDecorationSelected;
    opt.showDecorationSelected
        = style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, &opt, this);
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
    // The selected flag is dropped just for the item's background; the delegate below needs it
    // back to draw the text as selected.
    const QStyle::State kept = opt.state;
    opt.state &= ~QStyle::State_Selected;
    // What the branches leave of the column: to their right, or to their left when the layout is
    // reversed. The delegate paints into this same rectangle.
    opt.rect.setRect(reverse ? position : indent + position, y, width - indent, height);
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
    opt.state = kept;
    opt.showDecorationSelected = decorationSelected;
    if (indentation() != 0)
        drawBranches(painter, branches, index);
    if (clip)
        painter->restore();

    itemDelegateForIndex(index)->paint(painter, opt, index);
}

// Qt's drawBranches, with the selection from the record.
void LogTreeView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    if (!paintsRows()) {
        QTreeView::drawBranches(painter, rect, index);
        return;
    }
    const bool reverse = isRightToLeft();
    const int indent = indentation();
    // The outermost level that gets a branch cell. Without root decoration the top level has none,
    // so the walk outwards stops at 1.
    const int outer = rootIsDecorated() ? 0 : 1;
    int level = levelOf(index);
    // Left to right it starts one step past the branch area, as the first cell is reached by
    // moving left. With an area from 0 to 59 and an indent of 20 it starts at 60, and the cells
    // drawn are at 40, 20 and 0. Right to left it starts on the innermost cell already.
    QRect primitive(reverse ? rect.left() : rect.right() + 1, rect.top(), indent, rect.height());

    QModelIndex current = index.parent();
    QModelIndex ancestor = current.parent();

    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    QStyle::State extra = QStyle::State_None;
    if (isEnabled())
        extra |= QStyle::State_Enabled;
    if (hasFocus())
        extra |= QStyle::State_Active;
    // Kept because the painter goes on to the item and to other rows after this; it is put back at
    // the end.
    const QPoint brushOrigin = painter->brushOrigin();
    if (verticalScrollMode() == ScrollPerPixel)
        painter->setBrushOrigin(QPoint(0, verticalOffset()));
    if (alternatingRowColors())
        opt.features.setFlag(QStyleOptionViewItem::Alternate, visualRowAt(rect) & 1);
    const QModelIndex hover = hover_;
    const QModelIndex hoverBranch = hoverBranch_;
    const bool hoverRow = selectionBehavior() == SelectRows && opt.showDecorationSelected
        && index.parent() == hover.parent() && index.row() == hover.row();
    const bool mouseOver = hoverRow || (hoverBranch.isValid() && index == hoverBranch);
    if (isRowSelected(index))
        extra |= QStyle::State_Selected;

    if (level >= outer) {
        // The innermost branch: this row's own.
        primitive.moveLeft(reverse ? primitive.left() : primitive.left() - indent);
        opt.rect = primitive;
        // A later sibling means the line has to go on below this row; the last child's line ends
        // here.
        const bool moreSiblings = index.row() < model()->rowCount(current) - 1;
        const bool children = model()->hasChildren(index);
        opt.state = QStyle::State_Item | extra
            | (moreSiblings ? QStyle::State_Sibling : QStyle::State_None)
            | (children ? QStyle::State_Children : QStyle::State_None)
            | (children && isExpanded(index) ? QStyle::State_Open : QStyle::State_None);
        opt.state.setFlag(QStyle::State_MouseOver, mouseOver);
        style()->drawPrimitive(QStyle::PE_IndicatorBranch, &opt, painter, this);
    }
    // Then the lines of the ancestors, outwards.
    for (--level; level >= outer; --level) {
        primitive.moveLeft(reverse ? primitive.left() + indent : primitive.left() - indent);
        opt.rect = primitive;
        opt.state = extra;
        // `current` is the ancestor whose line crosses this row. The line is drawn on if that
        // ancestor has siblings further down: at row 2 of 5 it has (4 > 2), at row 4 it hasn't,
        // and the cell gets no sibling line.
        if (model()->rowCount(ancestor) - 1 > current.row())
            opt.state |= QStyle::State_Sibling;
        opt.state.setFlag(QStyle::State_MouseOver, mouseOver);
        style()->drawPrimitive(QStyle::PE_IndicatorBranch, &opt, painter, this);
        // Both move up one generation together, so `ancestor` stays the parent of `current` as the
        // cells go outwards.
        current = ancestor;
        ancestor = current.parent();
    }
    painter->setBrushOrigin(brushOrigin);
}
