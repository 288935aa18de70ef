#pragma once

#include <QtGlobal>

#include <memory>
#include <string>

// tests/fixtures/delay_relay.py in front of a database server (no delay unless
// asked), counting the round trips that pass it. Throws when it cannot start.
class CountingRelay
{
public:
    explicit CountingRelay(int targetPort, int delayMs = 0, int maxSeconds = 600);
    ~CountingRelay();
    CountingRelay(const CountingRelay &) = delete;
    CountingRelay &operator=(const CountingRelay &) = delete;

    int port() const { return m_port; }
    // Round trips through the relay so far, over all connections.
    quint64 roundTrips() const;
    // The longest chain of answered round trips so far in which each started
    // after the one before was answered, over all connections: what a caller
    // waiting on several links at once waits for. Grows by the critical path
    // of each action run after the one before has ended.
    quint64 criticalPath() const;

    // Faults of a player's line, in effect when these return (see delay_relay.py):
    // the links open now pass nothing any more, while new ones work;
    void forgetLinks();
    // the links open now are ended with a reset;
    void resetLinks();
    // nothing passes, on open or new links, for ms; then all flows on;
    void holdLinks(int ms);
    // nothing passes and no new link gets through, until flowLinks() (what
    // arrived meanwhile is lost).
    void silenceLinks();
    void flowLinks();
    // Chunks that a silent or forgotten link swallowed so far.
    int droppedChunks();

private:
    struct Process;
    std::unique_ptr<Process> m_process;
    // Sends a command; gives the relay's answer, which must be "ok" unless expected is false.
    std::string control(const char *command, bool expectOk = true);

    int m_port = 0;
    int m_controlPort = 0;
};
