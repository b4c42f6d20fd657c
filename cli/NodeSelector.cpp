#include "NodeSelector.h"

#include "LocationSample.h"
#include "core/DateServices.h"

#include <QFileInfo>

namespace {

// The first child of `parent` whose name is `name`, with its index.
std::optional<quint64> childNamed(LogTreeItem *parent, const QString &name)
{
    const quint64 n = parent->count();
    for (quint64 i = 0; i < n; ++i) {
        if (parent->objectAtIndex(i)->name() == name)
            return i;
    }
    return std::nullopt;
}

// The first sample of a day whose time of day is `time`.
std::optional<quint64> sampleAt(LogTreeItem *day, const QString &time)
{
    const quint64 n = day->count();
    for (quint64 i = 0; i < n; ++i) {
        const LocationSample *s = day->objectAtIndex(i)->asLocationSample();
        // The text comparison stops at the first match, so of several fixes shown with the same
        // time only the first can be named.
        if (s && s->timeAsString() == time)
            return i;
    }
    return std::nullopt;
}

} // namespace

std::optional<quint64> NodeSelector::backupPosition(const QString &first) const
{
    bool isNumber = false;
    const quint64 position = first.toULongLong(&isNumber);
    // Numbers count from 1, so "3" gives index 2. A number out of range falls through to the
    // names, which lets a backup whose path ends in "2011" be found while there are fewer backups
    // than that. A number in range wins over an equal name.
    if (isNumber && position >= 1 && position <= catalogue_.count())
        return position - 1;
    for (quint64 i = 0; i < catalogue_.count(); ++i) {
        if (QFileInfo(catalogue_.objectAtIndex(i)->childPath()).fileName() == first)
            return i;
    }
    return std::nullopt;
}

ConnectionBase *NodeSelector::backupOf(const QString &argument) const
{
    const std::optional<quint64> position
        = backupPosition(argument.section(QLatin1Char('/'), 0, 0));
    return position ? catalogue_.objectAtIndex(*position) : nullptr;
}

std::optional<SelectedNode> NodeSelector::resolve(const QString &argument)
{
    const QStringList parts = argument.split(QLatin1Char('/'));
    // Backup, year, month, day and time make five parts at most. Empty parts are kept, so a
    // trailing slash adds one that is looked up like any other.
    if (parts.size() > 5)
        return std::nullopt;

    SelectedNode found;
    const std::optional<quint64> backup = backupPosition(parts[0]);
    if (!backup)
        return std::nullopt;
    found.rows << int(*backup);
    found.node = catalogue_.objectAtIndex(*backup);

    for (qsizetype level = 1; level < parts.size(); ++level) {
        QString name = parts[level];
        std::optional<quint64> index;
        if (level == 2) {
            const QStringList months = DateServices::shortMonthSymbols();
            const std::optional<int> month = monthNamed(name, months);
            if (!month)
                return std::nullopt;
            // monthNamed() counts from 1 and never goes past the list it was given, so this index
            // is valid. "3", "mar" and the locale's own name all lead to the same child.
            index = childNamed(found.node, months[*month - 1]);
        } else if (level == 4) {
            index = sampleAt(found.node, timeOfDay(name));
        } else {
            index = childNamed(found.node, name);
        }
        if (!index)
            return std::nullopt;
        // The index is recorded before stepping down, so rows always has one entry for each level
        // from the backup to the node.
        found.rows << int(*index);
        found.node = found.node->objectAtIndex(*index);
    }
    return found;
}

std::optional<int> NodeSelector::monthNamed(const QString &text, const QStringList &localeMonths)
{
    static const char *const english[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    // Text that reads as a number is settled here: "03" is March, and "13" fails without being
    // tried as a name.
    if (isNumber)
        return number >= 1 && number <= 12 && number <= localeMonths.size()
            ? std::optional<int>(number)
            : std::nullopt;
    // The locale's names first: they are the tree's own.
    for (qsizetype m = 0; m < localeMonths.size() && m < 12; ++m) {
        if (text.compare(localeMonths[m], Qt::CaseInsensitive) == 0)
            return int(m + 1);
    }
    // English comes second, so where a locale's short name equals the English name of another
    // month, the locale's meaning holds.
    for (int m = 0; m < 12 && m < localeMonths.size(); ++m) {
        if (text.compare(QLatin1String(english[m]), Qt::CaseInsensitive) == 0)
            return m + 1;
    }
    return std::nullopt;
}

QString NodeSelector::timeOfDay(const QString &text)
{
    // "05:30:17": two digits, then a colon.
    if (text.size() == 8 && text[0] == u'0' && text[1].isDigit() && text[2] == u':')
        return text.mid(1);
    return text;
}

std::optional<NodeList> NodeSelector::select(const QStringList &arguments, QString *failed)
{
    NodeList selection;
    if (arguments.isEmpty()) {
        for (quint64 i = 0; i < catalogue_.count(); ++i)
            selection << catalogue_.objectAtIndex(i);
        return selection;
    }
    std::vector<SelectedNode> found;
    for (const QString &argument : arguments) {
        std::optional<SelectedNode> f = resolve(argument);
        // The first argument that names nothing ends the whole selection, so the caller never gets
        // a partial one.
        if (!f) {
            if (failed)
                *failed = argument;
            return std::nullopt;
        }
        found.push_back(std::move(*f));
    }
    return reduceSelection(std::move(found));
}
