// The settings store as the window reads it: values of the wrong kind or shape read as the
// key's default, and what a key writes reads back the same after a trip through the file.

#include "GuiTestSupport.h"

#include "window/Settings.h"

#include <QSettings>

#include <functional>
#include <map>

// Both tests go through readKey, which turns a typed setting into a QVariant. One puts raw values
// into QSettings and checks what Settings makes of them; the other writes through Settings, takes
// the raw form from the file and checks that it reads back as the same value.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    // Every row starts with no key stored, so a value left by an earlier row cannot pass for a
    // default.
    void init() { QSettings().clear(); }

    void storedValuesAreChecked_data();
    void storedValuesAreChecked();
    void valuesSurviveTheFile_data();
    void valuesSurviveTheFile();
};

namespace {

// Each key read as a variant, so that one table can hold keys of every type.
QVariant readKey(const QString &key)
{
    // The map is built once, but its lambdas read the setting at each call, so a value stored
    // between two calls is seen.
    static const std::map<QString, std::function<QVariant()>> readers {
        {QStringLiteral("mapVisible"), [] { return QVariant(Settings::mapVisible.value()); }},
        {QStringLiteral("mapTiles"), [] { return QVariant(Settings::mapTiles.value()); }},
        {QStringLiteral("exportName"), [] { return QVariant(Settings::exportName.value()); }},
        {QStringLiteral("mapTileUrl"), [] { return QVariant(Settings::mapTileUrl.value()); }},
        {QStringLiteral("windowGeometry"),
            [] { return QVariant(Settings::windowGeometry.value()); }},
        {QStringLiteral("exportFormat"),
            [] {
                // The enum is turned into its format name, which lets the tables state the
                // expected value as plain text.
                return QVariant(
                    QString::fromLatin1(ExportFormats::entry(Settings::exportFormat.value()).name));
            }},
        {QStringLiteral("recentBackupRoots"),
            [] { return QVariant(Settings::recentBackupRoots.value()); }},
    };
    // A key without a reader makes at() throw, so a new key in a table needs an entry above.
    return readers.at(key)();
}

} // namespace

void TestSettings::storedValuesAreChecked_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<QVariant>("read");
    const QString tiles = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    QTest::newRow("nothing stored: the map is shown")
        << QStringLiteral("mapVisible") << QVariant() << QVariant(true);
    QTest::newRow("a bool as the file gives it")
        << QStringLiteral("mapVisible") << QVariant(QStringLiteral("false")) << QVariant(false);
    // QVariant's own toBool would give true for this text and for the number 1 in the next row;
    // the setting has to be stricter and fall back to false.
    QTest::newRow("a text that is no bool")
        << QStringLiteral("mapTiles") << QVariant(QStringLiteral("yes")) << QVariant(false);
    QTest::newRow("a number as a bool")
        << QStringLiteral("mapTiles") << QVariant(1) << QVariant(false);
    QTest::newRow("a list as a text")
        << QStringLiteral("mapTileUrl")
        << QVariant(QStringList {QStringLiteral("a"), QStringLiteral("b")}) << QVariant(tiles);
    QTest::newRow("a path as the export name")
        << QStringLiteral("exportName") << QVariant(QStringLiteral("../../x.kml"))
        << QVariant(QStringLiteral("x.kml"));
    QTest::newRow("a text as the window's frame")
        << QStringLiteral("windowGeometry") << QVariant(QStringLiteral("frame"))
        << QVariant(QByteArray());
    QTest::newRow("a format by its name")
        << QStringLiteral("exportFormat") << QVariant(QStringLiteral("csv"))
        << QVariant(QStringLiteral("csv"));
    QTest::newRow("a format of another name")
        << QStringLiteral("exportFormat") << QVariant(QStringLiteral("pdf"))
        << QVariant(QStringLiteral("kml"));
    // An INI file does not mark a list of one as a list, so it comes back as a plain string and
    // has to be read as one folder.
    QTest::newRow("one folder as the file gives it")
        << QStringLiteral("recentBackupRoots") << QVariant(QStringLiteral("/a"))
        << QVariant(QStringList {QStringLiteral("/a")});
    QTest::newRow("bytes as the folders") << QStringLiteral("recentBackupRoots")
                                          << QVariant(QByteArray("/a")) << QVariant(QStringList());
}

void TestSettings::storedValuesAreChecked()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, read);
    // An invalid variant stands for a missing key, so nothing is written and the default is read.
    if (stored.isValid())
        QSettings().setValue(key, stored);
    QCOMPARE(readKey(key), read);
}

void TestSettings::valuesSurviveTheFile_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("bool") << QStringLiteral("mapVisible");
    QTest::newRow("text") << QStringLiteral("mapTileUrl");
    QTest::newRow("bytes") << QStringLiteral("windowGeometry");
    QTest::newRow("format") << QStringLiteral("exportFormat");
    QTest::newRow("list of one") << QStringLiteral("recentBackupRoots");
}

// Written, then read by another reader of the same file as a new run reads it.
void TestSettings::valuesSurviveTheFile()
{
    QFETCH(QString, key);
    // All five are written whichever key the row names. The values differ from the defaults, such
    // as false for a map shown by default, so falling back to a default would not go unnoticed.
    Settings::mapVisible.setValue(false);
    Settings::mapTileUrl.setValue(QStringLiteral("http://127.0.0.1:1/{z}/{x}/{y}.png"));
    // The length is given because the second byte is zero, where a plain C string would end after
    // one byte.
    Settings::windowGeometry.setValue(QByteArray("\x01\x00\xff", 3));
    Settings::exportFormat.setValue(ExportFormats::Format::GeoJson);
    Settings::recentBackupRoots.setValue({QStringLiteral("/backups")});
    const QVariant written = readKey(key);
    // Has to come before the file is opened by name below, so that the values have been written
    // out.
    Settings::flush();

    const QVariant fromFile = QSettings(QSettings().fileName(), QSettings::IniFormat).value(key);
    // Without this a key missing from the file would show up later as a puzzling mismatch.
    QVERIFY(fromFile.isValid());
    QSettings().clear();
    // Stores the raw form from the file, for instance the text /backups in place of a list, so
    // readKey has to interpret it as it would in a new run.
    QSettings().setValue(key, fromFile);
    QCOMPARE(readKey(key), written);
}

LB_GUI_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
