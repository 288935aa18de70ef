#pragma once

#include <QHash>
#include <QString>
#include <QTemporaryDir>

// A throwaway server of a test's own (scripts/testdb.sh start), for what would
// disturb the shared one: a restart. Stopped, by its recorded PID, when it goes.
// Throws when it cannot start.
class PrivateServer
{
public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    // Its FERRIK_TEST_DB_* values.
    QString env(const QString &name) const { return m_env.value(name); }
    // Stops it and starts it again on the same port and data, as an
    // administrator's restart: every session ends. Throws on failure.
    void restart();
    // Points this process's FERRIK_TEST_DB_* variables at it, until it goes.
    void useAsTestServer();

private:
    void script(const QString &command);

    QTemporaryDir m_dir;
    QHash<QString, QString> m_env;
    QHash<QString, QByteArray> m_replaced; // the variables it replaced, as they were
};
