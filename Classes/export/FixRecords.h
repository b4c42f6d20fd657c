#pragma once

#include "ConnectionFiles.h"
#include "TreeWalk.h"
#include "core/FixDetails.h"
#include "core/UtcTime.h"

#include <QByteArray>
#include <QStringView>

#include <optional>
#include <string_view>

// What the documents with one record per fix share: the texts of a fix, the walk that hands
// them out in tree order, and the escaping of JSON and CSV text.
namespace ExportFormats {

// One fix with its texts, made without formatted printing (a document holds millions). The
// time texts are empty when its time cannot be represented.
struct Fix {
    double lat = 0;
    double lon = 0;
    FixDetails details;
    std::string_view utc() const { return {utc_, utcSize_}; } // 2011-03-05T09:05:03.250Z
    std::string_view localTime() const { return {localTime_, localTimeSize_}; } // H:mm:ss
    std::string_view localDate() const { return {localDate_, localDateSize_}; } // yyyy-MM-dd
    // The local day as yyyymmdd, 0 when the time cannot be represented.
    int localDay = 0;

    char utc_[UtcTime::kIso8601Bytes];
    char localTime_[8];
    char localDate_[10];
    size_t utcSize_ = 0, localTimeSize_ = 0, localDateSize_ = 0;
};

// The most bytes of a fix's source, accuracy and confidence texts (below).
inline constexpr int kSourceMax = 7;
inline constexpr int kAccuracyMax = 48;
inline constexpr int kConfidenceMax = 5;
// "cell", "wifi", "cdma", "photo", "workout"; empty when unknown.
std::string_view sourceText(const FixDetails &details);
// Metres as the shortest decimal that gives the stored value back ("65", "5.5"); nothing
// when unknown.
char *writeAccuracy(char *out, const FixDetails &details);
// Nothing when unknown.
char *writeConfidence(char *out, const FixDetails &details);

class RecordWriter {
public:
    explicit RecordWriter(QByteArray &out)
        : out_(out)
    { }
    virtual ~RecordWriter() = default;
    virtual void begin() = 0;
    // Before the fixes of each selected node: the node, and its place as far as known.
    virtual void top(const LogTreeItem &, const TreePlace &) { }
    // `place` holds the fix's backup (null when unknown) and the groups above it; `serial`
    // changes whenever either does, so that a writer can keep texts made from them.
    virtual void fix(const Fix &fix, const TreePlace &place, quint64 serial) = 0;
    virtual void end() = 0;
    QByteArray &buffer() { return out_; }

protected:
    QByteArray &out_;
};

enum class RecordOrder {
    Selection, // the selection's order
    ByBackup, // the selected nodes of each backup together, backups as they first appear
};

// Begins, hands `writer` every fix of the selection with its place, and ends.
// With a filter, only the fixes it keeps.
void writeRecords(RecordWriter &writer, const std::optional<NodeList> &selection,
    const ConnectionFiles *catalogue, const FixFilter *filter,
    RecordOrder order = RecordOrder::Selection);

// A JSON string literal with its quotes; control characters are escaped, an unpaired
// surrogate becomes U+FFFD.
void appendJsonString(QByteArray &out, QStringView text);
// A CSV text field: quoted, with quotes doubled, when it holds a comma, a quote or a line
// end; one that begins with "=", "+", "-", "@", a tab or a carriage return is quoted with an
// apostrophe before it, so that a spreadsheet takes it as text and not as a formula. The
// characters the XML documents replace (TextFormat::isForbiddenInXml) become U+FFFD.
void appendCsvField(QByteArray &out, QStringView text);

// The writers of the format table's rows: the KML documents (KmlDocuments.cpp), then the
// record formats.
QByteArray kmlDocument(const std::optional<NodeList> &selection, const ConnectionFiles *catalogue,
    const FixFilter *filter);
QByteArray kmlTimesDocument(const std::optional<NodeList> &selection,
    const ConnectionFiles *catalogue, const FixFilter *filter);
QByteArray kmzDocument(const std::optional<NodeList> &selection, const ConnectionFiles *catalogue,
    const FixFilter *filter);
QByteArray gpxDocument(const std::optional<NodeList> &selection, const ConnectionFiles *catalogue,
    const FixFilter *filter);
QByteArray geoJsonDocument(const std::optional<NodeList> &selection,
    const ConnectionFiles *catalogue, const FixFilter *filter);
QByteArray csvDocument(const std::optional<NodeList> &selection, const ConnectionFiles *catalogue,
    const FixFilter *filter);

} // namespace ExportFormats
