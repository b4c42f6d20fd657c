// The suite's own ground: each run really is in the C library locale its environment names.
// Without the compiled locales, setlocale falls back to "C" in silence and a German run
// would get English messages and the C number rules.
#include <QTest>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

class TestTestLocale : public QObject {
    Q_OBJECT

private slots:
    void localeIsReal();
    void systemMessagesFollowTheLocale();
};

void TestTestLocale::localeIsReal()
{
    const char *wanted = std::getenv("LC_ALL");
    if (!wanted || !*wanted)
        QSKIP("LC_ALL is not set: not run by CTest");
    // QCoreApplication has called setlocale(LC_ALL, "").
    const char *current = std::setlocale(LC_ALL, nullptr);
    QVERIFY(current);
    QCOMPARE(QByteArray(current), QByteArray(wanted));
    const char *point = std::localeconv()->decimal_point;
    QCOMPARE(QByteArray(point), QByteArray(std::strncmp(wanted, "de_", 3) == 0 ? "," : "."));
}

void TestTestLocale::systemMessagesFollowTheLocale()
{
    const char *wanted = std::getenv("LC_ALL");
    if (!wanted || std::strncmp(wanted, "de_", 3) != 0)
        QSKIP("only the German run has a translated catalogue to check");
    QCOMPARE(QByteArray(std::strerror(EISDIR)), QByteArray("Ist ein Verzeichnis"));
}

QTEST_GUILESS_MAIN(TestTestLocale)
#include "tst_testlocale.moc"
