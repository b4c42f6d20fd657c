#include "LocationDbBuilder.h"
#include "SQLiteDB/SQLiteDatabase.h"
#include "readers/LocationRows.h"
#include "readers/LocationTables.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

using namespace fixtures;
using Rows = QList<LocationRow>;

namespace {

// The order the rows must take: by the timestamp read as a real number, ties in arrival
// order; rows without a number (NULL, text, bytes) last, in arrival order.
struct Expected {
    bool noNumber;
    double value;
};

Expected expectedKey(const QVariant &t)
{
    switch (t.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        // An integer is compared as a double, so 2^53 + 1 rounds to 2^53 and ties with it; such
        // rows keep their arrival order.
        return {false, double(t.toLongLong())};
    case QMetaType::Double:
        // SQLite stores a NaN real as NULL, so a NaN belongs with the rows without a number.
        return {std::isnan(t.toDouble()), t.toDouble()};
    default:
        return {true, 0.0};
    }
}

// A real with random bits (sign, exponent and mantissa alike), never NaN.
double randomReal(std::mt19937_64 &rng)
{
    for (;;) {
        const double d = std::bit_cast<double>(quint64(rng()));
        // About one draw in 2048 is a NaN and is drawn again; infinities pass.
        if (!std::isnan(d))
            return d;
    }
}

} // namespace

class TestLocationRows : public QObject {
    Q_OBJECT

private slots:
    void sortIsStableByNumericTime_data();
    void sortIsStableByNumericTime();
};

void TestLocationRows::sortIsStableByNumericTime_data()
{
    QTest::addColumn<Rows>("times"); // only the timestamps matter here

    const double inf = std::numeric_limits<double>::infinity();
    const qint64 two53 = qint64(1) << 53;
    QTest::newRow("odd values") << Rows {{{}, {}, 300}, {{}, {}, 300.0}, {{}, {}, -0.0},
        {{}, {}, 0}, {{}, {}, 0.0}, {{}, {}, QVariant()}, {{}, {}, QStringLiteral("5")},
        {{}, {}, -0.5}, {{}, {}, QByteArray("\x01")}, {{}, {}, two53 + 1}, {{}, {}, two53},
        {{}, {}, double(two53)}, {{}, {}, inf}, {{}, {}, -inf}, {{}, {}, -1e300}, {{}, {}, 1e-320},
        {{}, {}, -1e-320}, {{}, {}, 299.99999999999994},
        {{}, {}, std::numeric_limits<qint64>::min()}, {{}, {}, 300}, {{}, {}, -0.0}};

    std::mt19937_64 rng(42);
    Rows wide, ties, ascending, descending;
    for (int i = 0; i < 5000; ++i) {
        wide.append({{}, {}, randomReal(rng)});
        // Few distinct values: long runs of ties, integers and reals mixed.
        const int v = int(rng() % 50) - 25;
        // v runs from -25 to 24, so 5000 rows give about 100 rows to a value.
        ties.append({{}, {}, (rng() & 1) ? QVariant(qint64(v)) : QVariant(double(v))});
        ascending.append({{}, {}, 3.0e8 + i * 17.25});
        descending.append({{}, {}, 3.0e8 - i * 17.25});
    }
    QTest::newRow("random bits") << wide;
    QTest::newRow("many ties") << ties;
    QTest::newRow("already in order") << ascending;
    QTest::newRow("descending") << descending;
    // The "many ties" row above holds its own copy, so appending here leaves it at 5000 rows; the
    // new one has 10000.
    ties.append(wide);
    QTest::newRow("ties, then random bits") << ties;
}

void TestLocationRows::sortIsStableByNumericTime()
{
    QFETCH(Rows, times);
    // Latitude holds each row's arrival number, longitude its negative: cell rows are read
    // first, then Wi-Fi rows.
    Rows cells, wifi;
    // Indexes 2, 5, 8 and so on go to Wi-Fi, which spreads equal timestamps over both tables.
    for (qsizetype i = 0; i < times.size(); ++i)
        (i % 3 == 2 ? wifi : cells).append(times[i]);
    Rows arrived = cells + wifi;
    for (qsizetype i = 0; i < arrived.size(); ++i) {
        arrived[i].latitude = qint64(i);
        arrived[i].longitude = qint64(-i);
    }
    // Cuts the numbered rows back into the two tables at the old boundary, so the numbers reach
    // the database.
    cells = arrived.mid(0, cells.size());
    wifi = arrived.mid(cells.size());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db"));
    LocationDbOptions options;
    options.fullColumns = false;
    QVERIFY(writeLocationDb(path, cells, wifi, options));

    LocationRows rows;
    {
        SQLiteDatabase db(path);
        QVERIFY(db.open());
        for (const char *table : {"CellLocation", "WifiLocation"}) {
            // There is no ORDER BY: the rows must come in the order they were written for latitude
            // to equal the arrival number.
            auto result = db.executeQuery(
                QStringLiteral("SELECT latitude,longitude,timestamp FROM %1;").arg(table));
            QVERIFY(result);
            rows.appendAll(*result);
        }
    }
    QCOMPARE(rows.size(), arrived.size());
    rows.sortByTimestamp();

    // Each table, or range of a table, read and sorted on a thread of its own, then merged: the
    // same rows in the same order, ties across the tables included.
    setParallelReads(0, 16);
    LocationRows merged;
    {
        SQLiteDatabase db(path);
        QVERIFY(db.open());
        const LocationTablesRead read = readSortedLocationTables(db, merged);
        QVERIFY(!read.unreadable);
    }
    // The small values 0 and 16 serve the merged read above; from here both are large, 4194304 and
    // 65536.
    setParallelReads(qint64(4) << 20, 65536);
    QCOMPARE(merged.size(), rows.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (const LocationRows::Column c :
            {LocationRows::Latitude, LocationRows::Longitude, LocationRows::Timestamp}) {
            // Latitude differs in each row, so two tied rows in swapped places fail here.
            const LocationRows::Cell a = rows.cell(r, c), b = merged.cell(r, c);
            QCOMPARE(a.kind, b.kind);
            QCOMPARE(a.integer, b.integer);
        }
    }

    QList<qsizetype> order(arrived.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const Expected ka = expectedKey(arrived[a].timestamp);
        const Expected kb = expectedKey(arrived[b].timestamp);
        if (ka.noNumber != kb.noNumber)
            return kb.noNumber;
        // Two rows without a number compare equal both ways, as do -0.0 and 0, and
        // std::stable_sort then leaves them in arrival order.
        return !ka.noNumber && ka.value < kb.value;
    });
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // Whole rows move: each keeps its own longitude and timestamp, kind and bits alike.
        const qint64 index = rows.number(r, LocationRows::Latitude).integerValue();
        QCOMPARE(index, qint64(order[r]));
        QCOMPARE(rows.number(r, LocationRows::Longitude).integerValue(), -index);
        const QVariant t = arrived[index].timestamp;
        const Number got = rows.number(r, LocationRows::Timestamp);
        const LocationRows::Cell cell = rows.cell(r, LocationRows::Timestamp);
        switch (t.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            QVERIFY(got.isInteger());
            QCOMPARE(got.integerValue(), t.toLongLong());
            break;
        case QMetaType::Double:
            QCOMPARE(got.kind(), Number::Kind::Real);
            // Bits are compared because -0.0 equals 0.0 as a double, yet the sort must not turn
            // one into the other.
            QCOMPARE(std::bit_cast<quint64>(got.realValue()), std::bit_cast<quint64>(t.toDouble()));
            break;
        case QMetaType::QString:
            // Text stays text even when it reads "5": the cell keeps its kind, while number()
            // gives null.
            QCOMPARE(cell.kind, LocationRows::Kind::Text);
            QVERIFY(got.isNull());
            break;
        case QMetaType::QByteArray:
            QCOMPARE(cell.kind, LocationRows::Kind::Blob);
            QVERIFY(got.isNull());
            break;
        default:
            QVERIFY(got.isNull());
            QCOMPARE(cell.kind, LocationRows::Kind::Null);
            break;
        }
    }
}

QTEST_GUILESS_MAIN(TestLocationRows)
#include "tst_locationrows.moc"
