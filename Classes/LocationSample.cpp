#include "LocationSample.h"

#include "DateServices.h"
#include "KmlWriter.h"
#include "TextFormat.h"

bool LocationSample::isEqual(const LogTreeItem *other) const
{
    if (other == this)
        return true;
    const LocationSample *sample = other ? other->asLocationSample() : nullptr;
    if (!sample)
        return false;
    return lat_ == sample->lat_ && lon_ == sample->lon_ && time_ == sample->time_;
}

std::size_t LocationSample::hash() const
{
    return time_.hash();
}

QString LocationSample::description() const
{
    return QStringLiteral("LocationSample:0x") + QString::number(quintptr(this), 16)
        + QLatin1Char('<') + name() + QLatin1Char('>');
}

QString LocationSample::timeAsString() const
{
    return DateServices::timeOfDayText(DateServices::dateFromTimestamp(time_.toDouble()));
}

QString LocationSample::name() const
{
    return timeAsString() + QLatin1Char(' ') + TextFormat::fixed6(lat_.toDouble())
        + QLatin1Char(' ') + TextFormat::fixed6(lon_.toDouble());
}

void LocationSample::writeKML(KmlWriter &out)
{
    out.beginPiece("<Placemark><name>");
    // "H:mm:ss" holds nothing to escape.
    out.appendTimeOfDay(time_.toDouble());
    out.append("</name><styleUrl>#white_arrow</styleUrl>");
    out.beginPiece("<Point><coordinates>");
    out.appendFixed6(lon_.toDouble());
    out.append(",");
    out.appendFixed6(lat_.toDouble());
    out.append(",0</coordinates></Point></Placemark>");
}
