#pragma once

#include "ConnectionFiles.h"
#include "SelectionReduction.h"

#include <QString>
#include <QStringList>

#include <optional>

// Turns NODE arguments ("N[/YEAR[/MONTH[/DAY[/TIME]]]]") into tree nodes, and several of
// them into a selection reduced as the window reduces one.
class NodeSelector {
public:
    explicit NodeSelector(ConnectionFiles &catalogue)
        : catalogue_(catalogue)
    { }

    // The nodes, in tree order, leaving out any node beneath (or equal to) one already
    // taken; no arguments means every backup. On a NODE that names nothing, nullopt and
    // `failed` holds that argument.
    std::optional<NodeList> select(const QStringList &arguments, QString *failed);
    // The backup that a NODE argument starts from (its N), or null; loads nothing.
    ConnectionBase *backupOf(const QString &argument) const;

    // The month a NODE's MONTH part names: a number from 1 to 12, the locale's short name as
    // the tree shows it (`localeMonths`, entry m - 1 for month m) or an English short name
    // ("Mar"), either in any case; nullopt for anything else.
    static std::optional<int> monthNamed(const QString &text, const QStringList &localeMonths);
    // A TIME part as the tree writes it ("H:mm:ss"): a zero before a one-digit hour goes.
    static QString timeOfDay(const QString &text);

private:
    std::optional<SelectedNode> resolve(const QString &argument);
    std::optional<quint64> backupPosition(const QString &first) const;

    ConnectionFiles &catalogue_;
};
