#pragma once

#include "TreeWalk.h"
#include "core/FixDetails.h"

#include <QPointF>
#include <QRectF>

#include <vector>

// The fixes that the map shows, gathered once per selection from nodes that are already
// loaded: their places on the Mercator square, their times and gradient shades, and where
// each sits in the tree. Stored per backup in time order; a backup's fixes form one track.
class MapFixes {
public:
    // Rows from the invisible root down to a node; the first is the backup's row.
    using RowPath = ::RowPath;

    // Adds the fixes beneath `node` (the node itself when it is a sample). A backup that is
    // not loaded adds nothing and is never asked for children; it is only remembered.
    void addNode(LogTreeItem *node, const RowPath &path);
    // Puts the fixes in order and sets shades, bounds and times; call once, after the adds.
    void finish();

    bool isEmpty() const { return x_.empty(); }
    qsizetype size() const { return qsizetype(x_.size()); }
    bool hasUnloadedBackup() const { return unloadedBackups_ > 0; }

    QPointF world(qsizetype i) const { return {x_[i], y_[i]}; }
    const double *worldX() const { return x_.data(); }
    const double *worldY() const { return y_.data(); }
    // Position along the time gradient, 0 for the oldest fix, 255 for the newest.
    const quint8 *shades() const { return shade_.data(); }
    // The radius of each fix's horizontal accuracy in world units; NaN where it is unknown.
    const float *accuracyRadii() const { return radius_.data(); }
    bool hasAccuracy() const { return withAccuracy_ > 0; }
    // The backup row of each fix; consecutive fixes of one backup are joined.
    const int *tracks() const { return track_.data(); }
    double time(qsizetype i) const { return time_[i]; }
    const LocationSample *sample(qsizetype i) const { return samples_[i]; }
    // The fix's table, accuracy and confidence.
    FixDetails details(qsizetype i) const;
    RowPath pathOf(qsizetype i) const;
    // The fix's group (a number for the node whose child it is), its row in that group, and
    // the group's own path.
    int groupOf(qsizetype i) const { return parent_[i]; }
    int rowOf(qsizetype i) const { return row_[i]; }
    const RowPath &groupPath(int group) const { return parents_[size_t(group)]; }

    // World rectangle around every fix; empty when there are none.
    QRectF bounds() const { return bounds_; }
    double firstTime() const { return firstTime_; }
    double lastTime() const { return lastTime_; }

private:
    class Gatherer;
    void add(const LocationSample *sample, int parent, int row);
    void reorder();
    void unwrapAntimeridian();

    std::vector<double> x_, y_, time_;
    std::vector<const LocationSample *> samples_;
    std::vector<int> track_, parent_, row_;
    std::vector<quint8> shade_;
    std::vector<float> radius_;
    qsizetype withAccuracy_ = 0;
    // Paths of the nodes whose children are samples (days, as a rule).
    std::vector<RowPath> parents_;
    QRectF bounds_;
    double firstTime_ = 0;
    double lastTime_ = 0;
    int unloadedBackups_ = 0;
};
