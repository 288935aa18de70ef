#include "test_server.h"

#include "catalogue_editor/station_insert.h"
#include "catalogue_reads.h"
#include "counting_relay.h"
#include "db/catalogue.h"
#include "db/presence.h"
#include "private_server.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <thread>

namespace {

// The links' read time-out here: a read or write left to wait for it, its
// protection gone, waits a minute.
constexpr int kReadTimeoutSec = 60;
// How long a test waits for a read or write to end after a fault. Protected,
// it ends in 2-4 s on this 30 ms link (the deadline's 2 s, a 3 s hold, a
// connect time-out of 4 s), a busy machine's slowness included; unprotected it
// waits the read time-out or for ever. A wait between the two, not a bound
// on speed: the figures are printed, never compared.
constexpr auto kEndWait = std::chrono::seconds(20);

// Waits up to wait for a call run aside (std::async) to end. On a miss the
// links are aborted, so that the call ends with their error, and false is
// given: the connections are closing from then on.
template <typename T>
bool endsWithin(std::future<T> &call, std::initializer_list<db::Connection *> links, std::chrono::seconds wait = kEndWait)
{
    if (call.wait_for(wait) == std::future_status::ready)
        return true;
    for (db::Connection *c : links)
        c->abort();
    call.wait();
    return false;
}

// A player's real line, over the relay in front of a server of this suite's
// own (the restart would end every other test's sessions): each read that is
// safe to repeat gives its data, with no error, on a new link, once a link is
// lost under it; the wait for it ends well before the read time-out.
class LinkFaultTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<PrivateServer>();
        RootSession root(s_server->env("FERRIK_TEST_DB_SOCKET"));
        root.exec(QStringLiteral(
            "INSERT INTO ferrik_forum.smf_stations (station, last_seen) VALUES ('p1:Dolna Wies 4a7c.sc', NOW() + INTERVAL 1 DAY);"
            "INSERT INTO ferrik_catalogue.tab_stacje (id, nazwa, dodal, data) VALUES (7, 'Dolna Wies', 'test', '');"
            "INSERT INTO ferrik_catalogue.tab_stacje_numery (id_stacja, numer) VALUES (7, '4a7c');"
            "INSERT INTO ferrik_catalogue.tab_stacje_szlaki (id_stacja, szlak, tory, trakcja, dodal)"
            " VALUES (7, 'Lipno', 2, 1, 'test')"));
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        // 15 ms each way: a server 30 ms away.
        m_relay = std::make_unique<CountingRelay>(s_server->env("FERRIK_TEST_DB_PORT").toInt(), 15, 300);
        db::ConnectionSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = m_relay->port();
        s.user = s_server->env("FERRIK_TEST_DB_USER");
        s.password = s_server->env("FERRIK_TEST_DB_PASSWORD");
        s.connectTimeoutSec = 10;
        // Far past kEndWait: a read that waits for it fails the test.
        s.readTimeoutSec = kReadTimeoutSec;
        s.database = s_server->env("FERRIK_TEST_DB_FORUM");
        m_forum = std::make_unique<LoggedConnection>(s, db::TextMode::Utf8Narrowed);
        s.database = s_server->env("FERRIK_TEST_DB_CATALOGUE");
        m_catalogue = std::make_unique<LoggedConnection>(s, db::TextMode::Ansi);
    }

    db::Source forum() { return {m_forum->query, s_server->env("FERRIK_TEST_DB_FORUM")}; }
    db::Source catalogue() { return {m_catalogue->query, s_server->env("FERRIK_TEST_DB_CATALOGUE")}; }

    enum class Fault { Forgotten, Reset, Held, Restarted };
    void inject(Fault fault)
    {
        switch (fault) {
        case Fault::Forgotten:
            m_relay->forgetLinks();
            break;
        case Fault::Reset:
            m_relay->resetLinks();
            break;
        case Fault::Held:
            m_relay->holdLinks(3000);
            break;
        case Fault::Restarted:
            s_server->restart();
            // The scenario, not a wait: the player's press, 0.3 s after the server is back.
            QThread::msleep(300);
            break;
        }
    }

    static std::unique_ptr<PrivateServer> s_server;
    std::unique_ptr<CountingRelay> m_relay;
    std::unique_ptr<LoggedConnection> m_forum;
    std::unique_ptr<LoggedConnection> m_catalogue;
};

std::unique_ptr<PrivateServer> LinkFaultTest::s_server;

TEST_F(LinkFaultTest, ReadsGetTheirDataOnANewLink)
{
    // Each action as the window runs it: its reads through repeatable(), on
    // their connection's own thread; true when what it read is right.
    struct Action
    {
        const char *name;
        std::function<bool(LinkFaultTest &)> run;
    };
    const Action actions[] = {
        {"refresh",
         [](LinkFaultTest &t) {
             bool stationsOk = false;
             FixedTable<TStations> numbers;
             // The two links side by side, as the window's refresh has them.
             std::exception_ptr forumFailed;
             std::thread forumSide([&] {
                 try {
                     stationsOk = t.m_forum->connection.repeatable([src = t.forum()] {
                         FixedTable<TStations> stations;
                         QStringList entries;
                         db::loadOnlineStations(src, 5, stations, [&entries](const QString &e) { entries.append(e); });
                         return entries == QStringList{"[p1] : Dolna Wies : 4a7c.sc"};
                     });
                 } catch (...) {
                     forumFailed = std::current_exception();
                 }
             });
             // The forum's side is waited for on every path.
             struct Joiner
             {
                 std::thread &t;
                 ~Joiner()
                 {
                     if (t.joinable())
                         t.join();
                 }
             } joiner{forumSide};
             FixedTable<TStations> online;
             online.append({QStringLiteral("Dolna Wies"), QStringLiteral("4a7c.sc"), QStringLiteral("p1")});
             const auto names = t.m_catalogue->connection.repeatable([src = t.catalogue(), online, &numbers] {
                 FixedTable<TStations> table;
                 const QList<db::StationNameRow> read = db::loadOnlineCatalogue(src, online, table);
                 numbers = table;
                 return read;
             });
             forumSide.join();
             if (forumFailed)
                 std::rethrow_exception(forumFailed);
             return stationsOk && numbers[1].field2 == "4a7c" && names.size() == 1;
         }},
        {"pick",
         [](LinkFaultTest &t) {
             const db::StationLookup found = t.m_catalogue->connection.repeatable(
                 [src = t.catalogue()] { return db::lookUpStation(src, QStringLiteral("Dolna Wies")); });
             return found.id == 7 && found.routes.size() == 1;
         }},
        {"flags",
         [](LinkFaultTest &t) {
             const auto rows =
                 t.m_catalogue->connection.repeatable([src = t.catalogue()] { return db::loadRouteFlagRows(src, 7); });
             return rows.size() == 1 && rows[0].szlak == "Lipno";
         }},
        {"number check",
         [](LinkFaultTest &t) {
             const NumberCheck check = t.m_catalogue->connection.repeatable(
                 [src = t.catalogue()] { return checkNumberTaken(src, QStringLiteral("4A7C")); });
             return check.taken && check.stationId == "7";
         }},
        {"owner check",
         [](LinkFaultTest &t) {
             const auto owner = t.m_forum->connection.repeatable([q = &t.m_forum->query] {
                 return db::findStationOwner(*q, QStringLiteral("Dolna Wies"), QStringLiteral("4a7c"), 5);
             });
             return owner == QStringLiteral("p1");
         }},
        {"ping",
         [](LinkFaultTest &t) {
             // The ping replaces the link itself: the read after it meets a
             // live one and opens none (on a dead one, outside repeatable(),
             // it would wait for the read time-out).
             if (!t.m_catalogue->connection.keepAlive())
                 return false;
             const qsizetype links = t.m_catalogue->log.count(QStringLiteral("after"));
             const bool answered = t.m_catalogue->scalar(QStringLiteral("SELECT 1 AS v")) == "1";
             return answered && t.m_catalogue->log.count(QStringLiteral("after")) == links;
         }},
    };
    const struct
    {
        const char *name;
        Fault fault;
    } faults[] = {{"forgotten", Fault::Forgotten},
                  {"reset", Fault::Reset},
                  {"held 3 s", Fault::Held},
                  {"server restarted", Fault::Restarted}};

    for (const auto &fault : faults) {
        for (const Action &action : actions) {
            SCOPED_TRACE(std::string(fault.name) + ", " + action.name);
            // Live links (the last fault may have left one behind) that have shown their pace.
            for (LoggedConnection *c : {m_forum.get(), m_catalogue.get()})
                ASSERT_EQ(c->connection.repeatable([c] { return c->scalar(QStringLiteral("SELECT 1 AS v")); }), "1");
            ASSERT_TRUE(action.run(*this)) << "a healthy link";
            inject(fault.fault);
            QElapsedTimer clock;
            clock.start();
            auto run = std::async(std::launch::async, [this, &action] { return action.run(*this); });
            ASSERT_TRUE(endsWithin(run, {&m_forum->connection, &m_catalogue->connection})) << "the read waited on the lost link";
            const qint64 ms = clock.elapsed();
            bool right = false;
            EXPECT_NO_THROW(right = run.get());
            EXPECT_TRUE(right);
            std::printf("[ figures  ] %s, %s: %lld ms\n", fault.name, action.name, static_cast<long long>(ms));
        }
    }
}

// What may not be repeated is not: a statement inside a transaction, and a
// read that abort() ended, which also ends at once (not at its deadline) and
// opens nothing.
TEST_F(LinkFaultTest, NeverRepeatedInsideATransactionOrOnceClosing)
{
    db::Connection &c = m_catalogue->connection;
    c.beginTransaction();
    m_relay->resetLinks();
    EXPECT_THROW(c.repeatable([src = catalogue()] { return catalogue_reads::lastStationId(src); }), db::Error);
    EXPECT_FALSE(c.isOpen());
    EXPECT_EQ(m_catalogue->log.count("after"), 1) << "no new link for a transaction's read";

    // A slow answer puts the link's deadline past 15 s: a read that abort()
    // did not end would wait that long on the forgotten link.
    ASSERT_EQ(m_catalogue->scalar(QStringLiteral("SELECT SLEEP(5) AS v")), "0");
    ASSERT_GE(c.deadlineMs(), 15000);
    m_relay->forgetLinks();
    const quint64 sent = c.counts().statements;
    auto read = std::async(std::launch::async,
                           [&c, src = catalogue()] { return c.repeatable([src] { return catalogue_reads::lastStationId(src); }); });
    // The program closes while the read waits on the forgotten link.
    ASSERT_TRUE(waitUntil([&] { return c.counts().statements > sent; })) << "the read was never sent";
    c.abort();
    // Ended at once by abort(); its deadline would hold it 15 s.
    ASSERT_TRUE(endsWithin(read, {&c}, std::chrono::seconds(10))) << "abort() did not end the wait";
    EXPECT_THROW(read.get(), db::Error);
    EXPECT_FALSE(c.isOpen());
    EXPECT_EQ(m_catalogue->log.count("after"), 2) << "a closing connection opens nothing";
}

// A slow answer on a live link is not a lost link: the deadline follows what
// the link has shown, and never goes under 2 s nor over the read time-out.
TEST_F(LinkFaultTest, DeadlineFollowsTheLinkWithinItsBounds)
{
    db::Connection &c = m_catalogue->connection;
    ASSERT_EQ(m_catalogue->scalar(QStringLiteral("SELECT 1 AS v")), "1");
    EXPECT_EQ(c.deadlineMs(), 2000) << "a 30 ms link";
    // Reads that take the server's time, each within what the link showed before.
    const auto slowRead = [&c, this](const char *seconds) {
        return c.repeatable(
            [seconds, this] { return m_catalogue->scalar(QStringLiteral("SELECT SLEEP(%1) AS v").arg(seconds)); });
    };
    EXPECT_EQ(slowRead("1"), "0");
    EXPECT_GE(c.deadlineMs(), 3000);
    EXPECT_EQ(slowRead("2.5"), "0");
    EXPECT_GE(c.deadlineMs(), 7500);
    EXPECT_EQ(m_catalogue->log.count("after"), 1) << "no slow read was given up";

    db::ConnectionSettings quick = c.settings();
    quick.readTimeoutSec = 1;
    EXPECT_EQ(db::Connection(quick, db::TextMode::Ansi).deadlineMs(), 1000) << "never over the read time-out";
}

// A write never goes down a link that may be gone, and never twice: after a
// restart, a router's forget or a reset, the usage row and the add each land
// once, on a new link, with no error (on the lost link they would fail after
// the read time-out).
TEST_F(LinkFaultTest, WritesLandOnceOnANewLink)
{
    // A session of its own each time: a restart ends root's too.
    const auto rows = [](const QString &sql) { return RootSession(s_server->env("FERRIK_TEST_DB_SOCKET")).scalar(sql); };
    const QString catalogueDb = s_server->env("FERRIK_TEST_DB_CATALOGUE");
    int serial = 0;
    struct Write
    {
        const char *name;
        // Writes one row that can be counted; gives the count's statement.
        std::function<QString(LinkFaultTest &, int serial)> run;
    };
    const Write writes[] = {
        {"usage row",
         [&catalogueDb](LinkFaultTest &t, int rowSerial) {
             const QString user = QStringLiteral("gracz%1").arg(rowSerial);
             db::insertUsageRow(t.catalogue(),
                                {QStringLiteral("0"), user, QStringLiteral("2026.12.19 10:00:00"), QStringLiteral("1")});
             return QStringLiteral("SELECT COUNT(*) FROM %1.tab_ferrik WHERE `user` = '%2'").arg(catalogueDb, user);
         }},
        {"station add",
         [&catalogueDb](LinkFaultTest &t, int rowSerial) {
             NewStation station;
             station.nazwa = QStringLiteral("Nowa %1").arg(rowSerial);
             station.numer = QStringLiteral("n%1").arg(rowSerial);
             station.dodal = QStringLiteral("test");
             station.data = QStringLiteral("2026.12.19 10:00:00");
             station.routes = {{QStringLiteral("Lipno"), QStringLiteral("2"), QStringLiteral("1")}};
             insertStation(t.catalogue(), station);
             return QStringLiteral("SELECT COUNT(*) FROM %1.tab_stacje WHERE nazwa = '%2'").arg(catalogueDb, station.nazwa);
         }},
    };
    const struct
    {
        const char *name;
        Fault fault;
        int pressAfterMs; // the scenario: the player's press, after the link sat idle
    } faults[] = {
        {"server restarted", Fault::Restarted, 0}, {"forgotten", Fault::Forgotten, 1500}, {"reset", Fault::Reset, 1500}};

    for (const auto &fault : faults) {
        for (const Write &write : writes) {
            SCOPED_TRACE(std::string(fault.name) + ", " + write.name);
            // A live link that has written before.
            ASSERT_EQ(rows(write.run(*this, ++serial)), "1") << "a healthy link";
            const quint64 statements = m_catalogue->connection.counts().statements;
            inject(fault.fault);
            QThread::msleep(static_cast<unsigned long>(fault.pressAfterMs));
            QElapsedTimer clock;
            clock.start();
            auto run =
                std::async(std::launch::async, [this, &write, rowSerial = ++serial] { return write.run(*this, rowSerial); });
            ASSERT_TRUE(endsWithin(run, {&m_catalogue->connection})) << "the write waited on the lost link";
            const qint64 ms = clock.elapsed();
            QString count;
            EXPECT_NO_THROW(count = run.get());
            if (count.isEmpty())
                continue; // reported above; the next row starts on a healthy link

            EXPECT_EQ(rows(count), "1") << "written once";
            EXPECT_GT(m_catalogue->connection.counts().statements, statements);
            std::printf("[ figures  ] %s, %s: %lld ms\n", fault.name, write.name, static_cast<long long>(ms));
        }
    }
}

// A write that may have reached the server is never sent again: the
// statement reached the server, the link ends before its answer comes back,
// and the server writes the row; the write fails without a second copy on a
// new link.
TEST_F(LinkFaultTest, AWriteThatMayHaveArrivedIsNotSentTwice)
{
    RootSession root(s_server->env("FERRIK_TEST_DB_SOCKET"));
    const QString catalogueDb = s_server->env("FERRIK_TEST_DB_CATALOGUE");
    const QString link = m_catalogue->scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
    // The row waits on a lock that root holds, inside the server, until the link is gone.
    ASSERT_EQ(root.scalar(QStringLiteral("SELECT GET_LOCK('ferrik_usage', 0)")), "1");
    root.exec(QStringLiteral("CREATE TRIGGER %1.hold_usage BEFORE INSERT ON %1.tab_ferrik FOR EACH ROW"
                             " IF NEW.`user` = 'raz' THEN DO GET_LOCK('ferrik_usage', 60); END IF")
                  .arg(catalogueDb));
    struct TriggerDropped
    {
        RootSession &root;
        QString db;
        ~TriggerDropped() { root.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1.hold_usage").arg(db)); }
    } dropped{root, catalogueDb};
    auto write = std::async(std::launch::async, [this] {
        db::insertUsageRow(catalogue(), {QStringLiteral("0"), QStringLiteral("raz"), QStringLiteral("d"), QStringLiteral("1")});
    });
    // The trigger's wait shows that the statement has arrived.
    const bool arrived = waitUntil([&] { return root.showsSession(link, QStringLiteral("STATE = 'User lock'")); });
    m_relay->resetLinks();
    root.exec(QStringLiteral("DO RELEASE_LOCK('ferrik_usage')"));
    ASSERT_TRUE(arrived) << "the statement never reached the server";
    ASSERT_TRUE(endsWithin(write, {&m_catalogue->connection})) << "the write waited on the lost link";
    EXPECT_THROW(write.get(), db::Error);
    // The server ends the session once the row is in and its answer cannot leave.
    EXPECT_TRUE(waitUntil([&] { return !root.showsSession(link); }));
    EXPECT_EQ(root.scalar(QStringLiteral("SELECT COUNT(*) FROM %1.tab_ferrik WHERE `user` = 'raz'").arg(catalogueDb)), "1")
        << "written once, by the statement that arrived";
    EXPECT_EQ(m_catalogue->log.count("after"), 1) << "no second link for the write";
}

// A link opened during a drop waited for the drop, not for the server: its
// deadline still follows the answers (not the drop's 6 s), and a forgotten
// link is found by it afterwards.
TEST_F(LinkFaultTest, ADropDoesNotRaiseTheDeadline)
{
    db::Connection &c = m_catalogue->connection;
    // The link opens while nothing passes for 6 s.
    m_relay->holdLinks(6000);
    ASSERT_EQ(m_catalogue->scalar(QStringLiteral("SELECT 1 AS v")), "1");
    EXPECT_EQ(c.deadlineMs(), 2000) << "a 30 ms link";
    m_relay->forgetLinks();
    const qsizetype links = m_catalogue->log.count(QStringLiteral("after"));
    QElapsedTimer clock;
    clock.start();
    auto read = std::async(std::launch::async, [&c, this] {
        return c.repeatable([this] { return m_catalogue->scalar(QStringLiteral("SELECT 2 AS v")); });
    });
    ASSERT_TRUE(endsWithin(read, {&c})) << "the read waited on the forgotten link";
    const qint64 ms = clock.elapsed();
    EXPECT_EQ(read.get(), "2");
    EXPECT_EQ(m_catalogue->log.count(QStringLiteral("after")), links + 1) << "the deadline gave the link up for a new one";
    std::printf("[ figures  ] forgotten after a 6 s drop: %lld ms\n", static_cast<long long>(ms));
}

// The server ends the session of a link the program lost (a router forgot
// it): its slot is free again after the session's wait_timeout, not after
// the server's 8 hours.
TEST_F(LinkFaultTest, TheServerEndsAForgottenLinksSession)
{
    RootSession root(s_server->env("FERRIK_TEST_DB_SOCKET"));
    m_catalogue->faults.idleLinkTimeout = 2;
    const QString id = m_catalogue->scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(root.showsSession(id));
    m_relay->forgetLinks();
    EXPECT_TRUE(waitUntil([&] { return !root.showsSession(id); }, 20000)) << "the session stays on the server";
}

// A full server (here an account at its own limit of links) is tried again
// after short pauses within the connect time-out; a slot freed meanwhile
// gives the link, and one that stays full is reported as full.
TEST_F(LinkFaultTest, AFullServerIsTriedAgain)
{
    RootSession root(s_server->env("FERRIK_TEST_DB_SOCKET"));
    const QString forumDb = s_server->env("FERRIK_TEST_DB_FORUM");
    root.exec(QStringLiteral("DROP USER IF EXISTS 'ferrik_full'@'127.0.0.1';"
                             "CREATE USER 'ferrik_full'@'127.0.0.1' IDENTIFIED BY 'pelny' WITH MAX_USER_CONNECTIONS 1;"
                             "GRANT SELECT ON %1.smf_stations TO 'ferrik_full'@'127.0.0.1'")
                  .arg(forumDb));
    db::ConnectionSettings s = m_forum->connection.settings();
    s.user = QStringLiteral("ferrik_full");
    s.password = QStringLiteral("pelny");
    s.connectTimeoutSec = 4;
    const struct
    {
        const char *name;
        int freedAfterMs; // -1: never
    } cases[] = {{"a slot freed after 1 s", 1000}, {"full all along", -1}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        auto holder = std::make_unique<LoggedConnection>(s, db::TextMode::Utf8Narrowed);
        ASSERT_EQ(holder->scalar(QStringLiteral("SELECT 1 AS v")), "1");
        LoggedConnection player(s, db::TextMode::Utf8Narrowed);
        std::thread freer;
        if (k.freedAfterMs >= 0)
            freer = std::thread([&holder, &k] {
                // The scenario: another program ends its link a while later.
                QThread::msleep(static_cast<unsigned long>(k.freedAfterMs));
                holder->connection.close();
            });
        QElapsedTimer clock;
        clock.start();
        auto open = std::async(std::launch::async, [&player] { return player.scalar(QStringLiteral("SELECT 2 AS v")); });
        // The tries end with the connect time-out (4 s), not later.
        const bool ended = endsWithin(open, {&player.connection});
        const qint64 ms = clock.elapsed();
        if (freer.joinable())
            freer.join();
        ASSERT_TRUE(ended) << "still trying past the connect time-out";
        try {
            EXPECT_EQ(open.get(), "2");
            EXPECT_GE(k.freedAfterMs, 0) << "a link although the account is at its limit";
        } catch (const db::Error &e) {
            EXPECT_LT(k.freedAfterMs, 0) << "reported although a slot was freed: " << e.what();
            EXPECT_EQ(db::errorKind(e.code()), db::ErrorKind::Overloaded) << e.what();
            EXPECT_GE(ms, 2000) << "tried again within the connect time-out";
        }
    }
    root.exec(QStringLiteral("DROP USER 'ferrik_full'@'127.0.0.1'"));
}

// Several servers: a link opens on the first that answers, and a lost link
// is replaced on the next one, not on the one it was lost on.
TEST_F(LinkFaultTest, SeveralServersTheNextOneReplacesALostLink)
{
    CountingRelay second(s_server->env("FERRIK_TEST_DB_PORT").toInt(), 15, 300);
    db::ConnectionSettings s = m_catalogue->connection.settings();
    // A port nobody listens on, then the two relays.
    s.host = QStringLiteral("127.0.0.1:1, 127.0.0.1:%1,127.0.0.1:%2").arg(m_relay->port()).arg(second.port());
    LoggedConnection c(s, db::TextMode::Ansi);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT 1 AS v")), "1");
    EXPECT_EQ(c.connection.linkServer().port, m_relay->port());
    m_relay->resetLinks();
    EXPECT_EQ(c.connection.repeatable([&c] { return c.scalar(QStringLiteral("SELECT 2 AS v")); }), "2");
    EXPECT_EQ(c.connection.linkServer().port, second.port()) << "replaced on the next server";
}

} // namespace
