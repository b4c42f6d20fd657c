#include "NewerManifest.h"

#include "SQLiteDB/SQLiteDatabase.h"
#include "core/PropertyListGuard.h"

#include <plist/plist.h>

#include <limits>
#include <memory>

namespace NewerManifest {
namespace {

struct PlistDeleter {
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};

// Follows UIDs from `node` into `objects`, a few steps at most (a crafted archive may loop).
plist_t resolve(plist_t objects, plist_t node)
{
    for (int step = 0; node && step < 8; ++step) {
        if (plist_get_node_type(node) != PLIST_UID)
            return node;
        uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        if (uid >= plist_array_get_size(objects))
            return nullptr;
        node = plist_array_get_item(objects, uint32_t(uid));
    }
    return nullptr;
}

} // namespace

std::optional<FileRecord> parseFileRecord(QByteArrayView archive, QString *problem)
{
    const auto fail = [problem](const char *why) {
        if (problem)
            *problem = QString::fromLatin1(why);
        return std::nullopt;
    };
    const QByteArray bytes = archive.toByteArray();
    if (bytes.isEmpty() || quint64(bytes.size()) > std::numeric_limits<uint32_t>::max()
        || !PropertyListGuard::isWithinBounds(bytes))
        return fail("is not a readable property list");
    const QByteArray safe = PropertyListGuard::withoutZeroCharacters(bytes);
    plist_t raw = nullptr;
    plist_from_memory(safe.constData(), uint32_t(safe.size()), &raw);
    const std::unique_ptr<void, PlistDeleter> owner(raw);
    if (!raw || plist_get_node_type(raw) != PLIST_DICT)
        return fail("is not a readable property list");
    plist_t objects = plist_dict_get_item(raw, "$objects");
    plist_t top = plist_dict_get_item(raw, "$top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !top
        || plist_get_node_type(top) != PLIST_DICT)
        return fail("is not a readable property list");
    plist_t root = resolve(objects, plist_dict_get_item(top, "root"));
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return fail("is not a readable property list");

    FileRecord record;
    plist_t size = resolve(objects, plist_dict_get_item(root, "Size"));
    uint64_t value = 0;
    if (!size || plist_get_node_type(size) != PLIST_UINT)
        return fail("has no size");
    plist_get_uint_val(size, &value);
    if (value > quint64(std::numeric_limits<qint64>::max()))
        return fail("has no size");
    record.size = qint64(value);

    if (plist_t key = resolve(objects, plist_dict_get_item(root, "EncryptionKey"))) {
        if (plist_get_node_type(key) == PLIST_DICT)
            key = resolve(objects, plist_dict_get_item(key, "NS.data"));
        if (key && plist_get_node_type(key) == PLIST_DATA) {
            uint64_t length = 0;
            const char *data = plist_get_data_ptr(key, &length);
            record.keyField = QByteArray(data, qsizetype(length));
        }
    }
    return record;
}

bool isFileId(QByteArrayView id)
{
    if (id.size() != 40)
        return false;
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

namespace {

QString quoted(const char *text)
{
    return QLatin1Char('\'') + QString::fromUtf8(text).replace(u'\'', QStringLiteral("''"))
        + QLatin1Char('\'');
}

} // namespace

bool lookUp(SQLiteDatabase &db, std::span<const Wanted> wanted, std::vector<Found> &found)
{
    found.assign(wanted.size(), Found {});
    QStringList paths, domains;
    for (const Wanted &w : wanted) {
        if (!paths.contains(quoted(w.relativePath)))
            paths << quoted(w.relativePath);
        if (!domains.contains(quoted(w.domain)))
            domains << quoted(w.domain);
    }
    // Only the named rows, by the index where there is one; never every row's archive.
    const QString sql = QStringLiteral("SELECT domain, relativePath, fileID, flags, file FROM Files"
                                       " WHERE relativePath IN (%1) AND domain IN (%2);")
                            .arg(paths.join(u','), domains.join(u','));
    db.setBaseWork(kLookupWork);
    auto rows = db.executeQuery(sql);
    if (!rows)
        return false;
    std::vector<bool> seen(wanted.size(), false);
    while (rows->next()) {
        if (rows->kind(0) != SQLiteValue::Kind::Text || rows->kind(1) != SQLiteValue::Kind::Text)
            continue;
        const QByteArray domain = rows->bytesValue(0), path = rows->bytesValue(1);
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (seen[i] || domain != wanted[i].domain || path != wanted[i].relativePath)
                continue;
            // A folder or a link is no file to read.
            if (rows->kind(3) != SQLiteValue::Kind::Integer || rows->integerValue(3) != 1)
                continue;
            seen[i] = true;
            Found &f = found[i];
            f.present = true;
            const QByteArray id
                = rows->kind(2) == SQLiteValue::Kind::Text ? rows->bytesValue(2) : QByteArray();
            if (!isFileId(id)) {
                f.problem = QStringLiteral("has a file ID that is not 40 lowercase hex digits");
                continue;
            }
            const std::optional<FileRecord> record
                = parseFileRecord(rows->bytesValue(4), &f.problem);
            if (!record)
                continue;
            f.fileID = QString::fromLatin1(id);
            f.record = *record;
        }
    }
    return rows->errorCode() == 0;
}

} // namespace NewerManifest
