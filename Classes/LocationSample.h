#pragma once

#include "LogTreeItem.h"
#include "core/FixDetails.h"
#include "core/Number.h"

#include <bit>
#include <cstddef>

namespace DateServices {
class LocalClock;
}

// One location fix, a leaf of the tree. Its numbers are kept as the database gave them, with
// the details of its row (table, accuracy, confidence).
class LocationSample final : public LogTreeItem {
public:
    LocationSample() = default;

    Number lat() const { return value(Lat); }
    Number lon() const { return value(Lon); }
    Number time() const { return value(Time); }
    void setLat(Number v) { setValue(Lat, v); }
    void setLon(Number v) { setValue(Lon, v); }
    void setTime(Number v) { setValue(Time, v); }

    FixDetails details() const
    {
        const FixSource source = FixSource(source_);
        // A photo has no accuracy: the sample keeps its text's index there.
        if (source == FixSource::Photo)
            return {source, FixDetails::kUnknownAccuracy, FixDetails::kUnknownConfidence,
                std::bit_cast<quint32>(accuracy_)};
        return {source, accuracy_, confidence_};
    }
    void setDetails(const FixDetails &d)
    {
        source_ = quint8(d.source);
        accuracy_ = d.source == FixSource::Photo ? std::bit_cast<float>(d.text) : d.accuracy;
        confidence_ = d.confidence;
    }
    FixSource source() const { return FixSource(source_); }
    // Metres, negative when unknown; see FixDetails.
    float horizontalAccuracy() const
    {
        return source() == FixSource::Photo ? FixDetails::kUnknownAccuracy : accuracy_;
    }
    // Negative when unknown.
    int confidence() const { return confidence_; }

    // Same class and numerically equal latitude, longitude and time.
    bool isEqual(const LogTreeItem *other) const;
    bool isEqual(const LocationSample &other) const
    {
        return lat() == other.lat() && lon() == other.lon() && time() == other.time();
    }
    std::size_t hash() const; // of the time value
    QString description() const;
    // "H:mm:ss" in the user's time zone; empty for a time the calendar cannot hold.
    QString timeAsString() const;

    quint64 count() override { return 0; }
    LogTreeItem *objectAtIndex(quint64) override { return nullptr; }
    bool isItemExpandable() const override { return false; }
    QString name() const override; // "%@ %f %f": time of day, latitude, longitude
    // The name's bytes (Latin-1) for a pass over many fixes with one clock: the time of day
    // alone, or the whole name, into a buffer of at least kNameMax bytes; each gives the end.
    static constexpr int kNameMax = 8 + 2 + 2 * 328; // TextFormat::kFixed6Max each number
    char *writeTimeOfDay(char *out, DateServices::LocalClock &clock) const;
    char *writeName(char *out, DateServices::LocalClock &clock) const;
    bool indirectlyContains(const LogTreeItem *node) const override { return isEqual(node); }
    void writeKML(KmlWriter &out) override;
    const LocationSample *asLocationSample() const override { return this; }

private:
    // The three numbers' bits, the details, the kinds packed in one byte and the source in
    // another: 40 bytes a sample with its vtable pointer, which a tree of a million fixes feels.
    enum Field { Lat, Lon, Time, FieldCount };
    static constexpr int kKindBits = 2;
    Number::Kind kind(Field f) const { return Number::Kind((tags_ >> (kKindBits * f)) & 3); }
    Number value(Field f) const
    {
        switch (kind(f)) {
        case Number::Kind::Integer:
            return Number::fromInteger(std::bit_cast<qint64>(bits_[f]));
        case Number::Kind::Real:
            return Number::fromReal(std::bit_cast<double>(bits_[f]));
        case Number::Kind::Null:
            break;
        }
        return {};
    }
    void setValue(Field f, Number v)
    {
        tags_ = quint8((tags_ & ~(3u << (kKindBits * f))) | (quint8(v.kind()) << (kKindBits * f)));
        switch (v.kind()) {
        case Number::Kind::Integer:
            bits_[f] = std::bit_cast<quint64>(v.integerValue());
            break;
        case Number::Kind::Real:
            bits_[f] = std::bit_cast<quint64>(v.realValue());
            break;
        case Number::Kind::Null:
            bits_[f] = 0;
            break;
        }
    }

    quint64 bits_[FieldCount] = {};
    float accuracy_ = FixDetails::kUnknownAccuracy;
    qint16 confidence_ = FixDetails::kUnknownConfidence;
    quint8 tags_ = 0;
    quint8 source_ = 0;
};
