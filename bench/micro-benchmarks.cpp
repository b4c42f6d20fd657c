// Micro-benchmarks of the export's hot paths, each over generated inputs of a given size:
// manifest parsing, reading the two tables, sorting the rows, the whole load (read, sort,
// group), and building the KML document of a loaded backup. For finding where time goes;
// bench/run gives the figures that count.
//   micro-benchmarks [--benchmark_filter=REGEX]

#include "BackupBuilder.h"
#include "ConnectionBase.h"
#include "ConnectionFiles.h"
#include "ParseMBDB/ParseMBDB.h"
#include "SQLiteDB/SQLiteDatabase.h"
#include "SelectionReduction.h"
#include "readers/LocationRows.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <random>

namespace {

using namespace fixtures;

// The directory is made on the first call and lives until the program ends, when QTemporaryDir
// deletes it with its contents. Every database file written during the run therefore stays
// readable for later benchmarks.
QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A location database of `fixes` random fixes (half per table) in the device's layout, made
// once per size.
QString database(qint64 fixes)
{
    static std::map<qint64, QString> made;
    // An entry that is still empty marks a size not yet written. The library may call one
    // benchmark function several times while it settles on an iteration count, and three others
    // use the same sizes, so this lookup saves rewriting the file. The reference into the map
    // stays valid because a std::map does not move its elements.
    auto &path = made[fixes];
    if (path.isEmpty()) {
        // Seeding with the size gives the same random sequence on each run, so timings of one size
        // compare like with like.
        std::mt19937_64 rng {quint64(fixes)};
        std::uniform_real_distribution<double> time(2.84e8, 3.47e8), lat(-55, 70), lon(-180, 180);
        QList<LocationRow> cells, wifi;
        // Even indices go to the cell table and odd ones to the Wi-Fi table: 250000 fixes make
        // 125000 rows in each. The random times leave both lists unsorted, which gives the sort
        // real work.
        for (qint64 i = 0; i < fixes; ++i)
            (i % 2 ? wifi : cells).append({lat(rng), lon(rng), time(rng)});
        path = workDir().filePath(QStringLiteral("db-%1").arg(fixes));
        LocationDbOptions options;
        options.deviceTypes = true;
        if (!writeLocationDb(path, cells, wifi, options))
            qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

// Appends both tables to the same rows, cells first, without sorting. A query that gives no result
// adds nothing.
void readRows(const QString &path, LocationRows &rows)
{
    SQLiteDatabase db(path);
    db.open();
    for (const char *table : {"CellLocation", "WifiLocation"}) {
        if (auto result = db.executeQuery(
                QStringLiteral("SELECT latitude,longitude,timestamp FROM %1;").arg(table)))
            rows.appendAll(*result);
    }
}

void manifestParse(benchmark::State &state)
{
    QList<MbdbRecord> records(state.range(0));
    for (qsizetype i = 0; i < records.size(); ++i)
        records[i].filename
            = QByteArray("Library/Application Support/item") + QByteArray::number(i);
    const QList<qint64> offsets = mbdbOffsets(records);
    QList<MbdxRecord> index;
    // Each key is 20 copies of one byte, and char(i) wraps, so records 0 and 256 share a key.
    for (qsizetype i = 0; i < records.size(); ++i)
        index.append({QByteArray(20, char(i)), qint32(offsets[i] - 6)});
    const QByteArray mbdb = mbdbBytes(records), mbdx = mbdxBytes(index);
    // DoNotOptimize keeps the compiler from dropping a result that nothing else reads. The input
    // was built before the loop, so only parsing is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseMBDB::parse(mbdb, mbdx, nullptr));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void readTables(benchmark::State &state)
{
    const QString path = database(state.range(0));
    for (auto _ : state) {
        // Made inside the loop, so filling and freeing the rows counts towards the time, as does
        // opening the database.
        LocationRows rows;
        readRows(path, rows);
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void sortRows(benchmark::State &state)
{
    const QString path = database(state.range(0));
    for (auto _ : state) {
        // Sorting works in place, so each iteration needs freshly read, unsorted rows. Reading
        // them is kept off the clock, but freeing them at the end of the iteration is on it.
        state.PauseTiming();
        LocationRows rows;
        readRows(path, rows);
        state.ResumeTiming();
        rows.sortByTimestamp();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void loadBackup(benchmark::State &state)
{
    const QString path = database(state.range(0));
    for (auto _ : state) {
        // A new backup per iteration makes each load start from nothing; reusing one object could
        // leave fetchIfNeeded() with nothing to do.
        ConnectionBase backup(QStringLiteral("bench"), path, QString(), QDateTime(), QString());
        backup.fetchIfNeeded();
        benchmark::DoNotOptimize(backup.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void kmlDocument(benchmark::State &state)
{
    ConnectionBase backup(
        QStringLiteral("bench"), database(state.range(0)), QString(), QDateTime(), QString());
    // Loaded once before the loop, so the timing covers only the building of the document.
    backup.fetchIfNeeded();
    for (auto _ : state)
        benchmark::DoNotOptimize(ConnectionFiles::kmlDocument(NodeList {&backup}));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Every row of a loaded backup selected, as select-all in the window gives: the reduction
// keeps the backup alone. The row paths are made once, outside the timing.
struct AllRows {
    // Holds groups and fixes alike, in the order the walk reports them: enter() adds the first
    // kind, fix() the second.
    std::vector<SelectedNode> nodes;
    bool enter(LogTreeItem &node, const TreePlace &place)
    {
        nodes.push_back({place.rows, &node});
        return true;
    }
    void leave(const LogTreeItem &, const TreePlace &) { }
    void fix(const LocationSample &sample, const TreePlace &place)
    {
        // SelectedNode takes a non-const pointer while the walk hands out const samples; nothing
        // here changes the sample through it.
        nodes.push_back({place.rows, const_cast<LocationSample *>(&sample)});
    }
};

void selectionReduction(benchmark::State &state)
{
    ConnectionBase backup(
        QStringLiteral("bench"), database(state.range(0)), QString(), QDateTime(), QString());
    backup.fetchIfNeeded();
    AllRows all;
    TreePlace place;
    // The backup stands at row 0 of the top level, and the paths of the nodes beneath start from
    // there.
    place.rows = {0};
    walkTree(backup, place, TreeLoad::Never, all);
    // The list is passed without being moved from, because each iteration needs it whole again.
    for (auto _ : state)
        benchmark::DoNotOptimize(reduceSelection(all.nodes));
    // Counts nodes rather than fixes: the list also holds the groups, so its size is above the
    // benchmark's argument.
    state.SetItemsProcessed(state.iterations() * qint64(all.nodes.size()));
}

// Each Arg is one run and reaches the function as state.range(0).
BENCHMARK(manifestParse)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(readTables)->Arg(250000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(sortRows)->Arg(250000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(loadBackup)->Arg(250000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(kmlDocument)->Arg(250000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(selectionReduction)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Initialize removes the flags it knows from argv, so whatever remains afterwards is a
    // mistyped option and ends the program with status 2 before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
