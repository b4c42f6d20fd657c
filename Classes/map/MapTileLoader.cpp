/*
 * Turns the list of tiles a view needs into bounded downloads and decoded images. want() rebuilds
 * queue_, startMore() moves keys from there into running_ while a connection is free, and a reply
 * ends in finished() or refuse(), which keep the image or note the time of failure and then start
 * the next. running_ decides which reply counts for a key: one no longer entered there is dropped.
 * So an entry must be taken out before its reply is aborted or replaced.
 */
#include "MapTileLoader.h"

#include "core/Version.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QStandardPaths>

#include <utility>

namespace {

// Decoded tiles kept for redrawing, in kilobytes: a few screens' worth.
constexpr int kMemoryKilobytes = 96 * 1024;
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
    // abort() emits finished() at once, so each reply is disconnected first; otherwise the answer
    // would run into an object being destroyed. The replies go before network_, the member that
    // made them.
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
    // object() also marks the tile as recently used, so tiles being redrawn are the last to be
    // evicted. The copy shares its pixels and outlives an eviction.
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
        // No failure is noted for a cancelled tile: it can be asked for again at once.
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
        // A tile that failed at 5000 ms is skipped up to 64999 and queued from 65000 on, but only
        // when want() is called again; no timer retries it.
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
    // Only the named server learns the areas viewed.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    QNetworkReply *reply = network_.get(request);
    running_.insert(key, reply);
    // The key is captured by value: the reference may be to the temporary that takeFirst()
    // returned.
    connect(reply, &QNetworkReply::finished, this,
        [this, reply, key, cacheOnly] { finished(reply, key, cacheOnly); });
    // The transfer timeout never fires while bytes arrive: count them.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, key] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxTileBytes)
            refuse(reply, key);
    });
    // Nothing is read before the end, so bytesAvailable() is the whole amount received so far.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, key] {
        if (reply->bytesAvailable() > kMaxTileBytes)
            refuse(reply, key);
    });
}

void MapTileLoader::refuse(QNetworkReply *reply, const MapTiles::Key &key)
{
    if (running_.value(key) != reply)
        return;
    running_.remove(key);
    // Disconnected before abort(), whose signal would otherwise start finished() for this reply;
    // deleted later because this runs inside one of the reply's own signals.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    fail(key);
    report(Fault::TooLarge);
    startMore();
}

QImage MapTileLoader::decoded(QNetworkReply *reply, bool *tooLarge)
{
    *tooLarge = false;
    QByteArray bytes = reply->readAll();
    if (bytes.size() > kMaxTileBytes) {
        *tooLarge = true;
        return {};
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // From the image's header: a huge picture is never decoded.
    const QSize size = reader.size();
    if (!size.isValid())
        return {};
    if (size.width() > kMaxTileSide || size.height() > kMaxTileSide) {
        *tooLarge = true;
        return {};
    }
    QImage image;
    if (!reader.read(&image) || image.width() > kMaxTileSide || image.height() > kMaxTileSide)
        return {};
    return image;
}

void MapTileLoader::report(Fault fault)
{
    // TooManyRedirects, the third value, gives 1u << 2 = 4. Bits are never cleared, so a fault is
    // said again only by a new loader.
    const unsigned bit = 1u << unsigned(fault);
    if (reported_ & bit)
        return;
    reported_ |= bit;
    const QString host = QUrl(pattern_).host();
    const QString server = host.isEmpty() ? pattern_ : host;
    switch (fault) {
    case Fault::TooLarge:
        emit problem(qtTrId("TileTooLarge").arg(server));
        break;
    case Fault::Redirected:
        emit problem(qtTrId("TileRedirected").arg(server));
        break;
    case Fault::TooManyRedirects:
        emit problem(qtTrId("TileTooManyRedirects").arg(server));
        break;
    }
}

void MapTileLoader::setHeld(bool held)
{
    held_ = held;
    if (held_)
        return;
    // The list is emptied first: a receiver of tileArrived() may hold again during the loop, and
    // finished() would then append to it.
    const QList<Answer> answers = std::exchange(heldAnswers_, {});
    for (const Answer &a : answers) {
        if (a.reply)
            finished(a.reply, a.key, a.cacheOnly);
    }
}

void MapTileLoader::finished(QNetworkReply *reply, const MapTiles::Key &key, bool cacheOnly)
{
    // A held answer stays in running_, so it still counts as pending and keeps its connection.
    if (held_) {
        heldAnswers_.append({reply, key, cacheOnly});
        return;
    }
    reply->deleteLater();
    if (running_.value(key) != reply)
        return;
    running_.remove(key);
    const QNetworkReply::NetworkError error = reply->error();
    QImage image;
    bool tooLarge = false;
    if (error == QNetworkReply::NoError)
        image = decoded(reply, &tooLarge);
    if (!image.isNull()) {
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        // A 256 by 256 tile takes 262144 bytes, so its cost is 257 and some 382 fit. Measured
        // before the image is moved away.
        const int kilobytes = int(image.sizeInBytes() / 1024) + 1;
        // A tile the memory cannot keep would be asked for again at every redraw.
        if (images_.insert(key, new QImage(std::move(image)), kilobytes)) {
            failed_.remove(key);
            emit tileArrived();
        } else {
            fail(key);
        }
    } else if (error == QNetworkReply::InsecureRedirectError) {
        fail(key);
        report(Fault::Redirected);
    } else if (error == QNetworkReply::TooManyRedirectsError) {
        fail(key);
        report(Fault::TooManyRedirects);
    } else if (!cacheOnly && error != QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
        // No answer from the server at all: perhaps the cache has an older copy.
        start(key, true);
    } else {
        // HTTP errors, bodies that are no image and a cache-only try without a result end here,
        // the last because cacheOnly rules out another round.
        fail(key);
        if (tooLarge)
            report(Fault::TooLarge);
    }
    startMore();
}
