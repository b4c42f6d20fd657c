#include "LocationSample.h"

#include "core/DateServices.h"
#include "core/KmlWriter.h"
#include "core/TextFormat.h"

// A loaded day holds its samples side by side: every byte counts a million times.
static_assert(sizeof(LocationSample) <= 40);

bool LocationSample::isEqual(const LogTreeItem *other) const
{
    if (other == this)
        return true;
    const LocationSample *sample = other ? other->asLocationSample() : nullptr;
    if (!sample)
        return false;
    return isEqual(*sample);
}

std::size_t LocationSample::hash() const
{
    // Equal samples have equal times, so the time is enough; fixes that differ only in position
    // share a hash and are told apart by isEqual.
    return time().hash();
}

QString LocationSample::description() const
{
    return QStringLiteral("LocationSample:0x") + QString::number(quintptr(this), 16)
        + QLatin1Char('<') + name() + QLatin1Char('>');
}

QString LocationSample::timeAsString() const
{
    return DateServices::timeOfDayText(DateServices::dateFromTimestamp(time().toDouble()));
}

QString LocationSample::name() const
{
    return timeAsString() + QLatin1Char(' ') + TextFormat::fixed6(lat().toDouble())
        + QLatin1Char(' ') + TextFormat::fixed6(lon().toDouble());
}

static_assert(LocationSample::kNameMax == 8 + 2 + 2 * TextFormat::kFixed6Max);

char *LocationSample::writeTimeOfDay(char *out, DateServices::LocalClock &clock) const
{
    return clock.writeTimeOfDay(time().toDouble(), out);
}

char *LocationSample::writeName(char *out, DateServices::LocalClock &clock) const
{
    char *p = writeTimeOfDay(out, clock);
    *p++ = ' ';
    p = TextFormat::writeFixed6(p, lat().toDouble());
    *p++ = ' ';
    return TextFormat::writeFixed6(p, lon().toDouble());
}

void LocationSample::writeKML(KmlWriter &out)
{
    const double t = time().toDouble();
    const double latitude = lat().toDouble();
    const double longitude = lon().toDouble();
    if (out.filter() && !out.filter()->accepts(t, latitude, longitude, source()))
        return;
    out.writePlacemark(t, longitude, latitude);
}
