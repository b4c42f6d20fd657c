#include "SampleInterval.h"

#include "KmlWriter.h"
#include "ListContainment.h"

void SampleInterval::addObject(std::unique_ptr<LogTreeItem> node)
{
    children_.push_back(std::move(node));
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
    return children_.size();
}

LogTreeItem *SampleInterval::objectAtIndex(quint64 index)
{
    return children_[index].get();
}

bool SampleInterval::isItemExpandable() const
{
    return !children_.empty();
}

QString SampleInterval::name() const
{
    return name_;
}

bool SampleInterval::indirectlyContains(const LogTreeItem *node) const
{
    return node == this || ::indirectlyContains(children_, node);
}

void SampleInterval::writeKML(KmlWriter &out)
{
    out.writeFolder(name_, children_);
}

QByteArray LogTreeItem::asKMLFragment()
{
    QByteArray fragment;
    KmlWriter out(fragment);
    writeKML(out);
    return fragment;
}
