// GPX 1.1 as tracks: a <trk> per backup (named by its device), a <trkseg> per local day, a
// <trkpt> per fix with its UTC time, its time of day as name, a photo's file name as desc,
// and its source and accuracy as extensions in the program's own namespace. Longitude 180 is
// written as -180.
#include "FixRecords.h"

#include "core/ByteRoom.h"
#include "core/FixTexts.h"
#include "core/TextFormat.h"

#include <string_view>

namespace ExportFormats {
namespace {

constexpr char kNamespace[] = "https://locationbrowser.github.io/xmlns/gpx-fix/1";

class GpxWriter final : public RecordWriter {
public:
    using RecordWriter::RecordWriter;
    void begin() override
    {
        out_.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<gpx version=\"1.1\" creator=\"location-export\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:lb=\"");
        out_.append(kNamespace).append("\">\n");
    }
    void top(const LogTreeItem &node, const TreePlace &place) override
    {
        const ConnectionBase *backup = node.asConnectionBase();
        if (!backup)
            backup = place.backup;
        if (inTrack_ && backup == backup_)
            return;
        closeTrack();
        inTrack_ = true;
        backup_ = backup;
        out_.append("<trk>");
        if (backup && !backup->deviceName().isNull()) {
            out_.append("<name>");
            TextFormat::appendXmlEscaped(out_, backup->deviceName());
            out_.append("</name>");
        }
        out_.append('\n');
    }
    void fix(const Fix &fix, const TreePlace &, quint64) override
    {
        // A photo's file name as the point's description.
        QByteArray desc;
        if (fix.details.hasText())
            TextFormat::appendXmlEscaped(desc, FixTexts::at(fix.details.text));
        // The schema orders a point's elements: time, name, desc, extensions.
        ByteRoom r(out_, kPointMax + desc.size());
        if (!inSegment_ || fix.localDay != day_) {
            if (inSegment_)
                r.put("</trkseg>\n");
            r.put("<trkseg>\n");
            inSegment_ = true;
            day_ = fix.localDay;
        }
        r.put("<trkpt lat=\"");
        r.at = TextFormat::writeFixed6(r.at, fix.lat);
        r.put("\" lon=\"");
        char *const lon = r.at;
        r.at = TextFormat::writeFixed6(r.at, fix.lon);
        // The schema's longitudes run from -180 up to but not including 180: the same meridian.
        constexpr std::string_view kEast = "180.000000";
        if (std::string_view(lon, size_t(r.at - lon)) == kEast) {
            r.at = lon;
            r.put("-180.000000");
        }
        r.put("\">");
        if (!fix.utc().empty()) {
            r.put("<time>");
            r.put(fix.utc());
            r.put("</time><name>");
            r.put(fix.localTime());
            r.put("</name>");
        }
        if (fix.details.hasText()) {
            r.put("<desc>");
            r.put(desc);
            r.put("</desc>");
        }
        const std::string_view source = sourceText(fix.details);
        if (!source.empty() || fix.details.hasAccuracy()) {
            r.put("<extensions>");
            if (!source.empty()) {
                r.put("<lb:source>");
                r.put(source);
                r.put("</lb:source>");
            }
            if (fix.details.hasAccuracy()) {
                r.put("<lb:accuracy_m>");
                r.at = writeAccuracy(r.at, fix.details);
                r.put("</lb:accuracy_m>");
            }
            r.put("</extensions>");
        }
        r.put("</trkpt>\n");
    }
    void end() override
    {
        closeTrack();
        out_.append("</gpx>\n");
    }

private:
    // Room for the longest output of one fix() call. Its fixed tags, with both segment tags, come
    // to 154 bytes, which leaves 166 of the 320 for the time, time of day, source and accuracy;
    // the coordinates are counted apart. Anything added to fix() has to fit in here too.
    static constexpr qsizetype kPointMax = 320 + 2 * TextFormat::kFixed6Max;

    void closeTrack()
    {
        // The segment is closed before the track that holds it.
        if (inSegment_)
            out_.append("</trkseg>\n");
        if (inTrack_)
            out_.append("</trk>\n");
        inSegment_ = inTrack_ = false;
    }

    bool inTrack_ = false;
    bool inSegment_ = false;
    // Only compared, and only while inTrack_ is set.
    const ConnectionBase *backup_ = nullptr;
    int day_ = 0;
};

} // namespace

QByteArray gpxDocument(const std::optional<NodeList> &selection, const ConnectionFiles *catalogue,
    const FixFilter *filter)
{
    QByteArray out;
    GpxWriter writer(out);
    // top() compares with the last backup alone, so one track per backup depends on the nodes of a
    // backup arriving together.
    writeRecords(writer, selection, catalogue, filter, RecordOrder::ByBackup);
    return out;
}

} // namespace ExportFormats
