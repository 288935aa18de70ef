/*
 * Starts a child with posix_spawnp, collects its output through two pipes and reaps it. A positive
 * m_pid marks a child not yet reaped, and a descriptor of -1 marks a closed pipe. Waiting
 * alternates between draining the pipes and asking for the exit status, and stopping is built on
 * that same wait, so output is still collected while a child is being ended.
 */
#include "child_process.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char **environ;

ChildProcess::~ChildProcess()
{
    if (running())
        stop(2000);
    closePipes();
}

bool ChildProcess::start(const QString &program, const QStringList &args, Output output)
{
    if (running())
        return false;
    closePipes();
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    const bool keep = output == Output::Keep;
    // Close-on-exec keeps these descriptors out of other children, which would otherwise hold the
    // pipe open; the copies made by dup2 on 1 and 2 do not carry the flag.
    if (keep && pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (keep && pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (keep) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }

    // Owns the argument texts that argv points into, so it is filled before the pointers are taken
    // and lives past the spawn.
    std::vector<QByteArray> bytes;
    bytes.push_back(program.toLocal8Bit());
    for (const QString &a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or its reads would never see the end of the output.
    for (int fd : {out[1], err[1]})
        if (fd >= 0)
            ::close(fd);
    if (rc != 0) {
        for (int fd : {out[0], err[0]})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    // The result of an earlier run is replaced only once the new child exists.
    m_pid = pid;
    m_outFd = out[0];
    m_errFd = err[0];
    m_exitCode = -1;
    m_out.clear();
    m_err.clear();
    return true;
}

// One round: a single poll, then at most one read of 4096 bytes from each ready pipe. Callers
// repeat it for more.
void ChildProcess::drain(int timeoutMs)
{
    pollfd fds[2];
    int n = 0;
    if (m_outFd >= 0)
        fds[n++] = {m_outFd, POLLIN, 0};
    if (m_errFd >= 0)
        fds[n++] = {m_errFd, POLLIN, 0};
    if (n == 0 || ::poll(fds, n, timeoutMs) <= 0)
        return;
    for (int i = 0; i < n; ++i) {
        // A hang-up counts as readable too, since data may be left and the end shows only as a
        // read of 0.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[4096];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        QByteArray &sink = fds[i].fd == m_outFd ? m_out : m_err;
        if (got > 0) {
            sink.append(buffer, got);
        } else if (got == 0 || errno != EINTR) {
            // The child closed its end.
            ::close(fds[i].fd);
            (fds[i].fd == m_outFd ? m_outFd : m_errFd) = -1;
        }
    }
}

bool ChildProcess::waitForFinished(int ms)
{
    // With no child to wait for, the answer is whether an exit code is known.
    if (!running())
        return m_exitCode >= 0;
    QDeadlineTimer deadline(ms);
    for (;;) {
        // Output first: a child blocked on a full pipe would never end.
        drain(m_outFd >= 0 || m_errFd >= 0 ? 10 : 0);
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // What is still in the pipes; a grandchild may hold them open, so not for ever.
            const QDeadlineTimer rest(2000);
            while ((m_outFd >= 0 || m_errFd >= 0) && !rest.hasExpired())
                drain(50);
            closePipes();
            m_pid = -1;
            // A death by signal is reported as shells do: SIGTERM (15) gives 143, SIGKILL (9)
            // gives 137.
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        if (done < 0 && errno == ECHILD) {
            // Reaped elsewhere: ended, its code unknown.
            m_pid = -1;
            closePipes();
            return true;
        }
        // Checked after waitpid, so even a wait of 0 ms notices a child that has already ended.
        if (deadline.hasExpired())
            return false;
        // Without pipes drain returns at once, and this pause keeps the loop from spinning.
        if (m_outFd < 0 && m_errFd < 0)
            ::usleep(10000);
    }
}

void ChildProcess::stop(int ms)
{
    if (!running())
        return;
    ::kill(m_pid, SIGTERM);
    if (!waitForFinished(ms)) {
        ::kill(m_pid, SIGKILL);
        // SIGKILL does not reap, so a second wait collects the status.
        waitForFinished(5000);
    }
}

void ChildProcess::closePipes()
{
    for (int *fd : {&m_outFd, &m_errFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool ChildProcess::run(const QString &program, const QStringList &args, int ms, int *exitCode, QByteArray *out, QByteArray *err)
{
    ChildProcess p;
    if (!p.start(program, args))
        return false;
    const bool ended = p.waitForFinished(ms);
    if (!ended)
        p.stop(1000);
    // After a timeout the results are still handed over: the output so far and the code of the
    // stopped child. When the start failed they are left untouched.
    if (exitCode)
        *exitCode = p.exitCode();
    if (out)
        *out = p.standardOutput();
    if (err)
        *err = p.standardError();
    return ended;
}
