#pragma once

#include "TreeWalk.h"
#include "core/DateServices.h"

#include <QByteArrayView>

#include <functional>

struct FixFilter;

// The "days" listing: per backup its name, then one line per local day that holds a kept fix,
// "  yyyy-MM-dd<TAB>COUNT<TAB>H:mm:ss<TAB>H:mm:ss" (the first and the last fix's time of day).
// A visitor of walkTree; the days come in tree order, which is time order within a backup.
class DayLines {
public:
    using Sink = std::function<void(QByteArrayView)>;
    DayLines(const FixFilter &filter, Sink sink);

    // The backup's line, unless its line was the last one started: the nodes of one backup
    // share it, and a day split over two of them is one line. Call once the backup is loaded.
    void startBackup(const ConnectionBase &backup);
    // Writes the day still open.
    void finish();

    bool enter(const LogTreeItem &, const TreePlace &) { return true; }
    void leave(const LogTreeItem &, const TreePlace &) { }
    void fix(const LocationSample &sample, const TreePlace &place);

private:
    void flush();

    const FixFilter &filter_;
    Sink sink_;
    DateServices::LocalClock clock_;
    const ConnectionBase *backup_ = nullptr;
    // The day being counted: its date, its fixes, and the group they came from (a day of the
    // tree, whose fixes all fall on its date, so that only its first one is asked for it).
    bool open_ = false;
    DateServices::CalendarDay date_;
    qint64 count_ = 0;
    double first_ = 0;
    double last_ = 0;
    const SampleInterval *group_ = nullptr;
};
