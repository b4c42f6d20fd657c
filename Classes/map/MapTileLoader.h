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
// A server cannot turn it against the user: a tile's bytes and pixels are bounded, and a
// redirect is followed only on the same server (scheme, host and port), a few times; such a
// tile counts as failed, and the first of each kind is said once (problem()).
class MapTileLoader final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 2;
    static constexpr qint64 kDiskCacheBytes = 200LL * 1024 * 1024;
    // A real tile is some 5-50 kB; a larger one is refused, by its Content-Length before it
    // is read, or once that many bytes have come.
    static constexpr qint64 kMaxTileBytes = 2 * 1024 * 1024;
    // Pixels a side, by the image's header before decoding (tiles are 256, or 512 for
    // screens of twice the pixels).
    static constexpr int kMaxTileSide = 512;
    static constexpr int kMaxRedirects = 3;
    // A tile that failed is not asked for again before this.
    static constexpr qint64 kRetryAfterMs = 60 * 1000;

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
    // Why tiles are missing, for the status bar: once per kind of fault.
    void problem(const QString &text);

private:
    enum class Fault { TooLarge, Redirected, TooManyRedirects };

    void startMore();
    void start(const MapTiles::Key &key, bool cacheOnly);
    void finished(QNetworkReply *reply, const MapTiles::Key &key, bool cacheOnly);
    // Ends a tile under way that a server made too large, as failed.
    void refuse(QNetworkReply *reply, const MapTiles::Key &key);
    // The tile of a finished answer; null when it is not one, or too large (`tooLarge`).
    static QImage decoded(QNetworkReply *reply, bool *tooLarge);
    void fail(const MapTiles::Key &key) { failed_.insert(key, clock_.elapsed()); }
    void report(Fault fault);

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
    unsigned reported_ = 0; // a bit per Fault
};
