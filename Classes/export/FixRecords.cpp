/*
 * Walks a selection of tree nodes and turns its samples into records for a RecordWriter, with text
 * helpers for the JSON and CSV writers. writeRecords calls begin, then top and a tree walk for
 * each node, then end. During the walk one Records visitor filters each sample, fills a single
 * reused Fix and passes it on with its place and a serial. After each fix the writer's buffer is
 * offered to DocumentStream, so a writer's output has to go through that buffer.
 */
#include "FixRecords.h"

#include "core/DateServices.h"
#include "core/DocumentStream.h"
#include "core/FixFilter.h"
#include "core/TextFormat.h"
#include "core/WorkProgress.h"

#include <algorithm>
#include <charconv>

#include <cmath>
#include <cstdio>
#include <string_view>

namespace ExportFormats {
namespace {

// The lead byte tells the length and each further byte carries six bits: U+00E9 gives 0xC3 (0xE9
// >> 6 is 3), then 0xA9. Takes any value as it is, so surrogates must be replaced before, as
// forEachCodePoint does.
void appendUtf8(QByteArray &out, char32_t u)
{
    if (u < 0x80) {
        out.append(char(u));
    } else if (u < 0x800) {
        out.append(char(0xC0 | (u >> 6)));
        out.append(char(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        out.append(char(0xE0 | (u >> 12)));
        out.append(char(0x80 | ((u >> 6) & 0x3F)));
        out.append(char(0x80 | (u & 0x3F)));
    } else {
        out.append(char(0xF0 | (u >> 18)));
        out.append(char(0x80 | ((u >> 12) & 0x3F)));
        out.append(char(0x80 | ((u >> 6) & 0x3F)));
        out.append(char(0x80 | (u & 0x3F)));
    }
}

// Calls `put` with each code point of `text`; an unpaired surrogate, which UTF-8 cannot
// encode, becomes U+FFFD.
template <typename Put> void forEachCodePoint(QStringView text, Put put)
{
    const char16_t *s = text.utf16();
    const char16_t *const end = s + text.size();
    while (s < end) {
        const char16_t c = *s++;
        // A high and a low surrogate join into one code point: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. When no low one follows, only the high one is consumed and the
        // next unit is read on its own.
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && s < end && *s >= 0xDC00 && *s <= 0xDFFF)
                put(0x10000 + ((char32_t(c) - 0xD800) << 10) + (*s++ - 0xDC00));
            else
                put(0xFFFD);
        } else {
            put(c);
        }
    }
}

} // namespace

void appendJsonString(QByteArray &out, QStringView text)
{
    out.append('"');
    forEachCodePoint(text, [&](char32_t u) {
        switch (u) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (u < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(u));
                out.append(buf);
            } else {
                appendUtf8(out, u);
            }
        }
    });
    out.append('"');
}

void appendCsvField(QByteArray &out, QStringView text)
{
    // Built apart from `out`, because whether the cell needs quotes is known only once all of it
    // has been seen.
    QByteArray utf8;
    // The controls XML forbids become U+FFFD here too: a cell is no place for an escape.
    forEachCodePoint(text, [&](char32_t u) {
        appendUtf8(utf8, TextFormat::isForbiddenInXml(u) ? TextFormat::kReplacementCharacter : u);
    });
    // Spreadsheets run a cell that starts so as a formula; the apostrophe makes it text.
    const bool formulaLike = !utf8.isEmpty()
        && std::string_view("=+-@\t\r").find(utf8.front()) != std::string_view::npos;
    // Searching bytes is enough: in UTF-8 the bytes of a multi-byte character are all 0x80 or
    // above and cannot pass for a comma or quote.
    if (formulaLike || utf8.contains(',') || utf8.contains('"') || utf8.contains('\n')
        || utf8.contains('\r')) {
        // The text =1,"a" comes out as "'=1,""a""".
        out.append('"');
        if (formulaLike)
            out.append('\'');
        out.append(utf8.replace("\"", "\"\""));
        out.append('"');
    } else {
        out.append(utf8);
    }
}

std::string_view sourceText(const FixDetails &details)
{
    return fixSourceKey(details.source);
}

char *writeAccuracy(char *out, const FixDetails &details)
{
    if (!details.hasAccuracy())
        return out;
    // Whole metres, the common case, as an integer: below 2^24 the same digits as the shortest
    // form, for less work.
    const float metres = details.accuracy;
    // 65.0 survives the trip through int and prints as 65; 5.5 becomes 5, differs and takes the
    // general path. The size test stands first, so that a huge positive value or a NaN is not
    // converted to int, which would be undefined.
    if (metres < 16777216.0f && float(int(metres)) == metres)
        return std::to_chars(out, out + kAccuracyMax, int(metres)).ptr;
    // Fixed notation: a reader of CSV or JSON gets a plain number.
    return std::to_chars(out, out + kAccuracyMax, metres, std::chars_format::fixed).ptr;
}

char *writeConfidence(char *out, const FixDetails &details)
{
    if (!details.hasConfidence())
        return out;
    return std::to_chars(out, out + kConfidenceMax, int(details.confidence)).ptr;
}

namespace {

// Two digits with a leading zero, 5 as "05"; `v` must be 0 to 99. Returns the position after them,
// so that calls can be chained.
char *put2(char *p, int v)
{
    p[0] = char('0' + v / 10);
    p[1] = char('0' + v % 10);
    return p + 2;
}

// Hands each fix of a walk, with its texts and place, to the writer.
class Records {
public:
    Records(RecordWriter &writer, const FixFilter *filter)
        : writer_(writer)
        , filter_(filter)
    { }

    void top(const LogTreeItem &node, const TreePlace &place)
    {
        // A new selected node may have another place than the last, so texts kept from that one
        // must go stale.
        ++serial_;
        writer_.top(node, place);
    }
    bool enter(const LogTreeItem &, const TreePlace &)
    {
        // Filtering is done fix by fix, so no group is turned away here.
        ++serial_;
        return true;
    }
    // Leaving a group brings back the outer place, which is a change too. The number only rises,
    // so an old serial does not return with a different place.
    void leave(const LogTreeItem &, const TreePlace &) { ++serial_; }
    void fix(const LocationSample &sample, const TreePlace &place)
    {
        fix_.lat = sample.lat().toDouble();
        fix_.lon = sample.lon().toDouble();
        if (!std::isfinite(fix_.lat) || !std::isfinite(fix_.lon))
            return;
        const double t = sample.time().toDouble();
        // After the coordinates, which the filter needs, and before the texts, so that a rejected
        // fix costs no formatting.
        if (filter_ && !filter_->accepts(t, fix_.lat, fix_.lon, sample.source()))
            return;
        fix_.details = sample.details();
        DateServices::LocalClock::Fields local;
        if (clock_.localFields(t, local)) {
            fix_.utcSize_ = size_t(UtcTime::writeIso8601(t, fix_.utc_) - fix_.utc_);
            fix_.localTimeSize_ = size_t(
                DateServices::LocalClock::writeTimeOfDay(local, fix_.localTime_) - fix_.localTime_);
            // Fixes come in time order: the local date's text is the one before, mostly.
            const DateServices::CalendarDay &d = local.date;
            // 5 March 2011 becomes 20110305, a single number to compare with the previous fix's
            // day.
            const int day = d.year * 10000 + d.month * 100 + d.day;
            if (fix_.localDateSize_ == 0 || day != fix_.localDay) {
                // The year goes in as two pairs, 2011 as 20 and 11, so it must have at most four
                // digits. The ten bytes fill localDate_ exactly, without a terminator.
                char *p = put2(put2(fix_.localDate_, d.year / 100), d.year % 100);
                *p++ = '-';
                p = put2(p, d.month);
                *p++ = '-';
                p = put2(p, d.day);
                fix_.localDateSize_ = size_t(p - fix_.localDate_);
                fix_.localDay = day;
            }
        } else {
            // The Fix still holds the previous fix's texts; without this reset they would be
            // written for a fix that has no valid time. The empty date also makes the next valid
            // fix write its own.
            fix_.utcSize_ = fix_.localTimeSize_ = fix_.localDateSize_ = 0;
            fix_.localDay = 0;
        }
        writer_.fix(fix_, place, serial_);
        // Offered only after the writer has returned, not in the middle of its output for a fix.
        DocumentStream::offer(writer_.buffer());
        WorkProgress::step(WorkProgress::Phase::Writing);
    }

private:
    RecordWriter &writer_;
    const FixFilter *filter_;
    DateServices::LocalClock clock_;
    quint64 serial_ = 0;
    // Overwritten by each fix, so a writer must not keep a reference to it or a view of its texts
    // after its fix() returns.
    Fix fix_;
};

// The selected nodes of each backup together, in the order backups first appear; nodes of
// no known backup together as one more.
NodeList groupedByBackup(const NodeList &nodes, const QHash<const LogTreeItem *, TreePlace> &places)
{
    // A vector keeps the backups in order of first appearance, where a map would sort them by
    // address. Nodes A1, B1, A2 come out as A1, A2, B1.
    std::vector<std::pair<const ConnectionBase *, NodeList>> groups;
    for (LogTreeItem *node : nodes) {
        const ConnectionBase *backup = node->asConnectionBase();
        if (!backup)
            backup = places.value(node).backup;
        auto it = std::find_if(
            groups.begin(), groups.end(), [&](const auto &g) { return g.first == backup; });
        // Inserting may move the elements, so the iterator is taken anew from insert.
        if (it == groups.end())
            it = groups.insert(groups.end(), {backup, {}});
        it->second << node;
    }
    NodeList ordered;
    ordered.reserve(nodes.size());
    for (const auto &g : groups)
        ordered << g.second;
    return ordered;
}

} // namespace

void writeRecords(RecordWriter &writer, const std::optional<NodeList> &selection,
    const ConnectionFiles *catalogue, const FixFilter *filter, RecordOrder order)
{
    // A null or empty selection still runs begin and end, so the writer gives a complete document
    // without records.
    NodeList nodes = selection.value_or(NodeList());
    const QHash<const LogTreeItem *, TreePlace> places
        = catalogue ? locateInTree(*catalogue, nodes) : QHash<const LogTreeItem *, TreePlace>();
    // Needs the places found above: they tell the backup of a node that is not one itself.
    if (order == RecordOrder::ByBackup)
        nodes = groupedByBackup(nodes, places);
    Records records(writer, filter);
    // Before begin(), so that the document's opening already goes into the adopted buffer.
    DocumentStream::adopt(writer.buffer());
    writer.begin();
    for (LogTreeItem *node : nodes) {
        TreePlace place = places.value(node);
        place.rows.clear(); // not needed here
        records.top(*node, place);
        walkTree(*node, place, TreeLoad::AsNeeded, records);
    }
    writer.end();
}

} // namespace ExportFormats
