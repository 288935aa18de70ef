#pragma once

#include "db/connection.h"
#include "db/query.h"
#include "db/source.h"

#include "counting_relay.h"
#include "faults_by_function.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

struct st_mysql;

// Root over the server's socket, for setting up and inspecting test data.
class RootSession
{
public:
    explicit RootSession(const QString &socket);
    ~RootSession();
    RootSession(const RootSession &) = delete;
    RootSession &operator=(const RootSession &) = delete;

    // Runs one or more statements (UTF-8 text); throws std::runtime_error on failure.
    void exec(const QString &sql);
    void execBytes(const QByteArray &sql);
    // The first column of every row, as UTF-8 text ("" for NULL).
    QStringList column(const QString &sql);
    QString scalar(const QString &sql);
    // Whether the server lists the session id, and where (a condition on its
    // PROCESSLIST row, e.g. "STATE = 'User sleep'") holds for it when given.
    bool showsSession(const QString &id, const QString &where = {});

private:
    st_mysql *m_mysql = nullptr;
};

// Keeps a server-wide variable's value and puts it back when the scope ends,
// whatever the test set it to meanwhile (kept in a variable of root's session).
class GlobalVariableKept
{
public:
    GlobalVariableKept(RootSession &root, const QString &name);
    ~GlobalVariableKept();
    GlobalVariableKept(const GlobalVariableKept &) = delete;
    GlobalVariableKept &operator=(const GlobalVariableKept &) = delete;

private:
    RootSession &m_root;
    QString m_name;
};

// Every test gets a forum and a catalogue database of its own, made from the
// fixture schema with the program's grants, and dropped afterwards.
class DbTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    db::ConnectionSettings forumSettings() const;
    db::ConnectionSettings catalogueSettings() const;

    RootSession &root() { return *m_root; }

    // Fixture rows written as root: catalogue text as windows-1250 bytes, as
    // the program would have written it.
    void addStation(int id, const QString &name);
    void addNumber(int stationId, const QString &number);
    void addRoute(int stationId, const QString &szlak, int tory, int trakcja);
    void addOnlineStation(const QString &station, int secondsAgo);
    void addOnlineTrain(const QString &train, int secondsAgo);

    QString m_host;
    int m_port = 0;
    QString m_user;
    QString m_password;
    QString m_socket;
    QString m_forumDb;
    QString m_catalogueDb;

private:
    std::unique_ptr<RootSession> m_root;
};

// A connection in the program's shape with its query and a log of its callbacks.
struct LoggedConnection
{
    LoggedConnection(const db::ConnectionSettings &settings, db::TextMode mode)
        : connection(settings, mode)
        , query(connection)
    {
        connection.setFaultInjection(&faults);
        connection.setLinkEvents({[this] { log.append(QStringLiteral("before")); },
                                  [this] { log.append(QStringLiteral("after")); },
                                  [this] { log.append(QStringLiteral("disconnect")); }});
    }

    db::Source source(const QString &database)
    {
        return db::Source{query, database, [this] { ++yields; }};
    }

    QString scalar(const QString &sql, const QVariantList &params = {})
    {
        db::QueryCloser closer(query);
        query.prepare(sql, params);
        query.open();
        return query.eof() ? QString() : query.field(QStringLiteral("v"));
    }

    FaultsByFunction faults; // before the connection: it outlives its use
    db::Connection connection;
    db::Query query;
    QStringList log;
    int yields = 0;
};

QString sqlString(const QString &text);
QString sqlBytes(const QByteArray &bytes);
