#pragma once

#include "DateServices.h"
#include "FixFilter.h"

#include <QByteArray>
#include <QStringView>

#include <string_view>

// What sets a KML document apart from the window's: a time stamp in each placemark, and the
// icon's address (a KMZ archive carries its own). Without an address the document has no style
// at all, so that it names nothing outside itself and readers draw their own marks.
struct KmlOptions {
    static constexpr std::string_view kRemoteIcon
        = "https://maps.google.com/mapfiles/kml/shapes/arrow.png";
    bool withTimes = false;
    std::string_view iconHref = kRemoteIcon; // empty: no style
    // Only the fixes it keeps, and the groups that hold one; null writes every fix.
    const FixFilter *filter = nullptr;
};

// Builds KML as UTF-8 bytes in one buffer: pieces joined by single line feeds, none before
// the first or after the last, so a fragment and a whole document are written alike.
class KmlWriter {
public:
    // `withTimes`: each placemark also carries its instant, <TimeStamp><when> in UTC with
    // milliseconds, between its name and its style (the schema's order), for time sliders.
    // `styled`: each placemark refers to the header's style.
    explicit KmlWriter(QByteArray &out, bool withTimes = false, bool styled = true);

    // Starts a new piece (a line feed unless it is the first) and appends raw text to it.
    void beginPiece(std::string_view text = {});
    // Append to the current piece.
    void append(std::string_view text) { out_.append(text.data(), qsizetype(text.size())); }
    void appendEscaped(QStringView text);
    // A sample's two pieces, the placemark named by its local time of day and its point.
    void writePlacemark(double timestamp, double lon, double lat);
    // The most bytes writePlacemark adds, and the most when both coordinates are below 1000 in
    // magnitude (more with times); it asks for kPlacemarkMax bytes of room before it writes.
    static constexpr qsizetype kPlacemarkMax = 1024;
    static constexpr qsizetype kPlacemarkSmall = 160;
    static constexpr qsizetype kPlacemarkSmallTimed = 224;
    static constexpr qsizetype placemarkBound(bool small, bool withTimes)
    {
        return !small ? kPlacemarkMax : withTimes ? kPlacemarkSmallTimed : kPlacemarkSmall;
    }

    // "<Folder><name>…</name>" then `children`' fragments then "</Folder>".
    template <typename Children> void writeFolder(QStringView name, const Children &children)
    {
        writeFolderOf(name, [&] {
            for (const auto &child : children)
                child->writeKML(*this);
        });
    }
    // The same with the fragments that `writeChildren()` writes.
    template <typename Write> void writeFolderOf(QStringView name, Write writeChildren)
    {
        beginPiece("<Folder><name>");
        appendEscaped(name);
        append("</name>");
        writeChildren();
        beginPiece("</Folder>");
    }

    // The bounds the written fixes must meet; null writes every fix.
    void setFilter(const FixFilter *filter) { filter_ = filter; }
    const FixFilter *filter() const { return filter_; }

private:
    QByteArray &out_;
    const FixFilter *filter_ = nullptr;
    DateServices::LocalClock clock_;
    bool withTimes_;
    std::string_view middle_; // after the name, up to the coordinates
    std::string_view whenClose_; // after the instant, up to the coordinates
    bool first_ = true;
};
