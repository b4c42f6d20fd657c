#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// Property lists in either encoding (XML or binary), through libplist.
namespace PropertyList {

// Files larger than this are not read. A backup's "Info.plist" and "Manifest.plist" are
// a few kilobytes to a few megabytes (the list of installed applications is the bulk).
inline constexpr qint64 kMaxFileBytes = qint64(32) << 20;

// The top-level map of the file; nullopt when it cannot be read, is larger than
// kMaxFileBytes (then `tooLarge` is set, when given), is not a property list, or its top
// level is not a map.
std::optional<QVariantMap> readMap(const QString &path, bool *tooLarge = nullptr);
std::optional<QVariantMap> parseMap(const QByteArray &bytes);

} // namespace PropertyList
