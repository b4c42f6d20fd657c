/*
 * Keeps one progress state per thread: a scope puts its listener there, and steps count in it
 * until a report is due.
 */
#include "WorkProgress.h"

thread_local WorkProgress::State WorkProgress::state_ {nullptr, Phase::Reading, 0, kStride};

WorkProgress::Scope::Scope(Listener *listener)
    : previous_(state_.listener)
{
    state_ = State {listener, Phase::Reading, 0, kStride};
}

WorkProgress::Scope::~Scope()
{
    // The outer listener comes back with a count of zero, not the one it had reached.
    state_ = State {previous_, Phase::Reading, 0, kStride};
}

void WorkProgress::report()
{
    state_.untilReport = kStride;
    state_.listener->progressed(state_.phase, state_.done);
}

void WorkProgress::reportTotal(Phase phase, qint64 fixes)
{
    State &s = state_;
    if (!s.listener)
        return;
    s.phase = phase;
    s.done = fixes;
    report();
}
