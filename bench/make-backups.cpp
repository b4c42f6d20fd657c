// Writes a folder of generated device backups: the demo sample for trying the window program,
// and sized sets for the benchmarks.
//   make-backups --demo --root DIR
//   make-backups --root DIR --backups N --records N --fixes N [--seed S] [--newer [--photos N]]

#include "BackupBuilder.h"
#include "NewerBackupBuilder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimeZone>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>

namespace {

using fixtures::LocationRow;

// Unix time of 2001-01-01 00:00 UTC, the zero point of the timestamps written here. Subtracting it
// turns Unix seconds into seconds since that date.
constexpr double kReferenceDateUnixSeconds = 978307200.0;

// The command line after parsing. The defaults describe nothing to write: main accepts the options
// once a root is given together with either the demo or at least one backup.
struct Options {
    bool demo = false;
    QString root;
    // Every random choice derives from this value, so equal options give equal fixes and equal
    // folder names.
    quint32 seed = 20110420;
    // Sized sets: backups, manifest records per backup (the location database's among them)
    // and fixes per backup, half in each table.
    int backups = 0;
    // The location database's own record counts here, so 1 means no ordinary records besides it,
    // and main refuses smaller values.
    int records = 1;
    qint64 fixes = 0;
    // Read by writeSized; the demo and the newer format do not look at it.
    bool encrypted = false;
    // The newer format: Manifest.db of `records` rows, the cache of `fixes` fixes and a photo
    // library of `photos` placed photos.
    bool newer = false;
    int photos = 0;
};

// A position in degrees, north and east positive.
struct Place {
    double lat;
    double lon;
};

// One device's backup: where its owner lives and moves, and over which days.
struct DeviceSketch {
    QString deviceName;
    QString productType;
    Place home;
    Place work;
    // Candidates for the evening out, one picked per day. With an empty list the evening is spent
    // at home.
    QList<Place> elsewhere;
    // Both end days are included when makeTrack walks the range.
    QDate first;
    QDate last;
    // The total over all days, which makeTrack divides among the active ones.
    int fixes;
};

// The fixes of one device, kept apart by source because writeLocationDb takes the two lists
// separately. Rows stand in the order they were generated, which within a leg of the day is not
// the order of time.
struct Track {
    QList<LocationRow> cell;
    QList<LocationRow> wifi;
};

// Counts from the absolute moment, so the time zone of `when` does not matter: midnight UTC on
// 2010-01-01 is 1262304000 in Unix seconds and gives 283996800. The result is no finer than a
// millisecond.
double timestampOf(const QDateTime &when)
{
    return double(when.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateUnixSeconds;
}

// Kilometres to degrees near the given latitude.
Place offset(Place p, double northKm, double eastKm)
{
    constexpr double kmPerDegree = 111.32;
    // A degree of longitude shrinks with the cosine of the latitude, so the same distance east
    // needs more degrees than north. At latitude 60, one kilometre is about 0.009 degrees north
    // but 0.018 degrees east. The division rules out the poles as input.
    return {p.lat + northKm / kmPerDegree,
        p.lon + eastKm / (kmPerDegree * std::cos(p.lat * M_PI / 180.0))};
}

// A day of ordinary movement: at home, a trip to work, work, maybe an evening out, home.
// Wi-Fi fixes are precise and come from places; cell fixes are coarse and come on the way.
void addDay(
    Track &track, const DeviceSketch &device, const QDate &day, int fixes, std::mt19937 &rng)
{
    const QTimeZone zone("Europe/Berlin");
    // Standard deviations in kilometres along each axis, as they are passed to offset: 30 metres
    // for Wi-Fi and 450 metres for cell.
    std::normal_distribution<double> wifiNoise(0.0, 0.03), cellNoise(0.0, 0.45);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    const Place evening = device.elsewhere.isEmpty()
        ? device.home
        : device.elsewhere[rng() % device.elsewhere.size()];
    // One stretch of the day. While the device rests, `from` equals `to`, so the interpolation
    // below stays on the spot.
    struct Leg {
        Place from, to;
        double startHour, endHour;
        bool moving;
    };
    // Leaving falls between 7:00 and 8:30 and the return between 17:00 and 19:00. The last leg
    // therefore ends by 22:00, and no fix spills into the next day. Each leg starts at the hour
    // where the one before it ends.
    const double leave = 7.0 + unit(rng) * 1.5;
    const double back = 17.0 + unit(rng) * 2.0;
    const QList<Leg> legs = {
        {device.home, device.home, 6.5, leave, false},
        {device.home, device.work, leave, leave + 0.6, true},
        {device.work, device.work, leave + 0.6, back, false},
        {device.work, evening, back, back + 0.5, true},
        {evening, evening, back + 0.5, back + 2.5, false},
        {evening, device.home, back + 2.5, back + 3.0, true},
    };
    for (int i = 0; i < fixes; ++i) {
        // Shares the fixes evenly among the six legs by count, whatever their length in hours.
        // With 12 fixes, 0 and 1 fall in the first leg and 10 and 11 in the last. As i stays below
        // `fixes`, the index stays below the number of legs.
        const Leg &leg = legs[i * legs.size() / fixes];
        // The same fraction sets both the time and the place, so a moving device travels at
        // constant speed. On a trip from 8.0 to 8.6, a fraction of 0.5 gives 8.3 hours and the
        // midpoint of the way.
        const double f = unit(rng);
        const double hour = leg.startHour + f * (leg.endHour - leg.startHour);
        Place p = {leg.from.lat + f * (leg.to.lat - leg.from.lat),
            leg.from.lon + f * (leg.to.lon - leg.from.lon)};
        // The draw happens only at rest, so a moving fix takes one number less from the generator.
        // Three of the six legs are at rest, so about 35 percent of a day's fixes become Wi-Fi
        // fixes.
        const bool wifi = !leg.moving && unit(rng) < 0.7;
        std::normal_distribution<double> &noise = wifi ? wifiNoise : cellNoise;
        p = offset(p, noise(rng), noise(rng));

        const QDateTime when
            = QDateTime(day, QTime(0, 0), zone).addMSecs(qint64(hour * 3600.0 * 1000.0));
        // Seven decimals of a degree are about a centimetre; the time is rounded to milliseconds.
        const LocationRow row {std::round(p.lat * 1e7) / 1e7, std::round(p.lon * 1e7) / 1e7,
            std::round(timestampOf(when) * 1000.0) / 1000.0};
        (wifi ? track.wifi : track.cell).append(row);
    }
}

// Picks the active days first, because the share of each day depends on how many are still to
// come. The fixes then add up to exactly device.fixes, provided at least one day is active.
Track makeTrack(const DeviceSketch &device, std::mt19937 &rng)
{
    // Some days the device stays off or at rest and records nothing.
    QList<QDate> days;
    std::bernoulli_distribution active(0.55);
    for (QDate d = device.first; d <= device.last; d = d.addDays(1)) {
        if (active(rng))
            days.append(d);
    }
    Track track;
    int left = device.fixes;
    for (int i = 0; i < days.size(); ++i) {
        const int daysLeft = int(days.size()) - i;
        // The average is taken anew each day from what is left, so a busy day lowers the later
        // ones. With 700 fixes left for 100 days the mean is 7 and the day gets between 3 and 10.
        const int mean = left / daysLeft;
        // The lower limit of 1 keeps the range valid when the mean falls to 0.
        std::uniform_int_distribution<int> spread(qMax(1, mean / 2), qMax(1, mean * 3 / 2));
        // The last day takes the whole remainder, which makes the total exact. On earlier days
        // qMin keeps `left` from going below zero.
        const int n = daysLeft == 1 ? left : qMin(left, spread(rng));
        if (n > 0)
            addDay(track, device, days[i], n, rng);
        left -= n;
    }
    return track;
}

// Joins eight draws as decimal digits and hashes them, which gives 40 hexadecimal digits. It moves
// the generator on by eight numbers, so whatever is drawn afterwards depends on this call.
QString hexName(std::mt19937 &rng)
{
    QByteArray seed;
    for (int i = 0; i < 8; ++i)
        seed += QByteArray::number(quint32(rng()));
    return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex());
}

// Writes one backup folder below `root` in the device's layout: "Info.plist", both manifest
// files with a few ordinary records before the location database's, and the database under
// its file ID.
bool writeBackup(
    const QString &root, const QString &folderName, const DeviceSketch &device, const Track &track)
{
    using namespace fixtures;
    const QString folder = root + QLatin1Char('/') + folderName;
    if (!QDir().mkpath(folder))
        return false;

    // The backup is dated 21:30 on the day after the last possible fix: a device whose last day is
    // 19 April is backed up on 20 April.
    const QVariantMap info = {
        {QStringLiteral("Device Name"), device.deviceName},
        {QStringLiteral("Display Name"), device.deviceName},
        {QStringLiteral("Product Type"), device.productType},
        {QStringLiteral("Last Backup Date"), QDateTime(device.last.addDays(1), QTime(21, 30))},
    };
    if (!writePropertyList(folder + QStringLiteral("/Info.plist"), info))
        return false;

    // The two lists run in parallel: ids[i] is the file ID of records[i], and the index below
    // relies on it. Anything appended to one must be appended to the other.
    QList<MbdbRecord> records;
    QList<QByteArray> ids;
    for (const char *name : {"Library/Preferences/settings.plist", "Documents/notes.txt",
             "Library/Caches/thumbnails.db"}) {
        MbdbRecord r;
        r.domain = "HomeDomain";
        r.filename = name;
        r.filelen = 4096;
        records.append(r);
        ids.append(
            QCryptographicHash::hash(QByteArray("HomeDomain-") + name, QCryptographicHash::Sha1)
                .toHex());
    }
    MbdbRecord location;
    location.domain = "RootDomain";
    location.filename = kLocationDbName;
    records.append(location);
    ids.append(QByteArray(kLocationFileId));

    // Depends on the complete list of records, so it comes after the last append. The index stores
    // each offset less 6: a record at offset 6 is entered as 0.
    const QList<qint64> offsets = mbdbOffsets(records);
    QList<MbdxRecord> index;
    for (int i = 0; i < records.size(); ++i)
        index.append({fileIdBytes(ids[i]), qint32(offsets[i] - 6)});
    // Stops at the first file that fails and returns false; files written before it stay on disk.
    return writeFile(folder + QStringLiteral("/Manifest.mbdb"), mbdbBytes(records))
        && writeFile(folder + QStringLiteral("/Manifest.mbdx"), mbdxBytes(index))
        && writeLocationDb(
            folder + QLatin1Char('/') + QLatin1String(kLocationFileId), track.cell, track.wifi);
}

// Three devices around three cities, each over months that span a year boundary.
bool writeDemo(const Options &options)
{
    const QList<DeviceSketch> devices = {
        // Oldest first: the folders are created in this order, so the last is the newest.
        {QStringLiteral("iPad"), QStringLiteral("iPad1,1"), {53.5604, 9.9833}, {53.5441, 10.0036},
            {{53.5503, 9.9306}, {53.5862, 10.0246}}, QDate(2010, 8, 14), QDate(2011, 2, 27), 700},
        {QStringLiteral("Work iPhone"), QStringLiteral("iPhone3,1"), {48.1351, 11.5820},
            {48.1402, 11.5601}, {{48.1642, 11.6056}, {48.1230, 11.5484}, {48.1770, 11.5562}},
            QDate(2010, 10, 1), QDate(2011, 4, 15), 1300},
        {QStringLiteral("Anna's iPhone"), QStringLiteral("iPhone3,1"), {52.5306, 13.4113},
            {52.5096, 13.3764},
            {{52.5163, 13.3777}, {52.5075, 13.4528}, {52.4996, 13.3472}, {52.5431, 13.3525}},
            QDate(2010, 6, 22), QDate(2011, 4, 19), 2000},
    };
    // One generator serves all three devices in turn. Changing the fixes or days of one device
    // therefore also changes the tracks and folder names of those after it.
    std::mt19937 rng(options.seed);
    for (const DeviceSketch &device : devices) {
        const Track track = makeTrack(device, rng);
        // The track is made before the name is drawn; swapping the two would change the output for
        // a given seed. A failure ends the run and leaves the folders already written.
        if (!writeBackup(options.root, hexName(rng), device, track)) {
            std::fprintf(
                stderr, "make-backups: cannot write a backup below %s\n", qPrintable(options.root));
            return false;
        }
        std::printf("%s: %lld fixes\n", qPrintable(device.deviceName),
            qlonglong(track.cell.size() + track.wifi.size()));
        // Folder creation times order the catalogue; keep them apart.
        QThread::msleep(20);
    }
    return true;
}

// Sized sets for the benchmarks, written through the test fixtures' builder. Fixes are spread
// uniformly over two years with full-precision random positions, in random order within each
// table (so the reader really sorts); the other manifest records are ordinary files and
// folders of a few domains, the location database's record comes last (the scan walks them all).
QList<LocationRow> randomRows(qint64 count, std::mt19937_64 &rng)
{
    // In seconds since the reference date the range runs from 283996800 to 347068800. UTC keeps it
    // independent of the machine's time zone.
    const double from = timestampOf(QDateTime(QDate(2010, 1, 1), QTime(0, 0), Qt::UTC));
    const double to = timestampOf(QDateTime(QDate(2012, 1, 1), QTime(0, 0), Qt::UTC));
    std::uniform_real_distribution<double> time(from, to), lat(-55.0, 70.0), lon(-180.0, 180.0);
    QList<LocationRow> rows;
    rows.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const double t = std::round(time(rng) * 1e6) / 1e6; // microseconds, as the device keeps
        // A braced list is evaluated from left to right, so latitude is drawn before longitude
        // with every compiler, and a seed keeps its positions.
        rows.append({lat(rng), lon(rng), t});
    }
    return rows;
}

// Makes records with invented metadata for files and folders, about one folder in eight. The
// running number in each name keeps the paths distinct even where domain and directory repeat.
QList<fixtures::MbdbRecord> randomRecords(int count, std::mt19937_64 &rng)
{
    static const char *const domains[] = {"HomeDomain", "MediaDomain", "CameraRollDomain",
        "AppDomain-com.example.notes", "AppDomain-com.example.maps", "KeychainDomain"};
    std::uniform_int_distribution<qint32> when(1262304000, 1325375999); // 2010 and 2011, Unix
    std::uniform_int_distribution<qint64> size(0, 4 << 20);
    QList<fixtures::MbdbRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        fixtures::MbdbRecord r;
        r.domain = domains[rng() % std::size(domains)];
        const bool folder = rng() % 8 == 0;
        r.filename = QByteArray("Library/Application Support/Data")
            + QByteArray::number(quint32(rng() % 64)) + '/'
            + (folder ? QByteArray("Folder") : QByteArray("item")) + QByteArray::number(i)
            + (folder ? QByteArray() : QByteArray(".dat"));
        if (!folder) {
            // Random bytes in the length of a SHA-1 digest, not the hash of any content. The loop
            // overwrites all 20, so nothing uninitialised remains. Folders keep the record's
            // default hash and length.
            QByteArray hash(20, Qt::Uninitialized);
            for (char &c : hash)
                c = char(rng());
            r.datahash = hash;
            r.filelen = size(rng);
        }
        // Octal Unix modes: a directory with 755 and a regular file with 644.
        r.mode = folder ? 040755 : 0100644;
        r.mtime = when(rng);
        r.atime = r.mtime;
        r.ctime = r.mtime;
        if (rng() % 16 == 0)
            r.properties.append(
                {fixtures::MbdbString("com.example.tag"), fixtures::MbdbString("kept")});
        records.append(r);
    }
    return records;
}

// Writes the backups one after another and stops at the first failure, keeping those already
// finished.
bool writeNewer(const Options &options)
{
    for (int b = 0; b < options.backups; ++b) {
        // Each backup has its own generator, so a backup's content does not depend on how many are
        // made. Widening the seed first keeps the product from wrapping at 32 bits: the default
        // gives 20110480331260 for the first backup and one more for the next.
        std::mt19937_64 rng(quint64(options.seed) * 1000003u + quint64(b));
        fixtures::NewerBackupSpec spec;
        const QString device = QStringLiteral("Bench device %1").arg(b + 1);
        spec.info = {{QStringLiteral("Device Name"), device},
            {QStringLiteral("Product Type"), QStringLiteral("iPhone12,1")}};
        // Cell takes the larger half of an odd number: 5 fixes become 3 cell and 2 Wi-Fi rows.
        const QList<LocationRow> cell = randomRows(options.fixes - options.fixes / 2, rng);
        const QList<LocationRow> wifi = randomRows(options.fixes / 2, rng);
        spec.files << fixtures::newerFile(fixtures::kCacheDomain, fixtures::kCachePath,
            fixtures::databaseBytes(
                [&](const QString &path) { return fixtures::writeLocationDb(path, cell, wifi); }));
        if (options.photos > 0) {
            // Photos take position and time from random rows. The size before the append numbers
            // them: IMG_0000.HEIC, IMG_0001.HEIC and so on, padded to at least four digits.
            QList<fixtures::PhotoRow> photos;
            for (const LocationRow &r : randomRows(options.photos, rng))
                photos.append(
                    {r.latitude, r.longitude, r.timestamp, QStringLiteral("DCIM/100APPLE"),
                        QStringLiteral("IMG_%1.HEIC").arg(photos.size(), 4, 10, QLatin1Char('0'))});
            spec.files << fixtures::newerFile(fixtures::kPhotosDomain, fixtures::kPhotosPath,
                fixtures::databaseBytes(
                    [&](const QString &path) { return fixtures::writePhotosDb(path, photos); }));
        }
        // The databases count towards --records, so 100 records with a photo library leave 98
        // filler rows. If fewer records are asked for than there are databases, the databases stay
        // and no filler is added.
        spec.garbageRows = qMax(0, options.records - int(spec.files.size()));
        // hexName takes the 32-bit generator, so one is seeded from a single draw. That draw
        // follows those for the rows, so the name changes with the number of fixes or photos, but
        // not with --records, which draws nothing here.
        std::mt19937 nameRng {quint32(rng())};
        const QString folder = options.root + QLatin1Char('/') + hexName(nameRng);
        if (!fixtures::writeNewerBackup(folder, spec)) {
            std::fprintf(stderr, "make-backups: cannot write %s\n", qPrintable(folder));
            return false;
        }
        std::printf("%s\t%d records\t%lld fixes\t%d photos\n", qPrintable(folder), options.records,
            qlonglong(options.fixes), options.photos);
    }
    return true;
}

// Here the records come from the same generator as the rows and are drawn first, so changing
// --records also changes the fixes and the folder name.
bool writeSized(const Options &options)
{
    fixtures::BackupRootBuilder root(options.root);
    for (int b = 0; b < options.backups; ++b) {
        // Each backup from its own seed, so a set's first backups do not depend on its size.
        std::mt19937_64 rng(quint64(options.seed) * 1000003u + quint64(b));
        fixtures::BackupSpec contents;
        const QString device = QStringLiteral("Bench device %1").arg(b + 1);
        contents.info = {
            {QStringLiteral("Device Name"), device},
            {QStringLiteral("Display Name"), device},
            {QStringLiteral("Product Type"), QStringLiteral("iPhone3,1")},
        };
        // One less than asked for, because the location database's record is part of the count.
        contents.otherRecords = randomRecords(qMax(0, options.records - 1), rng);
        contents.cellRows = randomRows(options.fixes - options.fixes / 2, rng);
        contents.wifiRows = randomRows(options.fixes / 2, rng);
        contents.dbOptions.fullColumns = true;
        contents.dbOptions.deviceTypes = true;
        if (options.encrypted) {
            // As a device's backup is: SHA-1 over 10,000 iterations, the database in class 3.
            contents.encryption.emplace();
            contents.encryption->password = "bench";
            contents.encryption->iterations = 10000;
        }
        std::mt19937 nameRng {quint32(rng())};
        const QString folder = root.addBackup(hexName(nameRng), contents);
        const QString db = folder + QLatin1Char('/') + QLatin1String(fixtures::kLocationFileId);
        // addBackup hands back the folder, so success is judged by whether the location database
        // is there under its file ID.
        if (!QFileInfo(db).isFile()) {
            std::fprintf(stderr, "make-backups: cannot write %s\n", qPrintable(folder));
            return false;
        }
        std::printf("%s\t%d records\t%lld fixes\n", qPrintable(folder), options.records,
            qlonglong(options.fixes));
    }
    return true;
}

// Returns the exit code so that main can end with it: 0 when help was asked for, 2 for a faulty
// command line.
int usage(FILE *to)
{
    std::fprintf(to,
        "usage: make-backups --demo --root DIR\n"
        "       make-backups --root DIR --backups N [--records N] [--fixes N] [--seed N]\n"
        "                    [--encrypted | --newer [--photos N]]\n"
        "  --demo       three devices, a few thousand fixes over many months\n"
        "  --root DIR   folder that receives the backup folders (created)\n"
        "  --seed N     random seed (default 20110420)\n"
        "  --backups N  sized set: N backups with random fixes over two years\n"
        "  --records N  manifest records per backup, the location database's among them\n"
        "               (default 1)\n"
        "  --fixes N    fixes per backup, half in each table (default 0)\n"
        "  --encrypted  encrypted backups, password \"bench\", 10,000 iterations\n"
        "  --newer      backups of the newer format (Manifest.db of --records rows)\n"
        "  --photos N   with a photo library of N placed photos (newer format)\n");
    return to == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // An option that needs a value but stands last fails its own test and falls through to the
        // final branch, which reports it as incomplete.
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--demo")) {
            options.demo = true;
        } else if (arg == QLatin1String("--root") && hasValue) {
            options.root = args[++i];
        } else if (arg == QLatin1String("--seed") && hasValue) {
            bool ok = false;
            options.seed = args[++i].toUInt(&ok);
            if (!ok)
                return usage(stderr);
        } else if ((arg == QLatin1String("--backups") || arg == QLatin1String("--records"))
            && hasValue) {
            bool ok = false;
            // Backups and records share this check and must be at least 1, while fixes and photos
            // may be 0.
            const int n = args[++i].toInt(&ok);
            if (!ok || n < 1)
                return usage(stderr);
            (arg == QLatin1String("--backups") ? options.backups : options.records) = n;
        } else if (arg == QLatin1String("--fixes") && hasValue) {
            bool ok = false;
            options.fixes = args[++i].toLongLong(&ok);
            if (!ok || options.fixes < 0)
                return usage(stderr);
        } else if (arg == QLatin1String("--encrypted")) {
            options.encrypted = true;
        } else if (arg == QLatin1String("--newer")) {
            options.newer = true;
        } else if (arg == QLatin1String("--photos") && hasValue) {
            bool ok = false;
            options.photos = args[++i].toInt(&ok);
            if (!ok || options.photos < 0)
                return usage(stderr);
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            return usage(stdout);
        } else {
            std::fprintf(
                stderr, "make-backups: unknown or incomplete option %s\n", qPrintable(arg));
            return usage(stderr);
        }
    }
    // Exactly one of the demo and a sized set must be chosen. With neither or with both, the two
    // sides are equal and the usage is shown.
    if (options.root.isEmpty() || options.demo == (options.backups > 0))
        return usage(stderr);
    // Creates missing parent folders too, and succeeds if the folder already exists.
    if (!QDir().mkpath(options.root)) {
        std::fprintf(stderr, "make-backups: cannot create %s\n", qPrintable(options.root));
        return 1;
    }
    // Writing failures exit with 1, apart from the 2 that usage returns for a faulty command line.
    if (!options.demo && options.newer)
        return writeNewer(options) ? 0 : 1;
    if (!options.demo)
        return writeSized(options) ? 0 : 1;
    return writeDemo(options) ? 0 : 1;
}
