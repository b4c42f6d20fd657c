#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

namespace {

// How a type is kept in the store. Read back from the file, Qt gives texts for bools and a
// text for a list of one: both are taken; any other kind is not.
template <typename T> struct Stored;

template <> struct Stored<bool> {
    static std::optional<bool> read(const QVariant &value)
    {
        if (value.typeId() == QMetaType::Bool)
            return value.toBool();
        if (value.typeId() == QMetaType::QString) {
            const QString text = value.toString();
            if (text == QLatin1String("true") || text == QLatin1String("false"))
                return text == QLatin1String("true");
        }
        return std::nullopt;
    }
    static QVariant write(bool value) { return value; }
};

template <> struct Stored<QString> {
    static std::optional<QString> read(const QVariant &value)
    {
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    }
    static QVariant write(const QString &value) { return value; }
};

template <> struct Stored<QByteArray> {
    static std::optional<QByteArray> read(const QVariant &value)
    {
        if (value.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        return value.toByteArray();
    }
    static QVariant write(const QByteArray &value) { return value; }
};

template <> struct Stored<QStringList> {
    static std::optional<QStringList> read(const QVariant &value)
    {
        if (value.typeId() == QMetaType::QString)
            return QStringList {value.toString()};
        if (value.typeId() == QMetaType::QStringList)
            return value.toStringList();
        return std::nullopt;
    }
    static QVariant write(const QStringList &value) { return value; }
};

// By its command-line name.
template <> struct Stored<ExportFormats::Format> {
    static std::optional<ExportFormats::Format> read(const QVariant &value)
    {
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return ExportFormats::formatNamed(value.toString());
    }
    static QVariant write(ExportFormats::Format value)
    {
        return QString::fromLatin1(ExportFormats::entry(value).name);
    }
};

} // namespace

template <typename T> std::optional<T> Setting<T>::stored() const
{
    std::optional<T> value = Stored<T>::read(QSettings().value(key_));
    if (value && rule_)
        value = rule_(std::move(*value));
    return value;
}

template <typename T> T Setting<T>::value() const
{
    if (std::optional<T> value = stored())
        return std::move(*value);
    return fallbackFrom_ ? fallbackFrom_() : fallback_;
}

template <typename T> void Setting<T>::setValue(const T &value) const
{
    QSettings().setValue(key_, Stored<T>::write(value));
}

template <typename T> void Setting<T>::remove() const
{
    QSettings().remove(key_);
}

template class Setting<bool>;
template class Setting<QString>;
template class Setting<QByteArray>;
template class Setting<QStringList>;
template class Setting<ExportFormats::Format>;

void Settings::flush()
{
    QSettings().sync();
}

QString Settings::documentsFolder()
{
    const QStringList documents
        = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    return documents.value(documents.size() - 1);
}

std::optional<QString> Settings::fileNameOnly(QString stored)
{
    QString name = QFileInfo(stored).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    return name;
}

// Absolute paths only (a relative one would be taken from the working folder), cleaned, each
// once: "/x/" is "/x".
std::optional<QStringList> Settings::absoluteFolders(QStringList stored)
{
    QStringList folders;
    for (const QString &folder : stored) {
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
            continue;
        const QString clean = QDir::cleanPath(folder);
        if (!folders.contains(clean))
            folders.append(clean);
    }
    return folders;
}
