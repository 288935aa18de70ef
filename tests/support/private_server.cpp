/*
 * Runs a database server of the test's own through testdb.sh, with its files in a temporary
 * folder. The script's env file supplies the variables that useAsTestServer() puts into the
 * process environment, and the destructor puts the former values back before it stops the server.
 */
#include "private_server.h"

#include "child_process.h"

#include <QFile>

#include <stdexcept>

PrivateServer::PrivateServer()
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder for a private server");
    script(QStringLiteral("start"));
    QFile f(m_dir.filePath(QStringLiteral("env")));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("the private server wrote no env file");
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Cut at the first "=", so "A=b=c" gives A the value "b=c"; lines without a name are
        // passed over.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            m_env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
}

PrivateServer::~PrivateServer()
{
    for (auto it = m_replaced.cbegin(); it != m_replaced.cend(); ++it)
        qputenv(it.key().toUtf8().constData(), it.value());
    // An exception must not leave a destructor.
    try {
        script(QStringLiteral("stop"));
    } catch (const std::exception &) {
    }
}

void PrivateServer::restart()
{
    script(QStringLiteral("restart"));
}

void PrivateServer::useAsTestServer()
{
    for (auto it = m_env.cbegin(); it != m_env.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        // Only the first call saves a value; a second would otherwise save this server's own.
        if (!m_replaced.contains(it.key()))
            m_replaced.insert(it.key(), qgetenv(name.constData()));
        qputenv(name.constData(), it.value().toUtf8());
    }
}

void PrivateServer::script(const QString &command)
{
    int exitCode = -1;
    QByteArray out, err;
    if (!ChildProcess::run(QStringLiteral("bash"), {QStringLiteral(FERRIK_SCRIPTS_DIR "/testdb.sh"), command, m_dir.path()},
                           120000, &exitCode, &out, &err) ||
        exitCode != 0)
        throw std::runtime_error("testdb.sh " + command.toStdString() + " failed: " + err.toStdString());
}
