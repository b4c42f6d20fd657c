#pragma once

#include "DateServices.h"

#include <QByteArray>
#include <QStringView>

#include <string_view>

// Builds KML as UTF-8 bytes in one buffer: pieces joined by single line feeds, none before
// the first or after the last, so a fragment and a whole document are written alike.
class KmlWriter {
public:
    explicit KmlWriter(QByteArray &out)
        : out_(out)
    { }

    // Starts a new piece (a line feed unless it is the first) and appends raw text to it.
    void beginPiece(std::string_view text = {});
    // Append to the current piece.
    void append(std::string_view text) { out_.append(text.data(), qsizetype(text.size())); }
    void appendEscaped(QStringView text);
    // A sample's two pieces, the placemark named by its local time of day and its point.
    void writePlacemark(double timestamp, double lon, double lat);
    // The most bytes writePlacemark adds, and the most when both coordinates are below 1000 in
    // magnitude; it asks for kPlacemarkMax bytes of room before it writes.
    static constexpr qsizetype kPlacemarkMax = 1024;
    static constexpr qsizetype kPlacemarkSmall = 160;

    // "<Folder><name>…</name>" then `children`' fragments then "</Folder>".
    template <typename Children> void writeFolder(QStringView name, const Children &children)
    {
        beginPiece("<Folder><name>");
        appendEscaped(name);
        append("</name>");
        for (const auto &child : children)
            child->writeKML(*this);
        beginPiece("</Folder>");
    }

private:
    QByteArray &out_;
    DateServices::LocalClock clock_;
    bool first_ = true;
};
