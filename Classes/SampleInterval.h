#pragma once

#include "LogTreeItem.h"

#include <memory>
#include <vector>

// A year, month or day group of the log tree, owning its children in the order added.
class SampleInterval final : public LogTreeItem {
public:
    SampleInterval() = default;

    void addObject(std::unique_ptr<LogTreeItem> node);
    void setName(const QString &name);
    QString description() const;
    const std::vector<std::unique_ptr<LogTreeItem>> &children() const { return children_; }

    quint64 count() override;
    LogTreeItem *objectAtIndex(quint64 index) override;
    bool isItemExpandable() const override;
    QString name() const override; // null until set
    bool indirectlyContains(const LogTreeItem *node) const override;
    void writeKML(KmlWriter &out) override;
    SampleInterval *asSampleInterval() override { return this; }
    const SampleInterval *asSampleInterval() const override { return this; }

private:
    std::vector<std::unique_ptr<LogTreeItem>> children_;
    QString name_;
};
