#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QVariantList>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace {

// Crafted files can nest containers without end; nothing we read lies that deep.
constexpr int kMaxDepth = 32;

struct PlistDeleter {
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

QVariant toVariant(plist_t node, int depth);

quint64 bigEndian(const uchar *p, int width)
{
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    return v;
}

// libplist aborts on a failed assertion when it hands out a dictionary key that holds a zero
// character, which only a UTF-16 string of a binary list can carry. Such characters become
// U+FFFD here, in place, before libplist sees the bytes. Anything malformed is left for
// libplist to refuse.
QByteArray withoutUtf16Zeros(const QByteArray &bytes)
{
    constexpr qsizetype kTrailer = 32;
    if (!bytes.startsWith("bplist00") || bytes.size() < 8 + kTrailer)
        return bytes;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const quint64 end = quint64(bytes.size() - kTrailer);
    const int offsetSize = p[end + 6];
    const quint64 objects = bigEndian(p + end + 8, 8);
    const quint64 table = bigEndian(p + end + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || table > end || objects > (end - table) / offsetSize)
        return bytes;
    QByteArray out = bytes;
    for (quint64 i = 0; i < objects; ++i) {
        const quint64 at = bigEndian(p + table + i * offsetSize, offsetSize);
        if (at >= end || (p[at] >> 4) != 0x6)
            continue;
        quint64 length = p[at] & 0xF;
        quint64 start = at + 1;
        if (length == 0xF) { // the length follows as an integer object
            if (start >= end || (p[start] >> 4) != 0x1 || (p[start] & 0xF) > 3)
                continue;
            const int width = 1 << (p[start] & 0xF);
            if (start + 1 + width > end)
                continue;
            length = bigEndian(p + start + 1, width);
            start += 1 + width;
        }
        for (quint64 k = 0; k < length && start + 2 * k + 1 < end; ++k) {
            if (p[start + 2 * k] == 0 && p[start + 2 * k + 1] == 0) {
                out[qsizetype(start + 2 * k)] = char(0xFF);
                out[qsizetype(start + 2 * k + 1)] = char(0xFD);
            }
        }
    }
    return out;
}

QVariantMap toMap(plist_t dict, int depth)
{
    QVariantMap map;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    if (!it)
        return map;
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, it, &key, &value);
        if (!key) {
            break;
        }
        map.insert(QString::fromUtf8(key), toVariant(value, depth + 1));
        std::free(key);
    }
    std::free(it);
    return map;
}

QVariant toVariant(plist_t node, int depth)
{
    if (!node || depth > kMaxDepth)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        // By pointer and length: a string holding a zero byte (XML, or UTF-16 in a binary
        // list) makes plist_get_string_val fail an assertion and abort.
        uint64_t length = 0;
        const char *s = plist_get_string_ptr(node, &length);
        return s ? QString::fromUtf8(s, qsizetype(length)) : QString();
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant::fromValue<qulonglong>(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Property list dates count from 2001-01-01 UTC.
        return QDateTime::fromMSecsSinceEpoch((978307200LL + sec) * 1000 + usec / 1000, Qt::UTC);
    }
    case PLIST_DATA: {
        char *d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        QByteArray bytes(d, qsizetype(len));
        std::free(d);
        return bytes;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            list.append(toVariant(plist_array_get_item(node, i), depth + 1));
        return list;
    }
    case PLIST_DICT:
        return toMap(node, depth);
    default:
        return {};
    }
}

} // namespace

namespace PropertyList {

std::optional<QVariantMap> parseMap(const QByteArray &bytes)
{
    if (bytes.isEmpty() || quint64(bytes.size()) > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    const QByteArray safe = withoutUtf16Zeros(bytes);
    plist_t raw = nullptr;
    plist_from_memory(safe.constData(), uint32_t(safe.size()), &raw);
    PlistPtr root(raw);
    if (!raw || plist_get_node_type(raw) != PLIST_DICT)
        return std::nullopt;
    return toMap(raw, 0);
}

std::optional<QVariantMap> readMap(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseMap(file.readAll());
}

} // namespace PropertyList
