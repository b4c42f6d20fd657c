#include "MapTileLoader.h"

#include "Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QStandardPaths>

#include <utility>

namespace {

// Decoded tiles kept for redrawing, in kilobytes: a few screens' worth.
constexpr int kMemoryKilobytes = 96 * 1024;
// A tile that failed is not asked for again before this.
constexpr qint64 kRetryAfterMs = 60 * 1000;
constexpr int kTransferTimeoutMs = 20 * 1000;

} // namespace

MapTileLoader::MapTileLoader(const QString &pattern, QObject *parent)
    : QObject(parent)
    , pattern_(pattern)
    , images_(kMemoryKilobytes)
{
    clock_.start();
    auto *cache = new QNetworkDiskCache(&network_);
    cache->setCacheDirectory(cacheDirectory());
    cache->setMaximumCacheSize(kDiskCacheBytes);
    network_.setCache(cache);
}

MapTileLoader::~MapTileLoader()
{
    const auto replies = running_.values();
    running_.clear();
    for (QNetworkReply *reply : replies) {
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
}

QByteArray MapTileLoader::userAgent()
{
    return QStringLiteral("%1/%2")
        .arg(QCoreApplication::applicationName(), QStringLiteral(LB_VERSION))
        .toUtf8();
}

QString MapTileLoader::cacheDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("tiles"));
}

QImage MapTileLoader::tile(const MapTiles::Key &key) const
{
    const QImage *image = images_.object(key);
    return image ? *image : QImage();
}

void MapTileLoader::want(const QList<MapTiles::Key> &keys)
{
    const QSet<MapTiles::Key> wanted(keys.begin(), keys.end());
    for (auto it = running_.begin(); it != running_.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        QNetworkReply *reply = it.value();
        it = running_.erase(it);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    const qint64 now = clock_.elapsed();
    queue_.clear();
    for (const MapTiles::Key &key : keys) {
        if (images_.contains(key) || running_.contains(key))
            continue;
        const auto failed = failed_.constFind(key);
        if (failed != failed_.cend() && now - failed.value() < kRetryAfterMs)
            continue;
        queue_.append(key);
    }
    startMore();
}

void MapTileLoader::startMore()
{
    while (running_.size() < kMaxConnections && !queue_.isEmpty())
        start(queue_.takeFirst(), false);
}

void MapTileLoader::start(const MapTiles::Key &key, bool cacheOnly)
{
    const QUrl url = MapTiles::address(pattern_, key);
    if (!url.isValid()) {
        failed_.insert(key, clock_.elapsed());
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setTransferTimeout(kTransferTimeoutMs);
    // The network unless the cached copy is still fresh by the server's headers; offline,
    // a stale copy is better than none.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
        cacheOnly ? QNetworkRequest::AlwaysCache : QNetworkRequest::PreferNetwork);
    QNetworkReply *reply = network_.get(request);
    running_.insert(key, reply);
    connect(reply, &QNetworkReply::finished, this,
        [this, reply, key, cacheOnly] { finished(reply, key, cacheOnly); });
}

void MapTileLoader::setHeld(bool held)
{
    held_ = held;
    if (held_)
        return;
    const QList<Answer> answers = std::exchange(heldAnswers_, {});
    for (const Answer &a : answers) {
        if (a.reply)
            finished(a.reply, a.key, a.cacheOnly);
    }
}

void MapTileLoader::finished(QNetworkReply *reply, const MapTiles::Key &key, bool cacheOnly)
{
    if (held_) {
        heldAnswers_.append({reply, key, cacheOnly});
        return;
    }
    reply->deleteLater();
    if (running_.value(key) != reply)
        return;
    running_.remove(key);
    QImage image;
    if (reply->error() == QNetworkReply::NoError)
        image = QImage::fromData(reply->readAll());
    if (!image.isNull()) {
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        const int kilobytes = int(image.sizeInBytes() / 1024) + 1;
        images_.insert(key, new QImage(std::move(image)), kilobytes);
        failed_.remove(key);
        emit tileArrived();
    } else if (!cacheOnly && reply->error() != QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
        // No answer from the server at all: perhaps the cache has an older copy.
        start(key, true);
    } else {
        failed_.insert(key, clock_.elapsed());
    }
    startMore();
}
