// How long a repeatable read waits for an answer before its link is given up.
#include "db/connection.h"

#include <algorithm>
#include <chrono>

namespace db {

namespace {

constexpr int kMinDeadlineMs = 2000;
// Where the settings leave the read time-out to the library.
constexpr int kMaxDeadlineMs = 30000;

int elapsedMs(std::chrono::steady_clock::time_point since)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

} // namespace

int Connection::deadlineMs() const
{
    // Only answers count: a connect made during a drop waited for the drop,
    // not for the link, and would raise the deadline for the link's life.
    int slowest = 0;
    for (const int ms : m_answerMs)
        slowest = std::max(slowest, ms);
    const int ceiling = m_settings.readTimeoutSec > 0 ? m_settings.readTimeoutSec * 1000 : kMaxDeadlineMs;
    return std::min(ceiling, std::max(kMinDeadlineMs, 3 * slowest));
}

void Connection::beginWait()
{
    if (m_waitStart)
        return;
    m_waitStart = std::chrono::steady_clock::now();
    if (m_repeatable)
        m_watchdog.arm(std::chrono::milliseconds(deadlineMs()));
}

void Connection::endWait(bool answered) noexcept
{
    if (!m_waitStart)
        return;
    m_watchdog.disarm();
    if (answered)
        noteAnswer(elapsedMs(*m_waitStart));
    m_waitStart.reset();
}

void Connection::noteAnswer(int ms) noexcept
{
    m_answerMs[m_answerNext] = ms;
    m_answerNext = (m_answerNext + 1) % m_answerMs.size();
    m_lastAnswer = std::chrono::steady_clock::now();
    m_linkSuspect = false;
}

} // namespace db
