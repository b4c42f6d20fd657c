#pragma once

#include <QObject>
#include <QString>

class QMenu;

// File › Open Recent: filled from the recent folders each time it opens, then Clear Menu.
class RecentFoldersMenu final : public QObject {
    Q_OBJECT
public:
    explicit RecentFoldersMenu(QMenu *menu, QObject *parent = nullptr);

    QMenu *menu() const { return menu_; }
    // Builds the entries now (the menu also does so before it shows).
    void rebuild();

    // "~/…" for a folder below the home folder, in the platform's separators.
    static QString displayPath(const QString &folder);

signals:
    void folderChosen(const QString &folder);
    void cleared();

private:
    QMenu *menu_;
};
