#pragma once

#include "ConnectionFiles.h"
#include "TreeWalk.h"

#include <QByteArray>
#include <QStringView>

#include <optional>

// What the documents with one record per fix share: the texts of a fix, the walk that hands
// them out in tree order, and the escaping of JSON and CSV text.
namespace ExportFormats {

// The texts of one fix; the time texts are empty when its time cannot be represented.
struct Fix {
    double lat = 0;
    double lon = 0;
    QByteArray utc; // 2011-03-05T09:05:03.250Z
    QByteArray localTime; // H:mm:ss
    QByteArray localDate; // yyyy-MM-dd
};

class RecordWriter {
public:
    explicit RecordWriter(QByteArray &out)
        : out_(out)
    { }
    virtual ~RecordWriter() = default;
    virtual void begin() = 0;
    // `place` holds the fix's backup (null when unknown) and the groups above it; `serial`
    // changes whenever either does, so that a writer can keep texts made from them.
    virtual void fix(const Fix &fix, const TreePlace &place, quint64 serial) = 0;
    virtual void end() = 0;
    QByteArray &buffer() { return out_; }

protected:
    QByteArray &out_;
};

// Begins, hands `writer` every fix of the selection with its place, and ends.
void writeRecords(RecordWriter &writer, const std::optional<NodeList> &selection,
    const ConnectionFiles *catalogue);

// A JSON string literal with its quotes; control characters are escaped, an unpaired
// surrogate becomes U+FFFD.
void appendJsonString(QByteArray &out, QStringView text);
// A CSV text field: quoted, with quotes doubled, when it holds a comma, a quote or a line
// end; one that begins with "=", "+", "-", "@", a tab or a carriage return is quoted with an
// apostrophe before it, so that a spreadsheet takes it as text and not as a formula.
void appendCsvField(QByteArray &out, QStringView text);

// The record formats' writers, rows of the format table.
QByteArray gpxDocument(const std::optional<NodeList> &selection, const ConnectionFiles *catalogue);
QByteArray geoJsonDocument(
    const std::optional<NodeList> &selection, const ConnectionFiles *catalogue);
QByteArray csvDocument(const std::optional<NodeList> &selection, const ConnectionFiles *catalogue);

} // namespace ExportFormats
