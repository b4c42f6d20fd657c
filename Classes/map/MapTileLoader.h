#pragma once

#include "MapTiles.h"

#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;

// Fetches street tiles from the tile server of a pattern: only the tiles asked for, at most
// two at a time, with the program's name in the User-Agent, through a bounded disk cache that
// follows the server's cache headers. Decoded tiles are kept in memory for redrawing. A tile
// that cannot be had (no network, no such tile) is left out quietly and tried again later.
class MapTileLoader final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 2;
    static constexpr qint64 kDiskCacheBytes = 200LL * 1024 * 1024;

    explicit MapTileLoader(const QString &pattern, QObject *parent = nullptr);
    ~MapTileLoader() override;

    // The decoded tile; null while it is not at hand.
    QImage tile(const MapTiles::Key &key) const;
    // The tiles wanted now, most wanted first: fetches those missing, drops the rest of the
    // queue and cancels what is under way for tiles no longer wanted.
    void want(const QList<MapTiles::Key> &keys);
    // Tiles asked for and neither had nor given up yet.
    qsizetype pending() const { return running_.size() + queue_.size(); }
    // While held, answers that come in wait and are taken once it is released.
    void setHeld(bool held);

    static QByteArray userAgent();
    // Where the tiles are cached: "tiles" in the user's cache folder of the program.
    static QString cacheDirectory();

signals:
    void tileArrived();

private:
    void startMore();
    void start(const MapTiles::Key &key, bool cacheOnly);
    void finished(QNetworkReply *reply, const MapTiles::Key &key, bool cacheOnly);

    QString pattern_;
    QNetworkAccessManager network_;
    QCache<MapTiles::Key, QImage> images_;
    QHash<MapTiles::Key, QNetworkReply *> running_;
    QList<MapTiles::Key> queue_;
    // When each tile last failed, on the clock below.
    QHash<MapTiles::Key, qint64> failed_;
    QElapsedTimer clock_;
    struct Answer {
        QPointer<QNetworkReply> reply;
        MapTiles::Key key;
        bool cacheOnly;
    };
    bool held_ = false;
    QList<Answer> heldAnswers_;
};
