#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

// Stands in the tree's place while the catalogue has no backup: which folder was searched, that
// backups kept elsewhere can be opened, a button to open one, and the recent folders.
class EmptyStateView final : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStateView(QWidget *parent = nullptr);

    // `searched`: the folder as the user should read it.
    void setSearched(const QString &searched);
    void setRecentFolders(const QStringList &folders);

    QString text() const;
    QPushButton *openButton() const { return openButton_; }
    // One button per recent folder, newest first.
    QList<QPushButton *> recentButtons() const;

    // No wider than the tree beside the map needs: the splitter's remembered sizes stay.
    QSize minimumSizeHint() const override;

signals:
    void openRequested();
    void folderChosen(const QString &folder);

private:
    QLabel *text_;
    QPushButton *openButton_;
    QLabel *recentTitle_;
    QVBoxLayout *recentList_;
};
