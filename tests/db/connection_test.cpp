#include "test_server.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QStringList kOpened = {QStringLiteral("before"), QStringLiteral("after")};

// A port on 127.0.0.1 that nothing listens on.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool isDeadLinkCode(unsigned int code)
{
    return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == ER_CONNECTION_KILLED;
}

using ConnectionTest = DbTest;

TEST_F(ConnectionTest, ClosingBeforeAnyStatementDoesNothing)
{
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    c.connection.close();
    EXPECT_FALSE(c.connection.ping()) << "a closed connection is not pinged";
    c.connection.selectDatabase(m_catalogueDb);
    EXPECT_FALSE(c.connection.isOpen()) << "neither close, ping nor naming a database opens it";
    EXPECT_TRUE(c.log.isEmpty()) << c.log.join(QLatin1Char(',')).toStdString();
}

TEST_F(ConnectionTest, OpensOnFirstStatementAndClosesOnce)
{
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT 1 AS v")), QStringLiteral("1"));
    EXPECT_EQ(c.log, kOpened);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT 2 AS v")), QStringLiteral("2"));
    EXPECT_EQ(c.log, kOpened) << "an open connection is used as it is";
    EXPECT_TRUE(c.connection.ping());

    c.connection.close();
    c.connection.close();
    EXPECT_FALSE(c.connection.isOpen());
    EXPECT_EQ(c.log, kOpened + QStringList{QStringLiteral("disconnect")});
}

TEST_F(ConnectionTest, CloseEndsTheBoundQueryResult)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    c.query.prepare(QStringLiteral("SELECT 1 AS v UNION ALL SELECT 2"));
    c.query.open();
    c.connection.close();
    EXPECT_FALSE(c.query.isOpen());
    EXPECT_TRUE(c.query.eof());
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT 3 AS v")), QStringLiteral("3")) << "the query works on the reopened link";
}

struct FailedOpenCase
{
    const char *name;
    void (*spoil)(db::ConnectionSettings &);
};

const FailedOpenCase kFailedOpens[] = {
    {"nothing listens on the port", [](db::ConnectionSettings &s) { s.port = closedPort(); }},
    {"wrong password", [](db::ConnectionSettings &s) { s.password += QStringLiteral("x"); }},
    {"unknown account", [](db::ConnectionSettings &s) { s.user = QStringLiteral("nobody"); }},
    {"database without rights", [](db::ConnectionSettings &s) { s.database = QStringLiteral("mysql"); }},
};

TEST_F(ConnectionTest, FailedOpenThrowsAndEveryAttemptStartsAgain)
{
    for (const auto &c : kFailedOpens) {
        db::ConnectionSettings settings = forumSettings();
        c.spoil(settings);
        LoggedConnection conn(settings, db::TextMode::Utf8Narrowed);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            try {
                conn.scalar(QStringLiteral("SELECT 1 AS v"));
                ADD_FAILURE() << c.name << ": no error";
            } catch (const db::Error &e) {
                EXPECT_NE(e.code(), 0u) << c.name;
                EXPECT_FALSE(e.message().isEmpty()) << c.name;
            }
        }
        EXPECT_FALSE(conn.connection.isOpen()) << c.name;
        EXPECT_EQ(conn.log, (QStringList{QStringLiteral("before"), QStringLiteral("before")})) << c.name;
        conn.connection.close();
        EXPECT_EQ(conn.log.size(), 2) << c.name << ": closing a connection that never opened";
    }
}

// The server drops the link (a restart, wait_timeout, KILL): the statement
// that meets it fails, the next one opens a new link with the usual callbacks.
TEST_F(ConnectionTest, DroppedLinkReopensOnTheNextStatement)
{
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    const QString first = c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
    c.connection.selectDatabase(m_catalogueDb);
    root().exec(QStringLiteral("KILL CONNECTION %1").arg(first));

    try {
        c.scalar(QStringLiteral("SELECT 1 AS v"));
        FAIL() << "the statement on the dead link did not fail";
    } catch (const db::Error &e) {
        EXPECT_TRUE(isDeadLinkCode(e.code())) << e.code() << " " << e.what();
    }
    EXPECT_FALSE(c.connection.isOpen());
    EXPECT_EQ(c.log, kOpened) << "a dropped link is not reported as a disconnect";

    EXPECT_EQ(c.scalar(QStringLiteral("SELECT DATABASE() AS v")), m_catalogueDb)
        << "the reopened link is on the database named last";
    EXPECT_EQ(c.log, kOpened + kOpened);
    EXPECT_NE(c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v")), first);
}

TEST_F(ConnectionTest, FailedPingForgetsTheLink)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const QString first = c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
    root().exec(QStringLiteral("KILL CONNECTION %1").arg(first));

    EXPECT_FALSE(c.connection.ping());
    EXPECT_FALSE(c.connection.isOpen());
    EXPECT_EQ(c.log, kOpened);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT 5 AS v")), QStringLiteral("5"));
    EXPECT_EQ(c.log, kOpened + kOpened);
}

TEST_F(ConnectionTest, NamingADatabase)
{
    // Closed: remembered, and the open goes to it.
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    c.connection.selectDatabase(m_catalogueDb);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT DATABASE() AS v")), m_catalogueDb);

    // Open: switched at once.
    c.connection.selectDatabase(m_forumDb);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT DATABASE() AS v")), m_forumDb);
    EXPECT_EQ(c.log, kOpened);

    // An unknown name fails with the server's error and keeps the link and its database.
    EXPECT_THROW(c.connection.selectDatabase(QStringLiteral("no_such_db")), db::Error);
    EXPECT_TRUE(c.connection.isOpen());
    EXPECT_EQ(c.connection.database(), m_forumDb);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT DATABASE() AS v")), m_forumDb);
}

TEST_F(ConnectionTest, CharacterSetFollowsTheTextMode)
{
    struct Case { const char *name; db::TextMode mode; const char *charset; };
    const Case cases[] = {
        {"catalogue", db::TextMode::Ansi, "latin1"},
        {"forum", db::TextMode::Utf8Narrowed, "utf8mb4"},
    };
    for (const auto &c : cases) {
        LoggedConnection conn(catalogueSettings(), c.mode);
        EXPECT_EQ(conn.scalar(QStringLiteral("SELECT @@character_set_client AS v")), QLatin1String(c.charset)) << c.name;
        EXPECT_EQ(conn.scalar(QStringLiteral("SELECT @@character_set_results AS v")), QLatin1String(c.charset)) << c.name;
    }
}

} // namespace
