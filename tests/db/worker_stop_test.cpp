#include "core/worker.h"
#include "db/stopped.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

// What one awaiting coroutine saw.
struct Outcome
{
    int resumes = 0;
    bool stopped = false;
    int value = 0;
    std::thread::id thread;
};

// Pointers only: g++ 12 destroys a coroutine's by-value argument twice.
QCoro::Task<> awaitCall(db::Worker *worker, std::function<int()> *fn, Outcome *out)
{
    try {
        auto call = worker->call([fn] { return (*fn)(); });
        out->value = co_await call;
    } catch (const db::Stopped &) {
        out->stopped = true;
    }
    ++out->resumes;
    out->thread = std::this_thread::get_id();
}

// A Worker's owner goes while coroutines await its calls: each resumes once,
// on the owner's thread, with the stop, before the owner's stop returns.
class WorkerStopTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "db_tests";
            static char *argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }

    static bool waitFor(const std::function<bool()> &cond, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!cond() && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return cond();
    }
};

TEST_F(WorkerStopTest, EveryAwaitingCoroutineResumesWithTheStop)
{
    struct Case
    {
        const char *what;
        // Starts the two calls and stops or abandons the worker.
        std::function<void(db::Worker &, Outcome &, Outcome &)> run;
        bool secondRuns;
    };
    // The first call holds its thread until released; the second counts its runs.
    std::atomic<bool> release = false;
    std::atomic<int> secondRuns = 0;
    std::atomic<bool> firstDone = false;
    std::function<int()> first = [&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        firstDone = true;
        return 1;
    };
    std::function<int()> second = [&] {
        ++secondRuns;
        return 2;
    };
    std::vector<QCoro::Task<>> tasks;
    const Case cases[] = {
        {"both results on their way back when the worker stops",
         [&](db::Worker &worker, Outcome &a, Outcome &b) {
             release = true;
             tasks.push_back(awaitCall(&worker, &first, &a));
             tasks.push_back(awaitCall(&worker, &second, &b));
             ASSERT_TRUE(worker.waitIdle(10000));
             // The owner's loop has not run: both results wait for it.
             EXPECT_EQ(a.resumes + b.resumes, 0);
             worker.stop();
         },
         true},
        {"a call stuck when the worker is abandoned, and one queued behind it",
         [&](db::Worker &worker, Outcome &a, Outcome &b) {
             tasks.push_back(awaitCall(&worker, &first, &a));
             tasks.push_back(awaitCall(&worker, &second, &b));
             EXPECT_FALSE(worker.waitIdle(100));
             worker.abandon();
             EXPECT_EQ(a.resumes + b.resumes, 2) << "resumed at once, the stuck call still running";
             // The stuck call ends; its result, and the call behind it, go nowhere.
             release = true;
             ASSERT_TRUE(waitFor([&] { return firstDone.load(); }));
             ASSERT_TRUE(worker.waitIdle(10000));
         },
         false},
        {"calls awaited after the worker stopped",
         [&](db::Worker &worker, Outcome &a, Outcome &b) {
             release = true;
             worker.stop();
             tasks.push_back(awaitCall(&worker, &first, &a));
             tasks.push_back(awaitCall(&worker, &second, &b));
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        release = false;
        secondRuns = 0;
        firstDone = false;
        Outcome a;
        Outcome b;
        // As the links make theirs.
        auto worker = std::make_unique<db::Worker>([] { throw db::Stopped(); });
        c.run(*worker, a, b);
        for (const Outcome *o : {&a, &b}) {
            EXPECT_EQ(o->resumes, 1);
            EXPECT_TRUE(o->stopped) << "the stop, not the result";
            EXPECT_EQ(o->thread, std::this_thread::get_id()) << "on the owner's thread";
        }
        EXPECT_EQ(secondRuns, c.secondRuns ? 1 : 0);
        // What is still queued for the owner's loop resumes nothing a second time.
        QCoreApplication::processEvents();
        EXPECT_EQ(a.resumes, 1);
        EXPECT_EQ(b.resumes, 1);
        // An abandoned one whose stuck call ended joins its idle thread.
        worker.reset();
        EXPECT_EQ(a.resumes + b.resumes, 2);
    }
}

} // namespace
