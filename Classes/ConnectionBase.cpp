#include "ConnectionBase.h"

#include "ListContainment.h"
#include "LocationSample.h"
#include "SQLiteDB/SQLiteDatabase.h"
#include "core/DateServices.h"
#include "core/KmlWriter.h"
#include "core/SafeText.h"
#include "core/WorkProgress.h"
#include "crypto/BackupKeys.h"
#include "crypto/CryptoPrimitives.h"
#include "readers/LocationRows.h"
#include "readers/LocationTables.h"
#include "readers/NewerManifest.h"
#include "readers/WriteAheadLog.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString displayName(const QString &deviceName, const QDateTime &date)
{
    const QString device = deviceName.isNull() ? QStringLiteral("(null)") : deviceName;
    const QString dateText = date.isValid() ? DateServices::shortDateText(date) : QString();
    return device + QLatin1Char(' ') + dateText;
}

} // namespace

ConnectionBase::ConnectionBase(const QString &deviceName, const QString &dbFilePath,
    const QString &childPath, const QDateTime &creationDate, const QString &plistPath)
    : deviceName_(deviceName)
    , dbFilePath_(dbFilePath)
    , childPath_(childPath)
    , modificationDate_(creationDate)
    , plistPath_(plistPath)
{
    name_ = displayName(deviceName, creationDate);
}

ConnectionBase::~ConnectionBase() = default;

QString ConnectionBase::description() const
{
    return QStringLiteral("ConnectionBase:0x") + QString::number(quintptr(this), 16)
        + QLatin1Char('<') + name_ + QLatin1Char('>');
}

quint64 ConnectionBase::count()
{
    fetchIfNeeded();
    return logYears_->size();
}

LogTreeItem *ConnectionBase::objectAtIndex(quint64 index)
{
    fetchIfNeeded();
    return (*logYears_)[index].get();
}

void ConnectionBase::fetchIfNeeded()
{
    if (!logYears_)
        fetchLogYears();
}

bool ConnectionBase::hasDatabaseHeader() const
{
    if (!hasDatabaseHeader_) {
        static const QByteArray header("SQLite format 3", 16); // with its zero byte
        // Only regular files: opening a named pipe would wait for a writer.
        QFile file(dbFilePath_);
        hasDatabaseHeader_ = QFileInfo(dbFilePath_).isFile() && file.open(QIODevice::ReadOnly)
            && file.read(16) == header;
    }
    return *hasDatabaseHeader_;
}

void ConnectionBase::setEncryption(
    const QByteArray &keyBag, QByteArrayView fileKeyField, qint64 fileLength)
{
    keys_ = std::make_unique<BackupKeys>(keyBag);
    fileKeyField_ = fileKeyField.toByteArray();
    fileLength_ = fileLength;
}

bool ConnectionBase::needsPassword() const
{
    return encrypted_ && !isLoaded() && keys_ && keys_->isUsable() && !keys_->isUnlocked();
}

void ConnectionBase::setWalFile(const QString &path, QByteArrayView keyField, qint64 length)
{
    walFilePath_ = path;
    walKeyField_ = keyField.toByteArray();
    walLength_ = length;
}

namespace {

// A database read whole to apply its log: larger ones are read from the file, without it.
constexpr qint64 kMaxImageBytes = qint64(2) << 30;

// The regular file at `path` into `out`, when it is no larger than `bound` and its memory can
// be had.
bool readWhole(const QString &path, qint64 bound, SecureBytes &out)
{
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || info.size() > bound || !file.open(QIODevice::ReadOnly))
        return false;
    try {
        SecureBytes bytes(info.size());
        if (file.read(reinterpret_cast<char *>(bytes.data()), bytes.size()) != bytes.size())
            return false;
        out = std::move(bytes);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// The database as its log leaves it, when the log commits anything and the new image, no
// larger than `bound`, can be had; the image stays as it was otherwise. A crafted log may
// claim a database of four billion pages.
bool applyLog(SecureBytes &image, const SecureBytes &log, qint64 bound)
{
    const QByteArrayView database = image.view();
    const std::optional<WriteAheadLog::Committed> committed
        = WriteAheadLog::committed(log.view(), WriteAheadLog::pageSizeOf(database));
    if (!committed)
        return true;
    const qint64 size = qint64(committed->pages) * committed->pageSize;
    if (size > bound)
        return false;
    try {
        SecureBytes applied(size);
        WriteAheadLog::apply(*committed, database, log.view(), applied.data());
        image = std::move(applied);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Whether the bytes start with SQLite's 16-byte header ("SQLite format 3" and a zero byte).
bool startsWithDatabaseHeader(QByteArrayView bytes)
{
    static const QByteArray header("SQLite format 3", 16);
    return bytes.startsWith(header);
}

qint64 regularFileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

} // namespace

bool ConnectionBase::openDatabase(SQLiteDatabase &db, SecureBytes &image)
{
    if (encrypted_)
        return openDecrypted(db, image);
    if (walFilePath_.isEmpty() || !QFileInfo(walFilePath_).isFile())
        return db.open();

    // The rows committed to the log since its last checkpoint are in it alone: both files go
    // into memory, the log's committed pages over the file's, and SQLite reads that image.
    SecureBytes log;
    if (!readWhole(walFilePath_, kMaxImageBytes, log)
        || !readWhole(dbFilePath_, kMaxImageBytes - log.size(), image)) {
        walUnread_ = true;
        return db.open();
    }
    // Without it, the database as the file holds it.
    walUnread_ = !applyLog(image, log, kMaxImageBytes);
    return db.openImage(image.data(), image.size());
}

bool ConnectionBase::openDecrypted(SQLiteDatabase &db, SecureBytes &image)
{
    // Locked, the file is ciphertext: SQLite's refusal would add nothing to the note.
    if (!keys_ || !keys_->isUnlocked())
        return false;
    // Both files whole in memory, or neither: the bound is checked before anything is read.
    const bool haveLog = !walFilePath_.isEmpty() && QFileInfo(walFilePath_).isFile();
    const qint64 databaseSize = regularFileSize(dbFilePath_);
    const qint64 logSize = haveLog ? regularFileSize(walFilePath_) : 0;
    const auto tooLarge = [&] {
        decryptionProblem_ = QStringLiteral("too large to decrypt in memory (%1 bytes)")
                                 .arg(databaseSize + logSize);
        image.clear();
        return false;
    };
    if (databaseSize + logSize > BackupKeys::kMaxDecryptedBytes)
        return tooLarge();
    QString why;
    switch (keys_->decryptFile(dbFilePath_, fileKeyField_, fileLength_,
        BackupKeys::kMaxDecryptedBytes - logSize, image, &why)) {
    case BackupKeys::Decryption::Done:
        break;
    case BackupKeys::Decryption::TooLarge:
        return tooLarge();
    case BackupKeys::Decryption::Failed:
        decryptionProblem_ = QStringLiteral("cannot decrypt the location database: ") + why;
        return false;
    }
    // Decrypted, it is what a plain backup's file would be: one that is no database is noted
    // as such, and SQLite is not asked.
    if (!startsWithDatabaseHeader(image.view())) {
        image.clear();
        return false;
    }
    // An empty log holds nothing to apply, encrypted or not.
    if (!haveLog || logSize == 0)
        return db.openImage(image.data(), image.size());

    SecureBytes log;
    switch (keys_->decryptFile(walFilePath_, walKeyField_, walLength_,
        BackupKeys::kMaxDecryptedBytes - image.size(), log, &why)) {
    case BackupKeys::Decryption::Done:
        walUnread_ = !applyLog(image, log, BackupKeys::kMaxDecryptedBytes);
        break;
    case BackupKeys::Decryption::TooLarge:
        return tooLarge();
    case BackupKeys::Decryption::Failed:
        walUnread_ = true;
        break;
    }
    return db.openImage(image.data(), image.size());
}

QString ConnectionBase::isolatedName() const
{
    if (deviceName_.isEmpty() || !name_.startsWith(deviceName_))
        return name_;
    return SafeText::isolated(deviceName_) + name_.mid(deviceName_.size());
}

QString ConnectionBase::newerFileName(NewerSource source)
{
    switch (source) {
    case NewerSource::Workout:
        return QStringLiteral("healthdb_secure.sqlite");
    case NewerSource::Photo:
        return QStringLiteral("Photos.sqlite");
    case NewerSource::Cache:
        break;
    }
    return QStringLiteral("consolidated.db");
}

QStringList ConnectionBase::readabilityNotes() const
{
    if (newer_ && !(encrypted_ && (!keys_ || !keys_->isUsable() || !keys_->isUnlocked())))
        return newerNotes_;
    const QString note = readabilityNote();
    return note.isEmpty() ? QStringList() : QStringList {note};
}

QString ConnectionBase::readabilityNote() const
{
    if (newer_ && !(encrypted_ && (!keys_ || !keys_->isUsable() || !keys_->isUnlocked())))
        return newerNotes_.join(QStringLiteral("; "));
    if (encrypted_) {
        if (keys_ && !keys_->isUsable())
            return keys_->problem();
        if (!keys_ || !keys_->isUnlocked())
            return QStringLiteral("the backup is encrypted; its location data cannot be read "
                                  "without the backup password");
        if (!decryptionProblem_.isEmpty())
            return decryptionProblem_;
    } else if (!hasDatabaseHeader()) {
        return QStringLiteral("not a readable database");
    }
    // Once decrypted, the same notes as a plain backup's.
    if (unreadableAtLoad_)
        return QStringLiteral("not a readable database");
    if (walUnread_)
        return QStringLiteral("its write-ahead log could not be read; recent fixes may be missing");
    if (!slowTables_.isEmpty())
        return QStringLiteral(
            "reading %1 took too long; the fixes read before it stopped are shown")
            .arg(slowTables_.join(QStringLiteral(" and ")));
    if (!complexTables_.isEmpty())
        return (complexTables_.size() == 1
                ? QStringLiteral("its table %1 is too complex to read")
                : QStringLiteral("its tables %1 are too complex to read"))
            .arg(complexTables_.join(QStringLiteral(" and ")));
    return QString();
}

namespace {

// NaN compares false with everything, so it is off the globe too.
bool isOnGlobe(double lat, double lon)
{
    return lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon <= 180.0;
}

} // namespace

bool ConnectionBase::isItemExpandable() const
{
    return !logYears_ || !logYears_->empty();
}

bool ConnectionBase::indirectlyContains(const LogTreeItem *node) const
{
    if (node == this)
        return true;
    return logYears_ && ::indirectlyContains(*logYears_, node);
}

const std::vector<std::unique_ptr<SampleInterval>> &ConnectionBase::logYears() const
{
    static const std::vector<std::unique_ptr<SampleInterval>> none;
    return logYears_ ? *logYears_ : none;
}

void ConnectionBase::writeKML(KmlWriter &out)
{
    fetchIfNeeded();
    out.writeFolder(name_, *logYears_);
}

void ConnectionBase::fetchLogYears()
{
    // From here on the backup counts as loaded, whatever follows.
    logYears_.emplace();
    // Nothing needs the rows once the tree holds the samples: the build frees them as it goes.
    LocationRows rows;
    readRows(rows);
    if (rows.isEmpty())
        return;
    buildTree(rows);
}

void ConnectionBase::readRows(LocationRows &rows)
{
    if (newer_) {
        readNewerRows(rows);
        return;
    }
    SecureBytes image;
    SQLiteDatabase db(dbFilePath_);
    db.setLogsErrors(true);
    // Opened once the scan has long passed: the file may be gone or changed since.
    if (!openDatabase(db, image)) {
        unreadableAtLoad_ = true;
        return;
    }
    const LocationTablesRead read = readSortedLocationTables(db, rows);
    unreadableAtLoad_ = read.unreadable;
    slowTables_ = read.slowTables;
    complexTables_ = read.complexTables;
    db.close();
}

namespace {

enum class FileRead { Ok, Missing, NotRegular, TooLarge, Failed };

// The regular file at `path`, never through a symbolic link, into `out` when it is no larger
// than `bound`; `size` is the file's size once known.
FileRead readNoFollow(const QString &path, qint64 bound, SecureBytes &out, qint64 &size)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? FileRead::Missing
            : errno == ELOOP   ? FileRead::NotRegular
                               : FileRead::Failed;
    struct stat st;
    FileRead result = FileRead::Ok;
    if (::fstat(fd, &st) != 0)
        result = FileRead::Failed;
    else if (!S_ISREG(st.st_mode))
        result = FileRead::NotRegular;
    else if ((size = st.st_size) > bound)
        result = FileRead::TooLarge;
    if (result == FileRead::Ok) {
        try {
            SecureBytes bytes(qsizetype(st.st_size));
            qsizetype done = 0;
            while (result == FileRead::Ok && done < bytes.size()) {
                const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    result = FileRead::Failed;
                done += n > 0 ? n : 0;
            }
            if (result == FileRead::Ok)
                out = std::move(bytes);
        } catch (const std::bad_alloc &) {
            result = FileRead::TooLarge;
        }
    }
    ::close(fd);
    return result;
}

// What a newer backup's source is called where it cannot be decrypted.
QString decryptionName(ConnectionBase::NewerSource source)
{
    switch (source) {
    case ConnectionBase::NewerSource::Workout:
        return QStringLiteral("the workout routes");
    case ConnectionBase::NewerSource::Photo:
        return QStringLiteral("the photo library");
    case ConnectionBase::NewerSource::Cache:
        break;
    }
    return QStringLiteral("the location cache");
}

} // namespace

std::span<const NewerManifest::Wanted> ConnectionBase::newerWanted()
{
    // In the order of NewerSource, each file then its write-ahead log.
    static constexpr NewerManifest::Wanted wanted[] = {
        {"HealthDomain", "Health/healthdb_secure.sqlite"},
        {"HealthDomain", "Health/healthdb_secure.sqlite-wal"},
        {"CameraRollDomain", "Media/PhotoData/Photos.sqlite"},
        {"CameraRollDomain", "Media/PhotoData/Photos.sqlite-wal"},
        {"RootDomain", "Library/Caches/locationd/consolidated.db"},
        {"RootDomain", "Library/Caches/locationd/consolidated.db-wal"},
    };
    static_assert(std::size(wanted) == 2 * kNewerSources);
    return wanted;
}

// An encrypted file of a newer backup, decrypted into `out`, never through a link: cut to
// `size` (its padding's when null), within `room` bytes. `bytes` is the file's size.
static FileRead decryptNewer(const BackupKeys &keys, const QString &path, QByteArrayView keyField,
    std::optional<qint64> size, qint64 room, SecureBytes &out, qint64 &bytes)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
    if (!S_ISREG(st.st_mode))
        return FileRead::NotRegular;
    bytes = st.st_size;
    switch (keys.decryptFile(path, keyField, size, room, out, nullptr, true)) {
    case BackupKeys::Decryption::Done:
        return FileRead::Ok;
    case BackupKeys::Decryption::TooLarge:
        return FileRead::TooLarge;
    case BackupKeys::Decryption::Failed:
        break;
    }
    return FileRead::Failed;
}

bool ConnectionBase::findEncryptedSources()
{
    const QString path = childPath_ + QStringLiteral("/Manifest.db");
    SQLiteDatabase db(path);
    db.setNoFollow(true);
    SecureBytes image;
    bool opened = false;
    // Without ManifestKey (systems before 10.2) the manifest is plain.
    if (fileKeyField_.isEmpty()) {
        opened = db.open();
    } else {
        qint64 bytes = 0;
        const FileRead read = decryptNewer(*keys_, path, fileKeyField_, std::nullopt,
            BackupKeys::kMaxDecryptedBytes, image, bytes);
        if (read == FileRead::TooLarge) {
            newerNotes_ << QStringLiteral("too large to decrypt in memory (%1 bytes)").arg(bytes);
            return false;
        }
        if (read != FileRead::Ok) {
            newerNotes_ << QStringLiteral("Manifest.db cannot be decrypted");
            return false;
        }
        opened = db.openImage(image.data(), image.size());
    }
    std::vector<NewerManifest::Found> found;
    const std::span<const NewerManifest::Wanted> wanted = newerWanted();
    if (!opened || !NewerManifest::lookUp(db, wanted, found)) {
        newerNotes_ << QStringLiteral("Manifest.db is not a readable database");
        return false;
    }
    for (size_t i = 0; i < found.size(); ++i) {
        const NewerManifest::Found &f = found[i];
        if (!f.present)
            continue;
        const QString file = QString::fromLatin1(wanted[i].relativePath).section(u'/', -1);
        if (!f.problem.isEmpty()) {
            newerNotes_ << QStringLiteral("the manifest record of ") + file + QLatin1Char(' ')
                    + f.problem;
            continue;
        }
        newerFiles_[i / 2][i % 2]
            = {childPath_ + QLatin1Char('/') + f.fileID.left(2) + QLatin1Char('/') + f.fileID,
                f.record.keyField, f.record.size};
    }
    return true;
}

bool ConnectionBase::openNewerFile(NewerSource source, SQLiteDatabase &db, SecureBytes &image)
{
    const NewerFile &file = newerFiles_[int(source)][0];
    const NewerFile &log = newerFiles_[int(source)][1];
    const QString name = newerFileName(source);
    const QString logProblem = name
        + QStringLiteral("'s write-ahead log could not be read; recent fixes may be missing");
    const auto noteRead = [&](FileRead read, qint64 bytes) {
        switch (read) {
        case FileRead::Missing:
            newerNotes_ << name + QStringLiteral(" is missing");
            break;
        case FileRead::NotRegular:
            newerNotes_ << name + QStringLiteral(" is not a regular file");
            break;
        case FileRead::TooLarge:
            newerNotes_ << QStringLiteral("too large to decrypt in memory (%1 bytes)").arg(bytes);
            break;
        case FileRead::Failed:
            newerNotes_ << decryptionName(source) + QStringLiteral(" cannot be decrypted");
            break;
        case FileRead::Ok:
            break;
        }
    };
    db.setNoFollow(true);
    if (encrypted_) {
        // Empty files carry no key: nothing to read.
        if (file.size == 0)
            return false;
        SecureBytes logBytes;
        qint64 logSize = 0, bytes = 0;
        bool logUnread = false;
        if (!log.path.isEmpty() && log.size > 0) {
            const FileRead read = decryptNewer(*keys_, log.path, log.keyField, log.size,
                BackupKeys::kMaxDecryptedBytes, logBytes, logSize);
            logUnread = read != FileRead::Ok;
        }
        // The file and its log together within the bound: an encrypted file cannot be read in
        // part.
        const FileRead read = decryptNewer(*keys_, file.path, file.keyField, file.size,
            BackupKeys::kMaxDecryptedBytes - logBytes.size(), image, bytes);
        if (read != FileRead::Ok) {
            noteRead(read, read == FileRead::TooLarge ? bytes + logSize : bytes);
            return false;
        }
        if (logUnread
            || (!logBytes.isEmpty() && !applyLog(image, logBytes, BackupKeys::kMaxDecryptedBytes)))
            newerNotes_ << logProblem;
        if (!db.openImage(image.data(), image.size())) {
            newerNotes_ << name + QStringLiteral(" is not a readable database");
            return false;
        }
        return true;
    }

    // Looked at without following a link: one planted in a backup is not read.
    struct stat st;
    if (::lstat(QFile::encodeName(file.path).constData(), &st) != 0) {
        noteRead(FileRead::Missing, 0);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        noteRead(FileRead::NotRegular, 0);
        return false;
    }
    if (st.st_size < file.size) {
        newerNotes_ << name + QStringLiteral(" is shorter than the manifest says");
        return false;
    }
    bool opened = false;
    if (!log.path.isEmpty()) {
        // As for the cache of an old backup: the log's committed pages over the file's, in
        // memory.
        SecureBytes logBytes;
        qint64 size = 0;
        if (readNoFollow(log.path, kMaxImageBytes, logBytes, size) == FileRead::Ok
            && readNoFollow(file.path, kMaxImageBytes - logBytes.size(), image, size)
                == FileRead::Ok) {
            if (!applyLog(image, logBytes, kMaxImageBytes))
                newerNotes_ << logProblem;
            opened = db.openImage(image.data(), image.size());
        } else {
            image = SecureBytes();
            newerNotes_ << logProblem;
            opened = db.open();
        }
    } else {
        opened = db.open();
    }
    if (!opened)
        newerNotes_ << name + QStringLiteral(" is not a readable database");
    return opened;
}

void ConnectionBase::readNewerSource(NewerSource source, LocationRows &rows)
{
    SecureBytes image;
    SQLiteDatabase db(newerFiles_[int(source)][0].path);
    db.setLogsErrors(true);
    if (!openNewerFile(source, db, image))
        return;
    const QString name = newerFileName(source);
    LocationTablesRead read;
    switch (source) {
    case NewerSource::Cache:
        read = readSortedLocationTables(db, rows, LocationTablesOptions {true});
        break;
    case NewerSource::Photo:
        read = readPhotoTable(db, rows);
        break;
    case NewerSource::Workout:
        read = readWorkoutTable(db, rows);
        break;
    }
    newerNotes_ << read.notes;
    if (read.unreadable)
        newerNotes_ << name + QStringLiteral(" is not a readable database");
    if (!read.slowTables.isEmpty())
        newerNotes_ << QStringLiteral(
            "reading %1 took too long; the fixes read before it stopped are shown")
                           .arg(read.slowTables.join(QStringLiteral(" and ")));
    db.close();
}

void ConnectionBase::readNewerRows(LocationRows &rows)
{
    newerNotes_.clear();
    if (encrypted_) {
        // Locked, the backup's note says so; unlocked, its manifest names the sources.
        if (!keys_ || !keys_->isUsable() || !keys_->isUnlocked() || !findEncryptedSources())
            return;
    }
    bool any = false;
    std::vector<LocationRows> parts(kNewerSources);
    for (int s = 0; s < kNewerSources; ++s) {
        if (!newerFiles_[s][0].path.isEmpty()) {
            any = true;
            readNewerSource(NewerSource(s), parts[size_t(s)]);
        }
    }
    if (!any && newerNotes_.isEmpty())
        newerNotes_ << QStringLiteral("holds no location data");
    // Stable across the parts: for equal timestamps a workout's fix, then a photo's, then the
    // cache's.
    rows.mergeSorted(parts);
}

namespace {

// A day's samples, gathered while its rows are read and handed to the day node in one block
// when the day ends.
class DaySamples {
public:
    ~DaySamples() { finish(); }
    void begin(SampleInterval *day)
    {
        finish();
        day_ = day;
    }
    LocationSample &add() { return pending_.emplace_back(); }
    void finish()
    {
        if (day_)
            day_->setSamples(pending_);
        day_ = nullptr;
        pending_.clear();
    }

private:
    SampleInterval *day_ = nullptr;
    std::vector<LocationSample> pending_;
};

} // namespace

void ConnectionBase::buildTree(LocationRows &rows)
{
    DateServices::LocalClock clock;
    const QStringList monthNames = DateServices::shortMonthSymbols();
    std::optional<Number> previous;
    int currentYear = 0, currentMonth = 0, currentDay = 0;
    SampleInterval *yearNode = nullptr, *monthNode = nullptr, *dayNode = nullptr;
    qint32 fixes = 0;

    // Shown only once whole: a window may repaint while the tree grows.
    std::vector<std::unique_ptr<SampleInterval>> years;
    DaySamples daySamples;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        WorkProgress::step(WorkProgress::Phase::Reading, 0);
        rows.releaseRowsBefore(r);
        const Number time = rows.number(r, LocationRows::Timestamp);
        if (time.isNull())
            continue;
        if (previous && *previous == time)
            continue;
        previous = time;
        const Number lat = rows.number(r, LocationRows::Latitude);
        const Number lon = rows.number(r, LocationRows::Longitude);
        if (lat.isNull() || lon.isNull() || (lat.toDouble() == 0.0 && lon.toDouble() == 0.0))
            continue;
        // Nor does a position off the globe (or not a number at all).
        if (!isOnGlobe(lat.toDouble(), lon.toDouble()))
            continue;
        // An instant the calendar cannot hold gives no sample, like a row without a position.
        DateServices::LocalClock::Fields local;
        if (!clock.localFields(time.toDouble(), local))
            continue;

        const DateServices::CalendarDay &d = local.date;
        if (!yearNode || d.year != currentYear) {
            auto node = std::make_unique<SampleInterval>();
            node->setName(QString::number(d.year));
            yearNode = node.get();
            years.push_back(std::move(node));
            currentYear = d.year;
            currentMonth = 0;
            monthNode = nullptr;
        }
        if (!monthNode || d.month != currentMonth) {
            auto node = std::make_unique<SampleInterval>();
            node->setName(
                d.month >= 1 && d.month <= monthNames.size() ? monthNames[d.month - 1] : QString());
            monthNode = node.get();
            yearNode->addObject(std::move(node));
            currentMonth = d.month;
            currentDay = 0;
            dayNode = nullptr;
        }
        if (!dayNode || d.day != currentDay) {
            auto node = std::make_unique<SampleInterval>();
            node->setName(QString::number(d.day));
            dayNode = node.get();
            monthNode->addObject(std::move(node));
            currentDay = d.day;
            daySamples.begin(dayNode);
        }
        LocationSample &sample = daySamples.add();
        sample.setLat(lat);
        sample.setLon(lon);
        sample.setTime(time);
        sample.setDetails(rows.details(r));
        ++fixes;
    }
    daySamples.finish();
    *logYears_ = std::move(years);

    setName(name_ + QStringLiteral(", ") + QString::number(fixes));
}
