#include "AppDelegate.h"
#include "core/SaveDocument.h"
#include "core/Version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

enum ExitCode { Ok = 0, UsageError = 2 };

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

struct Launch {
    bool run = false;
    int exitCode = Ok;
    QString folder; // null: the default backup folder
};

// Read before QApplication exists: --help and --version need no display, and an unknown
// option is a usage error (exit 2) rather than whatever the platform would do with it.
Launch parseArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    QCommandLineParser parser;
    // Qt's own options ("-style Fusion") keep their single dash.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Shows the location fixes kept in device backups, in the old format and "
                       "in the newer one, as a tree (backup, year, month, day, fix) and on a "
                       "map, and exports any selection as KML, KMZ, GPX, GeoJSON or CSV."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
        QStringLiteral("A folder of backups, or one backup folder, to open instead of %1.")
            .arg(ConnectionFiles::defaultBackupRoot()),
        QStringLiteral("[FOLDER]"));
    // Taken by QApplication itself; accepted here so that they are no usage error.
    for (const char *name :
        {"platform", "platformpluginpath", "platformtheme", "plugin", "style", "stylesheet",
            "display", "geometry", "qwindowgeometry", "qwindowtitle", "qwindowicon", "session"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // helpText() names the binary from QCoreApplication, which does not exist yet.
    QString usage = parser.helpText();
    usage = QStringLiteral("Usage: location-browser [options] [FOLDER]\n")
        + usage.mid(usage.indexOf(QLatin1Char('\n')) + 1);
    if (!parser.parse(arguments)) {
        print(stderr,
            QStringLiteral("location-browser: ") + parser.errorText() + QLatin1Char('\n') + usage);
        return {false, UsageError, {}};
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        print(stdout, usage);
        return {false, Ok, {}};
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("location-browser %1\n").arg(QStringLiteral(LB_VERSION)));
        return {false, Ok, {}};
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) {
        print(stderr, QStringLiteral("location-browser: one FOLDER at most\n") + usage);
        return {false, UsageError, {}};
    }
    return {true, Ok, folders.isEmpty() ? QString() : folders.first()};
}

} // namespace

int main(int argc, char *argv[])
{
    const Launch launch = parseArguments(argc, argv);
    if (!launch.run)
        return launch.exitCode;

#ifdef __GLIBC__
    // A backup's tables are read on threads of their own and the tree is built from their rows
    // here: one heap for all, so that the tree reuses the rows' memory once they are freed.
    mallopt(M_ARENA_MAX, 1);
#endif
    // A session that ends (a hang-up, a termination) during an export, or a quit by exit(),
    // leaves no temporary file beside the document.
    DocumentSave::removeTemporariesOnSignals();
    QApplication app(argc, argv);
    AppDelegate::configureApplication();
    AppDelegate delegate(launch.folder);
    delegate.window()->show();
    // "Finished launching": once the event loop runs and the window is up.
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
