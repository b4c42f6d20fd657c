// GeoJSON (RFC 7946): a FeatureCollection of one Point feature per fix.
#include "FixRecords.h"

#include "TextFormat.h"

namespace ExportFormats {
namespace {

class GeoJsonWriter final : public RecordWriter {
public:
    using RecordWriter::RecordWriter;
    void begin() override { out_.append("{\"type\":\"FeatureCollection\",\"features\":[\n"); }
    void fix(const Fix &fix, const TreePlace &place, quint64 serial) override
    {
        if (serial != serial_ || first_) {
            serial_ = serial;
            backup_.clear();
            path_.clear();
            if (place.backup && !place.backup->deviceName().isNull())
                appendJsonString(backup_, place.backup->deviceName());
            else
                backup_ = "null";
            if (!place.groups.empty()) {
                QStringList names;
                for (const SampleInterval *group : place.groups)
                    names.append(group->name());
                appendJsonString(path_, names.join(QLatin1Char('/')));
            } else {
                path_ = "null";
            }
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

} // namespace

QByteArray geoJsonDocument(
    const std::optional<NodeList> &selection, const ConnectionFiles *catalogue)
{
    QByteArray out;
    GeoJsonWriter writer(out);
    writeRecords(writer, selection, catalogue);
    return out;
}

} // namespace ExportFormats
