#include "TreeWalk.h"

#include "ConnectionFiles.h"
#include "core/FixFilter.h"

#include <QSet>

namespace {

class Locator {
public:
    Locator(const NodeList &nodes, QHash<const LogTreeItem *, TreePlace> &found)
        : found_(found)
    {
        for (const LogTreeItem *node : nodes) {
            // Backups are left out of the wanted set, so they get no entry in the result and
            // cannot keep done() from turning true.
            if (node->asConnectionBase())
                continue;
            wanted_.insert(node);
            wantsSamples_ = wantsSamples_ || node->asLocationSample();
        }
    }

    // Comparing sizes works because the wanted set drops duplicates and note() records wanted
    // nodes only; the map must therefore start empty. With nothing wanted it is true at once.
    bool done() const { return found_.size() == wanted_.size(); }

    bool enter(const LogTreeItem &node, const TreePlace &place)
    {
        if (done())
            return false;
        note(node, place);
        // Days are not searched when no sample is wanted.
        const SampleInterval *group = node.asSampleInterval();
        // A group counts as a day when its first child is a sample. The group itself has been
        // noted by then, so refusing entry loses only its fixes.
        return !group || wantsSamples_ || group->children().empty()
            || !group->children().front()->asLocationSample();
    }
    void leave(const LogTreeItem &, const TreePlace &) { }
    void fix(const LocationSample &sample, const TreePlace &place)
    {
        if (wantsSamples_ && !done())
            note(sample, place);
    }

private:
    void note(const LogTreeItem &node, const TreePlace &place)
    {
        if (wanted_.contains(&node) && !found_.contains(&node)) {
            TreePlace &at = found_[&node];
            at = place;
            // Only the row path is meant to carry over, so the depth reached in this walk is
            // cleared.
            at.depth = 0;
        }
    }

    QHash<const LogTreeItem *, TreePlace> &found_;
    QSet<const LogTreeItem *> wanted_;
    bool wantsSamples_ = false;
};

} // namespace

QHash<const LogTreeItem *, TreePlace> locateInTree(
    const ConnectionFiles &catalogue, const NodeList &nodes)
{
    QHash<const LogTreeItem *, TreePlace> found;
    Locator locator(nodes, found);
    for (quint64 i = 0; i < catalogue.count() && !locator.done(); ++i) {
        ConnectionBase *backup = catalogue.objectAtIndex(i);
        if (!backup->isLoaded())
            continue;
        TreePlace place;
        // The backup's catalogue row begins each path found beneath it, so those in the third
        // backup start with 2.
        place.rows = {int(i)};
        walkTree(*backup, place, TreeLoad::Never, locator);
    }
    return found;
}

bool keepsFix(const FixFilter &filter, const LocationSample &sample)
{
    return filter.accepts(sample.time().toDouble(), sample.lat().toDouble(),
        sample.lon().toDouble(), sample.source());
}

bool holdsKeptFix(LogTreeItem &node, const FixFilter &filter)
{
    if (const LocationSample *sample = node.asLocationSample())
        return keepsFix(filter, *sample);
    if (ConnectionBase *backup = node.asConnectionBase()) {
        for (const auto &year : backup->logYears()) {
            if (holdsKeptFix(*year, filter))
                return true;
        }
        return false;
    }
    if (const SampleInterval *group = node.asSampleInterval()) {
        for (const auto &child : group->children()) {
            if (holdsKeptFix(*child, filter))
                return true;
        }
    }
    return false;
}
