#include "EmptyStateView.h"

#include "RecentFoldersMenu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

EmptyStateView::EmptyStateView(QWidget *parent)
    : QWidget(parent)
    , text_(new QLabel(this))
    , openButton_(new QPushButton(qtTrId("ButtonOpenFolder"), this))
    , recentTitle_(new QLabel(qtTrId("EmptyStateRecent"), this))
    , recentList_(new QVBoxLayout)
{
    setObjectName(QStringLiteral("emptyState"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    // Plain text, so that a folder name containing markup characters is shown as it is.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignHCenter);
    recentTitle_->setTextFormat(Qt::PlainText);
    recentTitle_->setAlignment(Qt::AlignHCenter);
    openButton_->setObjectName(QStringLiteral("emptyStateOpen"));
    openButton_->setDefault(true);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(openButton_);
    buttonRow->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->addStretch();
    layout->addWidget(text_);
    layout->addSpacing(12);
    layout->addLayout(buttonRow);
    layout->addSpacing(18);
    layout->addWidget(recentTitle_);
    layout->addLayout(recentList_);
    // Twice the stretch of the one at the top: spare height is split one part above to two below,
    // which puts the content above the middle.
    layout->addStretch(2);

    connect(openButton_, &QPushButton::clicked, this, &EmptyStateView::openRequested);
    // Starts with an empty list, which also hides the title over it.
    setRecentFolders({});
}

QSize EmptyStateView::minimumSizeHint() const
{
    // Caps width and height separately: a hint of 300 by 90 becomes 120 by 90.
    return QWidget::minimumSizeHint().boundedTo(QSize(120, 120));
}

void EmptyStateView::setSearched(const QString &searched)
{
    text_->setText(qtTrId("EmptyStateText").arg(searched));
}

QString EmptyStateView::text() const
{
    return text_->text();
}

void EmptyStateView::setRecentFolders(const QStringList &folders)
{
    while (QLayoutItem *item = recentList_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    recentTitle_->setVisible(!folders.isEmpty());
    for (const QString &folder : folders) {
        QString text = RecentFoldersMenu::shownPath(folder, fontMetrics());
        auto *button = new QPushButton(text.replace(QLatin1Char('&'), QLatin1String("&&")), this);
        button->setFlat(true);
        button->setToolTip(folder);
        button->setProperty("folder", folder);
        connect(button, &QPushButton::clicked, this, [this, folder] { emit folderChosen(folder); });
        recentList_->addWidget(button, 0, Qt::AlignHCenter);
    }
}

QList<QPushButton *> EmptyStateView::recentButtons() const
{
    QList<QPushButton *> buttons;
    for (int i = 0; i < recentList_->count(); ++i) {
        if (auto *button = qobject_cast<QPushButton *>(recentList_->itemAt(i)->widget()))
            buttons.append(button);
    }
    return buttons;
}
