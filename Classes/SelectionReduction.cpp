#include "SelectionReduction.h"

#include <algorithm>
#include <unordered_set>

namespace {

bool isPrefix(const RowPath &prefix, const RowPath &path)
{
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Samples by value, as sample equality compares them.
struct SampleHash {
    std::size_t operator()(const LocationSample *s) const { return s->hash(); }
};
struct SampleEqual {
    bool operator()(const LocationSample *a, const LocationSample *b) const
    {
        return a->isEqual(b);
    }
};
using SampleSet = std::unordered_set<const LocationSample *, SampleHash, SampleEqual>;

struct Gatherer {
    SampleSet &samples;
    bool enter(const LogTreeItem &, const TreePlace &) { return true; }
    void leave(const LogTreeItem &, const TreePlace &) { }
    void fix(const LocationSample &sample, const TreePlace &) { samples.insert(&sample); }
};

} // namespace

std::vector<SelectedNode> reduceSelectedNodes(std::vector<SelectedNode> selected)
{
    const auto inTreeOrder
        = [](const SelectedNode &a, const SelectedNode &b) { return a.rows < b.rows; };
    // The window gives its rows in tree order already.
    if (!std::is_sorted(selected.begin(), selected.end(), inTreeOrder))
        std::stable_sort(selected.begin(), selected.end(), inTreeOrder);

    std::vector<size_t> kept;
    // In tree order a kept group's subtree is one run of rows, so only the last kept group
    // can hold the nodes that follow it.
    const RowPath *lastGroup = nullptr;
    SampleSet samples; // kept samples, and those beneath the groups gathered so far
    std::vector<LogTreeItem *> ungathered;
    for (size_t i = 0; i < selected.size(); ++i) {
        const SelectedNode &s = selected[i];
        if (lastGroup && isPrefix(*lastGroup, s.rows))
            continue;
        if (const LocationSample *sample = s.node->asLocationSample()) {
            for (LogTreeItem *group : ungathered) {
                TreePlace place;
                Gatherer gatherer {samples};
                walkTree(*group, place, TreeLoad::Never, gatherer);
            }
            ungathered.clear();
            if (!samples.insert(sample).second)
                continue;
        } else {
            lastGroup = &s.rows;
            ungathered.push_back(s.node);
        }
        kept.push_back(i);
    }
    std::vector<SelectedNode> reduced;
    reduced.reserve(kept.size());
    for (size_t i : kept)
        reduced.push_back(std::move(selected[i]));
    return reduced;
}

NodeList reduceSelection(std::vector<SelectedNode> selected)
{
    const std::vector<SelectedNode> reduced = reduceSelectedNodes(std::move(selected));
    NodeList nodes;
    nodes.reserve(qsizetype(reduced.size()));
    for (const SelectedNode &s : reduced)
        nodes.append(s.node);
    return nodes;
}
