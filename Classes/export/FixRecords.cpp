#include "FixRecords.h"

#include "DateServices.h"
#include "DocumentStream.h"
#include "WorkProgress.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace ExportFormats {
namespace {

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

void appendDigits(QByteArray &out, int value, int width)
{
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%0*d", width, value);
    out.append(buf, n);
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
    QByteArray utf8;
    forEachCodePoint(text, [&](char32_t u) { appendUtf8(utf8, u); });
    // Spreadsheets run a cell that starts so as a formula; the apostrophe makes it text.
    const bool formulaLike = !utf8.isEmpty()
        && std::string_view("=+-@\t\r").find(utf8.front()) != std::string_view::npos;
    if (formulaLike || utf8.contains(',') || utf8.contains('"') || utf8.contains('\n')
        || utf8.contains('\r')) {
        out.append('"');
        if (formulaLike)
            out.append('\'');
        out.append(utf8.replace("\"", "\"\""));
        out.append('"');
    } else {
        out.append(utf8);
    }
}

namespace {

// Hands each fix of a walk, with its texts and place, to the writer.
class Records {
public:
    explicit Records(RecordWriter &writer)
        : writer_(writer)
    { }

    void top() { ++serial_; }
    bool enter(const LogTreeItem &, const TreePlace &)
    {
        ++serial_;
        return true;
    }
    void leave(const LogTreeItem &, const TreePlace &) { ++serial_; }
    void fix(const LocationSample &sample, const TreePlace &place)
    {
        fix_.lat = sample.lat().toDouble();
        fix_.lon = sample.lon().toDouble();
        if (!std::isfinite(fix_.lat) || !std::isfinite(fix_.lon))
            return;
        fix_.utc.clear();
        fix_.localTime.clear();
        fix_.localDate.clear();
        const double t = sample.time().toDouble();
        DateServices::LocalClock::Fields local;
        if (clock_.localFields(t, local)) {
            // The same millisecond as the tree's dates: the fraction cut downwards.
            const QDateTime utc = DateServices::dateFromTimestamp(t);
            const QDate d = utc.date();
            const QTime tm = utc.time();
            appendDigits(fix_.utc, d.year(), 4);
            fix_.utc.append('-');
            appendDigits(fix_.utc, d.month(), 2);
            fix_.utc.append('-');
            appendDigits(fix_.utc, d.day(), 2);
            fix_.utc.append('T');
            appendDigits(fix_.utc, tm.hour(), 2);
            fix_.utc.append(':');
            appendDigits(fix_.utc, tm.minute(), 2);
            fix_.utc.append(':');
            appendDigits(fix_.utc, tm.second(), 2);
            fix_.utc.append('.');
            appendDigits(fix_.utc, tm.msec(), 3);
            fix_.utc.append('Z');
            clock_.appendTimeOfDay(t, fix_.localTime);
            appendDigits(fix_.localDate, local.date.year, 4);
            fix_.localDate.append('-');
            appendDigits(fix_.localDate, local.date.month, 2);
            fix_.localDate.append('-');
            appendDigits(fix_.localDate, local.date.day, 2);
        }
        writer_.fix(fix_, place, serial_);
        DocumentStream::offer(writer_.buffer());
        WorkProgress::step(WorkProgress::Phase::Writing);
    }

private:
    RecordWriter &writer_;
    DateServices::LocalClock clock_;
    quint64 serial_ = 0;
    Fix fix_;
};

} // namespace

void writeRecords(RecordWriter &writer, const std::optional<NodeList> &selection,
    const ConnectionFiles *catalogue)
{
    const NodeList nodes = selection.value_or(NodeList());
    const QHash<const LogTreeItem *, TreePlace> places
        = catalogue ? locateInTree(*catalogue, nodes) : QHash<const LogTreeItem *, TreePlace>();
    Records records(writer);
    DocumentStream::adopt(writer.buffer());
    writer.begin();
    for (LogTreeItem *node : nodes) {
        TreePlace place = places.value(node);
        place.rows.clear(); // not needed here
        records.top();
        walkTree(*node, place, TreeLoad::AsNeeded, records);
    }
    writer.end();
}

} // namespace ExportFormats
