#pragma once

#include "export/ExportFormats.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// One key of the per-user settings store and the type of its value. What the store holds is
// read through the type's rule and then the key's own: a value of another kind, or one the
// key's rule turns down, counts as none and reads as the default.
template <typename T> class Setting final {
public:
    using Fallback = T (*)();
    // The key's own rule: the value to use, or nullopt to use the default.
    using Rule = std::optional<T> (*)(T stored);

    explicit Setting(const char *key, T fallback = T(), Rule rule = nullptr)
        : key_(QString::fromLatin1(key))
        , fallback_(std::move(fallback))
        , rule_(rule)
    { }
    // A default found when asked (a folder of the user's).
    Setting(const char *key, Fallback fallback, Rule rule = nullptr)
        : key_(QString::fromLatin1(key))
        , fallbackFrom_(fallback)
        , rule_(rule)
    { }

    const QString &key() const { return key_; }
    // The stored value if it passes, else the default.
    T value() const;
    // The stored value if it passes, else nullopt.
    std::optional<T> stored() const;
    void setValue(const T &value) const;
    void remove() const;

private:
    QString key_;
    T fallback_ {};
    Fallback fallbackFrom_ = nullptr;
    Rule rule_ = nullptr;
};

// Every key the window keeps in the per-user settings store (QSettings of the application's
// organisation and name). Adding a key is adding its line here.
class Settings final {
    // The keys' own rules and defaults, declared before the keys that name them.
    static QString documentsFolder();
    // Only the file name: a stored path ("../../x.kml") would write outside the folder shown.
    static std::optional<QString> fileNameOnly(QString stored);
    static std::optional<QStringList> absoluteFolders(QStringList stored);

public:
    Settings() = delete;

    // The main window's frame and its docks and bars, as Qt saves them.
    static inline const Setting<QByteArray> windowGeometry {"windowGeometry"};
    static inline const Setting<QByteArray> windowState {"windowState"};

    // The save dialog: the folder it starts in (the user's Documents folder until one is
    // chosen; null when there is none), the name it proposes, the file type last chosen.
    static inline const Setting<QString> exportDir {"exportDir", &documentsFolder};
    static inline const Setting<QString> exportName {
        "exportName", QStringLiteral("iOS Locations.kml"), &fileNameOnly};
    static inline const Setting<ExportFormats::Format> exportFormat {
        "exportFormat", ExportFormats::Format::Kml};

    // The map pane: shown or hidden, its share of the window, and the street tiles: whether
    // the user turned them on (nothing stored until the user has said yes once), the server
    // and its credit.
    static inline const Setting<bool> mapVisible {"mapVisible", true};
    static inline const Setting<QByteArray> mapSplitter {"mapSplitter"};
    static inline const Setting<bool> mapTiles {"mapTiles", false};
    static inline const Setting<QString> mapTileUrl {
        "mapTileUrl", QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png")};
    static inline const Setting<QString> mapTileAttribution {
        "mapTileAttribution", QStringLiteral("\u00a9 OpenStreetMap contributors")};
    // Where the time went instead of dots and tracks.
    static inline const Setting<bool> mapHeat {"mapHeat", false};
    // The timeline under the map: shown or hidden.
    static inline const Setting<bool> timelineVisible {"timelineVisible", true};

    // The backup folders opened before, newest first.
    static inline const Setting<QStringList> recentBackupRoots {
        "recentBackupRoots", QStringList(), &absoluteFolders};

    // Writes what was set to disk (done on quitting).
    static void flush();
};
