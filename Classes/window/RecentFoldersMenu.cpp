#include "RecentFoldersMenu.h"

#include "RecentFolders.h"

#include <QAction>
#include <QDir>
#include <QFontMetrics>
#include <QMenu>

RecentFoldersMenu::RecentFoldersMenu(QMenu *menu, QObject *parent)
    : QObject(parent)
    , menu_(menu)
{
    // The whole path of an elided entry.
    menu_->setToolTipsVisible(true);
    connect(menu_, &QMenu::aboutToShow, this, &RecentFoldersMenu::rebuild);
    rebuild();
}

QString RecentFoldersMenu::displayPath(const QString &folder)
{
    const QString home = QDir::homePath();
    QString shown = folder;
    // With home "/home/a", "/home/a/b" becomes "~/b" but "/home/ab" stays whole, because the slash
    // is part of the test.
    if (home != QLatin1String("/")
        && (folder == home || folder.startsWith(home + QLatin1Char('/'))))
        shown = QLatin1Char('~') + folder.mid(home.size());
    return QDir::toNativeSeparators(shown);
}

QString RecentFoldersMenu::shownPath(const QString &folder, const QFontMetrics &metrics)
{
    return metrics.elidedText(
        displayPath(folder), Qt::ElideMiddle, 60 * metrics.averageCharWidth());
}

void RecentFoldersMenu::rebuild()
{
    menu_->clear();
    const QStringList folders = RecentFolders::existing();
    int number = 0;
    for (const QString &folder : folders) {
        // A digit as the mnemonic; an "&" of the path itself is shown as it stands.
        QString text = shownPath(folder, menu_->fontMetrics());
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        ++number;
        if (number < 10)
            text = QStringLiteral("&%1 ").arg(number) + text;
        QAction *action = menu_->addAction(text);
        action->setData(folder);
        action->setToolTip(displayPath(folder));
        connect(action, &QAction::triggered, this, [this, folder] { emit folderChosen(folder); });
    }
    if (!folders.isEmpty())
        menu_->addSeparator();
    QAction *clear = menu_->addAction(qtTrId("ActionClearRecent"));
    clear->setObjectName(QStringLiteral("clearRecent"));
    clear->setEnabled(!folders.isEmpty());
    connect(clear, &QAction::triggered, this, [this] {
        // The entries are rebuilt when the menu next opens, not while this one is sending.
        RecentFolders::clear();
        emit cleared();
    });
}
