#include "KmlWriter.h"

#include "DocumentStream.h"
#include "TextFormat.h"
#include "UtcTime.h"
#include "WorkProgress.h"

#include <cstring>

namespace {

template <std::size_t N> char *put(char *p, const char (&text)[N])
{
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

char *put(char *p, std::string_view text)
{
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

constexpr char kPlacemarkOpen[] = "<Placemark><name>";
constexpr char kPlacemarkMiddle[]
    = "</name><styleUrl>#white_arrow</styleUrl>\n<Point><coordinates>";
constexpr char kWhenOpen[] = "</name><TimeStamp><when>";
constexpr char kWhenClose[]
    = "</when></TimeStamp><styleUrl>#white_arrow</styleUrl>\n<Point><coordinates>";
// Without the style: nothing between the name or the instant and the point.
constexpr char kPlainMiddle[] = "</name>\n<Point><coordinates>";
constexpr char kPlainWhenClose[] = "</when></TimeStamp>\n<Point><coordinates>";
constexpr char kPlacemarkClose[] = ",0</coordinates></Point></Placemark>";
// A line feed, the texts, "H:mm:ss", two numbers and the comma between them.
constexpr qsizetype placemarkBytes(qsizetype numberBytes)
{
    // Each sizeof counts a terminating zero that put() does not copy, so the sum errs on the large
    // side.
    return 1 + sizeof kPlacemarkOpen + 8 + sizeof kPlacemarkMiddle + 2 * numberBytes + 1
        + sizeof kPlacemarkClose;
}
// With times, the instant's text and the longer middle.
constexpr qsizetype kTimedExtra
    = UtcTime::kIso8601Bytes + sizeof kWhenOpen + sizeof kWhenClose - sizeof kPlacemarkMiddle;
static_assert(KmlWriter::kPlacemarkMax >= placemarkBytes(TextFormat::kFixed6Max) + kTimedExtra);
static_assert(KmlWriter::kPlacemarkSmall >= placemarkBytes(11)); // "-999.999999"
static_assert(KmlWriter::kPlacemarkSmallTimed >= placemarkBytes(11) + kTimedExtra);

} // namespace

KmlWriter::KmlWriter(QByteArray &out, bool withTimes, bool styled)
    : out_(out)
    , withTimes_(withTimes)
    , middle_(styled ? kPlacemarkMiddle : kPlainMiddle)
    , whenClose_(styled ? kWhenClose : kPlainWhenClose)
{ }

void KmlWriter::beginPiece(std::string_view text)
{
    if (!first_)
        out_.append('\n');
    first_ = false;
    append(text);
}

void KmlWriter::writePlacemark(double timestamp, double lon, double lat)
{
    // Written straight into the buffer: an export holds up to millions of these.
    const qsizetype start = out_.size();
    out_.resize(start + kPlacemarkMax);
    char *const begin = out_.data() + start;
    char *p = begin;
    if (!first_)
        *p++ = '\n';
    first_ = false;
    p = put(p, kPlacemarkOpen);
    // "H:mm:ss" holds nothing to escape.
    p = clock_.writeTimeOfDay(timestamp, p);
    if (withTimes_ && DateServices::isRepresentable(timestamp)) {
        p = put(p, kWhenOpen);
        p = UtcTime::writeIso8601(timestamp, p);
        p = put(p, whenClose_);
    } else {
        p = put(p, middle_);
    }
    p = TextFormat::writeFixed6(p, lon);
    *p++ = ',';
    p = TextFormat::writeFixed6(p, lat);
    p = put(p, kPlacemarkClose);
    out_.resize(start + (p - begin));
    DocumentStream::offer(out_);
    WorkProgress::step(WorkProgress::Phase::Writing);
}

void KmlWriter::appendEscaped(QStringView text)
{
    TextFormat::appendXmlEscaped(out_, text);
}
