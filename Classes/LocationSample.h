#pragma once

#include "LogTreeItem.h"
#include "Number.h"

#include <cstddef>

// One location fix, a leaf of the tree. Its numbers are kept as the database gave them.
class LocationSample final : public LogTreeItem {
public:
    LocationSample() = default;

    Number lat() const { return lat_; }
    Number lon() const { return lon_; }
    Number time() const { return time_; }
    void setLat(Number v) { lat_ = v; }
    void setLon(Number v) { lon_ = v; }
    void setTime(Number v) { time_ = v; }

    // Same class and numerically equal latitude, longitude and time.
    bool isEqual(const LogTreeItem *other) const;
    std::size_t hash() const; // of the time value
    QString description() const;
    // "H:mm:ss" in the user's time zone; empty for a time the calendar cannot hold.
    QString timeAsString() const;

    quint64 count() override { return 0; }
    LogTreeItem *objectAtIndex(quint64) override { return nullptr; }
    bool isItemExpandable() const override { return false; }
    QString name() const override; // "%@ %f %f": time of day, latitude, longitude
    bool indirectlyContains(const LogTreeItem *node) const override { return isEqual(node); }
    void writeKML(KmlWriter &out) override;
    const LocationSample *asLocationSample() const override { return this; }

private:
    Number lat_;
    Number lon_;
    Number time_;
};
