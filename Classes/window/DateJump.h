#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class ConnectionFiles;
class LogTreeModel;
class QLocale;
class QModelIndex;
class QStatusBar;
class QTreeView;

// Edit › Go to Date: a date typed in one of the locale's forms or as yyyy-MM-dd; the newest
// backup with fixes on that local day shows the day expanded and selected. Backups not loaded
// yet are loaded on the way, except encrypted ones still locked: no password is asked from
// here. The day shows with its backup, year and month above it where they fit. When no backup
// has that day, the status bar says so; once one has, an older message goes.
class DateJump final : public QObject {
    Q_OBJECT
public:
    using Catalogue = std::function<ConnectionFiles *()>;

    DateJump(QTreeView *tree, LogTreeModel *model, Catalogue catalogue, QStatusBar *status,
        QObject *parent = nullptr);

    // The date meant by the text: yyyy-MM-dd, or one of dateForms(); invalid when it is in none.
    // A two-digit year is taken as 20yy.
    static QDate parse(const QString &text);
    // The locale's short form and its medium ones (the long form without the weekday, the
    // month's name in full or short), each with or without leading zeros and with a two- or a
    // four-digit year: "1/5/11", "01/05/2011", "Jan 5, 2011"; "5.1.11", "05.01.2011",
    // "5. Jan. 2011".
    static QStringList dateForms(const QLocale &locale);

public slots:
    // Opens the dialog that asks for the date.
    void ask();
    // True when a day was shown.
    bool goTo(const QString &text);

private:
    // `format` with "d" for its day and "M" for its month (which read one or two digits),
    // `year` for its year, and without its weekday when asked.
    static QString looseForm(const QString &format, const QString &year, bool dropWeekday);
    void scrollToDay(const QModelIndex &day);

    QTreeView *tree_;
    LogTreeModel *model_;
    Catalogue catalogue_;
    QStatusBar *status_;
};
