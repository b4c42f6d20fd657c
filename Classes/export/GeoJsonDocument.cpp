// GeoJSON (RFC 7946): a FeatureCollection of one Point feature per fix.
#include "FixRecords.h"

#include "core/ByteRoom.h"
#include "core/FixTexts.h"
#include "core/TextFormat.h"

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
            if (place.backup && !place.backup->deviceName().isNull())
                appendJsonString(backup_, place.backup->deviceName());
            else
                backup_ = "null";
            knowsPath_ = !place.groups.empty();
        }
        // A photo's file name, only on the features that have one.
        detail_.clear();
        if (fix.details.hasText()) {
            detail_ = ",\"detail\":";
            appendJsonString(detail_, FixTexts::at(fix.details.text));
        }
        ByteRoom r(out_, kFeatureMax + backup_.size() + detail_.size());
        if (!first_)
            r.put(",\n");
        first_ = false;
        r.put("{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[");
        r.at = TextFormat::writeFixed6(r.at, fix.lon);
        r.put(',');
        r.at = TextFormat::writeFixed6(r.at, fix.lat);
        r.put("]},\"properties\":{\"time\":");
        putQuotedOrNull(r, fix.utc());
        r.put(",\"local_time\":");
        putQuotedOrNull(r, fix.localTime());
        r.put(",\"backup\":");
        r.put(backup_);
        // The day's numbers, whatever the locale calls its month: the fix's local date is
        // the day it is grouped under.
        r.put(",\"path\":");
        if (knowsPath_ && fix.localDay != 0) {
            const std::string_view date = fix.localDate();
            r.put('"');
            r.put(date.substr(0, 4));
            r.put('/');
            r.put(date.substr(5, 2));
            r.put('/');
            r.put(date.substr(8, 2));
            r.put('"');
        } else {
            r.put("null");
        }
        r.put(",\"source\":");
        putQuotedOrNull(r, sourceText(fix.details));
        r.put(",\"accuracy_m\":");
        if (fix.details.hasAccuracy())
            r.at = writeAccuracy(r.at, fix.details);
        else
            r.put("null");
        r.put(",\"confidence\":");
        if (fix.details.hasConfidence())
            r.at = writeConfidence(r.at, fix.details);
        else
            r.put("null");
        r.put(detail_);
        r.put("}}");
    }
    void end() override { out_.append(first_ ? "]}\n" : "\n]}\n"); }

private:
    // Has to cover the fixed text and the longest values of a feature without the backup's name; a
    // new property needs it checked again.
    static constexpr qsizetype kFeatureMax = 384 + 2 * TextFormat::kFixed6Max;

    // The time and source texts hold nothing to escape.
    static void putQuotedOrNull(ByteRoom &r, std::string_view text)
    {
        if (text.empty()) {
            r.put("null");
            return;
        }
        r.put('"');
        r.put(text);
        r.put('"');
    }

    bool first_ = true;
    bool knowsPath_ = false;
    quint64 serial_ = 0;
    QByteArray backup_;
    QByteArray detail_;
};

} // namespace

QByteArray geoJsonDocument(const std::optional<NodeList> &selection,
    const ConnectionFiles *catalogue, const FixFilter *filter)
{
    QByteArray out;
    // The writer keeps a reference to `out`, which therefore has to be declared before it.
    GeoJsonWriter writer(out);
    writeRecords(writer, selection, catalogue, filter);
    return out;
}

} // namespace ExportFormats
