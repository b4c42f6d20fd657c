#pragma once

#include <QString>

#include <cstdint>

class ConnectionBase;
class KmlWriter;
class LocationSample;
class SampleInterval;

// What every node below the invisible root answers: the tree view asks the first four,
// the selection reduction the containment, the KML writer the fragment.
class LogTreeItem {
public:
    virtual ~LogTreeItem() = default;

    // Children; a sample has none and answers 0 and null.
    virtual quint64 count() = 0;
    virtual LogTreeItem *objectAtIndex(quint64 index) = 0;
    virtual bool isItemExpandable() const = 0;
    virtual QString name() const = 0;
    // True when `node` equals this node or any node beneath it.
    virtual bool indirectlyContains(const LogTreeItem *node) const = 0;

    // The node's KML text, without a line feed at either end.
    QByteArray asKMLFragment();
    // Appends the fragment's pieces to a writer; shared by a whole document.
    virtual void writeKML(KmlWriter &out) = 0;

    // Cheap type tests: sample equality and the tree walk ask them once per node.
    virtual const LocationSample *asLocationSample() const { return nullptr; }
    virtual ConnectionBase *asConnectionBase() { return nullptr; }
    virtual const ConnectionBase *asConnectionBase() const { return nullptr; }
    virtual SampleInterval *asSampleInterval() { return nullptr; }
    virtual const SampleInterval *asSampleInterval() const { return nullptr; }
};
