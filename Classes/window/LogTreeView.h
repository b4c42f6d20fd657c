#pragma once

#include <QTreeView>

// The log tree's view. Gaining focus makes no row current, so that the first Down or Home
// selects the first row (Qt's own view makes the first row current, unselected, so that Down
// then skips it and a single row could never be selected by keys).
class LogTreeView final : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

protected:
    void focusInEvent(QFocusEvent *event) override;
};
