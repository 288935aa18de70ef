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

namespace db {

// A thread of its own for blocking calls (one database connection's, or the
// login's): calls run there one at a time and in the order given, and the
// coroutine that awaits one resumes on the thread that made the Worker; one
// whose Worker was abandoned never resumes.
//
// Hand-offs go through std::mutex, never Qt's event queue alone, so that the
// ThreadSanitizer build sees every result written before it is read.
class Worker
{
public:
    Worker();
    // Runs what is queued to its end, then ends the thread.
    ~Worker();

    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // Queues fn; it runs on the worker's thread.
    void post(std::function<void()> fn);
    // No call queued or running, and no awaited result still on its way back.
    bool idle() const;
    // Waits up to ms for the queue to drain; gives idle().
    bool waitIdle(int ms) const;

    // co_await worker.call(fn): runs fn on the worker's thread and gives its
    // result (or throws its exception) on the awaiting thread. A result whose
    // receiver is gone (the Worker destroyed first) never resumes its coroutine.
    // afterwards (optional) runs on the awaiting thread before the result is
    // given, and may throw instead.
    template <typename Fn>
    auto call(Fn fn, std::function<void()> afterwards = {});

    // From any thread: runs fn on the thread that made the Worker, unless the
    // Worker was abandoned meanwhile (then fn is dropped).
    void deliver(std::function<void()> fn);
    // A call is stuck and its owner goes: nothing more is delivered, the
    // receiver is deleted with what it still had queued. The thread and this
    // object are left to the process's end (the caller leaks them).
    void abandon();
    // Awaited calls whose coroutine has not resumed yet (kept by the awaiters).
    std::atomic<int> &awaited() { return m_awaited; }

private:
    class Receiver;
    void loop();
    void runDeliveries();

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
    std::atomic<int> m_awaited = 0;
    std::thread m_thread;
};

namespace detail {

template <typename R>
struct CallState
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
        , m_state(std::make_shared<CallState<Result>>())
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        Worker *worker = &m_worker;
        std::atomic<int> *awaited = &m_worker.awaited();
        ++*awaited;
        m_worker.post([fn = std::move(m_fn), state = m_state, handle, worker, awaited]() mutable {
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
            worker->deliver([handle, awaited] {
                --*awaited;
                handle.resume();
            });
        });
    }

    Result await_resume()
    {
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
    std::shared_ptr<CallState<Result>> m_state;
};

} // namespace detail

template <typename Fn>
auto Worker::call(Fn fn, std::function<void()> afterwards)
{
    return detail::CallAwaiter<Fn>(*this, std::move(fn), std::move(afterwards));
}

} // namespace db
