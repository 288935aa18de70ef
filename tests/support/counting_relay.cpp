/*
 * Runs the Python relay as a child and talks to it in two ways. Counts are read from files in a
 * temporary folder that the relay is told to write; commands go over a loopback connection to its
 * control port. The constructor returns only when both port files have given a number, so the
 * other methods can rely on the ports.
 */
#include "counting_relay.h"

#include "child_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

// Members are destroyed in reverse order: the child is ended first, then its folder is removed.
struct CountingRelay::Process
{
    QTemporaryDir dir;
    ChildProcess process;
};

CountingRelay::CountingRelay(int targetPort, int delayMs, int maxSeconds)
    : m_process(std::make_unique<Process>())
{
    if (!m_process->dir.isValid())
        throw std::runtime_error("no temporary folder for the relay");
    const QString portFile = m_process->dir.filePath(QStringLiteral("port"));
    const QString controlFile = m_process->dir.filePath(QStringLiteral("control"));
    // The output is discarded because nobody drains it while the relay runs; a full pipe would
    // block it.
    if (!m_process->process.start(QStringLiteral("python3"),
                                  {QStringLiteral(FERRIK_FIXTURES_DIR "/delay_relay.py"), QStringLiteral("--target-port"),
                                   QString::number(targetPort), QStringLiteral("--delay-ms"), QString::number(delayMs),
                                   QStringLiteral("--port-file"), portFile, QStringLiteral("--count-file"),
                                   m_process->dir.filePath(QStringLiteral("trips")), QStringLiteral("--chain-file"),
                                   m_process->dir.filePath(QStringLiteral("chain")), QStringLiteral("--max-seconds"),
                                   QString::number(maxSeconds), QStringLiteral("--control-port-file"), controlFile},
                                  ChildProcess::Output::Discard))
        throw std::runtime_error("the relay could not be started");
    // Up to 200 tries 25 ms apart, about 5 seconds. A missing or empty file leaves its port at 0,
    // and the loop goes on.
    for (int i = 0; i < 200 && (m_port == 0 || m_controlPort == 0); ++i) {
        QThread::msleep(25);
        QFile f(portFile);
        if (f.open(QIODevice::ReadOnly))
            m_port = f.readAll().trimmed().toInt();
        QFile c(controlFile);
        if (c.open(QIODevice::ReadOnly))
            m_controlPort = c.readAll().trimmed().toInt();
    }
    // A throw here skips this class's destructor, but m_process is already built, and its own
    // destruction ends the child.
    if (m_port == 0 || m_controlPort == 0)
        throw std::runtime_error("the relay did not start");
}

CountingRelay::~CountingRelay()
{
    m_process->process.stop();
}

namespace {

// Gives 0 when the file cannot be opened or holds no number, so a count not yet written reads as
// none.
quint64 readNumber(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toULongLong() : 0;
}

} // namespace

quint64 CountingRelay::roundTrips() const
{
    return readNumber(m_process->dir.filePath(QStringLiteral("trips")));
}

quint64 CountingRelay::criticalPath() const
{
    return readNumber(m_process->dir.filePath(QStringLiteral("chain")));
}

void CountingRelay::forgetLinks()
{
    control("forget");
}

void CountingRelay::resetLinks()
{
    control("reset");
}

void CountingRelay::holdLinks(int ms)
{
    // For 500 ms the command reads "hold 500".
    control(("hold " + std::to_string(ms)).c_str());
}

void CountingRelay::silenceLinks()
{
    control("silent");
}

void CountingRelay::flowLinks()
{
    control("flow");
}

int CountingRelay::droppedChunks()
{
    // The answer is a number rather than "ok"; stoi throws if it does not begin with one.
    return std::stoi(control("dropped", false));
}

// Each command has its own connection: one line out, one line back. The call blocks until the
// answer's newline or the end of the connection.
std::string CountingRelay::control(const char *command, bool expectOk)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        throw std::runtime_error("no socket for the relay's control");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(m_controlPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string line = std::string(command) + "\n";
    std::string answer;
    // Nothing is sent unless the connection succeeded. MSG_NOSIGNAL turns a closed peer into an
    // error instead of a SIGPIPE that would end the test program.
    bool sent = ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::send(s, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size());
    char c = 0;
    while (sent && ::recv(s, &c, 1, 0) == 1 && c != '\n')
        answer += c;
    ::close(s);
    // A failed connection or send leaves the answer empty, which throws in both modes. Where "ok"
    // is not expected, an answer beginning with "error" throws too.
    if (expectOk ? answer != "ok" : (answer.empty() || answer.rfind("error", 0) == 0))
        throw std::runtime_error("the relay refused \"" + std::string(command) + "\": " + answer);
    return answer;
}
