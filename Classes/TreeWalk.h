#pragma once

#include "ConnectionBase.h"
#include "LocationSample.h"
#include "SampleInterval.h"

#include <QHash>
#include <QList>

#include <utility>
#include <vector>

class ConnectionFiles;
struct FixFilter;
using NodeList = QList<LogTreeItem *>;

// Rows from the invisible root down to a node: the backup's row in the catalogue first, then
// one child index per level. Tree order is the order of these paths.
using RowPath = QList<int>;

// Where a node sits in the tree.
struct TreePlace {
    ConnectionBase *backup = nullptr; // null when not known
    std::vector<const SampleInterval *> groups; // the groups above the node, year first
    RowPath rows; // the node's own row path; empty when not known
    int depth = 0; // levels beneath the node the walk started from
};

// Whether a walk loads a backup that has not read its database yet, as writing it would, or
// leaves it as it is and goes no deeper.
enum class TreeLoad { AsNeeded, Never };

// Visits `top` and everything beneath it in tree order: each backup and group with
// `visitor.enter(node, place)` before what lies beneath it (false skips that) and, when it was
// entered, `visitor.leave(node, place)` after; each fix with `visitor.fix(sample, place)`. `place`
// is the top's own place (a default one when nothing is known of it); the walk extends it level by
// level and gives it back as it was.
template <typename Visitor>
void walkTree(LogTreeItem &top, TreePlace &place, TreeLoad load, Visitor &visitor);

// The places of `nodes` (groups and samples; backups are their own places) among the
// catalogue's loaded backups, found by identity in one walk that loads nothing and stops as
// soon as every node is found. A node it does not hold is left out.
QHash<const LogTreeItem *, TreePlace> locateInTree(
    const ConnectionFiles &catalogue, const NodeList &nodes);

// Whether `node` is a fix that `filter` keeps or holds one beneath it; loads nothing.
bool holdsKeptFix(LogTreeItem &node, const FixFilter &filter);
// Whether `filter` keeps the fix: the one test of a fix for the groups above and the listings.
bool keepsFix(const FixFilter &filter, const LocationSample &sample);

namespace TreeWalkDetail {

template <typename Visitor>
void walkChildren(
    const SampleInterval &group, TreePlace &place, bool rowsKnown, TreeLoad load, Visitor &visitor)
{
    const SampleInterval::Children children = group.children();
    // The block of samples after the groups is known to be samples: no type test each.
    const size_t groups = group.groupCount();
    for (size_t i = 0; i < children.size(); ++i) {
        LogTreeItem &child = *children[i];
        if (rowsKnown)
            place.rows.append(int(i));
        if (i >= groups)
            visitor.fix(static_cast<const LocationSample &>(child), std::as_const(place));
        else if (const LocationSample *sample = child.asLocationSample())
            visitor.fix(*sample, std::as_const(place));
        else
            walkTree(child, place, load, visitor);
        if (rowsKnown)
            place.rows.removeLast();
    }
}

} // namespace TreeWalkDetail

template <typename Visitor>
void walkTree(LogTreeItem &top, TreePlace &place, TreeLoad load, Visitor &visitor)
{
    if (const LocationSample *sample = top.asLocationSample()) {
        visitor.fix(*sample, std::as_const(place));
        return;
    }
    const bool rowsKnown = !place.rows.isEmpty();
    if (ConnectionBase *backup = top.asConnectionBase()) {
        if (load == TreeLoad::AsNeeded)
            backup->fetchIfNeeded();
        ConnectionBase *const outer = std::exchange(place.backup, backup);
        if (visitor.enter(top, std::as_const(place))) {
            ++place.depth;
            const auto &years = backup->logYears();
            for (size_t i = 0; i < years.size(); ++i) {
                if (rowsKnown)
                    place.rows.append(int(i));
                walkTree(*years[i], place, load, visitor);
                if (rowsKnown)
                    place.rows.removeLast();
            }
            --place.depth;
            visitor.leave(top, std::as_const(place));
        }
        place.backup = outer;
        return;
    }
    const SampleInterval *group = top.asSampleInterval();
    if (!group || !visitor.enter(top, std::as_const(place)))
        return;
    place.groups.push_back(group);
    ++place.depth;
    TreeWalkDetail::walkChildren(*group, place, rowsKnown, load, visitor);
    --place.depth;
    place.groups.pop_back();
    visitor.leave(top, std::as_const(place));
}
