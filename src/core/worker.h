#pragma once

#include <QObject>

#include <atomic>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace db {

namespace detail {
struct Awaiting;
template <typename Fn>
class CallAwaiter;
} // namespace detail

// What a call awaited on a stopped Worker throws when the Worker's owner gave
// no stop of its own (the database links give db::Stopped).
class WorkerStopped : public std::exception
{
public:
    const char *what() const noexcept override { return "stopped: the worker has gone"; }
};

// A thread of its own for blocking calls (one database connection's, or the
// login's): calls run there one at a time and in the order given, and the
// coroutine that awaits one resumes on the thread that made the Worker.
// Every such coroutine resumes: with its call's result, or with the stop
// once the Worker stops, is abandoned or goes before the result came. So the
// handlers of an owner that closes unwind (their cursors, flags and counts)
// while the owner still stands. The owner's thread also stops it and destroys it.
// A coroutine awaiting a call must not be destroyed before it resumes (QCoro's
// tasks never destroy a suspended one): the Worker holds its handle until then.
//
// Hand-offs go through std::mutex, never Qt's event queue alone, so that the
// ThreadSanitizer build sees every result written before it is read.
class Worker
{
public:
    // throwStop throws the owner's stop: what a call ended by stop() or
    // abandon() throws, unless the call's own afterwards throws first.
    explicit Worker(std::function<void()> throwStop = [] { throw WorkerStopped(); });
    // stop(), unless that was done.
    ~Worker();

    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // Queues fn; it runs on the worker's thread.
    void post(std::function<void()> fn);
    // No call queued or running, and no awaited result still on its way back.
    bool idle() const;
    // Waits up to ms for the queue to drain and the running call to end (the
    // results may still be on their way back).
    bool waitIdle(int ms) const;
    // Runs what is queued to its end and ends the thread (after waitIdle, or it
    // waits for a stuck call); then what was delivered runs, every awaited
    // result replaced by the stop, and a call awaited from now on throws the
    // stop at once.
    void stop();
    bool stopped() const { return m_stopped; }

    // co_await worker.call(fn): runs fn on the worker's thread and gives its
    // result (or throws its exception) on the awaiting thread, or the stop
    // when the Worker stopped first (fn then never begins, if it had not).
    // afterwards (optional) runs on the awaiting thread before the result or
    // the stop is given, and may throw instead.
    template <typename Fn>
    auto call(Fn fn, std::function<void()> afterwards = {});

    // From any thread: runs fn on the thread that made the Worker, unless the
    // Worker was abandoned meanwhile (then fn is dropped).
    void deliver(std::function<void()> fn);
    // A call is stuck and its owner goes: what was delivered runs now as in
    // stop(), every coroutine still awaiting a call resumes with the stop
    // (the stuck one's included), and nothing more is delivered; the receiver
    // is deleted. Calls queued behind the stuck one never begin. The thread and
    // this object are left to the process's end (the caller leaks them).
    void abandon();

private:
    template <typename Fn>
    friend class detail::CallAwaiter;
    class Receiver;
    void loop();
    // Runs one delivery; whether there was one.
    bool runDelivery();
    // The owner's thread: a coroutine awaits a call, and its result has come.
    void startAwaiting(std::shared_ptr<detail::Awaiting> awaiting);
    void resume(const std::shared_ptr<detail::Awaiting> &awaiting);
    // What was delivered runs, then the rest resume with the stop.
    void resumeAllStopped();

    // What deliver() hands back waits here, under m_deliverMutex; the event that
    // wakes the receiver carries nothing (Qt's own queue is invisible to the
    // thread sanitizer, so nothing may ride on it alone).
    std::unique_ptr<Receiver> m_receiver;
    std::mutex m_deliverMutex;
    std::deque<std::function<void()>> m_deliveries;
    bool m_abandoned = false;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_running = false;
    bool m_stop = false;
    // The owner's thread only: coroutines awaiting a call, in the order they began.
    std::vector<std::shared_ptr<detail::Awaiting>> m_awaiting;
    bool m_stopped = false;
    std::function<void()> m_throwStop;
    std::thread m_thread;
};

namespace detail {

// A coroutine awaiting one call of a Worker.
struct Awaiting
{
    std::coroutine_handle<> handle;
    // Set on the owner's thread before it resumes the coroutine with the stop;
    // the worker's thread then skips the call if it has not begun.
    std::atomic<bool> stopped = false;
};

template <typename R>
struct CallState : Awaiting
{
    std::mutex mutex;
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
};

template <typename Fn>
class CallAwaiter
{
public:
    using Result = std::invoke_result_t<Fn &>;

    CallAwaiter(Worker &worker, Fn fn, std::function<void()> afterwards)
        : m_worker(worker)
        , m_fn(std::move(fn))
        , m_afterwards(std::move(afterwards))
        , m_throwStop(worker.m_throwStop)
        , m_state(std::make_shared<CallState<Result>>())
    {
    }

    bool await_ready() const noexcept { return false; }

    // A stopped Worker runs nothing more: the stop, without suspending.
    bool await_suspend(std::coroutine_handle<> handle)
    {
        if (m_worker.stopped()) {
            m_state->stopped = true;
            return false;
        }
        m_state->handle = handle;
        m_worker.startAwaiting(m_state);
        m_worker.post([fn = std::move(m_fn), state = m_state, worker = &m_worker]() mutable {
            // Its coroutine went on with the stop: nobody waits for it.
            if (state->stopped)
                return;
            std::exception_ptr error;
            std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
            try {
                if constexpr (std::is_void_v<Result>) {
                    fn();
                    value = true;
                } else {
                    value.emplace(fn());
                }
            } catch (...) {
                error = std::current_exception();
            }
            {
                const std::lock_guard lock(state->mutex);
                state->value = std::move(value);
                state->error = error;
            }
            worker->deliver([state, worker] { worker->resume(state); });
        });
        return true;
    }

    Result await_resume()
    {
        if (m_state->stopped) {
            // The owner's check first: its stop is the one that ends a closed owner's handlers.
            if (m_afterwards)
                m_afterwards();
            m_throwStop();
            throw WorkerStopped();
        }
        if (m_afterwards)
            m_afterwards();
        const std::lock_guard lock(m_state->mutex);
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<Result>)
            return std::move(*m_state->value);
    }

private:
    Worker &m_worker;
    Fn m_fn;
    std::function<void()> m_afterwards;
    std::function<void()> m_throwStop;
    std::shared_ptr<CallState<Result>> m_state;
};

} // namespace detail

template <typename Fn>
auto Worker::call(Fn fn, std::function<void()> afterwards)
{
    return detail::CallAwaiter<Fn>(*this, std::move(fn), std::move(afterwards));
}

} // namespace db
