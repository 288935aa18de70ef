/*
 * Runs a callback on a background thread when a deadline passes without being withdrawn. arm()
 * sets the deadline and wakes loop(), which naps until it is due or gone; one mutex guards the
 * deadline and the stop flag. The callback runs with that mutex held, so it must not call arm() or
 * disarm().
 */
#include "db/link_watchdog.h"

#include <algorithm>

namespace db {

LinkWatchdog::LinkWatchdog(std::function<void()> expire)
    : m_expire(std::move(expire))
{
}

LinkWatchdog::~LinkWatchdog()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LinkWatchdog::arm(std::chrono::milliseconds after)
{
    {
        const std::lock_guard lock(m_mutex);
        m_deadline = std::chrono::steady_clock::now() + after;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
    }
    m_wake.notify_all();
}

// Needs no wake-up: a napping loop finds the deadline gone when it relocks. Blocks while the
// callback runs.
void LinkWatchdog::disarm()
{
    const std::lock_guard lock(m_mutex);
    m_deadline.reset();
}

void LinkWatchdog::loop()
{
    using namespace std::chrono;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_deadline; });
        if (m_stop)
            return;
        // Armed: checked in short sleeps, not a timed condition wait, which
        // the thread sanitizer of g++ 12 does not follow.
        const auto now = steady_clock::now();
        if (now >= *m_deadline) {
            // One arming expires once.
            m_deadline.reset();
            m_expire();
            continue;
        }
        // With 50 ms left the naps are about 20, 20 and 10 ms.
        const auto nap = std::min<steady_clock::duration>(*m_deadline - now, milliseconds(20));
        lock.unlock();
        std::this_thread::sleep_for(nap);
        lock.lock();
    }
}

} // namespace db
