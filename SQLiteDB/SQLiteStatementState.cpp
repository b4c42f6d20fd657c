/*
 * Releases a shared statement at most once and paces the retries of a busy one.
 */
#include "SQLiteStatementState.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

void SQLiteStatementState::finalize()
{
    onRow = false;
    if (stmt) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

bool SQLiteBusyRetry::again(int rc)
{
    constexpr qint64 boundMs = 1000;
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
        return false;
    // Timing starts at the first busy result, so that one is retried.
    if (!timer_.isValid())
        timer_.start();
    else if (timer_.elapsed() >= boundMs)
        return false;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    return true;
}
