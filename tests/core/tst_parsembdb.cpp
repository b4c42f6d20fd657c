// The manifest reader: its outcome for each state of the two files, string fields, the
// index join, truncated files and the integer widths of a record.
#include "LibraryNotes/LibraryNotes.h"
#include "ManifestBuilder.h"
#include "ParseMBDB/ParseMBDB.h"
#include "SQLiteDB/SQLiteDatabase.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <limits>
#include <unistd.h>

using namespace fixtures;

namespace {

// The four outcomes a parse can have, as resultOf sorts them: no map at all, a map without
// entries, a map where at least one entry has a file ID, and a map whose entries all lack one.
enum class Result { Null, Empty, WithIds, NoIds };

// Forty hex digits each, that is 20 bytes once fileIdBytes has packed them. The good index gives
// kIdA to the first record and kIdB to the second.
const QByteArray kIdA = "00112233445566778899aabbccddeeff00112233";
const QByteArray kIdB = "ffeeddccbbaa99887766554433221100ffeeddcc";
// Compared byte for byte, with no line end. When both headers are bad the expected output is
// simply the two texts joined, the mbdb one first.
const QByteArray kBadMbdb = "Bad header found for mbdb file";
const QByteArray kBadMbdx = "Bad header found for mbdx file";

// The first record leaves its domain at the fixture's default and has no properties, the second
// sets both. The second one's file name is also the one that failureTable asks readFolder to keep.
QList<MbdbRecord> twoRecords()
{
    MbdbRecord a;
    a.filename = "Library/Preferences/a.plist";
    MbdbRecord b;
    b.domain = "RootDomain";
    b.filename = "Library/Caches/locationd/consolidated.db";
    b.properties = {{"com.apple.attr", "1"}};
    return {a, b};
}

QByteArray goodMbdb()
{
    return mbdbBytes(twoRecords());
}

QByteArray goodMbdx()
{
    // mbdbOffsets counts from the start of the file, while an index record counts from the end of
    // the 6-byte mbdb header. The first record therefore starts at 6 and is written to the index
    // as 0.
    const QList<qint64> offsets = mbdbOffsets(twoRecords());
    return mbdxBytes(
        {{fileIdBytes(kIdA), qint32(offsets[0] - 6)}, {fileIdBytes(kIdB), qint32(offsets[1] - 6)}});
}

Result resultOf(const std::optional<ManifestMap> &map)
{
    if (!map)
        return Result::Null;
    // This test has to come before the loop: an empty map would leave allMissing true and be taken
    // for NoIds.
    if (map->isEmpty())
        return Result::Empty;
    // One entry with an ID is enough for WithIds, so tests that need every ID right also compare
    // the list from fileIds.
    bool allMissing = true;
    for (const ManifestEntry &e : *map)
        allMissing = allMissing && e.fileID() == QLatin1String("<nofileID>");
    return allMissing ? Result::NoIds : Result::WithIds;
}

// What `call` writes to the process's standard error stream.
QByteArray captureStderr(const std::function<void()> &call)
{
    QTemporaryFile sink;
    if (!sink.open())
        return "<no capture file>";
    // Text still buffered from earlier has to go to the real stream first, or it would turn up in
    // the sink.
    std::fflush(stderr);
    // The duplicate keeps the real stream open while descriptor 2 points at the sink. It is put
    // back and closed below, so repeated captures use up no descriptors.
    const int saved = dup(STDERR_FILENO);
    dup2(sink.handle(), STDERR_FILENO);
    call();
    // What the call left in the stdio buffer must be flushed while descriptor 2 is still the sink,
    // or it would be lost to the capture and printed later.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The sink and descriptor 2 shared one file offset, which the writes moved to the end. Without
    // going back to 0 the read would start there and find nothing.
    sink.seek(0);
    return sink.readAll();
}

// Creates the file or cuts an old one to nothing, then writes. For empty bytes both sides of the
// comparison are 0, so an empty file is made and the result is true.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The IDs in the map's own order, which the tests expect to be the order of the records in the
// manifest. An entry without an ID gives "<nofileID>".
QList<QString> fileIds(const ManifestMap &map)
{
    QList<QString> ids;
    for (const ManifestEntry &e : map)
        ids.append(e.fileID());
    return ids;
}

} // namespace

// Lets Result be a column type for addColumn and QFETCH. The macro specialises a Qt template, so
// it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Result)

class TestParseMBDB : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in this order. A slot ending in _data is not a test itself:
    // it fills the table of rows for the slot of the same name.
    void failureTable_data();
    void failureTable();
    void folderInPlaceOfManifest();
    void notesThroughOneChannel();
    void getstring_data();
    void getstring();
    void stringFieldsOfARecord();
    void integerWidths();
    void propertiesAndNextRecord();
    void indexJoin();
    void truncatedManifest();
    void truncatedIndex();
    void mapCopyOutlivesOriginal();
    void onlyNamedEntries_data();
    void onlyNamedEntries();
};

// A null QByteArray stands for a missing file, an empty one for an empty file.
void TestParseMBDB::failureTable_data()
{
    QTest::addColumn<QByteArray>("mbdb");
    QTest::addColumn<QByteArray>("mbdx");
    QTest::addColumn<Result>("result");
    QTest::addColumn<QByteArray>("complaints");

    // A default-constructed QByteArray is null, while one made from "" is empty but not null.
    // failureTable relies on that difference when it decides whether to create a file. The second
    // argument of the builders replaces the magic at the start.
    const QByteArray missing, empty(""), badMbdb = mbdbBytes(twoRecords(), "mbdX"),
                                         badMbdx = mbdxBytes({}, "MBDX");
    QTest::newRow("missing, missing") << missing << missing << Result::Null << QByteArray();
    // The index header is checked and complained about even though the absent manifest already
    // settles the result as Null.
    QTest::newRow("missing, bad") << missing << badMbdx << Result::Null << kBadMbdx;
    QTest::newRow("empty, good") << empty << goodMbdx() << Result::Null << QByteArray();
    // An empty index counts like an absent one and gives Null, yet the manifest's bad header is
    // still reported.
    QTest::newRow("bad, empty") << badMbdb << empty << Result::Null << kBadMbdb;
    // With both files present, a bad manifest header gives an empty map, not a null one. The
    // complaints come in a fixed order, manifest before index.
    QTest::newRow("bad, bad") << badMbdb << badMbdx << Result::Empty << kBadMbdb + kBadMbdx;
    QTest::newRow("bad, good") << badMbdb << goodMbdx() << Result::Empty << kBadMbdb;
    QTest::newRow("good, missing") << goodMbdb() << missing << Result::Null << QByteArray();
    // A bad index costs only the IDs: both entries stay in the map, each with "<nofileID>".
    QTest::newRow("good, bad") << goodMbdb() << badMbdx << Result::NoIds << kBadMbdx;
    QTest::newRow("good, good") << goodMbdb() << goodMbdx() << Result::WithIds << QByteArray();

    // Headers shorter than the magic, and manifests with no records.
    QTest::newRow("3-byte mbdb") << QByteArray("mbd") << goodMbdx() << Result::Empty << kBadMbdb;
    // Three bytes cannot hold the four-byte magic, so they are treated as a bad header and not as
    // an empty file.
    QTest::newRow("3-byte mbdx") << goodMbdb() << QByteArray("mbd") << Result::NoIds << kBadMbdx;
    QTest::newRow("6-byte mbdb, good")
        << mbdbBytes({}) << goodMbdx() << Result::Empty << QByteArray();
    QTest::newRow("6-byte mbdb, bad") << mbdbBytes({}) << badMbdx << Result::Empty << kBadMbdx;
    // Four correct bytes are enough to pass the header check. The rest of the 6-byte header may be
    // absent, and the map is then empty without a complaint.
    QTest::newRow("magic-only mbdb")
        << QByteArray("mbdb") << goodMbdx() << Result::Empty << QByteArray();
}

void TestParseMBDB::failureTable()
{
    QFETCH(QByteArray, mbdb);
    QFETCH(QByteArray, mbdx);
    QFETCH(Result, result);
    QFETCH(QByteArray, complaints);

    // Filled through the third argument of parse. Other tests pass nullptr there when they don't
    // look at the complaints.
    QByteArray written;
    const std::optional<ManifestMap> parsed = ParseMBDB::parse(mbdb, mbdx, &written);
    QCOMPARE(resultOf(parsed), result);
    QCOMPARE(written, complaints);
    // The order matters as much as the values: kIdA first shows that index offset 0 was joined to
    // the first record.
    if (result == Result::WithIds)
        QCOMPARE(fileIds(*parsed), (QList<QString> {kIdA, kIdB}));
    if (result == Result::NoIds)
        QCOMPARE(parsed->size(), 2);

    // The same through the files of a backup folder, complaints on standard error.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A null array leaves the file out of the folder. An empty one goes through writeBytes and
    // leaves a file of 0 bytes.
    if (!mbdb.isNull())
        QVERIFY(writeBytes(dir.filePath("Manifest.mbdb"), mbdb));
    if (!mbdx.isNull())
        QVERIFY(writeBytes(dir.filePath("Manifest.mbdx"), mbdx));
    std::optional<ManifestMap> read;
    const QByteArray stderrBytes
        = captureStderr([&] { read = ParseMBDB::getFileListForPath(dir.path()); });
    QCOMPARE(resultOf(read), result);
    QCOMPARE(stderrBytes, complaints);
    if (result == Result::WithIds)
        QCOMPARE(fileIds(*read), (QList<QString> {kIdA, kIdB}));

    // Keeping one entry, read a window at a time: the same outcome and complaints.
    static constexpr QByteArrayView only[] = {"Library/Caches/locationd/consolidated.db"};
    QByteArray keptComplaints;
    // Starts as true, so that the check below proves readFolder cleared it, whatever the outcome
    // of the row.
    bool tooLarge = true;
    // The outcome can be the same as for the whole map because the one name asked for belongs to a
    // record in both good manifests. With IDs, only kIdB is left, as the first record is dropped.
    const std::optional<ManifestMap> kept
        = ParseMBDB::readFolder(dir.path(), only, &keptComplaints, &tooLarge);
    QCOMPARE(resultOf(kept), result);
    QCOMPARE(keptComplaints, complaints);
    QVERIFY(!tooLarge);
    if (result == Result::WithIds)
        QCOMPARE(fileIds(*kept), (QList<QString> {kIdB}));
}

void TestParseMBDB::folderInPlaceOfManifest()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("Manifest.mbdb"));
    QVERIFY(writeBytes(dir.filePath("Manifest.mbdx"), goodMbdx()));
    // Starts with a map in it, so that an empty optional afterwards can only come from the call's
    // own result.
    std::optional<ManifestMap> read = ManifestMap();
    const QByteArray stderrBytes
        = captureStderr([&] { read = ParseMBDB::getFileListForPath(dir.path()); });
    QVERIFY(!read);
    // A folder under the manifest's name gives the same silent Null as an absent file, even with a
    // good index beside it.
    QCOMPARE(stderrBytes, QByteArray());
}

// Notes caught by a sink set on the libraries' channel, each with its category ("" for bytes).
static QList<std::pair<QByteArray, QByteArray>> caughtNotes;
// Set as a plain function, which can carry no state of its own, so it collects into the static
// list.
static void catchNote(LibraryNotes::Category category, QByteArrayView text)
{
    // The category is a function that may be null, for notes that are plain bytes, so it is tested
    // before being called. The text is only a view and is copied, as the list is read after the
    // call has ended.
    caughtNotes.append(
        {category ? QByteArray(category().categoryName()) : QByteArray(), text.toByteArray()});
}

void TestParseMBDB::notesThroughOneChannel()
{
    // A manifest's complaints and the database wrapper's lines reach the one sink set, and
    // none of them standard error.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath("Manifest.mbdb"), "mbd"));
    QVERIFY(writeBytes(dir.filePath("Manifest.mbdx"), goodMbdx()));
    // The list is static and would otherwise still hold the notes of an earlier run of this test.
    caughtNotes.clear();
    LibraryNotes::setSink(&catchNote);
    // Runs on every way out, a failed check included. A sink left set would take the complaints
    // that other tests expect on standard error.
    const auto restore = qScopeGuard([] { LibraryNotes::setSink(nullptr); });
    // A check that fails in here returns from the lambda only, so captureStderr still puts the
    // real stream back.
    const QByteArray stderrBytes = captureStderr([&] {
        // A 3-byte manifest is a bad header and not an absent file, so there is a map, although an
        // empty one, and the optional tests true.
        QVERIFY(ParseMBDB::getFileListForPath(dir.path()));
        SQLiteDatabase db(dir.path()); // a folder is no database
        QVERIFY(!db.open());
    });
    QCOMPARE(stderrBytes, QByteArray());
    // The order is that of the calls: first the manifest's plain bytes, with no category, then the
    // line from the database wrapper with its category's name.
    const QList<std::pair<QByteArray, QByteArray>> expected {
        {"", kBadMbdb}, {"location.sqlite", "error opening!: 14"}};
    QCOMPARE(caughtNotes, expected);
}

// A string is two length bytes, high byte first, and then that many bytes of UTF-8. The length FF
// FF marks an empty string. The column "end" is where the position must stand after the call.
void TestParseMBDB::getstring_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("end");

    // The parameter types turn literals such as 0 and "abc" into the qsizetype and QString that
    // the columns were declared with. Qt Test insists that streamed values have exactly the
    // column's type.
    const auto row = [](const char *name, const QByteArray &data, qsizetype start, bool ok,
                         const QString &text, qsizetype end) {
        QTest::newRow(name) << data << start << ok << text << end;
    };
    const QByteArray junk("\xAA\xBB", 2);
    // The marker takes two bytes and the letters after it are not read, so the end is 2. The
    // literal is split because a hex escape would swallow the letters a, b and c as further
    // digits.
    row("empty marker", QByteArray("\xFF\xFF", 2) + "abc", 0, true, "", 2);
    row("length 0", QByteArray("\0\0abc", 5), 0, true, "", 2);
    // Two length bytes and three of text end at 5. The d after them belongs to whatever follows.
    row("plain", QByteArray("\0\3abcd", 6), 0, true, "abc", 5);
    // Positions count from the start of the data and not of the string: 2 bytes of junk, 2 of
    // length and 2 of text end at 6.
    row("from a later position", junk + QByteArray("\0\2hi", 4), 2, true, "hi", 6);
    // The text stops at the zero byte, but the position moves by the full length, 2 + 5 = 7.
    // Stopping at the zero would leave the next field to start at "cd".
    row("zero byte inside", QByteArray("\0\5ab\0cd!", 8), 0, true, "ab", 7);
    // Only the bytes before the zero are decoded, so the FF behind it does not turn the text into
    // "<null>".
    row("bad bytes after the zero", QByteArray("\0\4ab\0\xFF", 6), 0, true, "ab", 6);
    row("multibyte", QByteArray("\0\x0B", 2) + "Gr\xC3\xBC\xC3\x9F\xF0\x9F\x98\x80!", 0, true,
        QString::fromUtf8("Grüß\xF0\x9F\x98\x80!"), 13);
    row("leading byte-order mark kept", QByteArray("\0\4\xEF\xBB\xBFx", 6), 0, true,
        QString(QChar(0xFEFF)) + "x", 6);
    // Bytes that are not UTF-8 are no failure of the read: it returns true, gives the text
    // "<null>" and moves past them, so the fields behind can still be read.
    row("invalid byte", QByteArray("\0\2\xFF\xFE", 4), 0, true, "<null>", 4);
    // Ten letters and then a lone continuation byte, 11 in all. The error comes late, and still
    // nothing of the good start is kept.
    row("invalid after long ASCII", QByteArray("\0\x0B", 2) + "abcdefghij\x80", 0, true, "<null>",
        13);
    // C0 AF spells the slash in two bytes where one is enough, which UTF-8 forbids. The two rows
    // below encode U+D800 and U+110000, which are no valid characters either.
    row("overlong form", QByteArray("\0\2\xC0\xAF", 4), 0, true, "<null>", 4);
    row("encoded surrogate", QByteArray("\0\3\xED\xA0\x80", 5), 0, true, "<null>", 5);
    row("above U+10FFFF", QByteArray("\0\4\xF4\x90\x80\x80", 6), 0, true, "<null>", 6);
    row("cut multibyte", QByteArray("\0\2a\xC3", 4), 0, true, "<null>", 4);
    // The length promises 5 bytes and 3 are there. The read returns false and the position goes
    // back to 0, not to 2 behind the length.
    row("bytes run past the end", QByteArray("\0\5abc", 5), 0, false, "", 0);
    // One byte is left at position 2, too little for a length, so nothing is consumed.
    row("one byte left", QByteArray("\0\0\0", 3), 2, false, "", 2);
    row("at the end", QByteArray("\0\0", 2), 2, false, "", 2);
    row("no data", QByteArray(), 0, false, "", 0);
}

void TestParseMBDB::getstring()
{
    QFETCH(QByteArray, data);
    QFETCH(qsizetype, start);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(qsizetype, end);

    qsizetype pos = start;
    // A value no row expects, so that a failed read which still touches the output is noticed.
    QString out = QStringLiteral("untouched");
    // The leading :: picks the function under test. Without it the name would find this slot of
    // the same name.
    QCOMPARE(::getstring(data.constData(), data.size(), pos, out), ok);
    QCOMPARE(pos, end);
    QCOMPARE(out, ok ? text : QStringLiteral("untouched"));
}

void TestParseMBDB::stringFieldsOfARecord()
{
    MbdbRecord r;
    r.domain = MbdbString::empty();
    // Seventeen bytes: 12 of the name, the zero and 4 of junk. The size is given because the
    // literal would otherwise end at the zero.
    r.filename = QByteArray("Library/x.db\0junk", 17);
    r.linktarget = QByteArray("\xC3\x28", 2);
    r.datahash = "";
    r.unknown1 = QByteArray("caf\xC3\xA9");
    r.properties = {{QByteArray("\xFF", 1), MbdbString::empty()}};
    // The record is written twice to show that its odd strings leave the reader at the right place
    // for the next one.
    const std::optional<ManifestMap> map = ParseMBDB::parse(mbdbBytes({r, r}), goodMbdx(), nullptr);
    QVERIFY(map);
    QCOMPARE(map->size(), 2);
    const ManifestEntry &e = *map->begin();
    QCOMPARE(e.value(u"domain"), QVariant(QString()));
    QCOMPARE(e.domain(), QString());
    QCOMPARE(e.value(u"filename"), QVariant(QStringLiteral("Library/x.db")));
    QCOMPARE(e.filename(), QStringLiteral("Library/x.db"));
    // The raw bytes end before the zero as well, so they hold the 12 bytes of the name and no
    // junk.
    QCOMPARE(e.filenameBytes(), QByteArrayView("Library/x.db"));
    QCOMPARE(e.value(u"linktarget"), QVariant(QStringLiteral("<null>")));
    QCOMPARE(e.value(u"datahash"), QVariant(QString()));
    QCOMPARE(e.value(u"unknown1"), QVariant(QStringLiteral("café")));
    QCOMPARE(e.properties(), (QMap<QString, QString> {{"<null>", ""}}));

    // A name cut inside a three-byte character. The text becomes "<null>" while the raw bytes are
    // empty, so the two forms of a name can differ.
    MbdbRecord bad;
    bad.filename = QByteArray("\xE2\x82", 2);
    const std::optional<ManifestMap> badMap
        = ParseMBDB::parse(mbdbBytes({bad}), goodMbdx(), nullptr);
    QCOMPARE(badMap->size(), 1);
    QCOMPARE(badMap->begin()->filename(), QStringLiteral("<null>"));
    QVERIFY(badMap->begin()->filenameBytes().isEmpty());
}

void TestParseMBDB::integerWidths()
{
    // Values at the edges of each field's width, so that a wrong sign or a short read shows. A
    // mode of 0xFFFF has to come back as 65535 and not as -1, while a userid of -1 keeps its sign.
    MbdbRecord r;
    r.mode = 0xFFFF;
    r.unknown2 = std::numeric_limits<qint32>::min();
    r.unknown3 = std::numeric_limits<qint32>::max();
    r.userid = -1;
    r.groupid = 0x01020304;
    r.mtime = -2;
    r.atime = 0x7F000001;
    // A single byte of 0x80 in the middle: if the bytes were joined as signed chars, it would
    // spill ones into the byte above it.
    r.ctime = 0x00800000;
    r.filelen = std::numeric_limits<qint64>::min();
    r.flag = 0xFF;
    r.properties = {{"p", "v"}};
    MbdbRecord s;
    s.mode = 0x8001;
    // Eight different bytes, so any swap in their order changes the value.
    s.filelen = 0x0102030405060708;
    s.flag = 0x80;
    const QList<qint64> offsets = mbdbOffsets({r, s});
    // The index names the first record only. The second one then has to show "<nofileID>".
    const std::optional<ManifestMap> map
        = ParseMBDB::parse(mbdbBytes({r, s}), mbdxBytes({{fileIdBytes(kIdA), 0}}), nullptr);
    QVERIFY(map);
    QCOMPARE(map->size(), 2);

    QCOMPARE(ManifestEntry::keys(),
        (QStringList {"start_offset", "domain", "filename", "linktarget", "datahash", "unknown1",
            "mode", "unknown2", "unknown3", "userid", "groupid", "mtime", "atime", "ctime",
            "filelen", "flag", "numprops", "properties", "fileID"}));
    // Entries are looked up by their start in the file, header included, so the first is at 6.
    const ManifestEntry &e = *map->find(offsets[0]);
    const QVariantMap expected = {
        {"start_offset", qlonglong(6)},
        {"domain", QStringLiteral("HomeDomain")},
        {"filename", QString()},
        {"linktarget", QString()},
        {"datahash", QString()},
        {"unknown1", QString()},
        {"mode", uint(0xFFFF)},
        {"unknown2", std::numeric_limits<int>::min()},
        {"unknown3", std::numeric_limits<int>::max()},
        {"userid", -1},
        {"groupid", 0x01020304},
        {"mtime", -2},
        {"atime", 0x7F000001},
        {"ctime", 0x00800000},
        {"filelen", std::numeric_limits<qlonglong>::min()},
        {"flag", uint(0xFF)},
        {"numprops", uint(1)},
        {"properties", QVariantMap {{"p", QStringLiteral("v")}}},
        {"fileID", QString::fromLatin1(kIdA)},
    };
    for (const QString &key : ManifestEntry::keys()) {
        const QVariant value = e.value(key);
        QVERIFY2(value == expected.value(key), qPrintable(key));
        // QVariant compares numbers across types, so an int and a uint of the same value count as
        // equal. The type has to be checked on its own.
        QVERIFY2(value.metaType() == expected.value(key).metaType(), qPrintable(key));
    }
    // Keys are matched with their case, and an unknown or empty one gives an invalid QVariant
    // instead of an empty string.
    QVERIFY(!e.value(u"Filename").isValid());
    QVERIFY(!e.value(u"").isValid());

    const ManifestEntry &f = *map->find(offsets[1]);
    QCOMPARE(f.value(u"mode"), QVariant(uint(0x8001)));
    QCOMPARE(f.value(u"filelen"), QVariant(qlonglong(0x0102030405060708)));
    QCOMPARE(f.value(u"flag"), QVariant(uint(0x80)));
    // Never set on this record: the 501 is the fixture's default.
    QCOMPARE(f.value(u"userid"), QVariant(501));
    QCOMPARE(f.value(u"numprops"), QVariant(uint(0)));
    QCOMPARE(f.value(u"properties"), QVariant(QVariantMap()));
    QCOMPARE(f.fileID(), QStringLiteral("<nofileID>"));
}

void TestParseMBDB::propertiesAndNextRecord()
{
    MbdbRecord none;
    none.filename = "first";
    MbdbRecord props;
    props.filename = "second";
    // The name "a" comes twice. The later value wins in the map, which then has two entries, while
    // numprops still gives the 3 that the file states.
    props.properties = {{"a", "1"}, {"b", MbdbString::empty()}, {"a", "2"}};
    MbdbRecord last;
    last.filename = "third";
    const QList<MbdbRecord> records {none, props, last};
    const QList<qint64> offsets = mbdbOffsets(records);
    const std::optional<ManifestMap> map
        = ParseMBDB::parse(mbdbBytes(records), goodMbdx(), nullptr);
    QVERIFY(map);

    QList<qint64> starts;
    QStringList names;
    for (const ManifestEntry &e : *map) {
        starts.append(e.startOffset());
        names.append(e.filename());
    }
    // The third record is found at its right start only if all three properties of the second were
    // read to their ends.
    QCOMPARE(starts, offsets);
    QCOMPARE(names, (QStringList {"first", "second", "third"}));
    QVERIFY(map->find(offsets[0])->properties().isEmpty());
    QCOMPARE(map->find(offsets[1])->properties(), (QMap<QString, QString> {{"a", "2"}, {"b", ""}}));
    QCOMPARE(map->find(offsets[1])->value(u"numprops"), QVariant(uint(3)));
    // Only the exact start of a record is found. One byte further, or the header at 0, gives a
    // null pointer.
    QVERIFY(!map->find(offsets[0] + 1));
    QVERIFY(!map->find(0));
}

void TestParseMBDB::indexJoin()
{
    QList<MbdbRecord> records(5);
    for (int i = 0; i < records.size(); ++i)
        records[i].filename = QByteArray::number(i);
    const QList<qint64> o = mbdbOffsets(records);
    // The offset of record i as the index stores it, counted from behind the 6-byte header.
    const auto at = [&](int i) { return qint32(o[i] - 6); };
    // Starts with a zero byte, so the ID keeps its 40 digits only if leading zeros are written
    // out.
    const QByteArray idB = "001fa0" + QByteArray(34, '7');
    const QByteArray idC1 = QByteArray(40, 'c'), idC2 = QByteArray(40, 'd');
    // Offsets that meet no record's start must be passed over: inside a record, negative, past the
    // end, and the two extremes of 32 bits, where adding 6 to the largest would overflow an int.
    QByteArray mbdx = mbdxBytes({
        {fileIdBytes(kIdA), 0},
        {fileIdBytes(kIdB), at(1) + 1}, // inside record 1
        {fileIdBytes(kIdB), -6},
        {fileIdBytes(kIdB), -1},
        {fileIdBytes(kIdB), std::numeric_limits<qint32>::min()},
        {fileIdBytes(kIdB), std::numeric_limits<qint32>::max()},
        {fileIdBytes(idB), at(1)},
        {fileIdBytes(idC1), at(2)},
        {fileIdBytes(idC2), at(2)},
        {fileIdBytes(kIdB), at(4) + 1000}, // past the end
        {fileIdBytes(kIdB), at(3)},
    });
    mbdx[9] = 0; // a wrong record count changes nothing
    const std::optional<ManifestMap> map = ParseMBDB::parse(mbdbBytes(records), mbdx, nullptr);
    QVERIFY(map);
    // Record 2 has two index records and keeps the later ID, idC2. kIdB arrives only by its one
    // valid offset, at(3), and record 4 is named nowhere.
    QCOMPARE(fileIds(*map), (QList<QString> {kIdA, idB, idC2, kIdB, "<nofileID>"}));
    QVERIFY(map->find(o[1])->fileID().startsWith(QLatin1String("001fa0")));
    QCOMPARE(map->find(o[1])->value(u"fileID"), QVariant(QString::fromLatin1(idB)));
}

void TestParseMBDB::truncatedManifest()
{
    MbdbRecord a;
    a.filename = "a";
    a.datahash = QByteArray(20, '\x11');
    // Properties stand at the end of a record, so giving them to each record puts cuts inside
    // names, values and the lengths between them.
    a.properties = {{"name", "value"}, {MbdbString::empty(), ""}};
    MbdbRecord b;
    b.filename = "b";
    b.linktarget = "target";
    b.properties = {{"x", "y"}};
    const QList<MbdbRecord> records {a, b, a};
    const QByteArray full = mbdbBytes(records);
    const QList<qint64> offsets = mbdbOffsets(records);
    const QByteArray mbdx = mbdxBytes(
        {{fileIdBytes(kIdA), qint32(offsets[0] - 6)}, {fileIdBytes(kIdB), qint32(offsets[1] - 6)}});

    // Every cut, so every field boundary of every record and every point inside a field.
    for (qsizetype cut = 6; cut <= full.size(); ++cut) {
        QByteArray complaints;
        const std::optional<ManifestMap> map = ParseMBDB::parse(full.left(cut), mbdx, &complaints);
        QVERIFY(map);
        QVERIFY(complaints.isEmpty());
        // A record is whole when the next one starts at or before the cut: a cut at offsets[1]
        // gives 1 and a byte less gives 0. The last record has no next one, so the full size is
        // handled apart.
        const qsizetype whole = cut == full.size()
            ? 3
            : std::count_if(offsets.begin() + 1, offsets.end(), [&](qint64 o) { return o <= cut; });
        QCOMPARE(map->size(), whole);
        // A record that counts as whole has to be complete, with its ID and its properties.
        if (whole >= 1) {
            QCOMPARE(map->begin()->fileID(), QString::fromLatin1(kIdA));
            QCOMPARE(map->begin()->properties().value("name"), QStringLiteral("value"));
        }
        if (whole >= 2)
            QCOMPARE(
                map->find(offsets[1])->value(u"linktarget"), QVariant(QStringLiteral("target")));
    }

    // Lengths that promise more than the file holds.
    MbdbRecord longName = b;
    // The name is one byte long but claims 200, so reading it would run past the end of the data.
    longName.filename.lengthOverride = 200;
    MbdbRecord moreProps = b;
    // The count asks for a second property where the file ends after the first. The record is
    // dropped as a whole, and only the one before it stays.
    moreProps.numpropsOverride = 2;
    for (const MbdbRecord &broken : {longName, moreProps}) {
        const std::optional<ManifestMap> map
            = ParseMBDB::parse(mbdbBytes({a, broken}), mbdx, nullptr);
        QCOMPARE(map->size(), 1);
    }
}

void TestParseMBDB::truncatedIndex()
{
    const QByteArray mbdb = goodMbdb();
    const QByteArray full = goodMbdx();
    // Starts at 4, since a shorter index fails the header check and would bring a complaint.
    for (qsizetype cut = 4; cut <= full.size(); ++cut) {
        QByteArray complaints;
        const std::optional<ManifestMap> map = ParseMBDB::parse(mbdb, full.left(cut), &complaints);
        QVERIFY(map);
        QVERIFY(complaints.isEmpty());
        // The header takes 10 bytes and each index record 26. A cut at 35 leaves no whole record,
        // 36 leaves one and 62, the full size, two.
        const qsizetype whole = std::max<qsizetype>(0, (cut - 10) / 26);
        QList<QString> expected {"<nofileID>", "<nofileID>"};
        for (int i = 0; i < whole; ++i)
            expected[i] = QString::fromLatin1(i == 0 ? kIdA : kIdB);
        QCOMPARE(fileIds(*map), expected);
    }
}

void TestParseMBDB::mapCopyOutlivesOriginal()
{
    // Declared outside the block so that the copy is read after the original map is gone. Names,
    // IDs and properties must not depend on the original being alive.
    std::optional<ManifestMap> copy;
    {
        const std::optional<ManifestMap> map = ParseMBDB::parse(goodMbdb(), goodMbdx(), nullptr);
        QVERIFY(map);
        copy = *map;
    }
    const ManifestEntry *e = copy->find(mbdbOffsets(twoRecords())[1]);
    QVERIFY(e);
    QCOMPARE(e->filename(), QStringLiteral("Library/Caches/locationd/consolidated.db"));
    QCOMPARE(e->fileID(), QString::fromLatin1(kIdB));
    QCOMPARE(e->properties(), (QMap<QString, QString> {{"com.apple.attr", "1"}}));
}

// A map that keeps only the entries of some file names holds exactly those entries of the whole
// map, with the same complaints.
void TestParseMBDB::onlyNamedEntries_data()
{
    QTest::addColumn<QByteArray>("mbdb");
    QTest::addColumn<QByteArray>("mbdx");
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<int>("kept");

    // The property repeats the file name, so that an entry joined to another record's properties
    // would be noticed.
    const auto named = [](const QByteArray &filename, const QByteArray &unknown1 = {}) {
        MbdbRecord r;
        r.filename = filename;
        r.unknown1 = unknown1;
        r.properties = {{"p", filename}};
        return r;
    };
    // Records 0, 2, 4 and 7 read as "Library/x.db", two of them only after being cut at a zero
    // byte. The others differ by a letter more, a letter less, the case or the name.
    const QList<MbdbRecord> records {named("Library/x.db"), named("Library/x.dbz"),
        named(QByteArray("Library/x.db\0junk", 17), "key"), named("Library/x.d"),
        named(QByteArray("Library/x.db\0\xFF", 14)), named("Library/y.db"), named("library/x.db"),
        named("Library/x.db", "last")};
    const QByteArray mbdb = mbdbBytes(records);
    const QList<qint64> o = mbdbOffsets(records);
    QList<MbdxRecord> index;
    // Each record gets an ID of one digit repeated 40 times: zeros for record 0, ones for record
    // 1, and so on.
    for (int i = 0; i < o.size(); ++i)
        index.append({fileIdBytes(QByteArray(40, "0123456789abcdef"[i])), qint32(o[i] - 6)});
    index.append({fileIdBytes(kIdA), qint32(o[7] - 6)}); // a later record for the same entry
    const QByteArray mbdx = mbdxBytes(index);
    const QByteArrayList one {"Library/x.db"}, two {"Library/x.db", "Library/y.db"};

    QTest::newRow("one name") << mbdb << mbdx << one << 4;
    QTest::newRow("two names") << mbdb << mbdx << two << 5;
    QTest::newRow("no such name") << mbdb << mbdx << QByteArrayList {"Library/z.db"} << 0;
    // An empty list of names filters nothing, so all eight entries are kept.
    QTest::newRow("every entry") << mbdb << mbdx << QByteArrayList() << 8;
    // Records 0 to 2 are whole and record 3 is cut after 5 bytes, which leaves the matches 0 and
    // 2.
    QTest::newRow("cut inside a record after a match") << mbdb.left(o[3] + 5) << mbdx << one << 2;
    // Three index records are whole. The four entries are still kept, but those of records 4 and 7
    // go without an ID.
    QTest::newRow("index cut short") << mbdb << mbdx.left(10 + 26 * 3 + 5) << one << 4;
    QTest::newRow("bad mbdb header") << mbdbBytes(records, "mbdX") << mbdx << one << 0;
    QTest::newRow("bad mbdx header") << mbdb << mbdxBytes(index, "mbdX") << one << 4;
    QTest::newRow("no mbdx") << mbdb << QByteArray() << one << 0;
    QTest::newRow("no mbdb") << QByteArray() << mbdx << one << 0;
    QTest::newRow("3-byte mbdb") << QByteArray("mbd") << mbdx << one << 0;
    QTest::newRow("3-byte mbdx") << mbdb << QByteArray("mbd") << one << 4;
    QTest::newRow("magic-only mbdb") << QByteArray("mbdb") << mbdx << one << 0;
    QTest::newRow("header-only mbdx") << mbdb << mbdx.left(10) << one << 4;
    MbdbRecord large = named("Library/x.db");
    // Over 5000 bytes of properties, far more than the smaller chunk sizes can hold at once. The
    // match behind it shows that reading goes on at the right place.
    large.properties = {{"p", QByteArray(3000, 'v')}, {QByteArray(2000, 'k'), "w"}};
    QTest::newRow("a record larger than a chunk")
        << mbdbBytes({records[1], large, records[0]}) << mbdx << one << 2;
}

void TestParseMBDB::onlyNamedEntries()
{
    QFETCH(QByteArray, mbdb);
    QFETCH(QByteArray, mbdx);
    QFETCH(QByteArrayList, names);
    QFETCH(int, kept);

    // Turns an entry into plain strings, its start and raw name included, so that entries of two
    // different maps can be compared and printed.
    const auto describe = [](const ManifestEntry &e) {
        return QStringList {QString::number(e.startOffset()), e.filename(), e.fileID(),
            e.value(u"unknown1").toString(), e.properties().value("p"),
            QString::fromUtf8(e.filenameBytes().toByteArray())};
    };
    QByteArray wholeComplaints;
    const std::optional<ManifestMap> whole = ParseMBDB::parse(mbdb, mbdx, &wholeComplaints);
    // The views point into the byte arrays of names, which has to stay unchanged until the last
    // parse below.
    QList<QByteArrayView> views;
    for (const QByteArray &name : names)
        views.append(name);
    QList<QStringList> expected;
    // Without a map the expected list stays empty, and the row's count has to be 0.
    if (whole) {
        for (const ManifestEntry &e : *whole) {
            if (names.isEmpty() || names.contains(e.filename().toUtf8()))
                expected.append(describe(e));
        }
    }
    // A count fixed by hand, so that the test cannot pass with the filter and the expectation both
    // empty.
    QCOMPARE(expected.size(), kept);
    // Read in chunks of every size up to a record's and past the whole files'.
    for (const qsizetype chunk :
        {qsizetype(1), qsizetype(3), qsizetype(100), ParseMBDB::kChunkBytes}) {
        QByteArray someComplaints;
        const std::optional<ManifestMap> some = ParseMBDB::parse(
            mbdb, mbdx, &someComplaints, std::span(views.cbegin(), views.cend()), chunk);
        QCOMPARE(someComplaints, wholeComplaints);
        QCOMPARE(some.has_value(), whole.has_value());
        if (!some)
            continue;
        QList<QStringList> actual;
        for (const ManifestEntry &e : *some) {
            actual.append(describe(e));
            // A filtered map still finds its entries by their start in the whole file, and gives
            // the very same object as the iteration.
            QCOMPARE(some->find(e.startOffset()), &e);
        }
        QCOMPARE(actual, expected);
    }
}

// Makes a main with a QCoreApplication, so no display is needed. The .moc file has to be included
// below because a class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestParseMBDB)
#include "tst_parsembdb.moc"
