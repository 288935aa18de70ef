#pragma once

// The rules of a handler that waits (on the network or the password store):
// every wait is a moment where the user acts, so after it the handler stops if
// the window has closed, and writes only what no newer input overtook; input
// arriving while it runs is taken up once it ends, never dropped.

#include "db/stopped.h"

#include <QApplication>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Ends a handler without a report: the window closed while the handler waited.
// The database layer's stop, so that the same error ends a call on a link's
// thread (the check before a connect) and the handler that awaited it.
using HandlerStopped = db::Stopped;

// What endOf gives: the task's error, if it failed.
struct TaskEnd
{
    std::exception_ptr error;
    explicit operator bool() const { return bool(error); }
};

// Awaits a task that a handler started beside another wait, giving its error
// instead of throwing it: a handler that fails ends only once everything it
// started has ended, so nothing it began writes after its failure was
// reported, and no error of it goes unseen. By reference: g++ 12 destroys a
// coroutine's by-value argument twice. Keep what it gives in a variable and
// await that (`auto end = endOf(task); co_await end;`), as for the links' calls.
template <typename T>
QCoro::Task<TaskEnd> endOf(QCoro::Task<T> &task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return TaskEnd{std::current_exception()};
    }
    co_return TaskEnd{};
}

// Whether the window has closed. Copies share one flag, which outlives the
// window and may be read on any thread (the network threads check it before
// they connect).
class ClosingFlag
{
public:
    void close() { *m_closed = true; }
    bool closed() const { return *m_closed; }
    // After every wait: HandlerStopped once the window has closed.
    void stopIfClosed() const
    {
        if (closed())
            throw HandlerStopped();
    }
    // The same check, for another thread or an object that must not know the window.
    std::function<void()> stopper() const
    {
        return [closed = m_closed] {
            if (*closed)
                throw HandlerStopped();
        };
    }

private:
    std::shared_ptr<std::atomic<bool>> m_closed = std::make_shared<std::atomic<bool>>(false);
};

// A call to the server or the password store is under way: say so with the
// cursor (the window keeps answering meanwhile).
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// Set for the life of a handler that waits, so that input arriving meanwhile
// can tell a run is under way.
class RunningFlag
{
public:
    explicit RunningFlag(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    // A flag shared with the handler, for one whose wait can outlive the window.
    explicit RunningFlag(std::shared_ptr<bool> flag)
        : m_shared(std::move(flag))
        , m_flag(*m_shared)
    {
        m_flag = true;
    }
    ~RunningFlag() { m_flag = false; }
    RunningFlag(const RunningFlag &) = delete;
    RunningFlag &operator=(const RunningFlag &) = delete;

private:
    std::shared_ptr<bool> m_shared;
    bool &m_flag;
};

// A run that yields between its steps: marked running, with the busy cursor,
// which is lifted while an error report waits for the user.
class BusyRun
{
public:
    explicit BusyRun(bool &busy)
        : m_running(busy)
    {
        m_cursor.emplace();
    }
    void liftCursor() { m_cursor.reset(); }
    void restoreCursor() { m_cursor.emplace(); }

private:
    RunningFlag m_running;
    std::optional<BusyCursor> m_cursor;
};

// Newest input wins: every input of the user gets the next number, so a result
// can tell whether an input arrived after its run began (since()).
class InputOrder
{
public:
    // A new input; its number.
    quint64 note() { return ++m_last; }
    quint64 last() const { return m_last; }

private:
    quint64 m_last = 0;
};

// A check that must speak of the newest input: a change that arrives while a
// run waits is noted, and the running one goes round once more when its step
// ends, however many changes came.
class RunAgainAfter
{
public:
    // While a run is under way: notes the change for it, and gives true (the
    // caller leaves it to that run). Else the caller runs, holding running().
    bool noteForRunning()
    {
        m_again = m_running;
        return m_running;
    }
    bool &running() { return m_running; }
    // After a step: whether a change came meanwhile (then go round again).
    bool again() { return std::exchange(m_again, false); }

private:
    bool m_running = false;
    bool m_again = false;
};
