#include "TimeZoneGuard.h"

#include "ZipWriter.h"

#include <QTest>

#include <unzip.h>

#include <cstring>

namespace {

struct Entry {
    QByteArray name;
    QByteArray data;
    uLong method = 0;
    uLong dosDate = 0;
    uLong externalAttributes = 0;
};

// Reads an archive back with minizip's reader, over a buffer.
struct Source {
    QByteArray bytes;
    qint64 pos = 0;
};

QList<Entry> readArchive(const QByteArray &archive, bool *ok)
{
    Source source {archive};
    zlib_filefunc64_def io {};
    io.zopen64_file = [](voidpf opaque, const void *, int) -> voidpf { return opaque; };
    io.zread_file = [](voidpf, voidpf stream, void *buf, uLong size) -> uLong {
        auto *s = static_cast<Source *>(stream);
        const qint64 n = qMin<qint64>(qint64(size), s->bytes.size() - s->pos);
        std::memcpy(buf, s->bytes.constData() + s->pos, size_t(n));
        s->pos += n;
        return uLong(n);
    };
    io.zwrite_file = [](voidpf, voidpf, const void *, uLong) -> uLong { return 0; };
    io.ztell64_file = [](voidpf, voidpf stream) -> ZPOS64_T {
        return ZPOS64_T(static_cast<Source *>(stream)->pos);
    };
    io.zseek64_file = [](voidpf, voidpf stream, ZPOS64_T offset, int origin) -> long {
        auto *s = static_cast<Source *>(stream);
        const qint64 base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0
            : origin == ZLIB_FILEFUNC_SEEK_CUR               ? s->pos
                                                             : s->bytes.size();
        s->pos = base + qint64(offset);
        return 0;
    };
    io.zclose_file = [](voidpf, voidpf) -> int { return 0; };
    io.zerror_file = [](voidpf, voidpf) -> int { return 0; };
    io.opaque = &source;

    QList<Entry> entries;
    *ok = false;
    unzFile zip = unzOpen2_64("", &io);
    if (!zip)
        return entries;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        char name[256];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0)
            != UNZ_OK)
            return entries;
        Entry e {name, QByteArray(qsizetype(info.uncompressed_size), '\0'), info.compression_method,
            info.dosDate, info.external_fa};
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            return entries;
        const int n = unzReadCurrentFile(zip, e.data.data(), unsigned(e.data.size()));
        // Closing checks the CRC.
        if (n != e.data.size() || unzCloseCurrentFile(zip) != UNZ_OK)
            return entries;
        entries << e;
    }
    *ok = unzClose(zip) == UNZ_OK;
    return entries;
}

} // namespace

class TestZipWriter : public QObject {
    Q_OBJECT

private slots:
    void roundTrip();
    void reproducible();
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

    bool ok = false;
    const QList<Entry> entries = readArchive(*archive, &ok);
    QVERIFY(ok);
    QCOMPARE(entries.size(), input.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries[i].name, QByteArray(input[i].first));
        QCOMPARE(entries[i].data, input[i].second);
        QCOMPARE(entries[i].method, uLong(Z_DEFLATED));
        QCOMPARE(entries[i].dosDate, uLong((0u << 9 | 1u << 5 | 1u) << 16)); // 1980-01-01 00:00
        QCOMPARE(entries[i].externalAttributes >> 16, uLong(0100644));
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

QTEST_GUILESS_MAIN(TestZipWriter)
#include "tst_zipwriter.moc"
