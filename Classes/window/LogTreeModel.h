#pragma once

#include "TreeWalk.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QSet>

class LogTreeItem;

// The questions a tree view asks about the log tree; a null node is the invisible root.
class LogTreeDataSource {
public:
    virtual ~LogTreeDataSource() = default;
    virtual qint64 numberOfChildrenOfItem(LogTreeItem *item) = 0;
    virtual LogTreeItem *childOfItem(qint64 index, LogTreeItem *item) = 0;
    virtual bool isItemExpandable(LogTreeItem *item) = 0;
    // How many of a shown item's first children may have children of their own; the rest are
    // leaves (a day's fixes), which a view walking the open groups need not ask one by one.
    virtual qint64 numberOfBranchChildrenOfItem(LogTreeItem *item)
    {
        return numberOfChildrenOfItem(item);
    }
    // The row's text; a fix's is its name(), which the model's search writes itself.
    virtual QString objectValueForTableColumn(int column, LogTreeItem *item) = 0;
    // Why a node shows less than expected; empty for most.
    virtual QString toolTipForItem(LogTreeItem *) { return {}; }
};

// Shows a data source to Qt's item views. Nodes know no parent, so the model remembers each
// node's parent and row as it hands the node out. A backup's children appear through
// fetchMore, so that drawing its expand arrow (hasChildren) never reads its database.
class LogTreeModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit LogTreeModel(LogTreeDataSource *source, QObject *parent = nullptr);

    // Asks every question again from the root.
    void reloadData();
    // Names of backups may have gained their fix count (a backup loaded by an export).
    void backupNamesMayHaveChanged();
    // A backup whose first fetch was put off (it waited for its password) fetches again.
    void fetchAgain(const LogTreeItem *item);

    static LogTreeItem *itemOf(const QModelIndex &index);
    // The rows from the root down to `index`: the view's row order is the tree's pre-order.
    static RowPath rowPath(QModelIndex index);
    // The index of a node that the model has handed out (any shown or selected row), from the
    // parent and row it remembers; invalid for a node it has not.
    QModelIndex indexOfItem(const LogTreeItem *item) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    // The first rows under `parent` that may have children: the rows after them are leaves.
    int branchRowCount(const QModelIndex &parent) const;
    // The first of `parent`'s rows from `from` on, then from its first row, whose text starts
    // with `text` in any case, as match() finds it with its default flags; -1 for none. A
    // fix's text (its name) is written with one clock for the pass, not made row by row.
    int firstRowStartingWith(const QModelIndex &parent, int from, const QString &text) const;
    // A fix is marked as never having children: Qt's view then neither asks nor remembers
    // each one as expanded when a whole group is expanded (a million of them).
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Link {
        LogTreeItem *parent = nullptr;
        int row = 0;
        // The parent's own row, so that parent() looks up once: Qt's selection model asks
        // it for every range on every check of a row.
        int parentRow = 0;
    };
    bool childrenShown(LogTreeItem *item) const;

    LogTreeDataSource *source_;
    // Filled by index(); a node's pointer is stable for the life of the process.
    mutable QHash<const LogTreeItem *, Link> links_;
    // Per parent, how many of its first rows are in links_ already: a parent's children never
    // change once shown.
    mutable QHash<const LogTreeItem *, int> linkedRows_;
    // Backups whose children have been announced to the views.
    QSet<const LogTreeItem *> fetched_;
    // The backup whose first fetch is under way: a view that repaints meanwhile asks again.
    const LogTreeItem *fetching_ = nullptr;
};
