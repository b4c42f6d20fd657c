#include "BackupBuilder.h"
#include "ConnectionFiles.h"
#include "LocationSample.h"
#include "TimeZoneGuard.h"
#include "Timestamps.h"
#include "core/DateServices.h"
#include "core/DocumentStream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

using namespace fixtures;

namespace {

// The comparison is byte for byte, so the spacing counts too: the spaces around the second equals
// sign, and the missing line break between hotSpot and the closing Icon tag.
const QByteArray kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
                           "<Document>\n"
                           "<Style id=\"white_arrow\">\n"
                           "<IconStyle><scale>0.5</scale><Icon>\n"
                           "<href>https://maps.google.com/mapfiles/kml/shapes/arrow.png</href>\n"
                           "<hotSpot x=\"32\" y = \"1\" xunits=\"pixels\" yunits=\"pixels\"/>"
                           "</Icon></IconStyle></Style>\n";
// The document ends right after the closing tag, with no final line break.
const QByteArray kFooter = "</Document>\n</kml>";

// Takes latitude first, while the document prints longitude first: sample(37.33, -122.03, t) comes
// out as "-122.030000,37.330000,0". The caller owns the result until it hands it to a group.
std::unique_ptr<LocationSample> sample(double lat, double lon, qint64 time)
{
    auto s = std::make_unique<LocationSample>();
    s->setLat(Number::fromReal(lat));
    s->setLon(Number::fromReal(lon));
    s->setTime(Number::fromInteger(time));
    return s;
}

// A file that can't be opened gives a text no test expects, so it can't be mistaken for an empty
// file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestKml : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row as well as each plain test, which also undoes the
    // 512-byte chunks set by writeFailingPartWayKeepsOldFile.
    void init()
    {
        // Placemark and folder names are local times and days, so the expected "9:05:03" holds
        // only in a fixed zone.
        tz_ = std::make_unique<TimeZoneGuard>("UTC");
        // Written files are handed on in many chunks, and must equal the whole documents.
        DocumentStream::setChunkBytes(64);
    }
    void cleanup() { tz_.reset(); }

    void documents_data();
    void documents();
    void backupFolderLoadsAndIsEscaped();
    void readBackByXmlParser();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void writeReplacesWholeFile();
    void writeFailingPartWayKeepsOldFile();

private:
    std::unique_ptr<TimeZoneGuard> tz_;
};

// The number in "which" picks the selection that documents() builds; "body" is what must stand
// between header and footer. A null and an empty selection both give a document without a body.
void TestKml::documents_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("null selection") << 0 << QByteArray();
    QTest::newRow("empty selection") << 1 << QByteArray();
    // The hour has no leading zero, but minutes and seconds do. The group's name becomes the
    // folder's name.
    QTest::newRow("day with one fix")
        << 2
        << QByteArray(
               "<Folder><name>5</name>\n"
               "<Placemark><name>9:05:03</name><styleUrl>#white_arrow</styleUrl>\n"
               "<Point><coordinates>-122.030000,37.330000,0</coordinates></Point></Placemark>\n"
               "</Folder>\n");
    // A selected sample gets no folder around it, and a group without samples still gets its own.
    // Time 0 is midnight in UTC, hence "0:00:00". The five markup characters turn into entities,
    // and the control character, which XML 1.0 can't hold even as a reference, becomes U+FFFD (the
    // three bytes at the end of the name).
    QTest::newRow("a sample alone at the top, then an empty group")
        << 3
        << QByteArray(
               "<Placemark><name>0:00:00</name><styleUrl>#white_arrow</styleUrl>\n"
               "<Point><coordinates>-0.500000,51.250000,0</coordinates></Point></Placemark>\n"
               "<Folder><name>&amp;&lt;&gt;&quot;&apos;\xEF\xBF\xBD</name>\n"
               "</Folder>\n");
}

void TestKml::documents()
{
    QFETCH(int, which);
    QFETCH(QByteArray, body);

    // The nodes are built for every row, used or not. The selection holds plain pointers to them,
    // so they must outlive it.
    SampleInterval day;
    day.setName(QStringLiteral("5"));
    day.addObject(sample(37.33, -122.03, qint64(timestampAt(2011, 3, 5, 9, 5, 3))));
    auto lone = sample(51.25, -0.5, 0);
    SampleInterval odd;
    odd.setName(QStringLiteral("&<>\"'") + QChar(0x01));

    // Stays without a value for row 0, which keeps "no selection" apart from the empty list of row
    // 1.
    std::optional<NodeList> selection;
    if (which == 1)
        selection = NodeList {};
    else if (which == 2)
        selection = NodeList {&day};
    else if (which == 3)
        selection = NodeList {lone.get(), &odd};

    const QByteArray expected = kHeader + body + kFooter;
    const QByteArray doc = ConnectionFiles::kmlDocument(selection);
    QCOMPARE(doc, expected);
    QCOMPARE(doc.count('\n'), expected.count('\n'));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.kml"));
    // Filled in beforehand to show that a successful export leaves the caller's error alone.
    WriteError error {QStringLiteral("untouched"), {}};
    QVERIFY(ConnectionFiles().exportSelection(selection, QUrl::fromLocalFile(path), &error));
    QCOMPARE(error.message, QStringLiteral("untouched"));
    // The header alone is longer than the 64-byte chunk from init, so even the shortest document
    // crosses chunk borders.
    QCOMPARE(readAll(path), expected);
}

void TestKml::backupFolderLoadsAndIsEscaped()
{
    BackupRootBuilder root;
    BackupSpec contents;
    contents.info[QStringLiteral("Device Name")] = QStringLiteral("Tom & Jerry <3");
    contents.cellRows = {{1.0, 2.0, qint64(timestampAt(2011, 3, 5, 9, 5, 3))}};
    root.addBackup(QStringLiteral("b"), contents);
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    ConnectionBase *b = catalogue.objectAtIndex(0);
    // Taken before anything loads, because loading adds the number of samples to the name.
    const QString shownBefore = b->name();
    QVERIFY(!b->isLoaded());

    // Walking down through year, month and day to the sample needs the children, so the database
    // is read here, before the document is built. The sample is selected twice, inside its backup
    // and on its own, and must be written both times.
    const NodeList selection {
        b, b->objectAtIndex(0)->objectAtIndex(0)->objectAtIndex(0)->objectAtIndex(0)};
    const QByteArray doc = ConnectionFiles::kmlDocument(selection);
    QCOMPARE(b->name(), shownBefore + QStringLiteral(", 1"));
    // The ampersand has to be replaced first; the other way round, "<" would become "&lt;" and
    // then "&amp;lt;".
    QString escapedName = b->name();
    escapedName.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"));
    const QByteArray placemark
        = "<Placemark><name>9:05:03</name><styleUrl>#white_arrow</styleUrl>\n"
          "<Point><coordinates>2.000000,1.000000,0</coordinates></Point></Placemark>";
    // Four nested folders (backup, year, month, day) close before the separately selected sample
    // follows at the top level. The month's name is read from the tree, not spelled out here.
    const QByteArray body = "<Folder><name>" + escapedName.toUtf8()
        + "</name>\n<Folder><name>2011</name>\n" + "<Folder><name>"
        + b->objectAtIndex(0)->objectAtIndex(0)->name().toUtf8() + "</name>\n"
        + "<Folder><name>5</name>\n" + placemark + "\n</Folder>\n</Folder>\n</Folder>\n</Folder>\n"
        + placemark + "\n";
    QCOMPARE(doc, kHeader + body + kFooter);
    // Building the document again must not add a second count to the backup's name.
    QCOMPARE(ConnectionFiles::kmlDocument(selection), doc);
}

void TestKml::readBackByXmlParser()
{
    BackupRootBuilder root;
    BackupSpec contents;
    contents.info[QStringLiteral("Device Name")] = QStringLiteral("A\x01<b>\"'&");
    // One fix a minute from 23:50 on New Year's Eve: the eleventh (i = 10) falls at midnight, so
    // the 50 samples spread over two year folders.
    for (int i = 0; i < 50; ++i)
        contents.cellRows.append({-33.5 + i * 0.001, 151.25 - i * 0.001,
            qint64(timestampAt(2011, 12, 31, 23, 50, 0)) + i * 60});
    root.addBackup(QStringLiteral("b"), contents);
    ConnectionFiles catalogue(root.root());
    catalogue.fetchLogs();
    const QByteArray doc = ConnectionFiles::kmlDocument(NodeList {catalogue.objectAtIndex(0)});

    QXmlStreamReader xml(doc);
    int placemarks = 0;
    QStringList coordinates;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Placemark"))
            ++placemarks;
        if (xml.isStartElement() && xml.name() == QLatin1String("coordinates"))
            coordinates << xml.readElementText();
    }
    // The reader's atEnd() is also true after a parse error, so the loop ends either way and only
    // this check tells a broken document from a finished one.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(placemarks, 50);
    QCOMPARE(coordinates.first(), QStringLiteral("151.250000,-33.500000,0"));
    // The last fix has i = 49: latitude -33.5 + 0.049 and longitude 151.25 - 0.049.
    QCOMPARE(coordinates.last(), QStringLiteral("151.201000,-33.451000,0"));
}

void TestKml::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<QString>("target"); // relative to a temporary folder
    QTest::newRow("missing folder") << QStringLiteral("missing/out.kml");
    QTest::newRow("a folder in place of the file") << QStringLiteral("folder");
    // Here the old file exists and is the target itself, but its folder admits no new entries.
    QTest::newRow("read-only folder") << QStringLiteral("readonly/old.kml");
}

void TestKml::failedWriteKeepsOldFile()
{
    QFETCH(QString, target);
    // Permission bits don't hold root back, so the export would succeed and the test would fail
    // for no reason.
    if (target.startsWith(QLatin1String("readonly")) && geteuid() == 0)
        QSKIP("root writes into read-only folders");
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("folder"));
    QDir(dir.path()).mkpath(QStringLiteral("readonly"));
    const QString path = dir.filePath(target);
    const QString old = dir.filePath(QStringLiteral("readonly/old.kml"));
    QVERIFY(writeFile(old, "old contents"));
    // Comes after the old file is written, since the folder takes no new file from here on.
    QFile::setPermissions(
        dir.filePath(QStringLiteral("readonly")), QFile::ReadOwner | QFile::ExeOwner);

    WriteError error;
    const bool ok
        = ConnectionFiles().exportSelection(NodeList {}, QUrl::fromLocalFile(path), &error);
    // Write permission returns before the first check: a failing check leaves the function at
    // once, and the temporary folder could then not be emptied.
    QFile::setPermissions(dir.filePath(QStringLiteral("readonly")),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!ok);
    QVERIFY(!error.message.isEmpty());
    QCOMPARE(error.path, path);
    QVERIFY(error.text().contains(path));
    QCOMPARE(readAll(old), QByteArray("old contents"));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder"))).isDir());
    // Hidden files are listed too, so a leftover partial file would show up.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("readonly"))).entryList(QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral("old.kml")});

    // A URL that isn't a local file is refused as well.
    QVERIFY(!ConnectionFiles().exportSelection(
        NodeList {}, QUrl(QStringLiteral("https://example.org/x.kml")), &error));
    QVERIFY(!error.message.isEmpty());
}

void TestKml::writeReplacesWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.kml"));
    // Much longer than the new document, so writing over it without cutting it off would leave a
    // tail of "x". The null error pointer below is allowed.
    QVERIFY(writeFile(path, QByteArray(100000, 'x')));
    QVERIFY(ConnectionFiles().exportSelection(std::nullopt, QUrl::fromLocalFile(path), nullptr));
    QCOMPARE(readAll(path), kHeader + kFooter);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral("out.kml")});
}

// A destination that takes only so many bytes: the process's file size limit. The write that
// reaches it fails with EFBIG, once chunks have gone before it.
void TestKml::writeFailingPartWayKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.kml"));
    // 3013 bytes, which fits under the limit of 5000 set below.
    const QByteArray old = "old contents\n" + QByteArray(3000, 'o');
    QVERIFY(writeFile(path, old));
    SampleInterval day;
    day.setName(QStringLiteral("5"));
    // Each placemark takes 143 bytes, so 400 of them go far past that limit.
    for (int i = 0; i < 400; ++i)
        day.addObject(sample(37.33, -122.03, qint64(timestampAt(2011, 3, 5, 9, 5, 3)) + i));
    // Nine chunks of 512 bytes make 4608 and still fit under 5000; a tenth would not.
    DocumentStream::setChunkBytes(512);
    const QByteArray whole = ConnectionFiles::kmlDocument(NodeList {&day});
    QVERIFY(whole.size() > 20000);

    struct rlimit before;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; with the hard limit untouched, an unprivileged process may
    // raise it again.
    struct rlimit small = before;
    small.rlim_cur = 5000;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // No check stands between here and the restored limit, because a failing one would return and
    // leave the limit on the tests that follow.
    WriteError error;
    const bool ok
        = ConnectionFiles().exportSelection(NodeList {&day}, QUrl::fromLocalFile(path), &error);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!ok);
    // The message must be the system's own reason, after the path and a colon.
    QCOMPARE(
        error.text(), path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EFBIG)));
    QCOMPARE(readAll(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral("old.kml")});
    // With room, the same export writes the whole document.
    QVERIFY(ConnectionFiles().exportSelection(NodeList {&day}, QUrl::fromLocalFile(path), &error));
    QCOMPARE(readAll(path), whole);
}

// Supplies a main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestKml)
#include "tst_kml.moc"
