#include "TextFormat.h"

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
};

void TestTextFormat::fixed6_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("expected");
    constexpr double inf = std::numeric_limits<double>::infinity();

    QTest::newRow("tie rounds to even, down") << 35.0078125 << QByteArray("35.007812");
    QTest::newRow("tie rounds to even, up") << 0.0234375 << QByteArray("0.023438");
    QTest::newRow("just below a tie") << 5e-7 << QByteArray("0.000000"); // 4.99999...e-7
    QTest::newRow("just above a tie") << 1.5e-6 << QByteArray("0.000002"); // 1.50000...e-6
    QTest::newRow("-0.5") << -0.5 << QByteArray("-0.500000");
    QTest::newRow("zero") << 0.0 << QByteArray("0.000000");
    QTest::newRow("negative zero") << -0.0 << QByteArray("-0.000000");
    QTest::newRow("tiny negative") << -1e-9 << QByteArray("-0.000000");
    QTest::newRow("longitude") << -122.03 << QByteArray("-122.030000");
    QTest::newRow("rounds up into the units") << 0.9999995 << QByteArray("1.000000");
    QTest::newRow("2^32") << 4294967296.0 << QByteArray("4294967296.000000");
    QTest::newRow("below 2^32, carries up")
        << std::nextafter(4294967296.0, 0.0) << QByteArray("4294967296.000000");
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
        if (i % 2) {
            const quint64 bits = random.generate64();
            std::memcpy(&value, &bits, sizeof value);
        } else {
            value
                = (random.generateDouble() * 2 - 1) * std::ldexp(1.0, int(random.bounded(70)) - 35);
            if (i % 4 == 0) // on or next to a six-digit boundary
                value = std::round(value * 1e7) / 1e7;
        }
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
    const QByteArray fffd("\xEF\xBF\xBD");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("entities") << QStringLiteral("a&b<c>d\"e'f")
                              << QByteArray("a&amp;b&lt;c&gt;d&quot;e&apos;f");
    QTest::newRow("allowed controls kept")
        << QStringLiteral("a\tb\nc\rd") << QByteArray("a\tb\nc\rd");
    QTest::newRow("NUL and other C0 controls")
        << QString(QChar(0)) + QStringLiteral("a\x01\x1F") << fffd + "a" + fffd + fffd;
    QTest::newRow("DEL and C1 kept") << QStringLiteral("\x7F\u0085") << QByteArray("\x7F\xC2\x85");
    QTest::newRow("non-ASCII kept") << QStringLiteral("Grüße €")
                                    << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                                  "e \xE2\x82\xAC");
    QTest::newRow("surrogate pair")
        << QStringLiteral("\U0001F600") << QByteArray("\xF0\x9F\x98\x80");
    QTest::newRow("U+FFFE, U+FFFF") << QStringLiteral("\uFFFE\uFFFF\uFFFD") << fffd + fffd + fffd;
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

QTEST_GUILESS_MAIN(TestTextFormat)
#include "tst_textformat.moc"
