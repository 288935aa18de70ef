#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace db {

// Gives up a wait on a link that answers nothing: once armed, runs expire on a
// thread of its own when the deadline passes before disarm(). expire runs
// under the watchdog's lock, so once disarm() has returned it cannot run for
// that arming any more. The thread starts on the first arm().
class LinkWatchdog
{
public:
    explicit LinkWatchdog(std::function<void()> expire);
    ~LinkWatchdog();

    LinkWatchdog(const LinkWatchdog &) = delete;
    LinkWatchdog &operator=(const LinkWatchdog &) = delete;

    void arm(std::chrono::milliseconds after);
    void disarm();

private:
    void loop();

    std::function<void()> m_expire;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace db
