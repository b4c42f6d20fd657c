#include "DateJump.h"

#include "ConnectionBase.h"
#include "ConnectionFiles.h"
#include "LocationSample.h"
#include "LogTreeModel.h"
#include "core/DateServices.h"

#include <QInputDialog>
#include <QLocale>
#include <QStatusBar>
#include <QTreeView>

#include <optional>

namespace {

// The local day of a group's first fix, by its first sample; days, months and years hold
// their fixes in time order.
std::optional<DateServices::CalendarDay> firstDay(LogTreeItem *group)
{
    // Goes down through first children until a sample turns up. A group with nothing in it ends
    // the descent at null, which gives no day.
    LogTreeItem *node = group;
    while (node && !node->asLocationSample())
        node = node->count() > 0 ? node->objectAtIndex(0) : nullptr;
    if (!node)
        return std::nullopt;
    const QDateTime when
        = DateServices::dateFromTimestamp(node->asLocationSample()->time().toDouble());
    if (!when.isValid())
        return std::nullopt;
    return DateServices::calendarFields(when);
}

// Negative when `a` is earlier, 0 on the same day, positive when later. The first field that
// differs decides: 9 May against 1 June of one year gives -1 at the month, whatever the days are.
int compareDays(const DateServices::CalendarDay &a, const QDate &b)
{
    if (a.year != b.year())
        return a.year < b.year() ? -1 : 1;
    if (a.month != b.month())
        return a.month < b.month() ? -1 : 1;
    return a.day == b.day() ? 0 : (a.day < b.day() ? -1 : 1);
}

// The rows of the year, month and day group of `date` beneath a loaded backup; empty if
// none. Each level matches on its first fix's year, month or day.
QList<int> dayPath(ConnectionBase *backup, const QDate &date)
{
    QList<int> path;
    LogTreeItem *node = backup;
    for (int level = 0; level < 3; ++level) {
        const quint64 count = node->count();
        LogTreeItem *found = nullptr;
        for (quint64 row = 0; row < count && !found; ++row) {
            LogTreeItem *child = node->objectAtIndex(row);
            // A gap or a sample where a group belongs means there are no year, month and day
            // levels to follow, so the search gives up on this backup.
            if (!child || child->asLocationSample())
                return {};
            const std::optional<DateServices::CalendarDay> day = firstDay(child);
            // A group without a dated fix can't match, but a later sibling still may.
            if (!day)
                continue;
            // For 7 April 2011, level 0 takes the first row whose year is 2011, level 1 its April
            // and level 2 the 7th. The later levels compare the whole date so far, not just their
            // own field.
            const bool match = level == 0 ? day->year == date.year()
                : level == 1              ? day->year == date.year() && day->month == date.month()
                                          : compareDays(*day, date) == 0;
            if (match) {
                found = child;
                path.append(int(row));
            }
        }
        // One missing level is enough: a path of fewer than three rows is never returned.
        if (!found)
            return {};
        node = found;
    }
    return path;
}

} // namespace

DateJump::DateJump(
    QTreeView *tree, LogTreeModel *model, Catalogue catalogue, QStatusBar *status, QObject *parent)
    : QObject(parent)
    , tree_(tree)
    , model_(model)
    , catalogue_(std::move(catalogue))
    , status_(status)
{ }

QDate DateJump::parse(const QString &text)
{
    const QString typed = text.trimmed();
    const QDate iso = QDate::fromString(typed, QStringLiteral("yyyy-MM-dd"));
    if (iso.isValid())
        return iso;
    const QLocale locale;
    for (const QString &format : dateForms(locale)) {
        const QDate date = locale.toDate(typed, format);
        if (!date.isValid())
            continue;
        // A two-digit year is this century's.
        const bool shortYear = !format.contains(QLatin1String("yyyy"));
        return shortYear && date.year() < 2000 ? date.addYears(100) : date;
    }
    return QDate();
}

QStringList DateJump::dateForms(const QLocale &locale)
{
    QStringList forms;
    const auto add = [&forms](const QString &form) {
        if (!forms.contains(form))
            forms.append(form);
    };
    // Day and month with or without a leading zero, the year in two digits or four.
    for (const QString &year : {QStringLiteral("yy"), QStringLiteral("yyyy")}) {
        add(looseForm(locale.dateFormat(QLocale::ShortFormat), year, false));
        // The medium forms: the long one without its weekday, the month's name in full or short.
        const QString medium = looseForm(locale.dateFormat(QLocale::LongFormat), year, true);
        add(medium);
        QString shortMonth = medium;
        add(shortMonth.replace(QLatin1String("MMMM"), QLatin1String("MMM")));
    }
    return forms;
}

QString DateJump::looseForm(const QString &format, const QString &year, bool dropWeekday)
{
    QString form;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype end = i + 1;
        if (c == QLatin1Char('\'')) { // quoted text, as it stands
            end = format.indexOf(QLatin1Char('\''), i + 1);
            end = end < 0 ? format.size() : end + 1;
            form += format.mid(i, end - i);
            i = end;
            continue;
        }
        while (end < format.size() && format.at(end) == c)
            ++end;
        const qsizetype run = end - i;
        if (c == QLatin1Char('d') && run >= 3 && dropWeekday) {
            // The weekday and what separates it from the date.
            while (end < format.size() && !format.at(end).isLetter()
                && format.at(end) != QLatin1Char('\''))
                ++end;
        } else if ((c == QLatin1Char('d') || c == QLatin1Char('M')) && run <= 2) {
            form += c;
        } else if (c == QLatin1Char('y')) {
            form += year;
        } else {
            form += format.mid(i, run);
        }
        i = end;
    }
    return form;
}

void DateJump::ask()
{
    const QDate today = QDate::currentDate();
    auto *dialog = new QInputDialog(tree_->window());
    // open() returns at once, so the dialog has to outlive this call; it deletes itself when
    // closed, and the text arrives through the signal.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(qtTrId("GoToDateTitle"));
    dialog->setLabelText(qtTrId("GoToDatePrompt")
                             .arg(QLocale().toString(today, QLocale::ShortFormat),
                                 today.toString(QStringLiteral("yyyy-MM-dd"))));
    dialog->setInputMode(QInputDialog::TextInput);
    connect(dialog, &QInputDialog::textValueSelected, this, &DateJump::goTo);
    dialog->open();
}

// The day at the top of the view, or the highest of its backup, year and month that fits in
// the view together with it.
void DateJump::scrollToDay(const QModelIndex &day)
{
    const int bottom = tree_->visualRect(day).bottom();
    QModelIndex top = day;
    for (QModelIndex above = day.parent(); above.isValid(); above = above.parent()) {
        if (bottom - tree_->visualRect(above).top() < tree_->viewport()->height())
            top = above;
    }
    tree_->scrollTo(top, QAbstractItemView::PositionAtTop);
}

bool DateJump::goTo(const QString &text)
{
    const QDate date = parse(text);
    if (!date.isValid()) {
        status_->showMessage(qtTrId("GoToDateInvalid").arg(text.trimmed()));
        return false;
    }
    ConnectionFiles *catalogue = catalogue_();
    bool skippedLocked = false;
    // Newest first, as the catalogue lists them.
    for (int row = 0; catalogue && row < model_->rowCount(); ++row) {
        const QModelIndex backupRow = model_->index(row, 0);
        LogTreeItem *item = LogTreeModel::itemOf(backupRow);
        ConnectionBase *backup = item ? item->asConnectionBase() : nullptr;
        if (!backup)
            continue;
        if (!backup->isLoaded() && backup->needsPassword()) {
            skippedLocked = true;
            continue;
        }
        // Loads it, as expanding it would.
        if (model_->canFetchMore(backupRow))
            model_->fetchMore(backupRow);
        if (!backup->isLoaded())
            continue;
        const QList<int> path = dayPath(backup, date);
        if (path.isEmpty())
            continue;
        QModelIndex index = backupRow;
        for (int r : path) {
            tree_->expand(index);
            index = model_->index(r, 0, index);
        }
        if (!index.isValid())
            continue;
        tree_->expand(index);
        tree_->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollToDay(index);
        // What the status bar said before (a date not understood) is no longer so.
        status_->clearMessage();
        return true;
    }
    const QString shown = QLocale().toString(date, QLocale::ShortFormat);
    status_->showMessage(skippedLocked ? qtTrId("GoToDateNotFoundLocked").arg(shown)
                                       : qtTrId("GoToDateNotFound").arg(shown));
    return false;
}
