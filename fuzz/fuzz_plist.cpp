// "Info.plist" in either encoding: the property list reader on the bytes, then the catalogue
// over a backup folder whose "Info.plist" holds them (its manifests name the location
// database, so the backup is listed exactly when the bytes give a map).
#include "ConnectionFiles.h"
#include "FuzzSupport.h"
#include "core/PropertyList.h"

#include <QDir>

namespace {

QByteArray field(const QByteArray &text)
{
    const quint16 n = quint16(text.size());
    return QByteArray(1, char(n >> 8)) + char(n & 0xff) + text;
}

// One record, the location database's, and an index entry for it.
void writeManifests(const QString &folder)
{
    QByteArray mbdb = QByteArray("mbdb\x05\x00", 6) + field("RootDomain")
        + field("Library/Caches/locationd/consolidated.db") + QByteArray(6, '\xff');
    mbdb += QByteArray(40, '\0');
    QByteArray mbdx = QByteArray("mbdx\x02\x00\x00\x00\x00\x01", 10);
    mbdx += QByteArray::fromHex("4096c9ec676f2847dc283405900e284a7c815836");
    mbdx += QByteArray(6, '\0');
    fuzz::writeWhole(folder + QStringLiteral("/Manifest.mbdb"), mbdb);
    fuzz::writeWhole(folder + QStringLiteral("/Manifest.mbdx"), mbdx);
}

const QString &backupFolder()
{
    static const QString folder = [] {
        const QString path = fuzz::scratchFolder() + QStringLiteral("/backup");
        FUZZ_CHECK(QDir().mkpath(path));
        writeManifests(path);
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const std::optional<QVariantMap> info = PropertyList::parseMap(input);

    fuzz::writeWhole(backupFolder() + QStringLiteral("/Info.plist"), input);
    ConnectionFiles catalogue(fuzz::scratchFolder());
    catalogue.fetchLogs();
    FUZZ_CHECK(catalogue.count() == (info ? 1u : 0u));
    if (info) {
        ConnectionBase *backup = catalogue.objectAtIndex(0);
        const auto device = info->constFind(QStringLiteral("Device Name"));
        const QString deviceName = device == info->cend() ? QString() : device->toString();
        const QString shown = deviceName.isNull() ? QStringLiteral("(null)") : deviceName;
        FUZZ_CHECK(backup->name().startsWith(shown + QLatin1Char(' ')));
        FUZZ_CHECK(backup->deviceName() == deviceName);
        FUZZ_CHECK(!backup->description().isEmpty());
        // The folder name escaped into a document must keep it well-formed.
        const QByteArray doc = ConnectionFiles::kmlDocument(NodeList {backup});
        FUZZ_CHECK(fuzz::isWellFormed(doc));
    }
    return 0;
}
