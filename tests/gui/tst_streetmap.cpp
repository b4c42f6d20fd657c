// Street tiles under the map: the tile arithmetic, and fetching from a tile server on the
// loopback address (never beyond it): the User-Agent, two requests at a time, the disk cache,
// cancelling, nothing at all while the street map is off, the note the first time, and a
// hostile server's endless, huge and redirected tiles.

#include "GuiTestSupport.h"

#include "map/MapFixes.h"
#include "map/MapPane.h"
#include "map/MapProjection.h"
#include "map/MapRenderer.h"
#include "map/MapTileLoader.h"
#include "map/MapTiles.h"
#include "map/MapView.h"
#include "map/WorldMap.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace guitest;
using MapProjection::Viewport;
using MapTiles::Key;
using MapTiles::Range;

// Lets QTest columns and QFETCH carry these types in a QVariant. The macro has to stand at global
// scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Range)
Q_DECLARE_METATYPE(Key)

namespace {

// Opaque and the same all over a tile. PNG is lossless, so tests can compare pixels for exact
// equality.
const QRgb kTileColour = qRgb(0x12, 0x9e, 0x4a);

// Answers GET requests for any path with one 256-pixel PNG tile, each after a short delay so
// that requests overlap if the client lets them. Fresh for a day by its cache headers.
class TileServer : public QObject {
public:
    // The tile is encoded once and shared by all answers. Listening without a port number lets the
    // system choose a free one, which pattern() then reports.
    explicit TileServer(int delay = 30)
        : delayMs(delay)
    {
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(kTileColour);
        QBuffer buffer(&png_);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
        connect(&server_, &QTcpServer::newConnection, this, &TileServer::accept);
        server_.listen(QHostAddress::LocalHost);
    }

    // To be asked while the server listens, since a closed QTcpServer reports port 0. The arg call
    // fills in just the port and leaves the braces for the map.
    QString pattern() const
    {
        return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(server_.serverPort());
    }
    // Closing stops new connections but leaves the accepted ones alive, so those are aborted as
    // well. Their disconnected handlers delete them later, not at once, which keeps the list being
    // walked valid.
    void stop()
    {
        server_.close();
        for (QTcpSocket *socket : server_.findChildren<QTcpSocket *>())
            socket->abort();
    }

    // One entry for each request in order of arrival, with the agent at the same position in
    // userAgents.
    QStringList paths;
    QList<QByteArray> userAgents;
    // Requests read but not yet answered, summed over all connections; mostPending keeps its
    // highest value.
    int pending = 0;
    int mostPending = 0;
    int open = 0;
    int mostOpen = 0;
    int abandoned = 0; // requests whose connection closed before the answer
    // Read when a request arrives, so a test may change it midway: requests already waiting keep
    // the delay they started with.
    int delayMs;

private:
    // Sets up each connection: readyRead cuts the bytes into requests and starts a timer for each
    // answer, and disconnected books the ones still unanswered as abandoned.
    void accept()
    {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            socket->setParent(&server_);
            mostOpen = std::max(mostOpen, ++open);
            // Unanswered requests of this one connection. It lives on the heap because the
            // handlers and timers share it beyond this call, and it is freed when the socket is
            // destroyed.
            auto *waiting = new int(0);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, waiting] {
                buffers_[socket] += socket->readAll();
                QByteArray &buffer = buffers_[socket];
                // A read may bring half a request or several, so whole ones are cut off at the
                // blank line and the rest stays buffered. GET requests carry no body, so the next
                // one starts right after it.
                for (qsizetype end; (end = buffer.indexOf("\r\n\r\n")) >= 0;) {
                    const QList<QByteArray> lines = buffer.left(end).split('\n');
                    buffer.remove(0, end + 4);
                    // The request line reads like "GET /6/33/21.png HTTP/1.1", so the second word
                    // is the path; value() gives an empty one if it is missing.
                    paths.append(QString::fromLatin1(lines.first().split(' ').value(1)));
                    QByteArray agent;
                    for (const QByteArray &line : lines) {
                        // Header names are case-insensitive. The name and its colon are 11
                        // characters long, and trimmed() also drops the carriage return left by
                        // splitting at the line feed.
                        if (line.toLower().startsWith("user-agent:"))
                            agent = line.mid(11).trimmed();
                    }
                    userAgents.append(agent);
                    ++*waiting;
                    mostPending = std::max(mostPending, ++pending);
                    // With the socket as context, the timer dies with it and never writes to a
                    // deleted socket.
                    QTimer::singleShot(delayMs, socket, [this, socket, waiting] {
                        --*waiting;
                        --pending;
                        // Content-Length marks the end of the answer, so the connection can carry
                        // another request. The max-age lets the disk cache serve the tile later
                        // without asking.
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                                      "Cache-Control: max-age=86400\r\nContent-Length: "
                            + QByteArray::number(png_.size()) + "\r\n\r\n" + png_);
                    });
                }
            });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket, waiting] {
                --open;
                // What was still waiting will not be answered: it counts as abandoned and leaves
                // pending, which would otherwise stay too high for the rest of the test.
                abandoned += *waiting;
                pending -= *waiting;
                *waiting = 0;
                buffers_.remove(socket);
                socket->deleteLater();
            });
            connect(socket, &QObject::destroyed, this, [waiting] { delete waiting; });
        }
    }

    QByteArray png_;
    // Bytes received on each connection that do not yet form a whole request.
    QHash<QTcpSocket *, QByteArray> buffers_;
    QSet<QTcpSocket *> unfinished_;
    QTcpServer server_; // last: its sockets still report to the members above as they go
};

// A flat colour compresses strongly, so an image of many pixels can still be a small file. That
// lets a test exceed the size in pixels without sending many bytes.
QByteArray pngOf(const QSize &size)
{
    QImage tile(size, QImage::Format_RGB32);
    tile.fill(kTileColour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return png;
}

// A tile server that turns against its client, one way per mode; it counts the requests, the
// bytes it sent and the connections still open.
class HostileServer : public QObject {
public:
    enum Mode {
        Endless, // a body that never ends, without a length
        HugeLength, // a Content-Length past the cap, then a little and nothing more
        Image, // an image of `size`
        RedirectAway, // to the same path on the server at `away`
        RedirectHere, // once to another path on the same server, then an image of `size`
        RedirectLoop, // to ever new paths on the same server
    };
    // The size matters to the modes that send an image or part of one, and `away` to RedirectAway
    // alone. An invalid size leaves the image empty.
    HostileServer(Mode mode, QSize size = {}, quint16 away = 0,
        const QHostAddress &address = QHostAddress::LocalHost)
        : mode_(mode)
        , png_(size.isValid() ? pngOf(size) : QByteArray())
        , away_(away)
    {
        connect(&server_, &QTcpServer::newConnection, this, &HostileServer::accept);
        // Kept rather than checked here, because a machine may not offer the address asked for and
        // the test then skips.
        listening = server_.listen(address);
    }
    QString pattern() const
    {
        return QStringLiteral("http://%1:%2/{z}/{x}/{y}.png")
            .arg(server_.serverAddress().toString())
            .arg(server_.serverPort());
    }
    quint16 port() const { return server_.serverPort(); }

    bool listening = false;
    // Counts each request, including those that follow a redirect back to this server.
    int requests = 0;
    // The tiles asked for: the first request of each, before any redirect.
    QSet<QByteArray> tiles;
    // Bytes handed to the sockets for writing, which is not the same as bytes the client has read.
    qint64 sent = 0;
    // Connections whose answer has no end (Endless, HugeLength) and that are still open.
    qsizetype unfinished() const { return unfinished_.size(); }

private:
    void accept()
    {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            socket->setParent(&server_);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                QByteArray &buffer = buffers_[socket];
                buffer += socket->readAll();
                for (qsizetype end; (end = buffer.indexOf("\r\n\r\n")) >= 0;) {
                    const QByteArray path = buffer.left(end).split(' ').value(1);
                    buffer.remove(0, end + 4);
                    ++requests;
                    // Paths this server made up for its own redirects are left out, so the set
                    // holds one entry for each tile however many hops it took.
                    if (!path.startsWith("/loop/") && !path.startsWith("/here/"))
                        tiles.insert(path);
                    answer(socket, path);
                }
            });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The socket leaves the set when its connection closes, so unfinished() falls to
                // zero once the client has dropped all such transfers.
                unfinished_.remove(socket);
                buffers_.remove(socket);
                socket->deleteLater();
            });
        }
    }
    void send(QTcpSocket *socket, const QByteArray &bytes)
    {
        sent += bytes.size();
        socket->write(bytes);
    }
    // Gives one answer according to the mode. It is called after `requests` has been raised for
    // this request, which RedirectLoop relies on.
    void answer(QTcpSocket *socket, const QByteArray &path)
    {
        const QByteArray image = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
            + QByteArray::number(png_.size()) + "\r\n\r\n" + png_;
        // The empty body is declared with a length of zero, so the client need not wait for the
        // connection to close before following.
        const auto redirect = [](const QByteArray &to) {
            return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n";
        };
        switch (mode_) {
        case Endless: {
            unfinished_.insert(socket);
            // With no length and "Connection: close", the body ends only when the connection does,
            // so the client cannot tell from the header that it is too large.
            send(socket, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
            // A child of the socket, so the feeding stops when the socket is deleted.
            auto *feed = new QTimer(socket);
            connect(feed, &QTimer::timeout, socket, [this, socket] {
                // Adds 64 KiB only while less than 256 KiB is queued, so the backlog stays under
                // 320 KiB even if the client reads nothing. The timer of 0 ms runs whenever the
                // event loop is idle.
                if (socket->state() == QAbstractSocket::ConnectedState
                    && socket->bytesToWrite() < 256 * 1024)
                    send(socket, QByteArray(64 * 1024, '\x89'));
            });
            feed->start(0);
            break;
        }
        // Announces one byte more than the cap, sends at most 100 bytes and then falls silent.
        // Waiting for the body would hang, so the client has to give up by the header or by a
        // timeout.
        case HugeLength:
            unfinished_.insert(socket);
            send(socket,
                "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                    + QByteArray::number(MapTileLoader::kMaxTileBytes + 1) + "\r\n\r\n"
                    + png_.left(100));
            break;
        case Image:
            send(socket, image);
            break;
        case RedirectAway:
            // The path already begins with a slash, so it follows the port directly and asks the
            // other server for the same tile.
            send(socket, redirect("http://127.0.0.2:" + QByteArray::number(away_) + path));
            break;
        case RedirectHere:
            // A tile at /6/33/21.png is sent to /here/6/33/21.png, and the prefix then earns the
            // image: two requests for a tile.
            send(socket, path.startsWith("/here/") ? image : redirect("/here" + path));
            break;
        case RedirectLoop:
            // The request count gives a new address each time, such as /loop/1 and then /loop/2,
            // so the client cannot end the chain by noticing a repeated address.
            send(socket, redirect("/loop/" + QByteArray::number(requests)));
            break;
        }
    }

    Mode mode_;
    QByteArray png_;
    quint16 away_;
    QHash<QTcpSocket *, QByteArray> buffers_;
    QSet<QTcpSocket *> unfinished_;
    QTcpServer server_; // last: its sockets still report to the members above as they go
};

// The path the servers' patterns yield for a tile, so Key {12, 2200, 1343} becomes
// /12/2200/1343.png.
QString pathOf(const Key &key)
{
    return QStringLiteral("/%1/%2/%3.png").arg(key.zoom).arg(key.x).arg(key.y);
}

// The tiles that the map wants for what it shows now.
QList<Key> wantedBy(MapView *map)
{
    // The area is measured in device pixels, but the zoom comes from the widget's own scale, so a
    // denser screen does not move the map to a deeper zoom.
    const Viewport device = map->viewport().inPixels(map->devicePixelRatioF());
    return MapTiles::wanted(device, MapTiles::zoomFor(map->viewport().scale));
}

// A whole application window on a given backup root. Settings have to be stored before it is
// built, as it reads them while starting.
struct Window {
    explicit Window(const QString &root)
        : delegate(root)
    {
        delegate.applicationDidFinishLaunching();
        // A fixed size makes two windows on the same root show the same area, which the disk cache
        // test needs.
        delegate.window()->resize(900, 500);
        delegate.window()->show();
    }
    MapView *map() { return mapOf(delegate); }
    QAction *streetMap()
    {
        return delegate.window()->findChild<QAction *>(QStringLiteral("toggleStreetMap"));
    }
    AppDelegate delegate;
};

// Clicks a button of the note that the street map shows, once it is up.
void answerNote(bool turnOn, bool *shown)
{
    // To be called before the action is triggered: the note blocks inside trigger(), and this
    // timer fires in its event loop. It looks once, so without a message box `shown` stays as it
    // was. The pointer must stay valid until the timer has run.
    QTimer::singleShot(0, [turnOn, shown] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        *shown = true;
        for (QAbstractButton *button : box->buttons()) {
            // With turnOn true this picks the button with the accept role, and with false those of
            // other roles.
            if ((box->buttonRole(button) == QMessageBox::AcceptRole) == turnOn)
                button->click();
        }
    });
}

} // namespace

// The first tests check the tile arithmetic on tables of numbers without a network. The rest run a
// map or a whole window against a server in this process and judge by two sides at once: what the
// server counted and which pixels the map drew.
class TestStreetMap : public QObject {
    Q_OBJECT

private slots:
    void init();

    void tileOfPlace_data();
    void tileOfPlace();
    void zoomForScale_data();
    void zoomForScale();
    void visibleRange_data();
    void visibleRange();
    void addressOfTile_data();
    void addressOfTile();

    void tilesAtPixelRatio_data();
    void tilesAtPixelRatio();
    void tilesFromLoopbackServerThenFromCache();
    void tilesScrolledAwayAreCancelled();
    void offMeansNoRequest_data();
    void offMeansNoRequest();
    void unreachableServerLooksOffline();
    void firstTimeNoteAsksFirst();
    void hostileServer_data();
    void hostileServer();
    void unfilledPlaceholdersSaid();
};

// Stored settings could turn the street map on unasked, and a cached tile would be shown without a
// request, so both are removed before each row; the request counts depend on it.
void TestStreetMap::init()
{
    QSettings().clear();
    QDir(MapTileLoader::cacheDirectory()).removeRecursively();
}

// Columns follow from longitude: Berlin at zoom 10 is (13.405 + 180) / 360 * 1024 = 550.1, so
// column 550. Longitude 180 at zoom 3 gives 8, one past the last column, and wraps to 0. The poles
// lie outside the Mercator square and are held to rows 0 and 31 at zoom 5.
void TestStreetMap::tileOfPlace_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    QTest::newRow("zoom 0: the one tile") << 52.52 << 13.405 << 0 << 0 << 0;
    QTest::newRow("Berlin, 10") << 52.52 << 13.405 << 10 << 550 << 335;
    QTest::newRow("Sydney, 12") << -33.8688 << 151.2093 << 12 << 3768 << 2457;
    // The point lies on the corner of all four tiles; a border belongs to the tile east and south
    // of it.
    QTest::newRow("null island, 1: the south-east tile") << 0.0 << 0.0 << 1 << 1 << 1;
    QTest::newRow("just west of the antimeridian") << 10.0 << 179.99 << 3 << 7 << 3;
    QTest::newRow("the antimeridian: the first column") << 10.0 << 180.0 << 3 << 0 << 3;
    QTest::newRow("west of -180 wraps to the east") << 10.0 << -180.5 << 3 << 7 << 3;
    QTest::newRow("north pole: the top row") << 90.0 << 0.0 << 5 << 16 << 0;
    QTest::newRow("south pole: the bottom row") << -90.0 << 0.0 << 5 << 16 << 31;
    QTest::newRow("deepest zoom") << 52.52 << 13.405 << 19 << 281666 << 171942;
}

void TestStreetMap::tileOfPlace()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(int, zoom);
    QFETCH(int, x);
    QFETCH(int, y);

    QCOMPARE(MapTiles::tileAt(lat, lon, zoom), (Key {zoom, x, y}));
}

// The expected zoom is the base-2 logarithm of scale / 256, rounded and held between 0 and the
// deepest zoom. The switch from 0 to 1 lies at 256 times the square root of 2, about 362, between
// the rows of 360 and 363.
void TestStreetMap::zoomForScale_data()
{
    QTest::addColumn<double>("scale"); // pixels per world unit
    QTest::addColumn<int>("zoom");

    QTest::newRow("smaller than one tile") << 100.0 << 0;
    QTest::newRow("one tile") << 256.0 << 0;
    QTest::newRow("a little over") << 360.0 << 0;
    QTest::newRow("nearer two") << 363.0 << 1;
    QTest::newRow("four tiles across") << 1024.0 << 2;
    // The scale comes from a distance on the ground: 3 km over 300 pixels at this latitude gives
    // about 2.44 million pixels per world unit. Divided by 256 that is some 9500, whose logarithm
    // of 13.2 rounds to 13.
    QTest::newRow("Berlin at 3 km across 300 pixels") << 300.0
            / (3000.0 / MapProjection::metresPerWorldUnit(MapProjection::toWorld(52.52, 0).y()))
                                                      << 13;
    QTest::newRow("beyond the deepest zoom") << 1e12 << MapTiles::kMaxZoom;
}

void TestStreetMap::zoomForScale()
{
    QFETCH(double, scale);
    QFETCH(int, zoom);
    QCOMPARE(MapTiles::zoomFor(scale), zoom);
}

// A Range lists zoom, left, top, right and bottom, with both ends included. Its columns may run
// outside the world, as -1 does, while the keys wanted are wrapped back into it.
void TestStreetMap::visibleRange_data()
{
    QTest::addColumn<QPointF>("center");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<Range>("visible");
    QTest::addColumn<QList<Key>>("firstWanted"); // the visible ones, middle first
    QTest::addColumn<int>("wanted"); // visible and one ring, each once

    // The world is 1024 pixels wide and the view covers 256 to 768, so columns 1 and 2. The right
    // edge falls exactly on the border of column 3 and does not bring it in. The ring makes it 4
    // by 4.
    QTest::newRow("the middle four of zoom 2")
        << QPointF(0.5, 0.5) << 1024.0 << QSizeF(512, 512) << 2 << Range {2, 1, 1, 2, 2}
        << QList<Key> {{2, 1, 1}, {2, 2, 1}, {2, 1, 2}, {2, 2, 2}} << 16;
    QTest::newRow("off the middle: the nearest tile first")
        << QPointF(0.4, 0.4) << 1024.0 << QSizeF(200, 200) << 2 << Range {2, 1, 1, 1, 1}
        << QList<Key> {{2, 1, 1}} << 9;
    // The view runs from -256 to 256, columns -1 and 0, and -1 is fetched as column 3.
    QTest::newRow("across the antimeridian, wrapped")
        << QPointF(0.0, 0.5) << 1024.0 << QSizeF(512, 512) << 2 << Range {2, -1, 1, 0, 2}
        << QList<Key> {{2, 3, 1}, {2, 0, 1}, {2, 3, 2}, {2, 0, 2}} << 16;
    // Nothing lies above row 0, so the ring adds a row just below: 4 columns by 3 rows.
    QTest::newRow("the north edge: rows stay on the square")
        << QPointF(0.5, 0.05) << 1024.0 << QSizeF(512, 512) << 2 << Range {2, 1, 0, 2, 1}
        << QList<Key> {{2, 1, 0}, {2, 2, 0}, {2, 1, 1}, {2, 2, 1}} << 12;
    // Three copies of the world are in view, yet all wrap to the same key, which must be asked for
    // once.
    QTest::newRow("the world three times over: one tile")
        << QPointF(0.5, 0.5) << 256.0 << QSizeF(768, 256) << 0 << Range {0, -1, 0, 1, 0}
        << QList<Key> {{0, 0, 0}} << 1;
    // Six columns by four rows are visible, and the ring makes 8 by 6. The empty list leaves the
    // order unchecked here.
    QTest::newRow("a city at zoom 15")
        << QPointF(0.5372376, 0.3279551) << 256.0 * 32768 << QSizeF(1280, 800) << 15
        << Range {15, 17601, 10744, 17606, 10747} << QList<Key>() << 8 * 6;
}

void TestStreetMap::visibleRange()
{
    QFETCH(QPointF, center);
    QFETCH(double, scale);
    QFETCH(QSizeF, size);
    QFETCH(int, zoom);
    QFETCH(Range, visible);
    QFETCH(QList<Key>, firstWanted);
    QFETCH(int, wanted);

    const Viewport view {center, scale, size};
    QCOMPARE(MapTiles::zoomFor(scale), zoom);
    const Range got = MapTiles::visible(view, zoom);
    // Reports the four edges on failure, so a wrong range can be told apart from the expected one.
    QVERIFY2(got == visible,
        qPrintable(QStringLiteral("%1..%2 x %3..%4")
                       .arg(got.left)
                       .arg(got.right)
                       .arg(got.top)
                       .arg(got.bottom)));
    const QList<Key> keys = MapTiles::wanted(view, zoom);
    QCOMPARE(keys.size(), wanted);
    // first() needs at least as many keys as it is asked for, which the count checked just above
    // ensures.
    QCOMPARE(keys.first(firstWanted.size()), firstWanted);
    // A set drops duplicates, so equal sizes show that wrapping produced no tile twice.
    QCOMPARE(QSet<Key>(keys.begin(), keys.end()).size(), keys.size());
    const Range around = MapTiles::grown(visible, 1);
    for (const Key &key : keys) {
        QVERIFY(key.x >= 0 && key.x < MapTiles::tilesAcross(zoom));
        QVERIFY(key.y >= around.top && key.y <= around.bottom);
    }
}

void TestStreetMap::addressOfTile_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("address"); // empty: refused

    QTest::newRow("the default server")
        << QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png")
        << QStringLiteral("https://tile.openstreetmap.org/12/2200/1343.png");
    QTest::newRow("query and port") << QStringLiteral("http://127.0.0.1:8080/t?z={z}&x={x}&y={y}")
                                    << QStringLiteral("http://127.0.0.1:8080/t?z=12&x=2200&y=1343");
    QTest::newRow("a local file: refused")
        << QStringLiteral("file:///tmp/{z}/{x}/{y}.png") << QString();
    QTest::newRow("another scheme: refused")
        << QStringLiteral("ftp://example.org/{z}/{x}/{y}") << QString();
    QTest::newRow("no host: refused") << QStringLiteral("{z}/{x}/{y}.png") << QString();
}

// An invalid QUrl is how a refusal shows, and the table writes it as an empty address. The key is
// the same for all rows: zoom 12, column 2200, row 1343.
void TestStreetMap::addressOfTile()
{
    QFETCH(QString, pattern);
    QFETCH(QString, address);
    const QUrl url = MapTiles::address(pattern, Key {12, 2200, 1343});
    QCOMPARE(url.isValid(), !address.isEmpty());
    if (url.isValid())
        QCOMPARE(url.toString(), address);
}

void TestStreetMap::tilesAtPixelRatio_data()
{
    QTest::addColumn<double>("ratio");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
}

// Renders straight through MapRenderer with a callback in place of a loader, so neither network
// nor cache takes part and the callback can note which zooms are asked for.
void TestStreetMap::tilesAtPixelRatio()
{
    QFETCH(double, ratio);
    // Zoom 12 and a bit, over Berlin.
    const Viewport view {MapProjection::toWorld(52.52, 13.40), 256.0 * 4096 * 1.2, {400, 300}};
    QSet<int> zooms;
    MapTileLayer layer;
    layer.attribution = QStringLiteral("test tiles");
    layer.tile = [&zooms](const Key &key) {
        zooms.insert(key.zoom);
        QImage tile(256, 256, QImage::Format_ARGB32_Premultiplied);
        tile.fill(kTileColour);
        return tile;
    };
    MapRenderer renderer(WorldMap::embedded());
    QImage image;
    renderer.render(image, view, MapFixes(), QString(), QFont(), ratio, &layer);
    QCOMPARE(image.size(), MapRenderer::pictureSize(view.size, ratio));
    // The tiles of the widget's zoom, drawn over every pixel of the screen's, without seams.
    QCOMPARE(zooms, QSet<int> {12});
    const Range shown = MapTiles::visible(view, 12);
    QCOMPARE(
        renderer.tilesDrawn(), (shown.right - shown.left + 1) * (shown.bottom - shown.top + 1));
    QVERIFY(renderer.tilesDrawn() >= 4);
    // Every third pixel is sampled both ways. Comparing for the exact colour also catches a seam,
    // where an edge blended with the background would differ slightly.
    for (int y = 0; y < int(200 * ratio); y += 3) { // above the scale bar
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != kTileColour)
                QFAIL(qPrintable(QStringLiteral("not a tile at %1, %2").arg(x).arg(y)));
        }
    }
    // The credit in the corner.
    QVERIFY(image.pixel(image.width() - 2, image.height() - 2) != kTileColour);
}

void TestStreetMap::tilesFromLoopbackServerThenFromCache()
{
    TwinBackups backups;
    TileServer server;
    // Stored directly and before the window exists, so the map starts with tiles on and no note
    // comes up to block the test.
    QSettings().setValue(QStringLiteral("mapTiles"), true);
    QSettings().setValue(QStringLiteral("mapTileUrl"), server.pattern());
    QList<Key> wanted;
    QRgb offlineCorner;
    {
        // The inner block destroys this window before the second one is opened, so the second
        // starts with no tiles in memory.
        Window window(backups.root());
        QVERIFY(QTest::qWaitForWindowExposed(window.delegate.window()));
        MapView *map = window.map();
        QVERIFY(window.streetMap()->isChecked());
        QTRY_COMPARE(QColor(map->picture().pixel(20, 20)), QColor(kTileColour));
        QVERIFY(map->tilesShown() > 0);
        // Taken once a tile has been drawn, when the window has its final size; taken earlier, the
        // list might belong to another area.
        wanted = wantedBy(map);
        QTRY_COMPARE(server.paths.size(), wanted.size());
        QTRY_COMPARE(map->tilesPending(), 0);

        // The visible tiles and one ring, each once; never more than two at a time.
        QStringList expected;
        for (const Key &key : wanted)
            expected.append(pathOf(key));
        // The order of arrival depends on timing, so both lists are sorted. Comparing whole lists
        // also catches a tile requested twice, which a set would hide.
        QStringList got = server.paths;
        got.sort();
        expected.sort();
        QCOMPARE(got, expected);
        QVERIFY2(server.mostPending <= MapTileLoader::kMaxConnections,
            qPrintable(QString::number(server.mostPending)));
        QVERIFY2(server.mostOpen <= MapTileLoader::kMaxConnections,
            qPrintable(QString::number(server.mostOpen)));
        // The delay of 30 ms before each answer is what gives two requests the time to overlap.
        QCOMPARE(server.mostPending, 2); // and it does use both
        for (const QByteArray &agent : server.userAgents)
            QCOMPARE(agent, MapTileLoader::userAgent());
        QVERIFY(MapTileLoader::userAgent().startsWith("location-browser/"));
        // The sizeof counts the closing zero byte and is 18 for the 17 characters, so at least two
        // more characters must follow the slash.
        QVERIFY(MapTileLoader::userAgent().size() > int(sizeof("location-browser/")));

        // The credit sits in the lower right corner while tiles show.
        const QImage &picture = map->picture();
        offlineCorner = picture.pixel(picture.width() - 3, picture.height() - 3);
        QVERIFY(offlineCorner != kTileColour);
    }
    QVERIFY(!QDir(MapTileLoader::cacheDirectory()).isEmpty());

    // The same area again with the server gone: all from the disk cache.
    server.stop();
    const qsizetype asked = server.paths.size();
    Window again(backups.root());
    QVERIFY(QTest::qWaitForWindowExposed(again.delegate.window()));
    // The second window has to want the same tiles, or a missing one would say nothing about the
    // cache.
    QCOMPARE(wantedBy(again.map()), wanted);
    // Nobody listens on the port any more, so a coloured pixel can only come from the stored copy.
    QTRY_COMPARE(QColor(again.map()->picture().pixel(20, 20)), QColor(kTileColour));
    QTRY_COMPARE(again.map()->tilesPending(), 0);
    QVERIFY(again.map()->tilesShown() > 0);
    QCOMPARE(server.paths.size(), asked);
}

void TestStreetMap::tilesScrolledAwayAreCancelled()
{
    // The long delay keeps the first two requests unanswered while the view moves away.
    TileServer server(200);
    MapView map;
    map.resize(800, 600);
    Viewport europe;
    europe.center = MapProjection::toWorld(50.0, 10.0);
    europe.scale = 256.0 * 64; // zoom 6: 4 by 3 tiles and a ring
    map.setViewport(europe);
    map.setStreetTiles(server.pattern(), QStringLiteral("test tiles"));
    // The map is never shown, so asking for its picture is what makes it draw and request its
    // tiles.
    map.picture();
    const QList<Key> before = wantedBy(&map);
    QTRY_COMPARE(server.paths.size(), 2);

    // Far away and closer in, while the first two are on their way.
    Viewport elsewhere;
    elsewhere.center = MapProjection::toWorld(-33.87, 151.21);
    elsewhere.scale = 256.0 * 1024;
    // Speeds up the new tiles only; the two old answers stay on their 200 ms timers, so cancelling
    // has to come before they are sent.
    server.delayMs = 5;
    map.setViewport(elsewhere);
    map.picture();
    const QList<Key> after = wantedBy(&map);
    QTRY_COMPARE(map.tilesPending(), 0);
    // The server sees a cancelled request as a connection closed before its answer.
    QTRY_COMPARE(server.abandoned, 2);

    int old = 0;
    for (const QString &path : server.paths) {
        old += std::any_of(
            before.begin(), before.end(), [&path](const Key &key) { return pathOf(key) == path; });
    }
    // Just the two already on their way ever reached the server; the queued tiles of the old view
    // were dropped unsent. The views are at zooms 6 and 10, so no path can belong to both.
    QCOMPARE(old, 2);
    QCOMPARE(server.paths.size(), 2 + after.size());
    QVERIFY(server.mostPending <= MapTileLoader::kMaxConnections);
    QCOMPARE(QColor(map.picture().pixel(400, 300)), QColor(kTileColour));
}

void TestStreetMap::offMeansNoRequest_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::newRow("never turned on") << QVariant();
    QTest::newRow("turned off") << QVariant(false);
}

void TestStreetMap::offMeansNoRequest()
{
    QFETCH(QVariant, setting);
    TwinBackups backups;
    TileServer server;
    // An invalid setting leaves the key unset, which keeps "never turned on" apart from "turned
    // off".
    if (setting.isValid())
        QSettings().setValue(QStringLiteral("mapTiles"), setting);
    QSettings().setValue(QStringLiteral("mapTileUrl"), server.pattern());

    Window window(backups.root());
    QVERIFY(QTest::qWaitForWindowExposed(window.delegate.window()));
    // Loads the backup and selects it, so the map has places to show and a reason to draw.
    modelOf(window.delegate)->fetchMore(modelOf(window.delegate)->index(0, 0));
    selectPaths(window.delegate, {"0"});
    QVERIFY(!window.streetMap()->isChecked());
    QVERIFY(!window.map()->hasStreetTiles());
    QVERIFY(!window.map()->picture().isNull());
    // A request would go out from the event loop, so it gets time to arrive before the list is
    // found empty.
    QTest::qWait(100);
    QCOMPARE(server.paths, QStringList());
    QCOMPARE(window.map()->tilesShown(), 0);
    // Reading the setting must not store it, or a first start would later look like a choice
    // already made.
    QCOMPARE(QSettings().contains(QStringLiteral("mapTiles")), setting.isValid());
    QVERIFY(!QSettings().value(QStringLiteral("mapTiles")).toBool());
}

void TestStreetMap::unreachableServerLooksOffline()
{
    QString pattern;
    {
        TileServer gone;
        // The port is known only while the server lives, so the pattern is copied out of the block
        // before the server is destroyed.
        pattern = gone.pattern(); // a port that nobody listens on once it is closed
    }
    // The first map never gets a tile address and serves as the picture to compare with.
    MapView offline, map;
    for (MapView *view : {&offline, &map})
        view->resize(400, 300);
    map.setStreetTiles(pattern, QStringLiteral("test tiles"));
    map.picture();
    QTRY_COMPARE(map.tilesPending(), 0);
    QCOMPARE(map.tilesShown(), 0);
    // Whole pictures are compared, so a credit or an empty tile left behind by the failed requests
    // would show.
    QCOMPARE(map.picture(), offline.picture());
}

void TestStreetMap::firstTimeNoteAsksFirst()
{
    TwinBackups backups;
    TileServer server;
    QSettings().setValue(QStringLiteral("mapTileUrl"), server.pattern());
    Window window(backups.root());
    QVERIFY(QTest::qWaitForWindowExposed(window.delegate.window()));
    QAction *streetMap = window.streetMap();
    QCOMPARE(streetMap->text(), qtTrId("ActionStreetMap"));
    // qtTrId returns the id itself when it has no translation, so this makes sure that the
    // comparison above was not between two untranslated ids.
    QVERIFY(streetMap->text() != QLatin1String("ActionStreetMap"));

    // Turned down: still off, nothing fetched, and asked again next time.
    bool shown = false;
    // Queued ahead of trigger(), which does not return until the note has been answered.
    answerNote(false, &shown);
    streetMap->trigger();
    QVERIFY(shown);
    QVERIFY(!streetMap->isChecked());
    // Turning the note down must leave no value behind, because a stored one would keep it from
    // being shown again.
    QVERIFY(!QSettings().contains(QStringLiteral("mapTiles")));
    QVERIFY(!window.map()->hasStreetTiles());

    shown = false;
    answerNote(true, &shown);
    streetMap->trigger();
    QVERIFY(shown);
    QVERIFY(streetMap->isChecked());
    QCOMPARE(QSettings().value(QStringLiteral("mapTiles")).toBool(), true);
    QTRY_VERIFY(!server.paths.isEmpty());

    // Once confirmed, off and on again without a note.
    streetMap->trigger();
    QCOMPARE(QSettings().value(QStringLiteral("mapTiles")).toBool(), false);
    QVERIFY(!window.map()->hasStreetTiles());
    shown = false;
    // Stands by in case a note does come up: it would then be closed, not block the test, and
    // `shown` would reveal it.
    answerNote(false, &shown);
    streetMap->trigger();
    // Lets the queued timer run while `shown` still exists.
    QTest::qWait(20);
    QVERIFY(!shown);
    QVERIFY(streetMap->isChecked());
    QVERIFY(window.map()->hasStreetTiles());
}

// The size is that of the image the server sends, and mostRequests bounds the requests for a tile.
// It is 2 where one redirect is followed, and one more than the redirect limit for the loop, as
// the first request counts too.
void TestStreetMap::hostileServer_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("problem"); // the status bar's text, by its id; empty: shown
    QTest::addColumn<int>("mostRequests"); // for each tile

    const QSize tile(256, 256);
    QTest::newRow("a body without end")
        << int(HostileServer::Endless) << QSize() << "TileTooLarge" << 1;
    QTest::newRow("a Content-Length past the cap")
        << int(HostileServer::HugeLength) << tile << "TileTooLarge" << 1;
    // One pixel over the limit, tried in width and in height separately; the row with 512 a side
    // is the largest that passes.
    QTest::newRow("513 pixels wide")
        << int(HostileServer::Image) << QSize(513, 256) << "TileTooLarge" << 1;
    QTest::newRow("513 pixels high")
        << int(HostileServer::Image) << QSize(256, 513) << "TileTooLarge" << 1;
    QTest::newRow("5200 pixels a side")
        << int(HostileServer::Image) << QSize(5200, 5200) << "TileTooLarge" << 1;
    QTest::newRow("512 pixels a side: shown")
        << int(HostileServer::Image) << QSize(512, 512) << QString() << 1;
    QTest::newRow("a redirect to another host")
        << int(HostileServer::RedirectAway) << tile << "TileRedirected" << 1;
    QTest::newRow("a redirect on the same server: followed")
        << int(HostileServer::RedirectHere) << tile << QString() << 2;
    QTest::newRow("a redirect loop") << int(HostileServer::RedirectLoop) << tile
                                     << "TileTooManyRedirects" << 1 + MapTileLoader::kMaxRedirects;
}

// A tile server cannot turn the map against its user: each such tile fails, is not asked for
// again before the retry delay, and the map says once why tiles are missing.
void TestStreetMap::hostileServer()
{
    QFETCH(int, mode);
    QFETCH(QSize, size);
    QFETCH(QString, problem);
    QFETCH(int, mostRequests);

    // Another host on the loopback network, where a redirect must not lead.
    HostileServer away(
        HostileServer::Image, {256, 256}, 0, QHostAddress(QStringLiteral("127.0.0.2")));
    // Some systems set up just the first loopback address, so the case cannot be tried there. The
    // other modes do not need the second server.
    if (mode == HostileServer::RedirectAway && !away.listening)
        QSKIP("cannot listen on 127.0.0.2");
    HostileServer server(HostileServer::Mode(mode), size, away.port());
    QVERIFY(server.listening);
    MapView map;
    map.resize(300, 200);
    // Attached before the tiles are turned on, so that no early message is missed.
    QSignalSpy said(&map, &MapView::tileProblem);
    map.setStreetTiles(server.pattern(), QStringLiteral("test tiles"));
    Viewport view;
    view.center = MapProjection::toWorld(50.0, 10.0);
    view.scale = 256.0 * 64;
    map.setViewport(view);
    map.picture();
    const qsizetype tiles = wantedBy(&map).size();
    QVERIFY(tiles >= 2);
    // The default timeout of 5 seconds may be too short where every tile has to be refused in
    // turn, two at a time.
    QTRY_COMPARE_WITH_TIMEOUT(map.tilesPending(), 0, 20000);
    const int requests = server.requests;
    // Counted by the tiles the server was asked for: the map may settle on its size, and so on
    // its tiles, after the first picture.
    const qsizetype asked = server.tiles.size();
    QVERIFY2(requests <= asked * mostRequests,
        qPrintable(QStringLiteral("%1 requests for %2 tiles").arg(requests).arg(asked)));
    // Every wanted tile was tried at least once; without this, a map that asked for nothing would
    // pass.
    QVERIFY(requests >= tiles);
    QCOMPARE(away.requests, 0);
    if (mode == HostileServer::Endless || mode == HostileServer::HugeLength) {
        // The server learns of a closed connection from its event loop, a little after the map has
        // given up, so this waits for it.
        QTRY_COMPARE(server.unfinished(), 0); // every refused transfer ended
        // Without the cap the endless tile would never be done with; nothing more goes out.
        const qint64 sent = server.sent;
        QTest::qWait(100);
        QCOMPARE(server.sent, sent);
    }

    // Another repaint and a pause give the map the chance to repeat its message, which the counts
    // below would show.
    map.update();
    QTest::qWait(50);
    if (problem.isEmpty()) {
        QCOMPARE(said.count(), 0);
        QTRY_COMPARE(QColor(map.picture().pixel(150, 100)), QColor(kTileColour));
        return;
    }
    QCOMPARE(said.count(), 1); // once, for every tile
    // The message names the host alone, without port or path.
    QCOMPARE(said.first().first().toString(), qtTrId(qPrintable(problem)).arg("127.0.0.1"));
    QVERIFY(qtTrId(qPrintable(problem)) != problem);
    QCOMPARE(map.tilesShown(), 0);

    // Redrawn and moved a little: the failed tiles are not asked for again yet.
    view.center += QPointF(1.0 / 256, 0);
    map.setViewport(view);
    map.picture();
    QTest::qWait(100);
    QCOMPARE(map.tilesPending(), 0);
    QCOMPARE(server.requests, requests);
    QCOMPARE(said.count(), 1);
}

// A pattern with placeholders the program does not fill draws a blank map: the status bar
// says so once the setting is read.
void TestStreetMap::unfilledPlaceholdersSaid()
{
    TwinBackups backups;
    // Stored as on, since the note about the pattern is expected at the start without the user
    // doing anything.
    QSettings().setValue(QStringLiteral("mapTiles"), true);
    QSettings().setValue(
        QStringLiteral("mapTileUrl"), QStringLiteral("https://{s}.tile.example/{z}/{x}/{-y}.png"));
    Window window(backups.root());
    QVERIFY(QTest::qWaitForWindowExposed(window.delegate.window()));
    const QString note = qtTrId("TilePatternUnfilled").arg(QStringLiteral("{s} {-y}"));
    // Guards against a translation without a place for the list, which would let the comparison
    // below pass with the placeholders left out.
    QVERIFY(note.contains(QStringLiteral("{s} {-y}")));
    QTRY_COMPARE(window.delegate.window()->statusBar()->currentMessage(), note);
    QCOMPARE(
        MapTiles::unfilledPlaceholders(QStringLiteral("http://h/{z}/{x}/{y}.png")), QStringList());
    // A placeholder that occurs twice is listed once, in the order of first appearance.
    QCOMPARE(MapTiles::unfilledPlaceholders(QStringLiteral("http://{s}/{z}/{s}/{x}{y}{r}")),
        (QStringList {QStringLiteral("{s}"), QStringLiteral("{r}")}));
}

LB_GUI_TEST_MAIN(TestStreetMap)
#include "tst_streetmap.moc"
