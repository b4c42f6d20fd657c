// GPX 1.1: one waypoint per fix.
#include "FixRecords.h"

#include "TextFormat.h"

namespace ExportFormats {
namespace {

class GpxWriter final : public RecordWriter {
public:
    using RecordWriter::RecordWriter;
    void begin() override
    {
        out_.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<gpx version=\"1.1\" creator=\"location-export\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/1\">\n");
    }
    void fix(const Fix &fix, const TreePlace &, quint64) override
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

} // namespace

QByteArray gpxDocument(const std::optional<NodeList> &selection, const ConnectionFiles *catalogue)
{
    QByteArray out;
    GpxWriter writer(out);
    writeRecords(writer, selection, catalogue);
    return out;
}

} // namespace ExportFormats
