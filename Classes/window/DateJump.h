#pragma once

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>

class ConnectionFiles;
class LogTreeModel;
class QStatusBar;
class QTreeView;

// Edit › Go to Date: a date typed in the locale's short form or as yyyy-MM-dd; the newest
// backup with fixes on that local day shows the day expanded and selected. Backups not loaded
// yet are loaded on the way, except encrypted ones still locked: no password is asked from
// here. When no backup has that day, the status bar says so; once one has, an older message
// goes.
class DateJump final : public QObject {
    Q_OBJECT
public:
    using Catalogue = std::function<ConnectionFiles *()>;

    DateJump(QTreeView *tree, LogTreeModel *model, Catalogue catalogue, QStatusBar *status,
        QObject *parent = nullptr);

    // The date meant by the text; invalid when it is in neither form. A two-digit year of the
    // short form is taken as 20yy.
    static QDate parse(const QString &text);

public slots:
    // Opens the dialog that asks for the date.
    void ask();
    // True when a day was shown.
    bool goTo(const QString &text);

private:
    QTreeView *tree_;
    LogTreeModel *model_;
    Catalogue catalogue_;
    QStatusBar *status_;
};
