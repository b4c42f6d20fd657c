#include "MapFixes.h"

#include "MapProjection.h"
#include "core/DateServices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

// Only isLoaded and logYears of a backup: anything else would read the database.
class MapFixes::Gatherer {
public:
    explicit Gatherer(MapFixes &fixes)
        : fixes_(fixes)
    { }
    bool enter(const LogTreeItem &node, const TreePlace &)
    {
        const ConnectionBase *backup = node.asConnectionBase();
        if (backup && !backup->isLoaded()) {
            ++fixes_.unloadedBackups_;
            return false;
        }
        return true;
    }
    void leave(const LogTreeItem &, const TreePlace &) { }
    void fix(const LocationSample &sample, const TreePlace &place)
    {
        // The walk starts at a backup or group, so every fix has a group above it.
        if (place.groups.back() != group_) {
            group_ = place.groups.back();
            fixes_.parents_.push_back(place.rows.first(place.rows.size() - 1));
        }
        fixes_.add(&sample, int(fixes_.parents_.size() - 1), place.rows.last());
    }

private:
    MapFixes &fixes_;
    const SampleInterval *group_ = nullptr;
};

void MapFixes::addNode(LogTreeItem *node, const RowPath &path)
{
    if (!node || path.isEmpty())
        return;
    if (const LocationSample *sample = node->asLocationSample()) {
        if (path.size() < 2)
            return;
        // Selected fixes come in runs under one day: its path is kept once.
        const qsizetype depth = path.size() - 1;
        if (parents_.empty() || parents_.back().size() != depth
            || !std::equal(path.begin(), path.begin() + depth, parents_.back().begin()))
            parents_.push_back(path.first(depth));
        add(sample, int(parents_.size() - 1), path.last());
        return;
    }
    TreePlace place;
    place.rows = path;
    Gatherer gatherer(*this);
    walkTree(*node, place, TreeLoad::Never, gatherer);
}

// A fix that names no place on the globe, or no instant, is left off the map.
void MapFixes::add(const LocationSample *sample, int parent, int row)
{
    const double lat = sample->lat().toDouble();
    const double lon = sample->lon().toDouble();
    const double time = sample->time().toDouble();
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 90.0
        || !DateServices::isRepresentable(time))
        return;
    const QPointF world = MapProjection::toWorld(lat, lon);
    x_.push_back(world.x() - std::floor(world.x())); // any longitude, onto [0, 1)
    y_.push_back(world.y());
    time_.push_back(time);
    samples_.push_back(sample);
    track_.push_back(parents_[parent].first());
    parent_.push_back(parent);
    row_.push_back(row);
}

FixDetails MapFixes::details(qsizetype i) const
{
    return samples_[i]->details();
}

MapFixes::RowPath MapFixes::pathOf(qsizetype i) const
{
    RowPath path = parents_[parent_[i]];
    path.append(row_[i]);
    return path;
}

void MapFixes::finish()
{
    reorder();
    unwrapAntimeridian();
    if (isEmpty()) {
        bounds_ = QRectF();
        return;
    }
    const auto [minX, maxX] = std::minmax_element(x_.begin(), x_.end());
    const auto [minY, maxY] = std::minmax_element(y_.begin(), y_.end());
    bounds_ = QRectF(QPointF(*minX, *minY), QPointF(*maxX, *maxY));
    const auto [first, last] = std::minmax_element(time_.begin(), time_.end());
    firstTime_ = *first;
    lastTime_ = *last;
    const double span = lastTime_ - firstTime_;
    shade_.resize(x_.size());
    for (size_t i = 0; i < time_.size(); ++i)
        shade_[i] = span > 0 ? quint8(std::lround((time_[i] - firstTime_) / span * 255.0)) : 255;
    // Metres to world units: a parallel at world height y is cos(latitude) of the equator,
    // and 1 / cos(latitude) is cosh(2 pi (0.5 - y)) on the Mercator square.
    constexpr double kTwoPi = 6.283185307179586;
    radius_.resize(x_.size());
    withAccuracy_ = 0;
    for (size_t i = 0; i < x_.size(); ++i) {
        const float metres = samples_[i]->horizontalAccuracy();
        if (metres >= 0.0f && std::isfinite(metres)) {
            radius_[i] = float(
                double(metres) * std::cosh(kTwoPi * (0.5 - y_[i])) / MapProjection::kEquatorMetres);
            ++withAccuracy_;
        } else {
            radius_[i] = std::numeric_limits<float>::quiet_NaN();
        }
    }
}

// The selection comes in row order, which within a backup is time order; put the fixes in
// (backup, time) order in case it was not.
void MapFixes::reorder()
{
    auto before = [this](size_t a, size_t b) {
        return track_[a] != track_[b] ? track_[a] < track_[b] : time_[a] < time_[b];
    };
    bool ordered = true;
    for (size_t i = 1; i < x_.size() && ordered; ++i)
        ordered = !before(i, i - 1);
    if (ordered)
        return;
    std::vector<size_t> order(x_.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), before);
    auto apply = [&order](auto &values) {
        std::remove_reference_t<decltype(values)> sorted;
        sorted.reserve(values.size());
        for (size_t i : order)
            sorted.push_back(values[i]);
        values.swap(sorted);
    };
    apply(x_);
    apply(y_);
    apply(time_);
    apply(samples_);
    apply(track_);
    apply(parent_);
    apply(row_);
}

// Fixes on both sides of the antimeridian (Fiji, Chukotka) belong together: when the widest
// empty stretch of longitudes (round the globe) does not hold the antimeridian, the fixes west
// of that stretch move one world east, so that the fit spans the short way round.
void MapFixes::unwrapAntimeridian()
{
    if (x_.empty())
        return;
    constexpr int kBins = 4096;
    std::vector<bool> used(kBins, false);
    for (double x : x_)
        used[std::min(kBins - 1, int(x * kBins))] = true;
    const int firstUsed = int(std::find(used.begin(), used.end(), true) - used.begin());
    // Runs of empty bins, walked round the circle from a used one.
    int bestStart = 0, bestLength = 0;
    for (int k = 1; k <= kBins;) {
        if (used[(firstUsed + k) % kBins]) {
            ++k;
            continue;
        }
        int end = k;
        while (end < kBins && !used[(firstUsed + end) % kBins])
            ++end;
        if (end - k > bestLength) {
            bestStart = (firstUsed + k) % kBins;
            bestLength = end - k;
        }
        k = end;
    }
    if (bestLength == 0 || bestStart == 0 || bestStart + bestLength >= kBins)
        return;
    const double cut = (bestStart + bestLength / 2.0) / kBins;
    for (double &x : x_) {
        if (x < cut)
            x += 1.0;
    }
}
