// location-export: the catalogue, the tree and the KML export from the command line.
#include "NodeSelector.h"

#include "Classes/ConnectionFiles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

enum ExitCode { Ok = 0, WriteFailed = 1, UsageError = 2 };

const char kUsage[] = R"(Commands:
  list                      one line per backup, newest first: position, a tab,
                            display name, a tab, backup folder path
  tree [NODE...]            the names of NODE and everything beneath it (default:
                            every backup), indented two spaces per level
  export --output FILE [NODE...]
                            write the KML document of the NODEs (default: every
                            backup) to FILE, or to standard output for "-"

NODE is N[/YEAR[/MONTH[/DAY[/TIME]]]]: N is a backup's position in "list" or its
folder's name, MONTH a number from 1 to 12, DAY the day of the month and TIME a
fix's time of day as "H:mm:ss". Several NODEs are taken in tree order; a node that
lies beneath (or equals) one already taken is left out.

Exit status: 0 on success, 1 when the document could not be written, 2 for a usage
error or a NODE that names nothing.

Example:
  location-export --backup-root ~/backups export --output trip.kml 1/2011/3
)";

void out(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void err(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

int usageError(const QString &message)
{
    err(QStringLiteral("location-export: ") + message + QStringLiteral("\nTry 'location-export --help'.\n"));
    return UsageError;
}

void printTree(LogTreeItem *node, int depth)
{
    const quint64 children = node->count(); // loads a backup before its line is printed
    out(QString(depth * 2, QLatin1Char(' ')) + node->name() + QLatin1Char('\n'));
    for (quint64 i = 0; i < children; ++i)
        printTree(node->objectAtIndex(i), depth + 1);
}

int list(ConnectionFiles &catalogue)
{
    for (quint64 i = 0; i < catalogue.count(); ++i) {
        const ConnectionBase *b = catalogue.objectAtIndex(i);
        out(QStringLiteral("%1\t%2\t%3\n").arg(i + 1).arg(b->name(), b->childPath()));
    }
    return Ok;
}

int exportTo(ConnectionFiles &catalogue, const QString &output, const NodeList &selection)
{
    if (output == QLatin1String("-")) {
        const QByteArray doc = ConnectionFiles::kmlDocument(selection);
        std::fwrite(doc.constData(), 1, size_t(doc.size()), stdout);
        return std::fflush(stdout) == 0 ? Ok : WriteFailed;
    }
    WriteError error;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(output).absoluteFilePath());
    if (!catalogue.exportSelection(selection, url, &error)) {
        err(QStringLiteral("location-export: ") + error.text() + QLatin1Char('\n'));
        return WriteFailed;
    }
    return Ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("location-export"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LB_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lists device backups that hold location data, prints their fixes as a "
                       "tree, and exports any part of it as KML."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption rootOption(
        QStringLiteral("backup-root"),
        QStringLiteral("The folder that holds the backup folders (default: %1).")
            .arg(ConnectionFiles::defaultBackupRoot()),
        QStringLiteral("DIR"));
    const QCommandLineOption outputOption(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                          QStringLiteral("export: the file to write, or - for standard output."),
                                          QStringLiteral("FILE"));
    parser.addOption(rootOption);
    parser.addOption(outputOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("list, tree or export."));
    parser.addPositionalArgument(QStringLiteral("NODE"), QStringLiteral("Nodes of the tree."),
                                 QStringLiteral("[NODE...]"));

    if (!parser.parse(app.arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(helpOption)) {
        out(parser.helpText() + QLatin1Char('\n') + QLatin1String(kUsage));
        return Ok;
    }
    if (parser.isSet(versionOption)) {
        out(QStringLiteral("location-export %1\n").arg(QCoreApplication::applicationVersion()));
        return Ok;
    }

    QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty())
        return usageError(QStringLiteral("a command is needed: list, tree or export"));
    const QString command = arguments.takeFirst();
    if (command != QLatin1String("list") && command != QLatin1String("tree")
        && command != QLatin1String("export"))
        return usageError(QStringLiteral("unknown command: ") + command);
    if (command == QLatin1String("list") && !arguments.isEmpty())
        return usageError(QStringLiteral("list takes no NODE"));
    if (command == QLatin1String("export") && !parser.isSet(outputOption))
        return usageError(QStringLiteral("export needs --output FILE"));
    if (command != QLatin1String("export") && parser.isSet(outputOption))
        return usageError(QStringLiteral("--output belongs to export"));

    const QString root = parser.isSet(rootOption) ? parser.value(rootOption)
                                                  : ConnectionFiles::defaultBackupRoot();
    ConnectionFiles catalogue(root);
    catalogue.fetchLogs();
    if (command == QLatin1String("list"))
        return list(catalogue);

    QString failed;
    const std::optional<NodeList> selection = NodeSelector(catalogue).select(arguments, &failed);
    if (!selection) {
        err(QStringLiteral("location-export: no such node: ") + failed + QLatin1Char('\n'));
        return UsageError;
    }
    if (command == QLatin1String("tree")) {
        for (LogTreeItem *node : *selection)
            printTree(node, 0);
        return Ok;
    }
    return exportTo(catalogue, parser.value(outputOption), *selection);
}
