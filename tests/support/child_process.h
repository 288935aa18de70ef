#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// A helper program the tests start (the database client, the relay).
//
// Not QProcess: Qt starts children with vfork semantics (the child shares the
// parent's memory until it execs), and under ThreadSanitizer the child's calls
// then scramble the parent thread's bookkeeping, which reports races in the
// program's own, correctly locked, hand-offs. posix_spawn's child runs no
// intercepted code.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    enum class Output { Keep, Discard };
    // Starts program (looked up on PATH); standard input is /dev/null. Kept
    // output is collected only while waitForFinished runs, so a child that
    // outlives the wait should discard it. False if it could not be started.
    bool start(const QString &program, const QStringList &args, Output output = Output::Keep);
    // Waits up to ms for the end, collecting the output meanwhile.
    bool waitForFinished(int ms);
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // SIGTERM, then up to ms for the end; SIGKILL if it is still there.
    void stop(int ms = 5000);

    int exitCode() const { return m_exitCode; }
    QByteArray standardOutput() const { return m_out; }
    QByteArray standardError() const { return m_err; }

    // Runs program to its end: false when it could not start or did not end within ms.
    static bool run(const QString &program, const QStringList &args, int ms, int *exitCode, QByteArray *out, QByteArray *err);

private:
    void drain(int timeoutMs);
    void closePipes();

    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    int m_exitCode = -1;
    QByteArray m_out;
    QByteArray m_err;
};
