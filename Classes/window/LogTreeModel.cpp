#include "LogTreeModel.h"

#include "FixText.h"
#include "LocationSample.h"
#include "core/DateServices.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

int clampToRows(qint64 count)
{
    return int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
}

} // namespace

LogTreeModel::LogTreeModel(LogTreeDataSource *source, QObject *parent)
    : QAbstractItemModel(parent)
    , source_(source)
{ }

void LogTreeModel::reloadData()
{
    beginResetModel();
    links_.clear();
    linkedRows_.clear();
    fetched_.clear();
    endResetModel();
}

void LogTreeModel::backupNamesMayHaveChanged()
{
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1), {Qt::DisplayRole});
}

void LogTreeModel::fetchAgain(const LogTreeItem *item)
{
    const QModelIndex index = indexOfItem(item);
    if (index.isValid() && fetched_.remove(item))
        fetchMore(index);
}

LogTreeItem *LogTreeModel::itemOf(const QModelIndex &index)
{
    return index.isValid() ? static_cast<LogTreeItem *>(index.internalPointer()) : nullptr;
}

RowPath LogTreeModel::rowPath(QModelIndex index)
{
    RowPath path;
    for (; index.isValid(); index = index.parent())
        path.prepend(index.row());
    return path;
}

QModelIndex LogTreeModel::indexOfItem(const LogTreeItem *item) const
{
    const auto link = links_.constFind(item);
    if (link == links_.cend())
        return {};
    return createIndex(link->row, 0, const_cast<LogTreeItem *>(item));
}

// Groups are complete when made; only a backup (a child of the root) waits for fetchMore.
bool LogTreeModel::childrenShown(LogTreeItem *item) const
{
    if (!item)
        return true;
    const auto link = links_.constFind(item);
    const bool isBackup = link != links_.cend() && link->parent == nullptr;
    return !isBackup || fetched_.contains(item);
}

QModelIndex LogTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    LogTreeItem *parentItem = itemOf(parent);
    LogTreeItem *child = source_->childOfItem(row, parentItem);
    if (!child)
        return {};
    // Asked again for nodes handed out before (selections, layouts): a lookup is enough, and
    // for the first rows of a parent handed out in order, none (a layout asks for every row,
    // and a lookup in a million links misses the cache).
    int &linked = linkedRows_[parentItem];
    if (row >= linked) {
        const auto known = std::as_const(links_).find(child);
        if (known == links_.cend() || known->parent != parentItem || known->row != row)
            links_.insert(child, Link {parentItem, row, parentItem ? parent.row() : 0});
        if (row == linked)
            ++linked;
    }
    return createIndex(row, column, child);
}

QModelIndex LogTreeModel::parent(const QModelIndex &child) const
{
    const auto link = links_.constFind(itemOf(child));
    if (link == links_.cend() || !link->parent)
        return {};
    return createIndex(link->parentRow, 0, link->parent);
}

int LogTreeModel::rowCount(const QModelIndex &parent) const
{
    // Children hang below the first column only, as Qt's views expect.
    if (parent.column() > 0)
        return 0;
    LogTreeItem *item = itemOf(parent);
    if (!childrenShown(item))
        return 0;
    return clampToRows(source_->numberOfChildrenOfItem(item));
}

int LogTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool LogTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return false;
    // The root is not a node: it has children when it has rows.
    if (!parent.isValid())
        return rowCount(parent) > 0;
    return source_->isItemExpandable(itemOf(parent));
}

int LogTreeModel::branchRowCount(const QModelIndex &parent) const
{
    const int rows = rowCount(parent);
    if (rows == 0)
        return 0;
    return std::min(rows, clampToRows(source_->numberOfBranchChildrenOfItem(itemOf(parent))));
}

int LogTreeModel::firstRowStartingWith(
    const QModelIndex &parent, int from, const QString &text) const
{
    const int rows = rowCount(parent);
    if (rows == 0 || parent.column() > 0)
        return -1;
    from = std::clamp(from, 0, rows - 1);
    const int branches = branchRowCount(parent);
    LogTreeItem *parentItem = itemOf(parent);
    DateServices::LocalClock clock;
    char name[LocationSample::kNameMax];
    const auto starts = [&](int row) {
        const LocationSample *sample
            = row >= branches ? source_->childOfItem(row, parentItem)->asLocationSample() : nullptr;
        if (!sample)
            return data(index(row, 0, parent)).toString().startsWith(text, Qt::CaseInsensitive);
        // The time of day is enough for a text no longer than it.
        const char *end = sample->writeTimeOfDay(name, clock);
        if (end - name < text.size())
            end = sample->writeName(name, clock);
        return QLatin1StringView(name, end).startsWith(text, Qt::CaseInsensitive);
    };
    for (int row = from; row < rows; ++row) {
        if (starts(row))
            return row;
    }
    for (int row = 0; row < from; ++row) {
        if (starts(row))
            return row;
    }
    return -1;
}

Qt::ItemFlags LogTreeModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    if (const LogTreeItem *item = itemOf(index); item && item->asLocationSample())
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

bool LogTreeModel::canFetchMore(const QModelIndex &parent) const
{
    return parent.isValid() && parent.column() == 0 && itemOf(parent) != fetching_
        && !childrenShown(itemOf(parent));
}

void LogTreeModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    LogTreeItem *item = itemOf(parent);
    // The first count of a backup reads its database.
    fetching_ = item;
    const int rows = clampToRows(source_->numberOfChildrenOfItem(item));
    fetching_ = nullptr;
    if (rows > 0) {
        beginInsertRows(parent, 0, rows - 1);
        fetched_.insert(item);
        endInsertRows();
    } else {
        fetched_.insert(item);
    }
    // A load that read rows appends the fix count to the backup's name.
    emit dataChanged(parent, parent.siblingAtColumn(columnCount() - 1), {Qt::DisplayRole});
}

QVariant LogTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return source_->objectValueForTableColumn(index.column(), itemOf(index));
    if (role == Qt::ToolTipRole) {
        LogTreeItem *item = itemOf(index);
        QString tip = source_->toolTipForItem(item);
        if (const LocationSample *sample = item->asLocationSample(); tip.isEmpty() && sample)
            tip = plainToolTip(fixDetailsText(sample->details()));
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    return {};
}
