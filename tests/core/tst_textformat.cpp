#include "core/TextFormat.h"
#include "core/UtcTime.h"

#include "core/DateServices.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTest>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

class TestTextFormat : public QObject {
    Q_OBJECT

private slots:
    void fixed6_data();
    void fixed6();
    void fixed6MatchesToChars();
    void xmlEscaped_data();
    void xmlEscaped();
    void utcIso8601_data();
    void utcIso8601();
    void utcIso8601MatchesQDateTime();
};

void TestTextFormat::fixed6_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("expected");
    constexpr double inf = std::numeric_limits<double>::infinity();

    // 35.0078125 is 35 + 1/128 and exact in binary, so its seventh digit is a true tie and the
    // even 2 stays. In the next row 0.0234375 is 3/128, and the odd 7 goes up to 8.
    QTest::newRow("tie rounds to even, down") << 35.0078125 << QByteArray("35.007812");
    QTest::newRow("tie rounds to even, up") << 0.0234375 << QByteArray("0.023438");
    QTest::newRow("just below a tie") << 5e-7 << QByteArray("0.000000"); // 4.99999...e-7
    QTest::newRow("just above a tie") << 1.5e-6 << QByteArray("0.000002"); // 1.50000...e-6
    QTest::newRow("-0.5") << -0.5 << QByteArray("-0.500000");
    QTest::newRow("zero") << 0.0 << QByteArray("0.000000");
    // The sign survives even when all the digits are zero, as it does for the tiny negative value
    // in the next row.
    QTest::newRow("negative zero") << -0.0 << QByteArray("-0.000000");
    QTest::newRow("tiny negative") << -1e-9 << QByteArray("-0.000000");
    QTest::newRow("longitude") << -122.03 << QByteArray("-122.030000");
    QTest::newRow("rounds up into the units") << 0.9999995 << QByteArray("1.000000");
    QTest::newRow("2^32") << 4294967296.0 << QByteArray("4294967296.000000");
    // The neighbouring double is 2^-21, about 0.00000048, below 2^32. That is less than half of
    // the last digit, so the carry runs through all six decimals into the units.
    QTest::newRow("below 2^32, carries up")
        << std::nextafter(4294967296.0, 0.0) << QByteArray("4294967296.000000");
    // Here the gap is 2^-20, about 0.00000095, which is more than half of the last digit, so the
    // result stays below 2^32.
    QTest::newRow("below 2^32") << 4294967296.0 - std::ldexp(1.0, -20)
                                << QByteArray("4294967295.999999");
    QTest::newRow("2^70") << std::ldexp(1.0, 70) << QByteArray("1180591620717411303424.000000");
    QTest::newRow("1e22") << 1e22 << QByteArray("10000000000000000000000.000000");
    QTest::newRow("largest")
        << std::numeric_limits<double>::max()
        << QByteArray(
               "17976931348623157081452742373170435679807056752584499659891747680315726078002853"
               "87605895586327668781715404589535143824642343213268894641827684675467035375169860"
               "49910576551282076245490090389328944075868508455133942304583236903222948165808559"
               "332123348274797826204144723168738177180919299881250404026184124858368.000000");
    QTest::newRow("inf") << inf << QByteArray("inf");
    QTest::newRow("-inf") << -inf << QByteArray("-inf");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << QByteArray("nan");
}

void TestTextFormat::fixed6()
{
    QFETCH(double, value);
    QFETCH(QByteArray, expected);
    // A locale with a decimal comma must change nothing.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QByteArray out("x");
    TextFormat::appendFixed6(out, value);
    const QString text = TextFormat::fixed6(value);
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the German locale to later tests.
    QLocale::setDefault(previous);

    QCOMPARE(out, "x" + expected);
    QCOMPARE(text, QString::fromLatin1(expected));
}

// The integer fast path for small magnitudes against the library's conversion.
void TestTextFormat::fixed6MatchesToChars()
{
    QRandomGenerator random(35);
    for (int i = 0; i < 200000; ++i) {
        double value;
        // Odd rounds use 64 random bits as a double, which reaches exponents of every size. Even
        // rounds stay within about 2^34 of zero, where the cases on both sides of 2^32 lie.
        if (i % 2) {
            const quint64 bits = random.generate64();
            std::memcpy(&value, &bits, sizeof value);
        } else {
            value
                = (random.generateDouble() * 2 - 1) * std::ldexp(1.0, int(random.bounded(70)) - 35);
            if (i % 4 == 0) // on or next to a six-digit boundary
                value = std::round(value * 1e7) / 1e7;
            else if (i % 8 == 2) // k / 128: an exact tie in the seventh digit when k is odd
                value = (double(random.bounded(1 << 30)) - double(1 << 29)) / 128.0;
        }
        // The longest result has a sign, 309 digits, a point and six decimals, 317 characters in
        // all, so the conversion always fits.
        char buf[400];
        const auto end
            = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6).ptr;
        QByteArray out;
        TextFormat::appendFixed6(out, value);
        if (out != QByteArray(buf, end - buf))
            QFAIL(qPrintable(
                QStringLiteral("%1: %2 instead of %3")
                    .arg(value, 0, 'g', 17)
                    .arg(QString::fromLatin1(out), QString::fromLatin1(buf, end - buf))));
    }
}

void TestTextFormat::xmlEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    // UTF-8 for U+FFFD, the replacement character that stands in for what XML 1.0 does not allow.
    const QByteArray fffd("\xEF\xBF\xBD");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("entities") << QStringLiteral("a&b<c>d\"e'f")
                              << QByteArray("a&amp;b&lt;c&gt;d&quot;e&apos;f");
    QTest::newRow("allowed controls kept")
        << QStringLiteral("a\tb\nc\rd") << QByteArray("a\tb\nc\rd");
    QTest::newRow("NUL and other C0 controls")
        << QString(QChar(0)) + QStringLiteral("a\x01\x1F") << fffd + "a" + fffd + fffd;
    QTest::newRow("DEL and C1 kept") << QStringLiteral("\x7F\u0085") << QByteArray("\x7F\xC2\x85");
    // The expected literal is split before "e" because a hex escape takes in all hex digits that
    // follow, and \x9Fe would be a different escape.
    QTest::newRow("non-ASCII kept") << QStringLiteral("Grüße €")
                                    << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                                  "e \xE2\x82\xAC");
    QTest::newRow("surrogate pair")
        << QStringLiteral("\U0001F600") << QByteArray("\xF0\x9F\x98\x80");
    // The first two code points are replaced, while U+FFFD is itself allowed and passes through,
    // so all three look the same.
    QTest::newRow("U+FFFE, U+FFFF") << QStringLiteral("\uFFFE\uFFFF\uFFFD") << fffd + fffd + fffd;
    // Only the stray surrogate is replaced; the character after it must not be swallowed as its
    // other half.
    QTest::newRow("lone high surrogate, then text")
        << QString(QChar(0xD83D)) + QStringLiteral("x") << fffd + "x";
    QTest::newRow("lone low surrogate") << QString(QChar(0xDE00)) << fffd;
    QTest::newRow("high surrogate at the end") << QStringLiteral("x") + QChar(0xD83D) << "x" + fffd;
}

void TestTextFormat::xmlEscaped()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QByteArray out("<name>");
    TextFormat::appendXmlEscaped(out, text);
    QCOMPARE(out, "<name>" + expected);
}

void TestTextFormat::utcIso8601_data()
{
    QTest::addColumn<double>("timestamp");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("reference date") << 0.0 << QByteArray("2001-01-01T00:00:00.000Z");
    // The nearest double to .570 lies below it; the text is still .570.
    QTest::newRow(".570 held as .56999") << 298876298.570 << QByteArray("2010-06-22T05:11:38.570Z");
    // Times are rounded to the nearest millisecond and not cut off: 10.0004 falls back to 10.000,
    // while 59.9996 becomes 60.000 and carries into the minute.
    QTest::newRow("rounds down") << 10.0004 << QByteArray("2001-01-01T00:00:10.000Z");
    QTest::newRow("rounds up into the next minute")
        << 59.9996 << QByteArray("2001-01-01T00:01:00.000Z");
    QTest::newRow("rounds up to the reference date")
        << -0.0004 << QByteArray("2001-01-01T00:00:00.000Z");
    // Instants before 2001 must count back into the previous day instead of giving negative
    // fields.
    QTest::newRow("before the reference date") << -0.25 << QByteArray("2000-12-31T23:59:59.750Z");
    // 3 * 365 days lead to 1 January 2004, and 31 + 28 more to the leap day.
    QTest::newRow("29 February 2004")
        << (3 * 365 + 31 + 28) * 86400.0 << QByteArray("2004-02-29T00:00:00.000Z");
    // The limits of plus and minus 6.0e10 seconds are themselves valid, and the year is padded to
    // four digits. Beyond them, and for NaN or infinity, nothing is appended.
    QTest::newRow("earliest") << -6.0e10 << QByteArray("0099-09-04T13:20:00.000Z");
    QTest::newRow("latest") << 6.0e10 << QByteArray("3902-04-30T10:40:00.000Z");
    QTest::newRow("past the range") << 6.0e10 + 1 << QByteArray();
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << QByteArray();
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << QByteArray();
}

void TestTextFormat::utcIso8601()
{
    QFETCH(double, timestamp);
    QFETCH(QByteArray, expected);
    QByteArray out("t=");
    UtcTime::appendIso8601(out, timestamp);
    QCOMPARE(out, "t=" + expected);
}

// The calendar arithmetic against Qt's, over the whole range; each instant lies well within
// 0.5 ms of the millisecond it names.
void TestTextFormat::utcIso8601MatchesQDateTime()
{
    QRandomGenerator rng(15);
    for (int i = 0; i < 100000; ++i) {
        const double range = i % 2 ? 6.0e13 : 1.0e12;
        const qint64 ms = qint64((rng.generateDouble() * 2 - 1) * range);
        const double t = (double(ms) + rng.bounded(0.8) - 0.4) / 1000.0;
        const QByteArray expected = QDateTime::fromMSecsSinceEpoch(
            ms + DateServices::kReferenceDateUnixSeconds * 1000, Qt::UTC)
                                        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                                        .toLatin1();
        QByteArray out;
        UtcTime::appendIso8601(out, t);
        if (out != expected)
            QFAIL(qPrintable(QStringLiteral("%1: %2, not %3")
                                 .arg(t, 0, 'f', 6)
                                 .arg(QString::fromLatin1(out), QString::fromLatin1(expected))));
    }
    // In time order, as an export asks, over days and their ends (the day's text is kept).
    for (qint64 ms = -3 * 86400000LL - 1500; ms < 3 * 86400000LL; ms += 999937) {
        for (const qint64 at : {ms, ms + 1}) {
            const QByteArray expected = QDateTime::fromMSecsSinceEpoch(
                at + DateServices::kReferenceDateUnixSeconds * 1000, Qt::UTC)
                                            .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                                            .toLatin1();
            QByteArray out;
            UtcTime::appendIso8601(out, double(at) / 1000.0);
            QCOMPARE(out, expected);
        }
    }
}

QTEST_GUILESS_MAIN(TestTextFormat)
#include "tst_textformat.moc"
