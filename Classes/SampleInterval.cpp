#include "SampleInterval.h"

#include "ListContainment.h"
#include "TreeWalk.h"
#include "core/KmlWriter.h"

void SampleInterval::addObject(std::unique_ptr<LogTreeItem> node)
{
    // Nodes come before the block: with two nodes, sample 0 is child 2, and another node would
    // make it child 3.
    nodes_.push_back(std::move(node));
}

void SampleInterval::setSamples(const std::vector<LocationSample> &samples)
{
    // Copied into an allocation of exactly their size.
    samples_ = std::vector<LocationSample>(samples.begin(), samples.end());
}

void SampleInterval::setName(const QString &name)
{
    name_ = name;
}

QString SampleInterval::description() const
{
    return QStringLiteral("SampleInterval:0x") + QString::number(quintptr(this), 16)
        + QLatin1Char('<') + name_ + QLatin1Char('>');
}

quint64 SampleInterval::count()
{
    return childCount();
}

LogTreeItem *SampleInterval::objectAtIndex(quint64 index)
{
    // The index must be below count(); no range check is made.
    return child(size_t(index));
}

bool SampleInterval::isItemExpandable() const
{
    return childCount() > 0;
}

QString SampleInterval::name() const
{
    return name_;
}

bool SampleInterval::indirectlyContains(const LogTreeItem *node) const
{
    if (node == this || ::indirectlyContains(nodes_, node))
        return true;
    // Only a sample can equal one of the block's.
    const LocationSample *sample = node ? node->asLocationSample() : nullptr;
    if (!sample)
        return false;
    // Compared by value, so an equal sample from another group or backup counts as contained.
    for (const LocationSample &s : samples_) {
        if (s.isEqual(*sample))
            return true;
    }
    return false;
}

void SampleInterval::writeKML(KmlWriter &out)
{
    if (out.filter() && !holdsKeptFix(*this, *out.filter()))
        return;
    // The block's samples written without a virtual call each: a day holds thousands.
    out.writeFolderOf(name_, [&] {
        for (const auto &node : nodes_)
            node->writeKML(out);
        for (LocationSample &sample : samples_)
            sample.writeKML(out);
    });
}

QByteArray LogTreeItem::asKMLFragment()
{
    QByteArray fragment;
    KmlWriter out(fragment);
    writeKML(out);
    return fragment;
}
