#include "FilterOptions.h"

#include "core/DateServices.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <vector>

namespace FilterOptions {

namespace {

constexpr qint64 kSecondsPerDay = 86400;

// The instant (Unix seconds) at which the local clock reads `wall` (local seconds after the
// epoch), chosen as parseTime() says for skipped and repeated times.
qint64 instantOfLocal(qint64 wall, End end)
{
    return DateServices::instantOfLocalTime(
        wall, end == End::Since ? DateServices::Repeated::Earlier : DateServices::Repeated::Later);
}

qint64 referenceMs(qint64 unixSecs, int ms)
{
    return (unixSecs - DateServices::kReferenceDateUnixSeconds) * 1000 + ms;
}

// A number in C's notation, finite, within [low, high].
std::optional<double> number(const QString &text, double low, double high)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<std::vector<double>> numbers(
    const QString &text, const std::vector<std::pair<double, double>> &ranges)
{
    // Empty parts are kept, so "1,,2" has three parts and fails on the middle one instead of
    // passing as two numbers.
    const QStringList parts = text.split(QLatin1Char(','));
    if (size_t(parts.size()) != ranges.size())
        return std::nullopt;
    std::vector<double> values;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const std::optional<double> value
            = number(parts[qsizetype(i)], ranges[i].first, ranges[i].second);
        if (!value)
            return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

} // namespace

std::optional<qint64> parseTime(const QString &text, End end)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)"
                       R"((Z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern checks digits only; this refuses dates such as 30 February.
    if (!date.isValid())
        return std::nullopt;
    const qint64 days = QDate(1970, 1, 1).daysTo(date);
    if (!m.hasCaptured(4)) {
        // A whole local day: from its first instant, or up to the next day's, exclusive.
        if (end == End::Since)
            return referenceMs(instantOfLocal(days * kSecondsPerDay, End::Since), 0);
        // Goes by the next day's first instant rather than adding 24 hours, since a day on which
        // the clocks change may be shorter or longer.
        return referenceMs(instantOfLocal((days + 1) * kSecondsPerDay, End::Since), 0) - 1;
    }
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.hasCaptured(6) ? m.captured(6).toInt() : 0;
    // Pads on the right because the digits are a fraction: ".5" becomes 500 and ".25" becomes 250.
    const int ms = m.hasCaptured(7) ? m.captured(7).leftJustified(3, QLatin1Char('0')).toInt() : 0;
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const qint64 wall = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    if (!m.hasCaptured(8))
        return referenceMs(instantOfLocal(wall, end), ms);
    const QString zone = m.captured(8);
    int offset = 0;
    if (zone != QLatin1String("Z")) {
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // "-0530" gives -19800 seconds, and subtracting that below moves the instant later, to
        // UTC. `end` plays no part here, as a written offset names exactly one instant.
        offset = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return referenceMs(wall - offset, ms);
}

std::optional<FixFilter::Circle> parseCircle(const QString &text)
{
    const auto values = numbers(text, {{-90, 90}, {-180, 180}, {0, HUGE_VAL}});
    if (!values)
        return std::nullopt;
    return FixFilter::Circle {(*values)[0], (*values)[1], (*values)[2]};
}

std::optional<FixFilter::Box> parseBox(const QString &text)
{
    const auto values = numbers(text, {{-90, 90}, {-180, 180}, {-90, 90}, {-180, 180}});
    // Only the latitudes are compared. West may be greater than east, as in 170 and -170, and is
    // passed on as given.
    if (!values || (*values)[0] > (*values)[2])
        return std::nullopt;
    return FixFilter::Box {(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
}

std::optional<quint32> parseSources(const QString &text)
{
    quint32 bits = 0;
    for (const QString &name : text.split(QLatin1Char(','))) {
        bool known = false;
        for (const FixSource source : {FixSource::Cell, FixSource::Cdma, FixSource::Wifi,
                 FixSource::Photo, FixSource::Workout}) {
            if (name.trimmed() == QLatin1String(fixSourceKey(source))) {
                bits |= FixFilter::sourceBit(source);
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
    }
    return bits;
}

} // namespace FilterOptions
