#include "counting_relay.h"

#include "child_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <stdexcept>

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
    if (!m_process->process.start(
            QStringLiteral("python3"),
            {QStringLiteral(FERRIK_FIXTURES_DIR "/delay_relay.py"), QStringLiteral("--target-port"),
             QString::number(targetPort), QStringLiteral("--delay-ms"), QString::number(delayMs),
             QStringLiteral("--port-file"), portFile, QStringLiteral("--count-file"),
             m_process->dir.filePath(QStringLiteral("trips")), QStringLiteral("--chain-file"),
             m_process->dir.filePath(QStringLiteral("chain")), QStringLiteral("--max-seconds"), QString::number(maxSeconds)},
            ChildProcess::Output::Discard))
        throw std::runtime_error("the relay could not be started");
    for (int i = 0; i < 200 && m_port == 0; ++i) {
        QThread::msleep(25);
        QFile f(portFile);
        if (f.open(QIODevice::ReadOnly))
            m_port = f.readAll().trimmed().toInt();
    }
    if (m_port == 0)
        throw std::runtime_error("the relay did not start");
}

CountingRelay::~CountingRelay()
{
    m_process->process.stop();
}

namespace {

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

qint64 CountingRelay::pid() const
{
    return m_process->process.pid();
}
