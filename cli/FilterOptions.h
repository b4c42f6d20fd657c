#pragma once

#include "core/FixFilter.h"

#include <QString>

#include <optional>

// The command line's --since, --until, --near, --bbox and --source values, read into one filter.
namespace FilterOptions {

// Which end of a range a time names: a date alone is the start of that local day for the
// first and the end (its last millisecond) for the second.
enum class End { Since, Until };

// ISO 8601: 2011-04-19, 2011-04-19T08:30, 2011-04-19T08:30:15(.250) in the local time zone,
// or with "Z" or an offset (+02:00, -0500, +02). A local time that the clocks skip counts as
// the first instant after the skip; one they pass twice as the earlier instant for Since and
// the later for Until, so that the range holds every fix shown with that time. Milliseconds
// since the reference date; nullopt when the text is no such time.
std::optional<qint64> parseTime(const QString &text, End end);
// "LAT,LON,METRES" with LAT in [-90, 90], LON in [-180, 180] and METRES not negative.
std::optional<FixFilter::Circle> parseCircle(const QString &text);
// "SOUTH,WEST,NORTH,EAST" with latitudes in [-90, 90], SOUTH not above NORTH, longitudes in
// [-180, 180].
std::optional<FixFilter::Box> parseBox(const QString &text);
// "NAME[,NAME...]" of cell, cdma, wifi, photo and workout, as FixFilter::sources.
std::optional<quint32> parseSources(const QString &text);

} // namespace FilterOptions
