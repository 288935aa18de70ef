/*
 * Checks when db::Connection opens, keeps, loses and closes its link, mostly against a live
 * server. A test builds settings, may spoil one of them, and runs statements through
 * LoggedConnection, whose log shows which link callbacks ran and in what order: "before" and
 * "after" around a successful open, "disconnect" on a close. Tests that need a broken link kill
 * the session from the root session or have the fault hook return an error code. For a server
 * without TLS, PlainOnlyServer answers on a thread of its own and counts the logins it receives in
 * plain text.
 */
#include "test_server.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The log of one successful open. A failed open leaves "before" alone, so comparing with this list
// also proves that the link came up.
const QStringList kOpened = {QStringLiteral("before"), QStringLiteral("after")};

// A port on 127.0.0.1 that nothing listens on.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the zero initialisation, so bind() takes a free port and getsockname()
    // reads back which one it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Speaks just enough of the server's protocol to greet a client without
// offering TLS, and lets in whoever answers the greeting in plain text: a
// server without TLS, or something in the middle that strips it.
class PlainOnlyServer
{
public:
    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns: the backlog holds it until serve() accepts.
    PlainOnlyServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listener, 4);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends serve(), the join waits for it, and only then is the
    // listener closed, as the thread polls that descriptor until it returns. The wait is about 50
    // ms when idle, but up to 5 s if a client is connected and silent.
    ~PlainOnlyServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    // Clients that sent their login in plain text.
    int plainLogins() const { return m_plainLogins; }

private:
    // Puts the four-byte header before the payload: the length in three bytes, lowest first, then
    // the sequence number. A payload of 7 bytes with sequence 2 starts 07 00 00 02. The length
    // field holds 24 bits, so a payload must stay below 16 MB.
    static std::string packet(unsigned char seq, const std::string &payload)
    {
        const auto n = payload.size();
        return std::string{char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char(seq)} + payload;
    }

    // The s suffix keeps the embedded zero bytes, which a plain C string would end at. The pieces
    // are also split so that a hex escape does not swallow the next character: "\x0a" followed
    // directly by "5" would read as one escape. The low capability bytes 09 82 make 0x8209, in
    // which the CLIENT_SSL bit, 0x0800, is clear.
    static std::string greeting()
    {
        using namespace std::string_literals;
        // Protocol 10; capabilities: long password, connect with a database,
        // protocol 4.1, secure connection, plugin auth -- and no CLIENT_SSL.
        return "\x0a"s + "5.5.5-10.11.0-MariaDB"s + '\0' + "\x01\0\0\0"s + "abcdefgh"s + '\0' + "\x09\x82"s + "\x21"s +
            "\x02\0"s + "\x08\0"s + "\x15"s + std::string(10, '\0') + "ijklmnopqrst"s + '\0' + "mysql_native_password"s + '\0';
    }

    // Serves one client at a time, from the greeting to the close; another that connects meanwhile
    // waits in the backlog.
    void serve()
    {
        while (!m_stop) {
            // The short timeout lets the loop look at m_stop again; a blocking accept() would keep
            // the destructor's join waiting for a client that never comes.
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            const std::string hello = packet(0, greeting());
            ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
            // A TLS request is 32 bytes and ends the talk; the login is longer.
            // The login and every command after it get "OK", until COM_QUIT.
            for (bool first = true;; first = false) {
                unsigned char head[4];
                pollfd q{fd, POLLIN, 0};
                // MSG_WAITALL makes a header or body that arrives in pieces count as one read. A
                // client that hangs up gives fewer than 4 bytes and ends the talk here.
                if (m_stop || ::poll(&q, 1, 5000) <= 0 || ::recv(fd, head, 4, MSG_WAITALL) != 4)
                    break;
                // The length is little-endian: a header starting 3a 00 00 announces 58 bytes. The
                // sequence number in head[3] is not part of it.
                std::string body(head[0] | head[1] << 8 | head[2] << 16, '\0');
                if (::recv(fd, body.data(), body.size(), MSG_WAITALL) != ssize_t(body.size()))
                    break;
                // The first packet is judged by its length, later ones by their command byte. An
                // empty later packet is no problem: body[0] of an empty std::string is its
                // terminating zero, so it gets an "OK" like the others.
                if ((first && body.size() <= 32) || (!first && body[0] == '\x01'))
                    break;
                // Counted before the "OK" goes out, so a client that has its answer finds its
                // login already in plainLogins().
                if (first)
                    ++m_plainLogins;
                // A reply carries the sequence number after the request's: a login numbered 1 is
                // answered with 2. The explicit length 7 is needed because the text begins with a
                // zero byte and would otherwise give an empty string.
                const std::string ok = packet(head[3] + 1, std::string("\0\0\0\x02\0\0\0", 7));
                ::send(fd, ok.data(), ok.size(), MSG_NOSIGNAL);
            }
            ::close(fd);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    // The two atomics are shared while the thread runs: the destructor sets this one and serve()
    // reads it, while m_plainLogins goes the other way. m_listener and m_port are plain because
    // they are written before the thread starts.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_plainLogins{0};
    std::thread m_thread;
};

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

// The second close() must add nothing to the log, hence a single "disconnect" at the end.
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
    // Two rows, of which none is stepped past before the close: eof() below is then true because
    // the link was closed, not because the rows ran out.
    c.query.prepare(QStringLiteral("SELECT 1 AS v UNION ALL SELECT 2"));
    c.query.open();
    c.connection.close();
    EXPECT_FALSE(c.query.isOpen());
    EXPECT_TRUE(c.query.eof());
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT 3 AS v")), QStringLiteral("3")) << "the query works on the reopened link";
}

// One way to make an open fail: spoil changes a single setting of a set that otherwise works. It
// is a plain function pointer, so the lambdas in the table cannot capture anything.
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

// Both attempts use the same connection. Two "before" entries without an "after" show that the
// second attempt went through the whole open again instead of repeating a remembered error.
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

// The server drops the link (a restart, wait_timeout, KILL): the next
// statement finds it closed before anything is sent, and runs on a new link
// with the usual callbacks, on the database named last.
TEST_F(ConnectionTest, DroppedLinkReopensOnTheNextStatement)
{
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    // The session's number serves twice: it names the session to kill, and at the end it proves
    // that the statement ran on a different one.
    const QString first = c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
    c.connection.selectDatabase(m_catalogueDb);
    root().exec(QStringLiteral("KILL CONNECTION %1").arg(first));
    // KILL only marks the session, and the server ends it a little later. Without the wait the
    // next statement could still meet the old link half alive.
    ASSERT_TRUE(waitUntil([&] { return !root().showsSession(first); })) << "the server still lists the killed session";

    EXPECT_EQ(c.scalar(QStringLiteral("SELECT DATABASE() AS v")), m_catalogueDb)
        << "the reopened link is on the database named last";
    EXPECT_EQ(c.log, kOpened + kOpened) << "a dropped link is not reported as a disconnect";
    EXPECT_NE(c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v")), first);
}

// Errors after which the link carries nothing more are forgotten with it; the
// next statement opens a new link. Others leave the link as it is.
TEST_F(ConnectionTest, ErrorsThatEndTheLink)
{
    struct Case
    {
        const char *name;
        unsigned int code;
        bool gone;
    };
    const Case cases[] = {
        {"server gone away", CR_SERVER_GONE_ERROR, true},
        {"lost during the statement", CR_SERVER_LOST, true},
        {"ended by the server as idle (MySQL 8.0.24 on)", db::server_error::ClientInteractionTimeout, true},
        {"a deadlock", ER_LOCK_DEADLOCK, false},
        {"syntax", ER_PARSE_ERROR, false},
    };
    for (const Case &k : cases) {
        LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
        c.scalar(QStringLiteral("SELECT 1 AS v"));
        int refusals = 1;
        // Refuses one statement only: refusals goes from 1 to 0 on the first call, and later calls
        // return 0, which means no fault.
        c.faults.refuse = [&](const QString &) { return refusals-- > 0 ? k.code : 0u; };
        EXPECT_THROW(c.scalar(QStringLiteral("SELECT 2 AS v")), db::Error) << k.name;
        EXPECT_EQ(c.connection.isOpen(), !k.gone) << k.name;
        EXPECT_EQ(c.scalar(QStringLiteral("SELECT 3 AS v")), QStringLiteral("3")) << k.name;
        // Four entries are two opens, "before" and "after" twice; two are the first open alone. A
        // link lost to an error logs no "disconnect", which would make it five.
        EXPECT_EQ(c.log.size(), k.gone ? 4 : 2) << k.name;
    }
}

// The ping notices the loss but does not open a new link: the log stays at one open until the next
// statement, and no "disconnect" is added.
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
    // The refused name must not be remembered either, since a reopened link goes to the database
    // named last. The next line asks the server itself, so both sides are seen to agree.
    EXPECT_EQ(c.connection.database(), m_forumDb);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT DATABASE() AS v")), m_forumDb);
}

// Both cases use the same account and database, so only the text mode can make the difference. The
// client variable covers the statements sent, the results variable the rows that come back.
TEST_F(ConnectionTest, CharacterSetFollowsTheTextMode)
{
    struct Case
    {
        const char *name;
        db::TextMode mode;
        const char *charset;
    };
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

TEST_F(ConnectionTest, TlsSettings)
{
    // An unset variable gives a null pointer, which becomes an empty QString; no such file exists,
    // so the assertion below stops the test with its hint.
    const QString ca = QString::fromLocal8Bit(std::getenv("FERRIK_TEST_DB_CA_FILE"));
    ASSERT_TRUE(QFile::exists(ca)) << "FERRIK_TEST_DB_CA_FILE: start the server with scripts/testdb.sh";

    // Where opens is false, encrypted is not looked at: the open throws, and the handler checks
    // the error and the closed link instead.
    struct Case
    {
        const char *name;
        const char *tls;
        QString caFile;
        bool opens;
        bool encrypted;
    };
    const Case cases[] = {
        {"off: plain, as servers without TLS need", "off", {}, true, false},
        {"required", "required", {}, true, true},
        {"verify with the CA of the server's certificate", "verify", ca, true, true},
        {"verify with the system's CAs only: unknown issuer", "Verify", {}, false, false},
        {"verify with a CA file that is missing", "verify", ca + QStringLiteral(".missing"), false, false},
        {"a value that is no mode", "yes", {}, false, false},
    };
    for (const auto &c : cases) {
        db::ConnectionSettings settings = catalogueSettings();
        settings.tls = QLatin1String(c.tls);
        settings.tlsCaFile = c.caFile;
        LoggedConnection conn(settings, db::TextMode::Ansi);
        try {
            db::QueryCloser closer(conn.query);
            conn.query.prepare(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
            conn.query.open();
            EXPECT_TRUE(c.opens) << c.name;
            // The server leaves Ssl_cipher empty on a plain link, so this is its own word on
            // whether the session is encrypted, not the client's.
            EXPECT_EQ(!conn.query.field(QStringLiteral("Value")).isEmpty(), c.encrypted) << c.name;
        } catch (const db::Error &e) {
            EXPECT_FALSE(c.opens) << c.name << ": " << e.what();
            EXPECT_TRUE(e.lead().contains(QLatin1String("database/Tls"))) << c.name << ": " << e.what();
            EXPECT_FALSE(conn.connection.isOpen()) << c.name;
        }
    }
}

// Against a server that offers no TLS the client library logs in over the
// plain link when only encryption was asked for: the link must then be dropped
// before any statement. With verify the login is never sent.
TEST_F(ConnectionTest, RequiredTlsRefusesAServerWithoutIt)
{
    PlainOnlyServer server;
    struct Case
    {
        const char *tls;
        int plainLoginsAfter;
    };
    // The order counts, because both cases share one server and plainLoginsAfter is its running
    // total: "required" brings it to 1, and "verify" must leave it at 1.
    for (const Case &c : {Case{"required", 1}, Case{"verify", 1}}) {
        db::ConnectionSettings settings = catalogueSettings();
        settings.port = server.port();
        settings.tls = QLatin1String(c.tls);
        LoggedConnection conn(settings, db::TextMode::Ansi);
        try {
            conn.scalar(QStringLiteral("SELECT 1 AS v"));
            ADD_FAILURE() << c.tls << ": a plain link was used";
        } catch (const db::Error &e) {
            EXPECT_TRUE(e.lead().contains(QLatin1String("database/Tls"))) << c.tls << ": " << e.what();
        }
        EXPECT_FALSE(conn.connection.isOpen()) << c.tls;
        // No "after": the link was given up before it was reported as open.
        EXPECT_EQ(conn.log, QStringList{QStringLiteral("before")}) << c.tls;
        EXPECT_EQ(server.plainLogins(), c.plainLoginsAfter) << c.tls;
    }
}

// The session set-up is one statement per new link, autocommit in it: the
// connect costs the login and that one round trip. A variable the server does
// not know is left out, and the link opens with the rest in force.
TEST_F(ConnectionTest, SessionSetUpIsOneStatementAndSurvivesAnUnknownVariable)
{
    const GlobalVariableKept autocommit(root(), QStringLiteral("autocommit"));
    // New sessions now start with autocommit off, so the 1 read below can only come from the
    // link's own set-up.
    root().exec(QStringLiteral("SET GLOBAL autocommit = 0"));
    struct Case
    {
        const char *name;
        std::vector<std::pair<QByteArray, QByteArray>> extra;
        // Each unknown variable costs one more attempt: with two of them, two set-ups fail and the
        // third succeeds, which makes 3.
        quint64 setups;
    };
    const Case cases[] = {
        {"the program's own", {}, 1},
        {"one the server does not know", {{"ferrik_no_such_variable", "1"}}, 2},
        {"two it does not know", {{"ferrik_no_such_variable", "1"}, {"ferrik_nor_this", "2"}}, 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        for (const db::TextMode mode : {db::TextMode::Ansi, db::TextMode::Utf8Narrowed}) {
            // The relay sits between the client and the real server, so its count is taken on the
            // wire and does not rely on the connection's own counters.
            CountingRelay relay(m_port);
            db::ConnectionSettings settings = catalogueSettings();
            settings.port = relay.port();
            // With 9 s here the session is expected to have lock waits of 6 s and an idle
            // transaction limit of 3 s, each shorter than the read timeout.
            settings.readTimeoutSec = 9;
            LoggedConnection c(settings, mode);
            c.faults.extraSession = k.extra;
            // The result lists autocommit, the two lock waits, the idle limit and the strict mode,
            // in that order. FIND_IN_SET gives a position, and "> 0" turns it into 1 wherever the
            // mode stands in the list.
            EXPECT_EQ(c.scalar(QStringLiteral("SELECT CONCAT_WS(' ', @@autocommit + 0, @@innodb_lock_wait_timeout,"
                                              " @@lock_wait_timeout, @@idle_transaction_timeout,"
                                              " FIND_IN_SET('STRICT_ALL_TABLES', @@sql_mode) > 0) AS v")),
                      "1 6 6 3 1");
            EXPECT_EQ(c.log, kOpened);
            EXPECT_EQ(c.connection.counts().setups, k.setups);
            // Gives 3, 4 and 5 round trips for the three cases.
            EXPECT_EQ(relay.roundTrips(), 2 + k.setups) << "the login, the set-up, the statement";
        }
    }
}

// A database password (and a name) with Polish letters opens both links: the
// credentials travel as UTF-8 whatever the link's text mode.
TEST_F(ConnectionTest, CredentialsWithPolishLettersOpenBothLinks)
{
    // The letter ł does not exist in latin1, the character set of the Ansi link, so a login
    // converted to that set could not match this account.
    const QString user = QStringLiteral("gracz_ł_%1").arg(m_catalogueDb.right(6));
    const QString password = QStringLiteral("Łódź żółć");
    // The arg() call with several values replaces them in one pass, so both places marked %1 get
    // the user name and nothing inside a value is taken for a placeholder. The right covers just
    // the table that the test reads.
    root().exec(
        QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY '%2'; GRANT SELECT ON %3.tab_stacje TO '%1'@'127.0.0.1'")
            .arg(user, password, m_catalogueDb));
    // Removes the account however the test ends. An account belongs to the server and not to a
    // database, so it would outlive the test's own databases. The connections live inside the loop
    // below and are gone by the time this runs.
    struct Drop
    {
        RootSession &root;
        QString user;
        ~Drop() { root.exec(QStringLiteral("DROP USER '%1'@'127.0.0.1'").arg(user)); }
    } drop{root(), user};
    for (const db::TextMode mode : {db::TextMode::Ansi, db::TextMode::Utf8Narrowed}) {
        db::ConnectionSettings settings = catalogueSettings();
        settings.user = user;
        settings.password = password;
        LoggedConnection c(settings, mode);
        // Caught inside the loop, so a failure names its text mode and the other mode is still
        // tried.
        try {
            EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) AS v FROM tab_stacje")), "0");
        } catch (const db::Error &e) {
            ADD_FAILURE() << (mode == db::TextMode::Ansi ? "catalogue: " : "forum: ") << e.what();
        }
    }
}

} // namespace
