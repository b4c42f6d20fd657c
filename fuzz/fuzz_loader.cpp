// The loader over a crafted location database: the bytes become the database file of a
// backup folder, which is loaded (read, sorted, grouped, named) and written as KML.
#include "ConnectionFiles.h"
#include "FuzzSupport.h"
#include "LocationSample.h"

#include <QDir>

#include <cmath>

namespace {

// The folder is made on the first call and kept for the life of the process, so all inputs of a
// run use the same path.
const QString &backupFolder()
{
    static const QString folder = [] {
        const QString path = fuzz::scratchFolder() + QStringLiteral("/backup");
        FUZZ_CHECK(QDir().mkpath(path));
        return path;
    }();
    return folder;
}

// Walks a loaded tree and gives the number of samples; checks what every loaded tree keeps.
quint64 checkTree(ConnectionBase &backup)
{
    // An unloaded or empty tree has no years to walk and gives 0. The checks at each level rely on
    // a year, month or day existing only because some sample fell into it, so an empty group is a
    // failure.
    quint64 samples = 0;
    for (quint64 y = 0; y < backup.count(); ++y) {
        LogTreeItem *year = backup.objectAtIndex(y);
        FUZZ_CHECK(year->count() > 0 && year->isItemExpandable() && !year->name().isEmpty());
        for (quint64 m = 0; m < year->count(); ++m) {
            LogTreeItem *month = year->objectAtIndex(m);
            FUZZ_CHECK(month->count() > 0 && !month->name().isEmpty());
            for (quint64 d = 0; d < month->count(); ++d) {
                LogTreeItem *day = month->objectAtIndex(d);
                FUZZ_CHECK(day->count() > 0 && !day->name().isEmpty());
                // Starts anew for each day: the order of time is checked within a day, not from
                // one day to the next.
                const LocationSample *previous = nullptr;
                for (quint64 s = 0; s < day->count(); ++s) {
                    const LocationSample *sample = day->objectAtIndex(s)->asLocationSample();
                    FUZZ_CHECK(sample && !sample->isItemExpandable());
                    FUZZ_CHECK(!sample->lat().isNull() && !sample->lon().isNull());
                    FUZZ_CHECK(!sample->time().isNull());
                    // Only the pair 0, 0 is ruled out. A sample on the equator, such as 0, 10,
                    // passes because one coordinate differs from zero.
                    FUZZ_CHECK(sample->lat().toDouble() != 0.0 || sample->lon().toDouble() != 0.0);
                    // On the globe: NaN and positions beyond it give no sample.
                    FUZZ_CHECK(std::fabs(sample->lat().toDouble()) <= 90.0
                        && std::fabs(sample->lon().toDouble()) <= 180.0);
                    // The comparison is strict, so two samples of one day with the same time fail
                    // as well as two in the wrong order.
                    FUZZ_CHECK(!previous || previous->time() < sample->time());
                    FUZZ_CHECK(!sample->name().isEmpty() && !sample->timeAsString().isEmpty());
                    FUZZ_CHECK(
                        backup.indirectlyContains(sample) && day->indirectlyContains(sample));
                    previous = sample;
                    ++samples;
                }
            }
        }
    }
    FUZZ_CHECK(backup.isItemExpandable() == (backup.count() > 0));
    return samples;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString dbPath
        = backupFolder() + QStringLiteral("/4096c9ec676f2847dc283405900e284a7c815836");
    fuzz::writeWhole(dbPath, fuzz::bytes(data, size));

    // A fixed time rather than the current one, so the same bytes give the same run whenever they
    // are replayed.
    const QDateTime created = QDateTime::fromSecsSinceEpoch(1300000000);
    // The Info.plist named here is not written; the folder listing at the end allows the database
    // file alone.
    ConnectionBase backup(QStringLiteral("iPhone"), dbPath, backupFolder(), created,
        backupFolder() + QStringLiteral("/Info.plist"));
    // Taken before anything loads the backup, because loading may add the number of samples to the
    // name.
    const QString initialName = backup.name();
    FUZZ_CHECK(backup.isItemExpandable() && !backup.isLoaded());

    // Writing the document is what loads the backup here, as the isLoaded() checks on either side
    // show.
    const QByteArray doc = ConnectionFiles::kmlDocument(NodeList {&backup});
    FUZZ_CHECK(backup.isLoaded());
    const quint64 samples = checkTree(backup);
    // With 3 samples the name must end in ", 3". With none, both the bare name and the one ending
    // in ", 0" pass; the next check rules out the bare name once there are samples.
    FUZZ_CHECK(backup.name() == initialName
        || backup.name() == initialName + QStringLiteral(", ") + QString::number(samples));
    FUZZ_CHECK(samples == 0 || backup.name() != initialName);
    FUZZ_CHECK(quint64(doc.count("<Placemark>")) == samples);
    FUZZ_CHECK(fuzz::isWellFormed(doc));
    // A second document from the tree now loaded must match byte for byte, so writing one may not
    // change the tree.
    FUZZ_CHECK(ConnectionFiles::kmlDocument(NodeList {&backup}) == doc);
    // Reading may leave nothing beside the database, such as the journal, "-wal" or "-shm" files
    // that SQLite can create next to it.
    FUZZ_CHECK(QDir(backupFolder())
                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        == QStringList {QStringLiteral("4096c9ec676f2847dc283405900e284a7c815836")});
    return 0;
}
