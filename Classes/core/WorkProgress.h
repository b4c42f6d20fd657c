#pragma once

#include <QtGlobal>

// Long work on the main thread (loading a backup, writing a document) says how far it has
// come, so that a window can show it and repaint meanwhile. Without a listener a step costs a
// load and a branch.
class WorkProgress {
public:
    enum class Phase { Reading, Writing };
    // Steps between two reports.
    static constexpr int kStride = 4096;

    class Listener {
    public:
        virtual ~Listener() = default;
        // The fixes of `phase` so far; the count starts again when the phase changes.
        virtual void progressed(Phase phase, qint64 fixes) = 0;
    };

    // Reports go to `listener` on this thread while the scope lasts.
    class Scope {
    public:
        explicit Scope(Listener *listener);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        Listener *previous_;
    };

    // One fix read or written; `fixes` 0 for a step that adds none (building the tree of
    // rows already counted).
    static void step(Phase phase, qint64 fixes = 1)
    {
        State &s = state_;
        if (!s.listener)
            return;
        if (phase != s.phase) {
            s.phase = phase;
            s.done = 0;
        }
        s.done += fixes;
        if (--s.untilReport <= 0)
            report();
    }

    // The fixes of `phase` so far, counted elsewhere (work on other threads): reported at once
    // to this thread's listener, and the count that later steps add to.
    static void reportTotal(Phase phase, qint64 fixes);

private:
    struct State {
        Listener *listener;
        Phase phase;
        qint64 done;
        int untilReport;
    };
    static void report();
    static thread_local State state_;
};
