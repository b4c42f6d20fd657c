#pragma once

#include "LocationSample.h"
#include "LogTreeItem.h"

#include <memory>
#include <vector>

// A year, month or day group of the log tree, owning its children in the order added: the
// nodes added one by one, then the samples given in one block (a loaded day's fixes, kept
// in one allocation rather than one heap object each). A child's address is stable for the
// life of the group: the block is set once and never grows.
class SampleInterval final : public LogTreeItem {
public:
    SampleInterval() = default;

    void addObject(std::unique_ptr<LogTreeItem> node);
    // Sets the block of samples that follows the added nodes; only once, before any child is
    // handed out.
    void setSamples(const std::vector<LocationSample> &samples);
    void setName(const QString &name);
    QString description() const;

    // The children in order, without loading or copying: size(), empty(), [i], front() and
    // iteration, each child given as a reference with get() and ->.
    class Children;
    Children children() const;
    // The children added one by one, before the block: from this index on, every child is a
    // sample (a leaf).
    size_t groupCount() const { return nodes_.size(); }

    quint64 count() override;
    LogTreeItem *objectAtIndex(quint64 index) override;
    bool isItemExpandable() const override;
    QString name() const override; // null until set
    bool indirectlyContains(const LogTreeItem *node) const override;
    void writeKML(KmlWriter &out) override;
    SampleInterval *asSampleInterval() override { return this; }
    const SampleInterval *asSampleInterval() const override { return this; }

private:
    LogTreeItem *child(size_t index) const
    {
        return index < nodes_.size()
            ? nodes_[index].get()
            : const_cast<LocationSample *>(&samples_[index - nodes_.size()]);
    }
    size_t childCount() const { return nodes_.size() + samples_.size(); }

    std::vector<std::unique_ptr<LogTreeItem>> nodes_;
    std::vector<LocationSample> samples_;
    QString name_;
};

class SampleInterval::Children {
public:
    struct Ref {
        LogTreeItem *node;
        LogTreeItem *get() const { return node; }
        LogTreeItem *operator->() const { return node; }
        LogTreeItem &operator*() const { return *node; }
    };
    class Iterator {
    public:
        Iterator(const SampleInterval *group, size_t index)
            : group_(group)
            , index_(index)
        { }
        Ref operator*() const { return {group_->child(index_)}; }
        Iterator &operator++()
        {
            ++index_;
            return *this;
        }
        bool operator==(const Iterator &other) const { return index_ == other.index_; }

    private:
        const SampleInterval *group_;
        size_t index_;
    };

    explicit Children(const SampleInterval *group)
        : group_(group)
    { }
    size_t size() const { return group_->childCount(); }
    bool empty() const { return size() == 0; }
    Ref operator[](size_t index) const { return {group_->child(index)}; }
    Ref front() const { return (*this)[0]; }
    Iterator begin() const { return {group_, 0}; }
    Iterator end() const { return {group_, size()}; }

private:
    const SampleInterval *group_;
};

inline SampleInterval::Children SampleInterval::children() const
{
    return Children(this);
}
