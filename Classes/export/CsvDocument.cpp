// CSV (RFC 4180, CRLF line ends): a header row, then one row per fix.
#include "FixRecords.h"

#include "TextFormat.h"

namespace ExportFormats {
namespace {

class CsvWriter final : public RecordWriter {
public:
    using RecordWriter::RecordWriter;
    void begin() override
    {
        out_.append("time_utc,local_date,local_time,latitude,longitude,backup\r\n");
    }
    void fix(const Fix &fix, const TreePlace &place, quint64 serial) override
    {
        if (serial != serial_ || first_) {
            first_ = false;
            serial_ = serial;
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

} // namespace

QByteArray csvDocument(const std::optional<NodeList> &selection, const ConnectionFiles *catalogue)
{
    QByteArray out;
    CsvWriter writer(out);
    writeRecords(writer, selection, catalogue);
    return out;
}

} // namespace ExportFormats
