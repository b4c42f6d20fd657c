#pragma once

#include <QObject>
#include <QString>

class QFontMetrics;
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
    // displayPath() elided in the middle to at most about 60 characters of `metrics`: a long
    // path would make the menu as wide as the screen.
    static QString shownPath(const QString &folder, const QFontMetrics &metrics);

signals:
    void folderChosen(const QString &folder);
    void cleared();

private:
    QMenu *menu_;
};
