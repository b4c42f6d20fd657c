#include "TimeZoneGuard.h"
#include "ZipReader.h"

#include "export/ZipWriter.h"

#include <QTest>

#include <algorithm>

using fixtures::ZipEntry;

class TestZipWriter : public QObject {
    Q_OBJECT

private slots:
    void roundTrip();
    void reproducible();
    void writtenInParts_data();
    void writtenInParts();
};

// Every entry comes back whole, in order, deflated, with the fixed time and a plain file mode.
void TestZipWriter::roundTrip()
{
    QByteArray big;
    for (int i = 0; i < 200000; ++i)
        big += "<Placemark><name>" + QByteArray::number(i % 86400) + "</name></Placemark>\n";
    const QByteArray binary("\x89PNG\r\n\x1a\n\0\0\xff", 11);
    const QList<std::pair<const char *, QByteArray>> input
        = {{"doc.kml", big}, {"files/arrow.png", binary}, {"empty", QByteArray()}};

    ZipWriter zip(1);
    for (const auto &[name, data] : input)
        QVERIFY(zip.add(name, data));
    const std::optional<QByteArray> archive = zip.finish();
    QVERIFY(archive);
    QVERIFY(archive->startsWith("PK\x03\x04"));
    QVERIFY(archive->size() < big.size() / 4);
    QVERIFY(!zip.finish()); // taken once
    QVERIFY(!zip.add("late", "x"));

    const std::optional<QList<ZipEntry>> read = fixtures::readZip(*archive);
    QVERIFY(read);
    const QList<ZipEntry> &entries = *read;
    QCOMPARE(entries.size(), input.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries[i].name, QByteArray(input[i].first));
        QCOMPARE(entries[i].data, input[i].second);
        QCOMPARE(entries[i].method, 8ul); // deflated
        QCOMPARE(entries[i].dosDate, (0ul << 9 | 1ul << 5 | 1ul) << 16); // 1980-01-01 00:00
        QCOMPARE(entries[i].externalAttributes >> 16, 0100644ul);
    }
}

// The same entries give the same bytes, whenever and in whichever zone they are written.
void TestZipWriter::reproducible()
{
    auto build = [](int level) {
        ZipWriter zip(level);
        zip.add("doc.kml", QByteArray(5000, 'k') + "tail");
        zip.add("files/arrow.png", QByteArray(300, 'p'));
        return zip.finish().value_or(QByteArray());
    };
    const QByteArray first = build(1);
    QVERIFY(!first.isEmpty());
    QTest::qWait(1100); // a second later: a clock read anywhere would show
    const TimeZoneGuard zone("Asia/Kathmandu");
    const QByteArray second = build(1);
    QCOMPARE(second, first);
    QVERIFY(build(9) != QByteArray());
}

void TestZipWriter::writtenInParts_data()
{
    QTest::addColumn<qsizetype>("part");
    QTest::addColumn<quint64>("bound");
    // The bound only has to stay below 4 GiB, however far above the size.
    QTest::newRow("bytes, bound just below 4 GiB") << qsizetype(1) << quint64(0xfffffffeu);
    QTest::newRow("odd parts") << qsizetype(7919) << quint64(3000000);
    QTest::newRow("past the window") << qsizetype(40000) << quint64(3000000);
    QTest::newRow("whole") << qsizetype(1 << 30) << quint64(3000000);
}

// An entry opened with a bound below 4 GiB and written in parts of any size is the entry
// add() makes of the whole: deflate's output does not depend on how its input is split.
void TestZipWriter::writtenInParts()
{
    QFETCH(qsizetype, part);
    QFETCH(quint64, bound);
    QByteArray doc;
    for (int i = 0; i < 30000; ++i)
        doc += "<Placemark><name>" + QByteArray::number(i * 7 % 86400) + "</name></Placemark>\n";
    const QByteArray icon(300, 'p');

    ZipWriter whole(1);
    QVERIFY(whole.add("doc.kml", doc));
    QVERIFY(whole.add("files/arrow.png", icon));
    const std::optional<QByteArray> expected = whole.finish();
    QVERIFY(expected);

    ZipWriter parts(1);
    QVERIFY(parts.open("doc.kml", bound));
    for (qsizetype at = 0; at < doc.size(); at += part)
        QVERIFY(parts.write(QByteArrayView(doc).sliced(at, std::min(part, doc.size() - at))));
    QVERIFY(parts.close());
    QVERIFY(parts.add("files/arrow.png", icon));
    const std::optional<QByteArray> archive = parts.finish();
    QVERIFY(archive);
    QCOMPARE(*archive, *expected);
}

QTEST_GUILESS_MAIN(TestZipWriter)
#include "tst_zipwriter.moc"
