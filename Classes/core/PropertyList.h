#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// Property lists in either encoding (XML or binary), through libplist.
namespace PropertyList {

// The top-level map of the file; nullopt when it cannot be read, is not a property
// list, or its top level is not a map.
std::optional<QVariantMap> readMap(const QString &path);
std::optional<QVariantMap> parseMap(const QByteArray &bytes);

} // namespace PropertyList
