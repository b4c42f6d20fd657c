// The window program's command line: --help and --version answer without a display, an unknown
// option is a usage error.

#include "GuiTestSupport.h"
#include "core/Version.h"

#include <QProcess>

// Starts the browser program as a child process for each data row and checks its exit code and
// both output streams. The child's environment lacks the variables that name a display or a
// platform plugin, so a row passes only if the program answers without a window system. An empty
// expected start demands an empty stream.
class TestBrowserCommandLine : public QObject {
    Q_OBJECT

private slots:
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
};

void TestBrowserCommandLine::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // the start of standard output
    QTest::addColumn<QString>("err"); // the start of standard error

    QTest::newRow("--help") << QStringList {"--help"} << 0
                            << "Usage: location-browser [options] [FOLDER]\n"
                            << "";
    QTest::newRow("-h") << QStringList {"-h"} << 0 << "Usage: location-browser"
                        << "";
    // The newline is part of the match, so nothing may follow the version number on its line.
    QTest::newRow("--version") << QStringList {"--version"} << 0
                               << QStringLiteral("location-browser %1\n").arg(LB_VERSION) << "";
    QTest::newRow("unknown option")
        << QStringList {"--frobnicate"} << 2 << ""
        << "location-browser: Unknown option 'frobnicate'.\nUsage: location-browser";
    QTest::newRow("two folders") << QStringList {"/a", "/b"} << 2 << ""
                                 << "location-browser: one FOLDER at most\nUsage:";
}

void TestBrowserCommandLine::answersWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // No display of any kind: creating the application would fail.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: an inherited value such as offscreen would let an application
    // start with no display at all.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(LB_BROWSER), arguments);
    QVERIFY(program.waitForFinished(30000));
    // Checked before the exit code, which has no meaning after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString stdoutText = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stderrText = QString::fromLocal8Bit(program.readAllStandardError());
    // Null and empty alike: nothing expected means nothing written.
    const auto begins = [](const QString &text, const QString &start) {
        // Every text starts with the empty one, so without this case the --help row would accept
        // stray output on standard error.
        return start.isEmpty() ? text.isEmpty() : text.startsWith(start);
    };
    QVERIFY2(begins(stdoutText, out), qPrintable(stdoutText));
    QVERIFY2(begins(stderrText, err), qPrintable(stderrText));
}

LB_GUI_TEST_MAIN(TestBrowserCommandLine)
#include "tst_browsercommandline.moc"
