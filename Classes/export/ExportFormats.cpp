#include "ExportFormats.h"

#include "DateServices.h"
#include "LocationSample.h"
#include "SampleInterval.h"
#include "TextFormat.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <cstdio>
#include <memory>

namespace ExportFormats {
namespace {

// Where a fix sits: its backup (null when unknown) and the names of the groups above it,
// year first. `serial` changes whenever either does, so writers can cache escaped texts.
struct Place {
    const ConnectionBase *backup = nullptr;
    QStringList groups;
    quint64 serial = 0;
};

// The texts of one fix; the time texts are empty when its time cannot be represented.
struct Fix {
    double lat = 0;
    double lon = 0;
    QByteArray utc; // 2011-03-05T09:05:03.250Z
    QByteArray localTime; // H:mm:ss
    QByteArray localDate; // yyyy-MM-dd
};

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

// A JSON string literal with its quotes; control characters are escaped.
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

// A CSV field: quoted, with quotes doubled, when it holds a comma, a quote or a line end.
void appendCsvField(QByteArray &out, QStringView text)
{
    QByteArray utf8;
    forEachCodePoint(text, [&](char32_t u) { appendUtf8(utf8, u); });
    if (utf8.contains(',') || utf8.contains('"') || utf8.contains('\n') || utf8.contains('\r')) {
        out.append('"');
        out.append(utf8.replace("\"", "\"\""));
        out.append('"');
    } else {
        out.append(utf8);
    }
}

class Writer {
public:
    explicit Writer(QByteArray &out)
        : out_(out)
    { }
    virtual ~Writer() = default;
    virtual void begin() = 0;
    virtual void fix(const Fix &fix, const Place &place) = 0;
    virtual void end() = 0;

protected:
    QByteArray &out_;
};

class GpxWriter final : public Writer {
public:
    using Writer::Writer;
    void begin() override
    {
        out_.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<gpx version=\"1.1\" creator=\"location-export\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/1\">\n");
    }
    void fix(const Fix &fix, const Place &) override
    {
        // The schema orders a waypoint's elements: time before name.
        out_.append("<wpt lat=\"");
        TextFormat::appendFixed6(out_, fix.lat);
        out_.append("\" lon=\"");
        TextFormat::appendFixed6(out_, fix.lon);
        out_.append("\">");
        if (!fix.utc.isEmpty()) {
            out_.append("<time>").append(fix.utc).append("</time>");
            out_.append("<name>").append(fix.localTime).append("</name>");
        }
        out_.append("</wpt>\n");
    }
    void end() override { out_.append("</gpx>\n"); }
};

class GeoJsonWriter final : public Writer {
public:
    using Writer::Writer;
    void begin() override { out_.append("{\"type\":\"FeatureCollection\",\"features\":[\n"); }
    void fix(const Fix &fix, const Place &place) override
    {
        if (place.serial != serial_ || first_) {
            serial_ = place.serial;
            backup_.clear();
            path_.clear();
            if (place.backup && !place.backup->deviceName().isNull())
                appendJsonString(backup_, place.backup->deviceName());
            else
                backup_ = "null";
            if (!place.groups.isEmpty())
                appendJsonString(path_, place.groups.join(QLatin1Char('/')));
            else
                path_ = "null";
        }
        if (!first_)
            out_.append(",\n");
        first_ = false;
        out_.append("{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[");
        TextFormat::appendFixed6(out_, fix.lon);
        out_.append(',');
        TextFormat::appendFixed6(out_, fix.lat);
        out_.append("]},\"properties\":{\"time\":");
        appendQuotedOrNull(fix.utc);
        out_.append(",\"local_time\":");
        appendQuotedOrNull(fix.localTime);
        out_.append(",\"backup\":").append(backup_);
        out_.append(",\"path\":").append(path_).append("}}");
    }
    void end() override { out_.append(first_ ? "]}\n" : "\n]}\n"); }

private:
    // The time texts hold nothing to escape.
    void appendQuotedOrNull(const QByteArray &text)
    {
        if (text.isEmpty())
            out_.append("null");
        else
            out_.append('"').append(text).append('"');
    }

    bool first_ = true;
    quint64 serial_ = 0;
    QByteArray backup_, path_;
};

class CsvWriter final : public Writer {
public:
    using Writer::Writer;
    void begin() override
    {
        out_.append("time_utc,local_date,local_time,latitude,longitude,backup\r\n");
    }
    void fix(const Fix &fix, const Place &place) override
    {
        if (place.serial != serial_ || first_) {
            first_ = false;
            serial_ = place.serial;
            backup_.clear();
            if (place.backup)
                appendCsvField(backup_, place.backup->deviceName());
        }
        out_.append(fix.utc).append(',').append(fix.localDate).append(',').append(fix.localTime);
        out_.append(',');
        TextFormat::appendFixed6(out_, fix.lat);
        out_.append(',');
        TextFormat::appendFixed6(out_, fix.lon);
        out_.append(',').append(backup_).append("\r\n");
    }
    void end() override { }

private:
    bool first_ = true;
    quint64 serial_ = 0;
    QByteArray backup_;
};

void appendDigits(QByteArray &out, int value, int width)
{
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%0*d", width, value);
    out.append(buf, n);
}

// Walks the selection in tree order and hands each fix, with its place, to the writer.
class Walker {
public:
    explicit Walker(Writer &writer)
        : writer_(writer)
    { }

    void walkTop(LogTreeItem *node, const Place *found)
    {
        Place place;
        if (found)
            place = *found;
        place.serial = ++serial_;
        walk(node, place);
    }

private:
    void walk(LogTreeItem *node, Place &place)
    {
        if (const LocationSample *sample = node->asLocationSample()) {
            emitFix(*sample, place);
        } else if (auto *backup = dynamic_cast<ConnectionBase *>(node)) {
            backup->fetchIfNeeded();
            Place own {backup, {}, ++serial_};
            for (const auto &year : backup->logYears())
                walk(year.get(), own);
        } else {
            place.groups.append(node->name());
            place.serial = ++serial_;
            const quint64 n = node->count();
            for (quint64 i = 0; i < n; ++i)
                walk(node->objectAtIndex(i), place);
            place.groups.removeLast();
            place.serial = ++serial_;
        }
    }

    void emitFix(const LocationSample &sample, const Place &place)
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
        writer_.fix(fix_, place);
    }

    Writer &writer_;
    DateServices::LocalClock clock_;
    quint64 serial_ = 0;
    Fix fix_;
};

// The places of the selected groups and samples, found by identity in the loaded backups;
// the tree is walked once, and only as far as needed.
QHash<const LogTreeItem *, Place> locate(
    const NodeList &selection, const ConnectionFiles *catalogue)
{
    QHash<const LogTreeItem *, Place> found;
    if (!catalogue)
        return found;
    QSet<const LogTreeItem *> wanted;
    bool wantsSamples = false;
    for (const LogTreeItem *node : selection) {
        if (dynamic_cast<const ConnectionBase *>(node))
            continue;
        wanted.insert(node);
        wantsSamples = wantsSamples || node->asLocationSample();
    }
    if (wanted.isEmpty())
        return found;

    Place place;
    auto visit = [&](auto &self, const LogTreeItem *node) -> void {
        if (wanted.contains(node))
            found.insert(node, place);
        const auto *group = dynamic_cast<const SampleInterval *>(node);
        if (!group || found.size() == wanted.size())
            return;
        if (!wantsSamples && !group->children().empty()
            && group->children().front()->asLocationSample())
            return;
        place.groups.append(group->name());
        for (const auto &child : group->children()) {
            self(self, child.get());
            if (found.size() == wanted.size())
                break;
        }
        place.groups.removeLast();
    };
    for (quint64 i = 0; i < catalogue->count() && found.size() < wanted.size(); ++i) {
        const ConnectionBase *backup = catalogue->objectAtIndex(i);
        if (!backup->isLoaded())
            continue;
        place = Place {backup, {}, 0};
        for (const auto &year : backup->logYears()) {
            visit(visit, year.get());
            if (found.size() == wanted.size())
                break;
        }
    }
    return found;
}

} // namespace

std::optional<Format> formatNamed(QStringView name)
{
    if (name == u"kml")
        return Format::Kml;
    if (name == u"gpx")
        return Format::Gpx;
    if (name == u"geojson")
        return Format::GeoJson;
    if (name == u"csv")
        return Format::Csv;
    return std::nullopt;
}

QByteArray document(
    Format format, const std::optional<NodeList> &selection, const ConnectionFiles *catalogue)
{
    if (format == Format::Kml)
        return ConnectionFiles::kmlDocument(selection);
    QByteArray out;
    std::unique_ptr<Writer> writer;
    switch (format) {
    case Format::Gpx:
        writer = std::make_unique<GpxWriter>(out);
        break;
    case Format::GeoJson:
        writer = std::make_unique<GeoJsonWriter>(out);
        break;
    default:
        writer = std::make_unique<CsvWriter>(out);
        break;
    }
    const NodeList nodes = selection.value_or(NodeList());
    const QHash<const LogTreeItem *, Place> places = locate(nodes, catalogue);
    Walker walker(*writer);
    writer->begin();
    for (LogTreeItem *node : nodes) {
        const auto it = places.constFind(node);
        walker.walkTop(node, it == places.cend() ? nullptr : &*it);
    }
    writer->end();
    return out;
}

bool exportSelection(Format format, const std::optional<NodeList> &selection,
    const ConnectionFiles *catalogue, const QUrl &url, WriteError *error)
{
    return saveDocument(
        url, [&] { return document(format, selection, catalogue); }, error);
}

} // namespace ExportFormats
