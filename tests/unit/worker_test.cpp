#include "core/worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A coroutine the test owns: it starts at once and is destroyed with this
// object, resumed or not.
struct Awaiting
{
    struct promise_type
    {
        Awaiting get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() { }
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
    Awaiting(std::coroutine_handle<promise_type> h)
        : handle(h)
    {
    }
    Awaiting(Awaiting &&other) noexcept
        : handle(std::exchange(other.handle, {}))
    {
    }
    ~Awaiting()
    {
        if (handle)
            handle.destroy();
    }
    bool done() const { return handle.done(); }
};

// What a call gave, and on which thread its coroutine resumed.
struct Outcome
{
    int value = -1;
    QString error;
    std::thread::id resumedOn;
    bool resumed = false;
};

Awaiting awaitCall(db::Worker &worker, std::function<int()> fn, Outcome &out)
{
    auto call = worker.call(std::move(fn));
    try {
        out.value = co_await call;
    } catch (const std::exception &e) {
        out.error = QString::fromUtf8(e.what());
    }
    out.resumedOn = std::this_thread::get_id();
    out.resumed = true;
}

bool runUntil(const std::function<bool()> &cond, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!cond() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return cond();
}

// A gate a call waits at until the test opens it.
struct Gate
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    bool reached = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        reached = true;
        opened.notify_all();
        opened.wait(lock, [this] { return open; });
    }
    void release()
    {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    bool waitReached(int ms)
    {
        std::unique_lock lock(mutex);
        return opened.wait_for(lock, std::chrono::milliseconds(ms), [this] { return reached; });
    }
};

// Calls run one at a time on the worker's thread, in the order given, and
// their coroutines resume on the thread that made the worker, in that order,
// with the value or the error of their call.
TEST(Worker, CallsRunInOrderAndResumeOnTheOwnersThread)
{
    db::Worker worker;
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    int running = 0;
    int overlapped = 0;
    std::vector<Outcome> outcomes(20);
    std::vector<Awaiting> coroutines;
    for (int i = 0; i < 20; ++i)
        coroutines.push_back(awaitCall(
            worker,
            [&, i] {
                {
                    const std::lock_guard lock(mutex);
                    overlapped += running++ > 0;
                    ran.push_back(i);
                    threads.push_back(std::this_thread::get_id());
                }
                std::this_thread::yield();
                const std::lock_guard lock(mutex);
                --running;
                if (i == 7)
                    throw std::runtime_error("call 7 failed");
                return i * 10;
            },
            outcomes[size_t(i)]));
    ASSERT_TRUE(runUntil([&] { return outcomes.back().resumed; }));
    EXPECT_TRUE(worker.idle());
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(i);
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(overlapped, 0) << "one call at a time";
    for (int i = 0; i < 20; ++i) {
        const Outcome &o = outcomes[size_t(i)];
        EXPECT_TRUE(o.resumed) << i;
        EXPECT_EQ(o.resumedOn, std::this_thread::get_id()) << i;
        EXPECT_NE(threads[size_t(i)], std::this_thread::get_id()) << i;
        EXPECT_EQ(threads[size_t(i)], threads[0]) << "one thread for all calls";
        if (i == 7) {
            EXPECT_EQ(o.error, "call 7 failed");
        } else {
            EXPECT_EQ(o.value, i * 10);
            EXPECT_TRUE(o.error.isEmpty());
        }
    }
}

// A result still on its way back counts as work: the worker is idle only once
// the coroutine resumed.
TEST(Worker, AResultOnItsWayBackIsNotIdle)
{
    db::Worker worker;
    Outcome out;
    Awaiting running = awaitCall(
        worker, [] { return 1; }, out);
    // The call ends on the worker's thread; its result waits for this thread's loop.
    std::atomic<bool> after = false;
    worker.post([&] { after = true; });
    ASSERT_TRUE(worker.waitIdle(10000) || after.load());
    for (QDeadlineTimer deadline(10000); !after && !deadline.hasExpired();)
        std::this_thread::yield();
    EXPECT_FALSE(out.resumed);
    EXPECT_FALSE(worker.idle()) << "the result has not reached its coroutine";
    ASSERT_TRUE(runUntil([&] { return out.resumed; }));
    EXPECT_TRUE(worker.idle());
}

// A worker whose call is stuck is abandoned: the call's result, when it comes
// at last, resumes nothing and nothing else is delivered.
TEST(Worker, AnAbandonedWorkerResumesItsWaiterWithTheStopAndDeliversNothingMore)
{
    // Left to the process's end, as its owner leaves it.
    static db::Worker *abandoned = new db::Worker;
    Gate gate;
    Outcome out;
    Awaiting stuck = awaitCall(
        *abandoned,
        [&] {
            gate.wait();
            return 1;
        },
        out);
    std::atomic<bool> delivered = false;
    ASSERT_TRUE(gate.waitReached(10000));
    abandoned->abandon();
    abandoned->deliver([&] { delivered = true; });
    std::atomic<bool> after = false;
    abandoned->post([&] { after = true; });
    gate.release();
    // Until the worker has passed the call's delivery; then the loop runs what reached it.
    for (QDeadlineTimer deadline(10000); !after && !deadline.hasExpired();)
        std::this_thread::yield();
    ASSERT_TRUE(after);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The waiter unwound at the abandon, with the stop; the call's late result and
    // what was delivered after the abandon reach nobody.
    EXPECT_TRUE(out.resumed);
    EXPECT_EQ(out.resumedOn, std::this_thread::get_id());
    EXPECT_EQ(out.value, -1);
    EXPECT_FALSE(out.error.isEmpty());
    EXPECT_FALSE(delivered);
}

// The worker destroyed while a result is on its way back: the destructor runs
// what was queued, and the waiter resumes once, with the stop, not the value.
TEST(Worker, AResultAfterItsOwnerIsGoneResumesItsWaiterWithTheStop)
{
    Outcome out;
    std::atomic<int> ran = 0;
    std::optional<Awaiting> waiting;
    {
        db::Worker worker;
        waiting.emplace(awaitCall(
            worker, [&] { return ++ran; }, out));
        worker.post([&] { ++ran; });
    }
    EXPECT_EQ(ran, 2) << "what was queued ran before the thread ended";
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(out.resumed);
    EXPECT_EQ(out.value, -1);
    EXPECT_FALSE(out.error.isEmpty());
}

} // namespace
