#pragma once

#include <QObject>

class LogTreeModel;
class LogTreeView;
class MapView;
class QAction;
class TimelineView;

// Keeps the timeline under the map in step with it: it shows the fixes the map shows, except
// after a time range chosen on the timeline itself, when it keeps its fixes and span and draws
// those left out faint. A chosen range selects the rows of its fixes in the tree, as an area
// on the map does. Shows and hides the timeline with its menu command and remembers that.
class TimelinePane final : public QObject {
    Q_OBJECT
public:
    TimelinePane(TimelineView *timeline, MapView *map, QAction *toggle, LogTreeView *tree,
        LogTreeModel *model, QObject *parent = nullptr);

    TimelineView *timeline() const { return timeline_; }
    bool isShown() const;

signals:
    // What a time range did, for the status bar.
    void message(const QString &text);

public slots:
    void setShown(bool shown);
    // Selects the rows of the fixes the timeline shows from `start` up to but not including
    // `end` (milliseconds since the reference date), in place of the selection or beside it.
    void selectRange(qint64 start, qint64 end, bool add);

private:
    void mapFixesChanged();

    TimelineView *timeline_;
    MapView *map_;
    QAction *toggle_;
    LogTreeView *tree_;
    LogTreeModel *model_;
    bool selecting_ = false;
    // Whether the tree's selection is the last one the timeline made.
    bool ownSelection_ = false;
};
