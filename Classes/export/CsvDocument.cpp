// CSV (RFC 4180, CRLF line ends): a header row, then one row per fix.
#include "FixRecords.h"

#include "core/ByteRoom.h"
#include "core/TextFormat.h"

namespace ExportFormats {
namespace {

// Appends a row per fix to the shared buffer and keeps the escaped device name between rows, so
// that it is made anew only when the serial changes.
class CsvWriter final : public RecordWriter {
public:
    using RecordWriter::RecordWriter;
    void begin() override
    {
        out_.append(
            "time_utc,local_date,local_time,latitude,longitude,backup,source,accuracy_m\r\n");
    }
    void fix(const Fix &fix, const TreePlace &place, quint64 serial) override
    {
        // first_ makes the first fix build the name even if its serial equals the initial 0.
        // Without a known backup the cell stays empty.
        if (serial != serial_ || first_) {
            first_ = false;
            serial_ = serial;
            backup_.clear();
            if (place.backup)
                appendCsvField(backup_, place.backup->deviceName());
        }
        ByteRoom r(out_, kRowMax + backup_.size());
        r.putFrom<sizeof fix.utc_>(fix.utc());
        r.put(',');
        r.putFrom<sizeof fix.localDate_>(fix.localDate());
        r.put(',');
        r.putFrom<sizeof fix.localTime_>(fix.localTime());
        r.put(',');
        r.at = TextFormat::writeFixed6(r.at, fix.lat);
        r.put(',');
        r.at = TextFormat::writeFixed6(r.at, fix.lon);
        r.put(',');
        r.put(backup_);
        r.put(',');
        r.put(sourceText(fix.details));
        r.put(',');
        // An unknown accuracy writes nothing, and the row then ends in a comma.
        r.at = writeAccuracy(r.at, fix.details);
        r.put("\r\n");
    }
    void end() override { }

private:
    // Covers all of a row but the device name: date 10, time 8, source 7, accuracy 48, seven
    // commas and the line end make 82 bytes, which leaves 46 for the UTC text beside the two
    // coordinates.
    static constexpr qsizetype kRowMax = 128 + 2 * TextFormat::kFixed6Max;

    bool first_ = true;
    quint64 serial_ = 0;
    QByteArray backup_;
};

} // namespace

QByteArray csvDocument(const std::optional<NodeList> &selection, const ConnectionFiles *catalogue,
    const FixFilter *filter)
{
    QByteArray out;
    CsvWriter writer(out);
    writeRecords(writer, selection, catalogue, filter);
    return out;
}

} // namespace ExportFormats
