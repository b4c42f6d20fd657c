// location-export: the catalogue, the tree and the exports (KML and others) from the command line.
#include "DayLines.h"
#include "FilterOptions.h"
#include "NodeSelector.h"
#include "PasswordSource.h"

#include "ConnectionFiles.h"
#include "TreeWalk.h"
#include "core/DateServices.h"
#include "core/FolderAccess.h"
#include "core/SafeText.h"
#include "core/Version.h"
#include "export/ExportFormats.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <optional>

namespace {

enum ExitCode { Ok = 0, WriteFailed = 1, UsageError = 2, WrongPassword = 2 };

const char kCommands[] = R"(Commands:
  list                      one line per backup, newest first, four columns
                            separated by tabs: position, display name, backup
                            folder path, and "encrypted" for an encrypted backup
                            (empty otherwise)
  tree [NODE...]            the names of NODE and everything beneath it (default:
                            every backup), indented two spaces per level
  days [NODE...]            per backup its name as tree prints it, then one line
                            per local day with fixes beneath NODE (default: every
                            backup), indented two spaces: the date (yyyy-MM-dd),
                            the number of fixes, and the first and the last fix's
                            time of day (H:mm:ss), separated by tabs
  export --output FILE [--format FORMAT] [NODE...]
                            write the document of the NODEs (default: every
                            backup) to FILE, or to standard output for "-"

)";

const char kUsage[]
    = R"(Fixes come in tree order; times in UTC are ISO 8601 to the nearest millisecond,
with "Z"; source is the fix's table (cell, wifi, cdma, photo or workout),
accuracy_m its horizontal accuracy in metres and confidence the table's figure,
each empty or null where unknown; a photo's file name is GeoJSON's detail and
GPX's desc. Nothing in gpx, geojson or csv depends on the locale.

An encrypted backup opens with its password: the first line of --password-file
FILE ("-" for standard input), or, without it, typed at the prompt "Password for
NAME: " (echo off) when standard input is a terminal. One password is tried on
every encrypted backup that is to be loaded; a wrong one stops with "wrong
password for NAME" and exit status 2 before anything is written, as do a line
longer than 1 MiB and a FILE that gives nothing. The database is decrypted in
memory only: no decrypted byte is ever written to disk.

A backup whose location data cannot be read keeps its row and has no fixes;
tree, days and export say why on standard error, once per backup: "the backup
is encrypted" (no password was given), "not a readable database" (its database
file does not start with SQLite's header), or what is wrong with its key bag or
encrypted file.

NODE is N[/YEAR[/MONTH[/DAY[/TIME]]]]: N is a backup's position in "list" or its
folder's name, MONTH a number from 1 to 12 or the month's name as "tree" prints it
(or its English short name: Jan, Feb, ...; any case), DAY the day of the month and
TIME a fix's time of day as "H:mm:ss" (05:30:17 too). Several NODEs are taken in
tree order; a node that lies beneath (or equals) one already taken is left out.

DIR is a folder of backup folders or one backup folder itself (it holds
Info.plist, and Manifest.mbdb and Manifest.mbdx, or Manifest.db: both the old and
the newer backup format are read). A DIR without backups lists nothing.

--since, --until, --near, --bbox and --source keep only the fixes beneath the
NODEs that meet all of them; the groups and names stay, and a year, month or day
without a fix left is left out (in days too). T is an ISO 8601 date
(2011-04-19), or date and time (2011-04-19T08:30, seconds optional) in the time
zone of TZ, or an instant with "Z" or an offset (2011-04-19T06:30:00Z). A date
alone is the start of that local day in --since and its end in --until; both
ends are included. A local time the clocks skip means the first instant after
the skip; one they pass twice, the earlier in --since and the later in --until.
--near takes the great-circle distance (a sphere of radius 6,371,008.8 m); a
--bbox whose WEST is greater than its EAST crosses the antimeridian. --source
takes names from cell, cdma, wifi (the location cache, in both formats), photo
and workout (newer backups).

Exit status: 0 on success, 1 when the document or other output could not be
written (standard output included), 2 for a usage error, a NODE that names
nothing, a wrong password or a DIR that is no folder that can be read.

Examples:
  location-export --backup-root ~/backups export --output trip.kml 1/2011/3
  location-export export --format csv --output - 1 > fixes.csv
  location-export export --output trip.gpx 1     (GPX, from the extension)
  location-export tree --since 2011-04-19 --until 2011-04-20 --near 52.52,13.40,500
  location-export days --since 2011-04-01 1  (the days from April 2011 on)
)";

// "a, b, c or d", with " (default)" after the default's name when asked.
QString formatList(bool markDefault)
{
    QString list;
    const auto formats = ExportFormats::formats();
    for (size_t i = 0; i < formats.size(); ++i) {
        if (i > 0)
            list += i + 1 == formats.size() ? QStringLiteral(" or ") : QStringLiteral(", ");
        list += QLatin1String(formats[i].name);
        if (markDefault && i == 0)
            list += QStringLiteral(" (default)");
    }
    return list;
}

// The help's list of formats: name, then what the document holds, wrapped as the table has it.
QString formatHelp()
{
    QString text = QStringLiteral("FORMAT is one of\n");
    bool first = true;
    for (const ExportFormats::FormatEntry &format : ExportFormats::formats()) {
        QString help = QString::fromUtf8(format.help);
        help.replace(QLatin1Char('\n'), QStringLiteral("\n            "));
        text += QStringLiteral("  ") + QString::fromLatin1(format.name).leftJustified(10)
            + (first ? QStringLiteral("(default) ") : QString()) + help + QLatin1Char('\n');
        first = false;
    }
    // What each extension gives: the first row with it, ".json" GeoJSON too. Wrapped at 80.
    QStringList parts;
    QStringList seen;
    for (const ExportFormats::FormatEntry &format : ExportFormats::formats()) {
        const QString extension = QLatin1Char('.') + QLatin1String(format.extension);
        if (seen.contains(extension))
            continue;
        seen << extension;
        parts << (format.format == ExportFormats::Format::GeoJson
                         ? extension + QStringLiteral(" or .json")
                         : extension)
                + QLatin1Char(' ') + QLatin1String(format.name);
    }
    const QStringList words = (QStringLiteral("Without --format, the --output file's extension "
                                              "decides, in any case: ")
        + parts.join(QStringLiteral(", "))
        + QStringLiteral("; any other name, and \"-\", gives kml."))
                                  .split(QLatin1Char(' '));
    QString line;
    for (const QString &word : words) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > 80) {
            text += line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    text += line + QStringLiteral("\n\n");
    return text;
}

// The first failure to write standard output (an errno value); nothing more is tried after it.
int stdoutError = 0;

void out(QByteArrayView bytes)
{
    if (stdoutError || bytes.isEmpty())
        return;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()))
        stdoutError = errno ? errno : EIO;
}

void out(const QString &text)
{
    out(QByteArrayView(text.toUtf8()));
}

void err(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// Flushes standard output; false, having said why, when anything written to it was lost.
bool finishOutput()
{
    errno = 0;
    if (!stdoutError && std::fflush(stdout) != 0)
        stdoutError = errno ? errno : EIO;
    if (!stdoutError)
        return true;
    err(QStringLiteral("location-export: cannot write to standard output: ")
        + QString::fromLocal8Bit(std::strerror(stdoutError)) + QLatin1Char('\n'));
    return false;
}

// A closed standard stream would be taken by the next file opened, and what is written to the
// stream would land in that file. A placeholder opened for reading keeps the slot, so that
// writes to it fail (EBADF) and are reported.
void holdClosedStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
}

int usageError(const QString &message)
{
    err(QStringLiteral("location-export: ") + message
        + QStringLiteral("\nTry 'location-export --help'.\n"));
    return UsageError;
}

// Says on standard error, once per backup, why a selected backup's data cannot be read.
// Call after the backup has loaded, so that the note follows the database's own log lines.
class Notes {
public:
    void noteIfUnreadable(const LogTreeItem &node)
    {
        const ConnectionBase *backup = node.asConnectionBase();
        if (!backup || noted_.contains(backup))
            return;
        noted_.insert(backup);
        for (const QString &note : backup->readabilityNotes())
            err(SafeText::escapedForTerminal(backup->name()) + QStringLiteral(": ") + note
                + QLatin1Char('\n'));
    }

private:
    QSet<const ConnectionBase *> noted_;
};

// Every node's name beneath the selection, indented two spaces per level; a backup is loaded
// before its line is printed. With a filter, only the fixes it keeps and the groups that hold
// one; a backup's line stays. A fix's line (time of day and two numbers, nothing to escape) is
// written straight into a buffer with one clock for the whole walk: millions of them, each
// made as a text and converted, took ten times the export of the same fixes.
class TreePrinter {
public:
    TreePrinter(Notes &notes, const FixFilter &filter)
        : notes_(notes)
        , filter_(filter)
    {
        lines_.reserve(kFlushBytes + LocationSample::kNameMax + 1);
    }
    ~TreePrinter() { flush(); }
    TreePrinter(const TreePrinter &) = delete;
    TreePrinter &operator=(const TreePrinter &) = delete;

    bool enter(LogTreeItem &node, const TreePlace &place)
    {
        notes_.noteIfUnreadable(node);
        if (!node.asConnectionBase() && !filter_.keepsEverything() && !holdsKeptFix(node, filter_))
            return false;
        print(node, place);
        return true;
    }
    void leave(const LogTreeItem &node, const TreePlace &)
    {
        // The next backup's load may write to standard error: what came before goes first.
        if (node.asConnectionBase())
            flush();
    }
    void fix(const LocationSample &sample, const TreePlace &place)
    {
        if (!filter_.keepsEverything()
            && !filter_.accepts(sample.time().toDouble(), sample.lat().toDouble(),
                sample.lon().toDouble(), sample.source()))
            return;
        const qsizetype indent = qsizetype(place.depth) * 2;
        const qsizetype start = lines_.size();
        lines_.resize(start + indent + LocationSample::kNameMax + 1);
        char *p = lines_.data() + start;
        std::memset(p, ' ', size_t(indent));
        p = sample.writeName(p + indent, clock_);
        *p++ = '\n';
        lines_.resize(p - lines_.data());
        if (lines_.size() >= kFlushBytes)
            flush();
    }

private:
    static constexpr qsizetype kFlushBytes = 64 * 1024;

    void print(const LogTreeItem &node, const TreePlace &place)
    {
        lines_.append(QString(place.depth * 2, QLatin1Char(' '))
                          .append(SafeText::escapedForTerminal(node.name()))
                          .append(QLatin1Char('\n'))
                          .toUtf8());
    }
    void flush()
    {
        out(QByteArrayView(lines_));
        lines_.resize(0);
    }
    Notes &notes_;
    const FixFilter &filter_;
    DateServices::LocalClock clock_;
    QByteArray lines_;
};

// Each node's backup line, then the days of the fixes beneath the node; a node beneath a
// backup is loaded already (naming it loaded its backup).
void printDays(ConnectionFiles &catalogue, const NodeList &selection, const FixFilter &filter)
{
    const QHash<const LogTreeItem *, TreePlace> places = locateInTree(catalogue, selection);
    Notes notes;
    DayLines days(filter, [](QByteArrayView line) { out(line); });
    for (LogTreeItem *node : selection) {
        ConnectionBase *backup = node->asConnectionBase();
        if (!backup)
            backup = places.value(node).backup;
        if (backup) {
            backup->fetchIfNeeded();
            notes.noteIfUnreadable(*backup);
            days.startBackup(*backup);
        }
        TreePlace place;
        walkTree(*node, place, TreeLoad::AsNeeded, days);
    }
    days.finish();
}

int list(ConnectionFiles &catalogue)
{
    for (quint64 i = 0; i < catalogue.count(); ++i) {
        const ConnectionBase *b = catalogue.objectAtIndex(i);
        const QString encrypted = b->isEncrypted() ? QStringLiteral("encrypted") : QString();
        out(QStringLiteral("%1\t%2\t%3\t%4\n")
                .arg(i + 1)
                .arg(SafeText::escapedForTerminal(b->name()),
                    SafeText::escapedForTerminal(b->childPath()), encrypted));
    }
    return Ok;
}

int exportTo(ConnectionFiles &catalogue, const QString &output, ExportFormats::Format format,
    const NodeList &selection, const FixFilter &filter)
{
    // Without bounds the writers take their unfiltered path.
    const FixFilter *const bounds = filter.keepsEverything() ? nullptr : &filter;
    // Every backup of the selection is loaded while its document is built.
    const auto noteUnreadable = [&] {
        Notes notes;
        for (const LogTreeItem *node : selection)
            notes.noteIfUnreadable(*node);
    };
    // Standard output is streamed as a file is, through descriptor 1 itself (what the shell
    // set up stays as it is).
    const bool toStdout = output == QLatin1String("-");
    WriteError error;
    const QUrl url = QUrl::fromLocalFile(
        toStdout ? QStringLiteral("/dev/stdout") : QFileInfo(output).absoluteFilePath());
    const bool written
        = ExportFormats::exportSelection(format, selection, &catalogue, url, &error, bounds);
    noteUnreadable();
    if (!written) {
        err(QStringLiteral("location-export: ")
            + (toStdout ? QStringLiteral("cannot write to standard output: ") + error.message
                        : error.text())
            + QLatin1Char('\n'));
        return WriteFailed;
    }
    return Ok;
}

// What the command line asks for, once parsed.
struct Options {
    QString command; // list, tree, days or export
    QString backupRoot;
    bool backupRootGiven = false; // the default folder may be missing; a given one may not
    QString output; // export only
    ExportFormats::Format format = ExportFormats::formats().front().format;
    QStringList nodes;
    QString passwordFile; // null: none given
    FixFilter filter; // tree and export
};

// Fills `options`; gives the exit status instead when nothing is left to run (help, version,
// a usage error), having said what there is to say.
std::optional<int> parseArguments(const QStringList &arguments, Options &options)
{
    QCommandLineParser parser;
    QStringList titles;
    for (const ExportFormats::FormatEntry &format : ExportFormats::formats())
        titles.append(QLatin1String(format.title));
    const QString lastTitle = titles.takeLast();
    parser.setApplicationDescription(
        QStringLiteral("Lists device backups that hold location data, prints their fixes as a "
                       "tree, and exports any part of it as ")
        + titles.join(QStringLiteral(", ")) + QStringLiteral(" or ") + lastTitle
        + QLatin1Char('.'));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption rootOption(QStringLiteral("backup-root"),
        QStringLiteral("The folder that holds the backup folders, or one backup folder "
                       "(default: %1).")
            .arg(ConnectionFiles::defaultBackupRoot()),
        QStringLiteral("DIR"));
    const QCommandLineOption outputOption(
        QStringList {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("export: the file to write, or - for standard output."),
        QStringLiteral("FILE"));
    const QCommandLineOption formatOption(
        QStringList {QStringLiteral("f"), QStringLiteral("format")},
        QStringLiteral("export: the document's format, ") + formatList(false)
            + QStringLiteral("; without it, the --output file's extension decides (kml for any "
                             "other and for -)."),
        QStringLiteral("FORMAT"));
    const QCommandLineOption passwordOption(QStringLiteral("password-file"),
        QStringLiteral("The password of encrypted backups: the first line of FILE, or of "
                       "standard input for -."),
        QStringLiteral("FILE"));
    parser.addOption(rootOption);
    parser.addOption(outputOption);
    parser.addOption(formatOption);
    parser.addOption(passwordOption);
    const QCommandLineOption sinceOption(QStringLiteral("since"),
        QStringLiteral("tree, days, export: only fixes at or after T."), QStringLiteral("T"));
    const QCommandLineOption untilOption(QStringLiteral("until"),
        QStringLiteral("tree, days, export: only fixes at or before T."), QStringLiteral("T"));
    const QCommandLineOption nearOption(QStringLiteral("near"),
        QStringLiteral("tree, days, export: only fixes at most METRES from LAT,LON."),
        QStringLiteral("LAT,LON,METRES"));
    const QCommandLineOption bboxOption(QStringLiteral("bbox"),
        QStringLiteral("tree, days, export: only fixes inside the box (degrees)."),
        QStringLiteral("SOUTH,WEST,NORTH,EAST"));
    const QCommandLineOption sourceOption(QStringLiteral("source"),
        QStringLiteral("tree, days, export: only fixes from these sources (comma-separated: "
                       "cell, cdma, wifi, photo, workout)."),
        QStringLiteral("LIST"));
    for (const QCommandLineOption *option :
        {&sinceOption, &untilOption, &nearOption, &bboxOption, &sourceOption})
        parser.addOption(*option);
    parser.addPositionalArgument(
        QStringLiteral("command"), QStringLiteral("list, tree, days or export."));
    parser.addPositionalArgument(
        QStringLiteral("NODE"), QStringLiteral("Nodes of the tree."), QStringLiteral("[NODE...]"));

    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // --help-all is the parser's own too; a program without Qt options of note answers it alike.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        out(parser.helpText() + QLatin1Char('\n') + QLatin1String(kCommands) + formatHelp()
            + QLatin1String(kUsage));
        return Ok;
    }
    if (parser.isSet(versionOption)) {
        out(QStringLiteral("location-export %1\n").arg(QCoreApplication::applicationVersion()));
        return Ok;
    }

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(QStringLiteral("a command is needed: list, tree, days or export"));
    const QString command = positional.takeFirst();
    if (command != QLatin1String("list") && command != QLatin1String("tree")
        && command != QLatin1String("days") && command != QLatin1String("export"))
        return usageError(QStringLiteral("unknown command: ") + command);
    if (command == QLatin1String("list") && !positional.isEmpty())
        return usageError(QStringLiteral("list takes no NODE"));
    if (command == QLatin1String("export") && !parser.isSet(outputOption))
        return usageError(QStringLiteral("export needs --output FILE"));
    if (command != QLatin1String("export") && parser.isSet(outputOption))
        return usageError(QStringLiteral("--output belongs to export"));
    if (command != QLatin1String("export") && parser.isSet(formatOption))
        return usageError(QStringLiteral("--format belongs to export"));
    const std::optional<ExportFormats::Format> format = parser.isSet(formatOption)
        ? ExportFormats::formatNamed(parser.value(formatOption))
        : ExportFormats::formatForFileName(parser.value(outputOption));
    if (!format)
        return usageError(QStringLiteral("unknown format: ") + parser.value(formatOption)
            + QStringLiteral(" (") + formatList(false) + QLatin1Char(')'));

    const auto badValue = [&](const QCommandLineOption &option, const char *expected) {
        return usageError(
            QStringLiteral("bad --%1 value: %2 (expected %3)")
                .arg(option.names().constFirst(), parser.value(option), QLatin1String(expected)));
    };
    for (const QCommandLineOption *option :
        {&sinceOption, &untilOption, &nearOption, &bboxOption, &sourceOption}) {
        if (command == QLatin1String("list") && parser.isSet(*option))
            return usageError(QStringLiteral("--%1 belongs to tree, days and export")
                                  .arg(option->names().constFirst()));
    }
    constexpr char kExpectedTime[] = "an ISO 8601 date, or date and time";
    if (parser.isSet(sinceOption)) {
        options.filter.sinceMs
            = FilterOptions::parseTime(parser.value(sinceOption), FilterOptions::End::Since);
        if (!options.filter.sinceMs)
            return badValue(sinceOption, kExpectedTime);
    }
    if (parser.isSet(untilOption)) {
        options.filter.untilMs
            = FilterOptions::parseTime(parser.value(untilOption), FilterOptions::End::Until);
        if (!options.filter.untilMs)
            return badValue(untilOption, kExpectedTime);
        if (options.filter.sinceMs && *options.filter.sinceMs > *options.filter.untilMs)
            return badValue(untilOption, "a time not before --since");
    }
    if (parser.isSet(nearOption)) {
        options.filter.near = FilterOptions::parseCircle(parser.value(nearOption));
        if (!options.filter.near)
            return badValue(nearOption, "LAT,LON,METRES");
    }
    if (parser.isSet(bboxOption)) {
        options.filter.box = FilterOptions::parseBox(parser.value(bboxOption));
        if (!options.filter.box)
            return badValue(bboxOption, "SOUTH,WEST,NORTH,EAST");
    }
    if (parser.isSet(sourceOption)) {
        options.filter.sources = FilterOptions::parseSources(parser.value(sourceOption));
        if (!options.filter.sources)
            return badValue(sourceOption, "names from cell,cdma,wifi,photo,workout");
    }

    options.command = command;
    options.backupRootGiven = parser.isSet(rootOption);
    options.backupRoot
        = options.backupRootGiven ? parser.value(rootOption) : ConnectionFiles::defaultBackupRoot();
    options.output = parser.value(outputOption);
    options.format = *format;
    options.nodes = positional;
    if (parser.isSet(passwordOption))
        options.passwordFile = parser.value(passwordOption);
    return std::nullopt;
}

std::optional<int> unlockBackups(ConnectionFiles &catalogue, const Options &options)
{
    QList<ConnectionBase *> backups;
    if (options.nodes.isEmpty()) {
        for (quint64 i = 0; i < catalogue.count(); ++i)
            backups << catalogue.objectAtIndex(i);
    } else {
        const NodeSelector selector(catalogue);
        for (const QString &node : options.nodes) {
            if (ConnectionBase *backup = selector.backupOf(node))
                backups << backup;
        }
    }
    PasswordSource source(options.passwordFile);
    for (ConnectionBase *backup : backups) {
        if (!backup->needsPassword())
            continue;
        QString error;
        const SecureBytes *password
            = source.password(SafeText::escapedForTerminal(backup->name()), &error);
        if (!error.isEmpty()) {
            err(QStringLiteral("location-export: ") + error + QLatin1Char('\n'));
            return UsageError;
        }
        if (!password)
            return std::nullopt; // stays locked, with its note
        if (!backup->keys()->unlock(password->view())) {
            err(QStringLiteral("location-export: wrong password for ")
                + SafeText::escapedForTerminal(backup->name()) + QLatin1Char('\n'));
            return WrongPassword;
        }
    }
    return std::nullopt;
}

// Beneath a backup that stays locked no node can be found: why, and what opens it; empty for
// any other backup.
QString lockedBackupWords(const ConnectionBase *backup)
{
    if (!backup || !backup->isEncrypted() || !backup->keys() || backup->keys()->isUnlocked())
        return QString();
    const QString name = SafeText::escapedForTerminal(backup->name());
    if (!backup->keys()->isUsable())
        return QStringLiteral(": the backup %1 is encrypted and cannot be opened: %2")
            .arg(name, backup->keys()->problem());
    return QStringLiteral(": the backup %1 is encrypted; give its password with --password-file "
                          "FILE (- for standard input) or at the prompt on a terminal")
        .arg(name);
}

int run(const Options &options, std::optional<ConnectionFiles> &catalogue)
{
    // A root that was given must be a folder that can be listed; the default one may be
    // missing (it holds no backups then), but not unreadable.
    if (options.backupRootGiven) {
        const std::optional<FolderAccess::Problem> problem
            = FolderAccess::listingProblem(options.backupRoot);
        if (problem && problem->isMissing()) {
            err(QStringLiteral("location-export: no such folder: %1\n").arg(options.backupRoot));
            return UsageError;
        }
    }
    if (const std::optional<QString> problem = ConnectionFiles::rootProblem(options.backupRoot)) {
        err(QStringLiteral("location-export: %1: %2\n").arg(options.backupRoot, *problem));
        return UsageError;
    }
    catalogue.emplace(options.backupRoot);
    catalogue->fetchLogs();
    for (const QString &note : catalogue->scanNotes())
        err(QStringLiteral("location-export: ") + note + QLatin1Char('\n'));
    if (options.command == QLatin1String("list"))
        return list(*catalogue);

    if (const std::optional<int> status = unlockBackups(*catalogue, options))
        return *status;

    QString failed;
    const std::optional<NodeList> selection
        = NodeSelector(*catalogue).select(options.nodes, &failed);
    if (!selection) {
        err(QStringLiteral("location-export: no such node: ") + failed
            + lockedBackupWords(NodeSelector(*catalogue).backupOf(failed)) + QLatin1Char('\n'));
        return UsageError;
    }
    if (options.command == QLatin1String("tree")) {
        Notes notes;
        TreePrinter printer(notes, options.filter);
        for (LogTreeItem *node : *selection) {
            TreePlace place;
            walkTree(*node, place, TreeLoad::AsNeeded, printer);
        }
        return Ok;
    }
    if (options.command == QLatin1String("days")) {
        printDays(*catalogue, *selection, options.filter);
        return Ok;
    }
    return exportTo(*catalogue, options.output, options.format, *selection, options.filter);
}

#if !defined(__SANITIZE_ADDRESS__)
// Everything is written and flushed: tearing down a tree of millions of fixes would only
// delay the exit. Sanitizer builds tear down as usual, so that the leak check sees it.
[[noreturn]] void exitNow(int status)
{
    std::fflush(stderr);
    std::_Exit(status);
}
#endif

} // namespace

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    // Buffers of megabytes are freed and made again all through a run (rows, a document's
    // chunks). Kept on the heap (up to the largest threshold allowed) instead of mapped and
    // given back each time, the next one reuses those pages rather than faulting in fresh ones.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // A backup's tables are read on threads of their own, and the tree built from their rows
    // on this one: one heap for all, so that it reuses the rows' memory once they are freed.
    mallopt(M_ARENA_MAX, 1);
#endif
    holdClosedStreams();
    // An export cut short by Ctrl+C, a hang-up or a termination leaves no temporary file.
    DocumentSave::removeTemporariesOnSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("location-export"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LB_VERSION));
    Options options;
    std::optional<ConnectionFiles> catalogue;
    std::optional<int> status = parseArguments(app.arguments(), options);
    if (!status)
        status = run(options, catalogue);
    // Output that did not arrive is a failure, whatever else went well.
    if (!finishOutput() && *status == Ok)
        status = WriteFailed;
#if !defined(__SANITIZE_ADDRESS__)
    exitNow(*status);
#endif
    return *status;
}
