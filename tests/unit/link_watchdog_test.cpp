#include "db/link_watchdog.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using std::chrono::milliseconds;

bool waitFor(const std::atomic<int> &value, int expected, int ms = 10000)
{
    for (QDeadlineTimer deadline(ms); value < expected && !deadline.hasExpired();)
        std::this_thread::sleep_for(milliseconds(1));
    return value >= expected;
}

// An arming that is not disarmed expires once; a disarmed one never does, and
// a new arming replaces the one before.
TEST(LinkWatchdog, ExpiresOnceUnlessDisarmed)
{
    std::atomic<int> expired = 0;
    db::LinkWatchdog dog([&] { ++expired; });
    dog.arm(milliseconds(5));
    ASSERT_TRUE(waitFor(expired, 1));
    // Disarmed in time: the next arming, later than it, is the first to expire.
    dog.arm(milliseconds(30));
    dog.disarm();
    dog.arm(milliseconds(200));
    dog.arm(milliseconds(60));
    ASSERT_TRUE(waitFor(expired, 2));
    // Had the disarmed or the replaced arming fired, the count would be past 2 by now.
    dog.arm(milliseconds(250));
    ASSERT_TRUE(waitFor(expired, 3));
    EXPECT_EQ(expired, 3);
}

// Once disarm() has returned, the arming it ended cannot expire any more, even
// when its deadline passes during the disarm: every arming here is due at once.
TEST(LinkWatchdog, NothingExpiresAfterDisarmReturns)
{
    std::atomic<int> armed = 0;
    std::atomic<int> disarmed = 0;
    std::atomic<int> late = 0;
    std::atomic<int> expired = 0;
    db::LinkWatchdog dog([&] {
        ++expired;
        // An expiry that outlived its disarm would see the disarm done meanwhile.
        const int mine = armed;
        for (int spin = 0; spin < 200; ++spin)
            std::this_thread::yield();
        if (disarmed >= mine)
            ++late;
    });
    for (int round = 1; round <= 3000; ++round) {
        armed = round;
        dog.arm(milliseconds(0));
        for (int spin = 0; spin < round % 64; ++spin)
            std::this_thread::yield();
        dog.disarm();
        disarmed = round;
    }
    EXPECT_EQ(late, 0) << "expired after its disarm returned";
    EXPECT_GT(expired, 0) << "the deadlines were due: some expired before their disarm";
}

} // namespace
