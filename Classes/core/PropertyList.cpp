#include "PropertyList.h"

#include "PropertyListGuard.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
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
        // By pointer and length: plist_get_string_val fails an assertion (and aborts) on a
        // text that holds a zero byte.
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
    if (!PropertyListGuard::isWithinBounds(bytes))
        return std::nullopt;
    const QByteArray safe = PropertyListGuard::withoutZeroCharacters(bytes);
    plist_t raw = nullptr;
    plist_from_memory(safe.constData(), uint32_t(safe.size()), &raw);
    PlistPtr root(raw);
    if (!raw || plist_get_node_type(raw) != PLIST_DICT)
        return std::nullopt;
    return toMap(raw, 0);
}

std::optional<QVariantMap> readMap(const QString &path, bool *tooLarge)
{
    // Only a regular file: a device never ends and a named pipe blocks the open.
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile())
        return std::nullopt;
    const bool large = info.size() > kMaxFileBytes;
    if (tooLarge)
        *tooLarge = large;
    if (large || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // QIODevice::read reserves all it may read at once, so ask for the size found; a file that
    // grew meanwhile is read on only up to the bound.
    QByteArray bytes = file.read(info.size());
    if (!file.atEnd())
        bytes += file.read(kMaxFileBytes - bytes.size() + 1);
    if (bytes.size() > kMaxFileBytes) {
        if (tooLarge)
            *tooLarge = true;
        return std::nullopt;
    }
    return parseMap(bytes);
}

} // namespace PropertyList
