#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class ManifestMap;
class ParseMBDB;

namespace manifest_detail {
// The two manifest files' bytes, shared by a map and its copies; of a map that keeps only some
// records, just their bytes and their file IDs.
struct Buffers {
    QByteArray mbdb, mbdx;
};

// Where one record lies; the rest follows from the length fields of its five strings.
struct EntryFields {
    const Buffers *buffers = nullptr;
    qint64 start = 0;
    // Where the record's bytes lie in `buffers->mbdb`: at `start`, unless the map keeps only
    // some records (their bytes one after the other then).
    qint64 at = 0;
    qint64 idPos = -1; // position of the 20-byte file ID in the index file, or -1
    quint16 lengthField[5] = {}; // domain, filename, linktarget, datahash, unknown1
    // The filename's text, found while its bytes are in the cache: the catalogue compares
    // every entry's filename.
    quint16 filenameLength = 0; // bytes before the first zero byte
    bool filenameValid = true; // those bytes are valid UTF-8
};
} // namespace manifest_detail

// One record of "Manifest.mbdb" with the file ID that "Manifest.mbdx" gives it.
// A view into its map's bytes, decoded only when asked for; it lives inside its map and is
// used by reference, so it cannot be copied out and outlive the bytes.
class ManifestEntry {
public:
    // Only the reader and the map make entries.
    class Key {
        friend class ::ParseMBDB;
        friend class ::ManifestMap;
        Key() = default;
    };
    ManifestEntry(Key, const manifest_detail::EntryFields &fields)
        : f_(fields)
    { }
    ManifestEntry(const ManifestEntry &) = delete;
    ManifestEntry &operator=(const ManifestEntry &) = delete;
    ManifestEntry(ManifestEntry &&) noexcept = default;
    ManifestEntry &operator=(ManifestEntry &&) noexcept = default;

    // The nineteen keys, in record order: "start_offset", "domain", ... "properties", "fileID".
    static const QStringList &keys();
    // The value under one of the nineteen keys; an invalid QVariant for any other key.
    // Texts are QString; "start_offset" and "filelen" qlonglong; "mode", "flag" and
    // "numprops" uint; the seven 32-bit fields int; "properties" a QVariantMap of texts.
    QVariant value(QStringView key) const;

    qint64 startOffset() const { return f_.start; }
    QString domain() const { return text(0); }
    QString filename() const { return text(1); }
    // The raw bytes of "filename" (up to its first zero byte), for cheap comparisons;
    // empty when they are not valid UTF-8 (the text is then "<null>").
    QByteArrayView filenameBytes() const;
    // All bytes of "unknown1", whose text stops at a zero byte and gives "<null>" for binary
    // bytes: in an encrypted backup, the file's protection class and wrapped key.
    QByteArrayView unknown1Bytes() const;
    QString fileID() const; // 40 lowercase hex digits, or "<nofileID>"
    QMap<QString, QString> properties() const;

private:
    friend class ManifestMap;
    friend class ParseMBDB;
    QString text(int index) const;
    const char *record() const { return f_.buffers->mbdb.constData() + f_.at; }
    // Offset from the record start of string field `index`; of the fixed fields for index 5.
    qsizetype fieldPos(int index) const;

    manifest_detail::EntryFields f_;
};

// The manifest reader's result: every entry by start offset, in ascending offset order.
class ManifestMap {
public:
    ManifestMap() = default;
    // A copy shares the bytes; its entries are its own.
    ManifestMap(const ManifestMap &other);
    ManifestMap &operator=(const ManifestMap &other);
    ManifestMap(ManifestMap &&) noexcept = default;
    ManifestMap &operator=(ManifestMap &&) noexcept = default;

    qsizetype size() const { return qsizetype(entries_.size()); }
    bool isEmpty() const { return size() == 0; }
    // The entry at a start offset, or null.
    const ManifestEntry *find(qint64 startOffset) const;
    // Entries in ascending offset order.
    const ManifestEntry *begin() const { return entries_.data(); }
    const ManifestEntry *end() const { return entries_.data() + entries_.size(); }

private:
    friend class ParseMBDB;
    std::shared_ptr<manifest_detail::Buffers> buffers_;
    std::vector<ManifestEntry> entries_;
};
