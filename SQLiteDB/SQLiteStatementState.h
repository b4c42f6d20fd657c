#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

struct sqlite3_stmt;

// The statement of one result set, shared between the set and its database so that either
// may finish it first: whoever finalizes clears `stmt`, and the other then sees a finished set.
struct SQLiteStatementState {
    sqlite3_stmt *stmt = nullptr;
    bool onRow = false;
    // The work bound: SQLite's progress handler ticks every kOpsPerTick virtual-machine
    // instructions while this statement steps.
    quint64 ticks = 0;
    quint64 baseTicks = 10000; // ticks allowed before the first row, beside those per row
    quint64 rows = 0;
    bool overBudget = false;
    int errorCode = 0; // of the step that failed, 0 while none has

    void finalize();
};

// Another connection can leave the file busy or locked for a while; try again after a short
// pause, but give up after about a second in all so that no operation waits for ever.
class SQLiteBusyRetry {
public:
    // True when `rc` is busy or locked and the bound is not reached; has then paused.
    bool again(int rc);

private:
    QElapsedTimer timer_;
};
