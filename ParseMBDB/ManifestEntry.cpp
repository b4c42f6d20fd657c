/*
 * Decodes a manifest record's fields on demand from the raw bytes its map holds. An entry keeps
 * positions and string lengths, from which fieldPos finds a string or the fixed block behind the
 * five strings; value, the text getters and properties build on it. ManifestMap finds entries by
 * start offset, and its shared buffers must outlive the raw pointers in its entries.
 */
#include "ManifestEntry.h"

#include "MbdbBytes.h"

#include <algorithm>

using namespace mbdb_bytes;

namespace {

// The values are positions in keys(), so both lists must keep the same order. value also computes
// with them: the five strings and the seven 32-bit fields must each stay an unbroken run.
enum KeyIndex {
    StartOffset,
    Domain,
    Filename,
    Linktarget,
    Datahash,
    Unknown1,
    Mode,
    Unknown2,
    Unknown3,
    Userid,
    Groupid,
    Mtime,
    Atime,
    Ctime,
    Filelen,
    Flag,
    Numprops,
    Properties,
    FileID,
};

} // namespace

const QStringList &ManifestEntry::keys()
{
    static const QStringList names = {
        QStringLiteral("start_offset"),
        QStringLiteral("domain"),
        QStringLiteral("filename"),
        QStringLiteral("linktarget"),
        QStringLiteral("datahash"),
        QStringLiteral("unknown1"),
        QStringLiteral("mode"),
        QStringLiteral("unknown2"),
        QStringLiteral("unknown3"),
        QStringLiteral("userid"),
        QStringLiteral("groupid"),
        QStringLiteral("mtime"),
        QStringLiteral("atime"),
        QStringLiteral("ctime"),
        QStringLiteral("filelen"),
        QStringLiteral("flag"),
        QStringLiteral("numprops"),
        QStringLiteral("properties"),
        QStringLiteral("fileID"),
    };
    return names;
}

QVariant ManifestEntry::value(QStringView key) const
{
    const QStringList &names = keys();
    const auto found = std::find(names.begin(), names.end(), key);
    if (found == names.end())
        return {};
    const int index = int(found - names.begin());
    // Start of the 40 bytes after the strings: mode at 0, the 32-bit fields from 2, filelen at 30,
    // flag at 38, numprops at 39.
    const char *fixed = record() + fieldPos(5);
    switch (index) {
    case StartOffset:
        return qlonglong(f_.start);
    case Domain:
    case Filename:
    case Linktarget:
    case Datahash:
    case Unknown1:
        return text(index - Domain);
    case Mode:
        return uint(be16(fixed));
    case Unknown2:
    case Unknown3:
    case Userid:
    case Groupid:
    case Mtime:
    case Atime:
    case Ctime:
        // Mtime is four places after Unknown2, so it is read at 2 + 4 * 4 = 18.
        return int(be32(fixed + 2 + 4 * (index - Unknown2)));
    case Filelen:
        return qlonglong(be64(fixed + 30));
    case Flag:
        return uint(uchar(fixed[38]));
    case Numprops:
        return uint(uchar(fixed[39]));
    case Properties: {
        QVariantMap map;
        const QMap<QString, QString> props = properties();
        for (auto it = props.cbegin(); it != props.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    case FileID:
        return fileID();
    }
    return {};
}

qsizetype ManifestEntry::fieldPos(int index) const
{
    qsizetype pos = 0;
    // Two length bytes precede each string: with a domain of 10 bytes and a filename of 4, field 2
    // starts at 12 + 6 = 18.
    for (int i = 0; i < index; ++i)
        pos += 2 + stringBytes(f_.lengthField[i]);
    return pos;
}

QString ManifestEntry::text(int index) const
{
    return fieldText(record() + fieldPos(index) + 2, stringBytes(f_.lengthField[index]));
}

QByteArrayView ManifestEntry::filenameBytes() const
{
    if (!f_.filenameValid)
        return {};
    return QByteArrayView(record() + fieldPos(1) + 2, f_.filenameLength);
}

QByteArrayView ManifestEntry::unknown1Bytes() const
{
    return QByteArrayView(record() + fieldPos(4) + 2, stringBytes(f_.lengthField[4]));
}

QString ManifestEntry::fileID() const
{
    if (f_.idPos < 0)
        return QStringLiteral("<nofileID>");
    static constexpr char digits[] = "0123456789abcdef";
    const auto *id = reinterpret_cast<const uchar *>(f_.buffers->mbdx.constData() + f_.idPos);
    QString hex(40, Qt::Uninitialized);
    QChar *out = hex.data();
    // Each byte gives two digits, high half first: 0x3f becomes "3f".
    for (int i = 0; i < 20; ++i) {
        *out++ = QLatin1Char(digits[id[i] >> 4]);
        *out++ = QLatin1Char(digits[id[i] & 0xF]);
    }
    return hex;
}

QMap<QString, QString> ManifestEntry::properties() const
{
    // The reader checked at parse time that all pairs lie within the data.
    const QByteArray &mbdb = f_.buffers->mbdb;
    const char *data = mbdb.constData();
    // The pairs begin right after the 40 fixed bytes, the last of which is their count.
    qsizetype pos = f_.at + fieldPos(5) + 40;
    const int count = uchar(data[pos - 1]);
    QMap<QString, QString> props;
    for (int i = 0; i < count; ++i) {
        QString name, value;
        if (!readString(data, mbdb.size(), pos, name) || !readString(data, mbdb.size(), pos, value))
            break;
        props.insert(name, value); // a later property of the same name replaces the earlier
    }
    return props;
}

const ManifestEntry *ManifestMap::find(qint64 startOffset) const
{
    // Needs the entries in ascending order. It lands on the first entry not before the offset, so
    // an offset in the middle of a record finds the next entry and gives null.
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), startOffset,
        [](const ManifestEntry &e, qint64 offset) { return e.startOffset() < offset; });
    return it != entries_.end() && it->startOffset() == startOffset ? &*it : nullptr;
}

ManifestMap::ManifestMap(const ManifestMap &other)
    : buffers_(other.buffers_)
{
    // Entries cannot be copied, so each is rebuilt from its fields; their buffers pointer stays
    // valid because both maps share ownership of the same Buffers.
    entries_.reserve(other.entries_.size());
    for (const ManifestEntry &e : other.entries_)
        entries_.emplace_back(ManifestEntry::Key(), e.f_);
}

ManifestMap &ManifestMap::operator=(const ManifestMap &other)
{
    // The temporary copy is move-assigned, so this operator does not call itself.
    if (this != &other)
        *this = ManifestMap(other);
    return *this;
}
