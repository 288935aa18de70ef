#include "add_outcomes.h"
#include "test_server.h"

#include "catalogue_editor/station_insert.h"

#include <errmsg.h>

#include <future>
#include <latch>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace {

// The add's two paths: the whole transaction as one compound statement, and
// the statements one by one (servers that refuse the compound statement).
enum class Path { Compound, Statements };

class StationInsertBase : public DbTest
{
protected:
    // %1 is the catalogue database, %2 the id.
    QString rootScalar(const QString &sql) { return root().scalar(sql.arg(m_catalogueDb)); }
    QString rootScalar(const QString &sql, int id) { return root().scalar(sql.arg(m_catalogueDb).arg(id)); }
    // Rows of the station in tab_stacje / tab_stacje_numery / tab_stacje_szlaki.
    QString rowsOf(int id)
    {
        return rootScalar(QStringLiteral("SELECT CONCAT((SELECT COUNT(*) FROM %1.tab_stacje WHERE id = %2), '/',"
                                         " (SELECT COUNT(*) FROM %1.tab_stacje_numery WHERE id_stacja = %2), '/',"
                                         " (SELECT COUNT(*) FROM %1.tab_stacje_szlaki WHERE id_stacja = %2))"),
                          id);
    }
    static NewStation station(const QString &name, const QString &number, QList<NewRoute> routes = {})
    {
        return {name, number, QStringLiteral("gracz"), QStringLiteral("2024.05.21 14:03:09"), std::move(routes)};
    }
};

// The new id of an add that must write its station; 0 (and a failure) otherwise.
int added(const db::Source &catalogue, const NewStation &s, ColumnWidths *widths = nullptr)
{
    const InsertOutcome outcome = insertStation(catalogue, s, widths);
    EXPECT_EQ(int(outcome.result), int(InsertOutcome::Result::Written)) << "taken by / limit: " << outcome.id << outcome.limit;
    return outcome.result == InsertOutcome::Result::Written ? outcome.id : 0;
}

using NumberCheckTest = StationInsertBase;

class StationInsertTest : public StationInsertBase, public ::testing::WithParamInterface<Path>
{
protected:
    bool compound() const { return GetParam() == Path::Compound; }
    void onPath(LoggedConnection &c) const { c.faults.compound = compound(); }
};

TEST_F(NumberCheckTest, NumberCheckComparesAsStoredFoldingOnlyAsciiLetters)
{
    addStation(5, QStringLiteral("Kutno"));
    addNumber(5, QStringLiteral("AB12"));
    addNumber(6, QStringLiteral("Ł1"));
    addNumber(7, QStringLiteral("?12x"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);

    struct Case
    {
        const char *number;
        bool taken;
        const char *id;
    };
    const Case cases[] = {
        {"ab12", true, "5"},
        {"AB12", true, "5"},
        {"AB12 ", false, ""},
        {" AB12", false, ""},
        {"Ł1", true, "6"},
        {"ł1", false, ""},
        {"", false, ""},
        // Compared as the code page stores them: letters it lacks become '?'.
        {"Ж12X", true, "7"},
        {"ж12x", true, "7"},
        {"?12X", true, "7"},
        {"Ж12Ж", false, ""},
    };
    for (const auto &k : cases) {
        const quint64 before = c.connection.counts().statements;
        const NumberCheck check = checkNumberTaken(catalogue, QString::fromUtf8(k.number));
        EXPECT_EQ(check.taken, k.taken) << k.number;
        EXPECT_EQ(check.stationId, QString::fromUtf8(k.id)) << k.number;
        EXPECT_EQ(c.connection.counts().statements - before, 1u) << "one read per check";
    }
    EXPECT_EQ(c.yields, int(std::size(cases))) << "each check yields once";
}

TEST_F(NumberCheckTest, NumberCheckTakesTheLastMatchRead)
{
    addNumber(7, QStringLiteral("dup"));
    addNumber(3, QStringLiteral("x"));
    addNumber(8, QStringLiteral("DUP"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const QStringList order =
        root().column(QStringLiteral("SELECT id_stacja FROM %1.tab_stacje_numery WHERE UPPER(numer) = 'DUP'").arg(m_catalogueDb));
    ASSERT_EQ(order.size(), 2);
    EXPECT_EQ(checkNumberTaken(c.source(m_catalogueDb), QStringLiteral("Dup")).stationId, order.last());
}

TEST_P(StationInsertTest, WritesTheStationItsNumberAndItsRoutes)
{
    addStation(41, QStringLiteral("Kutno"));
    addStation(3, QStringLiteral("Zgierz"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);
    const quint64 before = c.connection.counts().statements;

    const int id =
        added(c.source(m_catalogueDb),
              station(QStringLiteral("Lipno"), QStringLiteral("1234"), {{"A", "2", "1"}, {"", "10", "0"}, {"A", "1", "0"}}));
    EXPECT_EQ(id, 42);
    if (compound())
        EXPECT_EQ(c.connection.counts().statements - before, 1u) << "the transaction, its answer the new id";
    else
        EXPECT_EQ(c.connection.counts().statements - before, 11u)
            << "isolation, begin, gate, id, number check, station, number, three routes, commit";
    EXPECT_EQ(c.yields, 0) << "nothing yields inside the transaction";
    EXPECT_EQ(rootScalar("SELECT CONCAT_WS('|', nazwa, dodal, data) FROM %1.tab_stacje WHERE id = 42"),
              "Lipno|gracz|2024.05.21 14:03:09");
    EXPECT_EQ(rootScalar("SELECT numer FROM %1.tab_stacje_numery WHERE id_stacja = 42"), "1234");
    EXPECT_EQ(root().column(QStringLiteral("SELECT CONCAT_WS('|', szlak, tory, trakcja, dodal) FROM %1.tab_stacje_szlaki"
                                           " WHERE id_stacja = 42")
                                .arg(m_catalogueDb)),
              (QStringList{"A|2|1|gracz", "|10|0|gracz", "A|1|0|gracz"}))
        << "an empty symbol and a repeated one are written as they are";

    // No routes, on an empty catalogue's next id; the connection is back in auto-commit.
    const int next = added(c.source(m_catalogueDb), station(QStringLiteral("Bez"), QStringLiteral("b1")));
    EXPECT_EQ(next, 43);
    EXPECT_EQ(rowsOf(43), "1/1/0");
}

TEST_P(StationInsertTest, FirstStationOfAnEmptyCatalogueGetsOne)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);
    EXPECT_EQ(added(c.source(m_catalogueDb), station(QStringLiteral("A"), QStringLiteral("a"))), 1);
}

TEST_P(StationInsertTest, FailureAtTheThirdRouteLeavesNoRow)
{
    addStation(9, QStringLiteral("Kutno"));
    root().exec(QStringLiteral("CREATE TRIGGER %1.fail_route BEFORE INSERT ON %1.tab_stacje_szlaki FOR EACH ROW"
                               " IF NEW.szlak = 'C' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'route refused'; END IF")
                    .arg(m_catalogueDb));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);
    const NewStation s =
        station(QStringLiteral("Lipno"), QStringLiteral("1234"), {{"A", "1", "0"}, {"B", "1", "0"}, {"C", "2", "1"}});

    try {
        insertStation(c.source(m_catalogueDb), s);
        ADD_FAILURE() << "the injected failure was not reported";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.message(), "route refused");
    }
    EXPECT_EQ(rowsOf(10), "0/0/0");
    EXPECT_FALSE(c.query.isOpen());

    root().exec(QStringLiteral("DROP TRIGGER %1.fail_route").arg(m_catalogueDb));
    EXPECT_EQ(added(c.source(m_catalogueDb), s), 10) << "the same connection adds it on the second try";
    EXPECT_EQ(rowsOf(10), "1/1/3");
}

TEST_P(StationInsertTest, LinkKilledMidwayLeavesNoRow)
{
    addStation(9, QStringLiteral("Kutno"));
    // The third route holds the insert still until its link is killed.
    root().exec(QStringLiteral("CREATE TRIGGER %1.hold_route BEFORE INSERT ON %1.tab_stacje_szlaki FOR EACH ROW"
                               " IF NEW.szlak = 'C' THEN DO SLEEP(60); END IF")
                    .arg(m_catalogueDb));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);
    const QString linkId = c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
    const NewStation s =
        station(QStringLiteral("Lipno"), QStringLiteral("1234"), {{"A", "1", "0"}, {"B", "1", "0"}, {"C", "2", "1"}});

    auto insert = std::async(std::launch::async, [&] { return insertStation(db::Source{c.query, m_catalogueDb}, s); });
    ASSERT_TRUE(waitUntil([&] { return root().showsSession(linkId, QStringLiteral("STATE = 'User sleep'")); }));
    root().exec(QStringLiteral("KILL CONNECTION %1").arg(linkId));
    // Under a write: a table without transactions would keep what reached it.
    EXPECT_EQ(int(insert.get().result), int(InsertOutcome::Result::NotWritten)) << "a new link found nothing of it";
    EXPECT_NE(c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v")), linkId);
    EXPECT_EQ(rowsOf(10), "0/0/0");

    root().exec(QStringLiteral("DROP TRIGGER %1.hold_route").arg(m_catalogueDb));
    EXPECT_EQ(added(c.source(m_catalogueDb), s), 10) << "a new link adds it on the second try";
    EXPECT_EQ(rowsOf(10), "1/1/3");
}

// The gate and id reads of each try as the server would get them, refused
// ones included: "update" (the exclusive gate), "share" (the share-mode
// gate), "id" (the highest id, read once the gate is held).
struct IdReadLog
{
    QStringList reads;

    unsigned int note(const QString &sql)
    {
        if (sql.startsWith(QLatin1String("SELECT id FROM tab_stacje ORDER BY id LIMIT 1")))
            reads.append(sql.contains(QLatin1String("SHARE MODE")) ? QStringLiteral("share") : QStringLiteral("update"));
        else if (sql.startsWith(QLatin1String("SELECT COALESCE(MAX(id)")))
            reads.append(QStringLiteral("id"));
        return 0;
    }
    qsizetype tries() const { return reads.count(QStringLiteral("id")); }
};

// A refusal the test server never gives: MySQL 8.0 before 8.0.22 answers any
// locking read of a SELECT/INSERT account with it.
unsigned int refuseLockingReads(const QString &sql)
{
    for (const char *clause : {"FOR UPDATE", "FOR SHARE", "LOCK IN SHARE MODE"})
        if (sql.contains(QLatin1String(clause)))
            return db::server_error::TableAccessDenied;
    return 0;
}

TEST_P(StationInsertTest, ADeadlockIsTriedAgain)
{
    addStation(5, QStringLiteral("Kutno"));
    RootSession other(m_socket);
    // The other transaction has written more rows, so the server picks the adder to roll back.
    QStringList weight;
    for (int i = 0; i < 20; ++i)
        weight << QStringLiteral("(900, 'w')");
    other.exec(QStringLiteral("USE %1; START TRANSACTION; INSERT INTO tab_stacje_szlaki (id_stacja, szlak) VALUES %2;"
                              " SELECT COUNT(*) FROM tab_stacje_szlaki FOR UPDATE")
                   .arg(m_catalogueDb, weight.join(',')));

    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);
    IdReadLog log;
    c.faults.refuse = [&log](const QString &sql) { return log.note(sql); };
    const QString link = c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
    const QString deadlocks = QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
                                             " WHERE VARIABLE_NAME = 'INNODB_DEADLOCKS'");
    const int deadlocksBefore = root().scalar(deadlocks).toInt();
    auto id = std::async(std::launch::async, [&] {
        return added(db::Source{c.query, m_catalogueDb},
                     station(QStringLiteral("Lipno"), QStringLiteral("1234"), {{"A", "1", "0"}}));
    });
    // The adder has written its station row (id 6) and waits for the route
    // table (the server shows a compound statement's part running).
    ASSERT_TRUE(
        waitUntil([&] { return root().showsSession(link, QStringLiteral("INFO LIKE 'INSERT INTO tab_stacje_szlaki%'")); }));
    // Writing id 6 now waits for the adder, which waits for us: a deadlock.
    other.exec(QStringLiteral("INSERT INTO tab_stacje (id, nazwa) VALUES (6, 'Pierwsza')"));
    other.exec(QStringLiteral("COMMIT"));

    EXPECT_EQ(id.get(), 7);
    EXPECT_EQ(root().scalar(deadlocks).toInt() - deadlocksBefore, 1);
    EXPECT_EQ(log.reads.join(QLatin1Char(',')).toStdString(), "update,id,update,id");
    EXPECT_EQ(rowsOf(7), "1/1/1");
    EXPECT_EQ(rootScalar("SELECT GROUP_CONCAT(nazwa ORDER BY id) FROM %1.tab_stacje"), "Kutno,Pierwsza,Lipno");
}

struct FaultCase
{
    const char *name;
    const char *statement; // the statement that fails starts so
    unsigned int code;
    int times;           // on its first so many runs
    const char *reads;   // as IdReadLog has them; "" for as many tries as the budget gives
    unsigned int thrown; // 0: the station is written
};

TEST_P(StationInsertTest, WhatIsTriedAgain)
{
    using namespace db::server_error;
    const char *const once = "update,id", *const twice = "update,id,update,id";
    const FaultCase cases[] = {
        {"deadlock at the station row", "INSERT INTO tab_stacje (", Deadlock, 1, twice, 0},
        {"a cluster's conflict at commit", "COMMIT", Deadlock, 1, twice, 0},
        {"lock wait time-out at a route", "INSERT INTO tab_stacje_szlaki", LockWaitTimeout, 1, twice, 0},
        {"duplicate key at the number", "INSERT INTO tab_stacje_numery", DuplicateKey, 1, twice, 0},
        {"a statement a cluster node lost", "INSERT INTO tab_stacje_numery", UnknownStatement, 1, twice, 0},
        {"deadlocks without end: tries within the budget", "INSERT INTO tab_stacje (", Deadlock, 999, "", Deadlock},
        {"a second time-out is reported", "INSERT INTO tab_stacje_szlaki", LockWaitTimeout, 99, twice, LockWaitTimeout},
        {"a refused write is no clash", "INSERT INTO tab_stacje (", TableAccessDenied, 1, once, TableAccessDenied},
        {"nor is a missing table", "INSERT INTO tab_stacje_numery", 1146, 1, once, 1146},
        {"exclusive gate refused: the share-mode gate", "SELECT id FROM tab_stacje ORDER BY id LIMIT 1 FOR UPDATE",
         TableAccessDenied, 99, "update,share,id", 0},
        {"both gates refused: no gate", "SELECT id FROM tab_stacje ORDER BY id", TableAccessDenied, 99, "update,share,id", 0},
        {"the id read refused", "SELECT COALESCE(MAX(id)", TableAccessDenied, 99, once, TableAccessDenied},
    };
    const auto totals = [this] {
        return rootScalar("SELECT CONCAT((SELECT COUNT(*) FROM %1.tab_stacje), '/',"
                          " (SELECT COUNT(*) FROM %1.tab_stacje_numery), '/', (SELECT COUNT(*) FROM %1.tab_stacje_szlaki))");
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
        onPath(c);
        IdReadLog log;
        int left = k.times;
        c.faults.refuse = [&](const QString &sql) {
            log.note(sql);
            if (left > 0 && sql.startsWith(QLatin1String(k.statement))) {
                --left;
                return k.code;
            }
            return 0u;
        };
        const QString before = totals();
        const QString expectedId = QString::number(rootScalar("SELECT COALESCE(MAX(id), 0) + 1 FROM %1.tab_stacje").toInt());
        try {
            const int id =
                added(c.source(m_catalogueDb),
                      station(QStringLiteral("Lipno"), QString::number(&k - cases), {{"A", "1", "0"}, {"B", "2", "1"}}));
            EXPECT_EQ(k.thrown, 0u) << "no error reported";
            EXPECT_EQ(QString::number(id), expectedId);
            EXPECT_EQ(rowsOf(id), "1/1/2");
        } catch (const db::Error &e) {
            EXPECT_EQ(e.code(), k.thrown) << e.message().toStdString();
            EXPECT_EQ(totals(), before) << "nothing written";
        }
        if (*k.reads)
            EXPECT_EQ(log.reads.join(QLatin1Char(',')).toStdString(), k.reads);
        else
            EXPECT_GE(log.tries(), 5) << "growing pauses within the budget";
        EXPECT_EQ(c.yields, 0);
    }
    // A refusal met once is remembered for the further tries.
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);
    IdReadLog log;
    bool deadlocked = false;
    c.faults.refuse = [&](const QString &sql) {
        log.note(sql);
        if (sql.startsWith(QLatin1String("INSERT INTO tab_stacje (")) && !std::exchange(deadlocked, true))
            return Deadlock;
        return refuseLockingReads(sql);
    };
    added(c.source(m_catalogueDb), station(QStringLiteral("Nowa"), QStringLiteral("n")));
    EXPECT_EQ(log.reads.join(QLatin1Char(',')).toStdString(), "update,share,id,id");
}

// A lock another session holds ends the adder's wait before the link's read
// time-out: the server's lock-wait error, tried once more, then reported, on
// a link that still works.
TEST_P(StationInsertTest, AHeldLockEndsInTheLockWaitErrorNotALostLink)
{
    addStation(5, QStringLiteral("Kutno"));
    RootSession other(m_socket);
    other.exec(QStringLiteral("USE %1; START TRANSACTION; SELECT COUNT(*) FROM tab_stacje FOR UPDATE").arg(m_catalogueDb));

    db::ConnectionSettings settings = catalogueSettings();
    settings.readTimeoutSec = 3;
    LoggedConnection c(settings, db::TextMode::Ansi);
    onPath(c);
    IdReadLog log;
    c.faults.refuse = [&log](const QString &sql) { return log.note(sql); };
    try {
        insertStation(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1234")));
        ADD_FAILURE() << "the held lock did not stop the insert";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.code(), db::server_error::LockWaitTimeout) << e.what();
    }
    EXPECT_EQ(log.reads.count(QStringLiteral("update")), 2) << "tried once more: " << log.reads.join(',').toStdString();
    EXPECT_TRUE(c.connection.isOpen());
    EXPECT_EQ(c.log, (QStringList{QStringLiteral("before"), QStringLiteral("after")}));

    other.exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(added(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1234"))), 6);
}

// On tables without transactions a rollback undoes nothing: a clash after the
// first row is reported, never tried again with a second station.
TEST_P(StationInsertTest, NoSecondStationWhereTheRollbackUndoesNothing)
{
    for (const char *table : {"tab_stacje", "tab_stacje_numery", "tab_stacje_szlaki"})
        root().exec(QStringLiteral("ALTER TABLE %1.%2 ENGINE=MyISAM").arg(m_catalogueDb, QLatin1String(table)));
    root().exec(QStringLiteral("ALTER TABLE %1.tab_stacje_szlaki ADD UNIQUE KEY one_symbol (szlak)").arg(m_catalogueDb));
    addStation(5, QStringLiteral("Kutno"));
    addRoute(5, QStringLiteral("A"), 1, 0);
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);
    IdReadLog log;
    c.faults.refuse = [&log](const QString &sql) { return log.note(sql); };

    try {
        insertStation(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1234"), {{"A", "1", "0"}}));
        ADD_FAILURE() << "the clash was not reported";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.code(), db::server_error::DuplicateKey) << e.what();
    }
    EXPECT_EQ(log.tries(), 1) << "one attempt";
    EXPECT_EQ(rootScalar("SELECT GROUP_CONCAT(id ORDER BY id) FROM %1.tab_stacje"), "5,6")
        << "the row written before the clash stays; no second one";
}

// A server with a lax sql_mode would cut a long name short and call it success.
TEST_P(StationInsertTest, WhatTheServerWouldChangeIsRefused)
{
    const GlobalVariableKept mode(root(), QStringLiteral("sql_mode"));
    root().exec(QStringLiteral("SET GLOBAL sql_mode = ''"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);

    struct Case
    {
        const char *name;
        NewStation station;
    };
    const Case cases[] = {
        {"name too long", station(QString(300, QLatin1Char('n')), QStringLiteral("1"))},
        {"number too long", station(QStringLiteral("Lipno"), QString(70, QLatin1Char('7')))},
        {"route symbol too long",
         station(QStringLiteral("Lipno"), QStringLiteral("2"), {{QString(40, QLatin1Char('A')), "1", "0"}})},
        {"tracks not a number", station(QStringLiteral("Lipno"), QStringLiteral("3"), {{"A", "dwa", "0"}})},
    };
    for (const Case &k : cases) {
        try {
            insertStation(c.source(m_catalogueDb), k.station);
            ADD_FAILURE() << k.name << ": written";
        } catch (const db::Error &e) {
            EXPECT_NE(e.code(), 0u) << k.name << ": " << e.what();
        }
        EXPECT_EQ(rootScalar("SELECT COUNT(*) FROM %1.tab_stacje"), "0") << k.name;
    }
}

// The answer to COMMIT is lost with the link: never tried again. A new link
// asks what the write left; only when that fails too is it unknown.
TEST_P(StationInsertTest, ALostAnswerToCommitIsFoundOutOnANewLink)
{
    for (const bool askingFails : {false, true}) {
        SCOPED_TRACE(askingFails ? "no server answers" : "a new link answers");
        LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
        onPath(c);
        IdReadLog log;
        int asked = 0;
        c.faults.refuse = [&](const QString &sql) {
            log.note(sql);
            if (sql.startsWith(QLatin1String("SELECT MAX(s.id)"))) {
                ++asked;
                return askingFails ? unsigned(CR_SERVER_LOST) : 0u;
            }
            return sql == QLatin1String("COMMIT") ? unsigned(CR_SERVER_LOST) : 0u;
        };
        try {
            const InsertOutcome outcome =
                insertStation(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1234")));
            EXPECT_FALSE(askingFails) << "no server answered, yet an outcome";
            EXPECT_EQ(int(outcome.result), int(InsertOutcome::Result::NotWritten));
        } catch (const CommitOutcomeUnknown &e) {
            EXPECT_TRUE(askingFails) << e.what();
            EXPECT_TRUE(e.atCommit()) << e.what();
        } catch (const std::exception &e) {
            ADD_FAILURE() << "not told apart: " << e.what();
        }
        EXPECT_EQ(log.tries(), 1) << "one attempt";
        EXPECT_EQ(asked, askingFails ? 2 : 1) << "asked once, and once more on a new link";
    }
}

// The player's router forgets the link during the write. As one statement, it
// went through, but its answer never came back: a new link finds the station,
// and the add goes on as after a written one. Statement by statement, its
// COMMIT never left, and a new link finds nothing.
TEST_P(StationInsertTest, AStationWrittenWhoseAnswerWasLostIsFound)
{
    addStation(5, QStringLiteral("Kutno"));
    root().exec(QStringLiteral("CREATE TRIGGER %1.hold_route BEFORE INSERT ON %1.tab_stacje_szlaki FOR EACH ROW"
                               " IF NEW.szlak = 'C' THEN DO SLEEP(1); END IF")
                    .arg(m_catalogueDb));
    CountingRelay relay(m_port);
    db::ConnectionSettings settings = catalogueSettings();
    settings.port = relay.port();
    settings.readTimeoutSec = 4;
    LoggedConnection c(settings, db::TextMode::Ansi);
    onPath(c);
    const QString linkId = c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
    auto insert = std::async(std::launch::async, [&] {
        return insertStation(db::Source{c.query, m_catalogueDb},
                             station(QStringLiteral("Lipno"), QStringLiteral("1234"), {{"C", "1", "0"}}));
    });
    ASSERT_TRUE(waitUntil([&] { return root().showsSession(linkId, QStringLiteral("STATE = 'User sleep'")); }));
    relay.forgetLinks();
    const InsertOutcome outcome = insert.get();
    if (compound()) {
        EXPECT_EQ(int(outcome.result), int(InsertOutcome::Result::Written));
        EXPECT_TRUE(outcome.foundAfterLoss);
        EXPECT_EQ(outcome.id, 6);
        EXPECT_EQ(rowsOf(6), "1/1/1");
    } else {
        // Its COMMIT never left: nothing of it is there, or ever will be.
        EXPECT_EQ(int(outcome.result), int(InsertOutcome::Result::NotWritten));
    }
}

TEST_P(StationInsertTest, HostileNameIsStoredByteForByte)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);
    const QString name = QString::fromUtf8("O'Brien \"x\" \\ '); DROP TABLE tab_stacje; -- Żółć ż");
    const QString number = QString::fromUtf8("n'1\\ł");
    const int id = added(c.source(m_catalogueDb), station(name, number, {{"'A\\", "1", "0"}}));

    EXPECT_EQ(rootScalar(QStringLiteral("SELECT HEX(nazwa) FROM %1.tab_stacje WHERE id = %2"), id),
              QString::fromLatin1(AnsiCodec().encode(name).toHex().toUpper()));
    EXPECT_EQ(rootScalar(QStringLiteral("SELECT HEX(numer) FROM %1.tab_stacje_numery WHERE id_stacja = %2"), id),
              QString::fromLatin1(AnsiCodec().encode(number).toHex().toUpper()));
    EXPECT_EQ(rootScalar(QStringLiteral("SELECT HEX(szlak) FROM %1.tab_stacje_szlaki WHERE id_stacja = %2"), id),
              QString::fromLatin1(QByteArray("'A\\").toHex().toUpper()));
    EXPECT_EQ(checkNumberTaken(c.source(m_catalogueDb), number).stationId, QString::number(id)) << "and reads back";
}

TEST_P(StationInsertTest, WorksOnTablesWithoutTransactions)
{
    for (const char *table : {"tab_stacje", "tab_stacje_numery", "tab_stacje_szlaki"})
        root().exec(QStringLiteral("ALTER TABLE %1.%2 ENGINE=MyISAM").arg(m_catalogueDb, QLatin1String(table)));
    addStation(12, QStringLiteral("Kutno"));
    addStation(4, QStringLiteral("Zgierz"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);

    EXPECT_EQ(added(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1"), {{"A", "1", "1"}})), 13);
    EXPECT_EQ(rowsOf(13), "1/1/1");
    EXPECT_EQ(added(c.source(m_catalogueDb), station(QStringLiteral("Nowa"), QStringLiteral("2"))), 14);
}

// The add's round trips at the relay, on a link already open: the compound
// statement holds its locks for none of them.
TEST_P(StationInsertTest, RoundTripsOfAnAdd)
{
    addStation(5, QStringLiteral("Kutno"));
    CountingRelay relay(m_port);
    db::ConnectionSettings settings = catalogueSettings();
    settings.port = relay.port();
    LoggedConnection c(settings, db::TextMode::Ansi);
    onPath(c);
    c.scalar(QStringLiteral("SELECT 0 AS v"));
    ColumnWidths widths;
    for (const int id : {6, 7}) {
        const quint64 before = relay.roundTrips();
        EXPECT_EQ(added(c.source(m_catalogueDb),
                        station(QStringLiteral("Lipno"), QStringLiteral("n%1").arg(id), {{"A", "1", "0"}, {"B", "2", "1"}}),
                        &widths),
                  id);
        // The columns' widths are read once per link, with the first add.
        EXPECT_EQ(relay.roundTrips() - before, (compound() ? 1u : 10u) + (id == 6 ? 1u : 0u))
            << (compound() ? "the transaction, its answer the new id"
                           : "isolation, begin, gate, id, number check, station, number, two routes, commit");
        EXPECT_EQ(rowsOf(id), "1/1/2");
    }
}

// A table held by another session (an administrator's ALTER or LOCK TABLES
// holds its metadata lock): the add and a read end in the server's lock-wait
// error before the read time-out, on a link that still works, and leave no
// server thread waiting after the client gave up, nor a row that lands later.
TEST_P(StationInsertTest, AHeldTableIsBusyNotALostLink)
{
    for (const char *engine : {"InnoDB", "MyISAM"}) {
        SCOPED_TRACE(engine);
        for (const char *table : {"tab_stacje", "tab_stacje_numery", "tab_stacje_szlaki"})
            root().exec(
                QStringLiteral("ALTER TABLE %1.%2 ENGINE=%3").arg(m_catalogueDb, QLatin1String(table), QLatin1String(engine)));
        RootSession admin(m_socket);
        admin.exec(QStringLiteral("LOCK TABLES %1.tab_stacje_numery WRITE").arg(m_catalogueDb));

        db::ConnectionSettings settings = catalogueSettings();
        settings.readTimeoutSec = 3;
        LoggedConnection c(settings, db::TextMode::Ansi);
        onPath(c);
        const QString link = c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
        try {
            insertStation(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1234")));
            ADD_FAILURE() << "written past the held table";
        } catch (const CommitOutcomeUnknown &e) {
            ADD_FAILURE() << "reported as a lost link: " << e.what();
        } catch (const db::Error &e) {
            EXPECT_EQ(e.code(), db::server_error::LockWaitTimeout) << e.what();
            EXPECT_EQ(db::errorKind(e.code()), db::ErrorKind::Busy);
        }
        // The lock-wait error (not a lost link, below) and the link still open
        // show that each wait ended before the read time-out.
        EXPECT_TRUE(c.connection.isOpen());
        EXPECT_FALSE(root().showsSession(link, QStringLiteral("STATE LIKE 'Waiting for%'"))) << "no server thread waits on";
        try {
            c.scalar(QStringLiteral("SELECT COUNT(*) AS v FROM tab_stacje_numery"));
            ADD_FAILURE() << "read past the held table";
        } catch (const db::Error &e) {
            EXPECT_EQ(e.code(), db::server_error::LockWaitTimeout) << e.what();
        }
        admin.exec(QStringLiteral("UNLOCK TABLES"));
        EXPECT_EQ(rootScalar("SELECT COUNT(*) FROM %1.tab_stacje_numery"), "0") << "nothing landed later";
        root().exec(QStringLiteral("DELETE FROM %1.tab_stacje").arg(m_catalogueDb));
        EXPECT_EQ(added(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1234"))), 1);
        root().exec(QStringLiteral("DELETE FROM %1.tab_stacje; DELETE FROM %1.tab_stacje_numery").arg(m_catalogueDb));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, StationInsertTest, ::testing::Values(Path::Compound, Path::Statements),
                         [](const ::testing::TestParamInfo<Path> &paramInfo) {
                             return std::string(paramInfo.param == Path::Compound ? "Compound" : "Statements");
                         });

// One player's link goes silent inside the add, statement by statement (the
// path where the transaction spans round trips): the server ends that session
// within seconds, another player's add goes in, and the first player's next
// add, once his link is back, writes his station whole.
TEST_F(StationInsertBase, ALinkLostInsideTheAddHoldsNoOtherPlayer)
{
    addStation(5, QStringLiteral("Kutno"));
    CountingRelay relay(m_port);
    db::ConnectionSettings far = catalogueSettings();
    far.port = relay.port();
    // The program's usual time-outs: the client waits on longer than the
    // other player's lock waits, so that its own giving up frees nothing.
    far.readTimeoutSec = 30;
    LoggedConnection lost(far, db::TextMode::Ansi);
    lost.faults.compound = false;
    std::promise<void> silenced;
    bool once = false;
    lost.faults.refuse = [&](const QString &sql) {
        if (sql.startsWith(QLatin1String("INSERT INTO tab_stacje_numery")) && !std::exchange(once, true)) {
            relay.silenceLinks();
            silenced.set_value();
        }
        return 0u;
    };
    auto first = std::async(std::launch::async, [&] {
        return insertStation(db::Source{lost.query, m_catalogueDb}, station(QStringLiteral("Lipno"), QStringLiteral("1")));
    });
    silenced.get_future().wait();

    // The other player on a link of his own: two lock waits of 8 s.
    db::ConnectionSettings near = catalogueSettings();
    near.readTimeoutSec = 12;
    LoggedConnection other(near, db::TextMode::Ansi);
    try {
        EXPECT_EQ(added(other.source(m_catalogueDb), station(QStringLiteral("Inna"), QStringLiteral("2"))), 6);
    } catch (const db::Error &e) {
        ADD_FAILURE() << "the other player's add: " << e.what();
    }
    EXPECT_EQ(rowsOf(6), "1/1/0");

    // The first player's program gives up on the silent link.
    lost.connection.abort();
    EXPECT_THROW(first.get(), CommitOutcomeUnknown) << "the link went under a write";
    lost.connection.close();
    relay.flowLinks();
    lost.faults.refuse = {};
    EXPECT_EQ(added(lost.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1"), {{"A", "1", "0"}})), 7);
    EXPECT_EQ(rowsOf(7), "1/1/1");
}

} // namespace

namespace {

// Players pressing "+" at the same moment, each on a link of his own: the
// same number N ways (half of them typed in the other letter case), or N
// different stations; each adder a thread of the db layer.
struct AtOnceCase
{
    const char *name;
    bool sameNumber;
    int adders;
    int rounds;
    Path path;
    int delayMs;         // the players' links go through a relay that delays every chunk so
    bool keyless;        // tab_stacje without its primary key and its index
    bool lockingRefused; // the server refuses locking reads: no gate
};

void PrintTo(const AtOnceCase &c, std::ostream *os)
{
    *os << c.name;
}

class AddsAtOnceTest : public StationInsertBase, public ::testing::WithParamInterface<AtOnceCase>
{
};

TEST_P(AddsAtOnceTest, OneStationPerNumberAndNoAdderFailsAnother)
{
    const AtOnceCase &k = GetParam();
    if (k.keyless)
        root().exec(QStringLiteral("ALTER TABLE %1.tab_stacje DROP PRIMARY KEY, DROP KEY nazwa").arg(m_catalogueDb));
    addStation(5, QStringLiteral("Kutno"));
    std::unique_ptr<CountingRelay> relay;
    db::ConnectionSettings settings = catalogueSettings();
    if (k.delayMs > 0) {
        relay = std::make_unique<CountingRelay>(m_port, k.delayMs);
        settings.port = relay->port();
    }
    std::vector<std::unique_ptr<LoggedConnection>> adders;
    for (int i = 0; i < k.adders; ++i) {
        adders.push_back(std::make_unique<LoggedConnection>(settings, db::TextMode::Ansi));
        adders.back()->faults.compound = k.path == Path::Compound;
        if (k.lockingRefused)
            adders.back()->faults.refuse = refuseLockingReads;
        adders.back()->scalar(QStringLiteral("SELECT 0 AS v")); // the link is open before the press
    }
    for (int round = 0; round < k.rounds; ++round) {
        SCOPED_TRACE(round);
        std::latch start(k.adders);
        std::vector<std::future<InsertOutcome>> outcomes;
        for (int i = 0; i < k.adders; ++i) {
            const QString number = k.sameNumber ? QString::fromLatin1(i % 2 ? "ab%1" : "AB%1").arg(round)
                                                : QStringLiteral("n%1-%2").arg(round).arg(i);
            const NewStation s = station(QStringLiteral("Stacja %1").arg(i), number, {{"A", "1", "0"}});
            outcomes.push_back(std::async(std::launch::async, [&, i, s] {
                start.arrive_and_wait();
                return insertStation(db::Source{adders[size_t(i)]->query, m_catalogueDb}, s);
            }));
        }
        const AddOutcomes tally = AddOutcomes::of(outcomes);
        if (k.sameNumber) {
            ASSERT_TRUE(tally.oneWrittenTheOthersTold(k.adders));
            EXPECT_EQ(rootScalar(QStringLiteral("SELECT COUNT(*) FROM %1.tab_stacje_numery WHERE UPPER(numer) = 'AB%2'")
                                     .arg(m_catalogueDb)
                                     .arg(round)),
                      "1");
        } else {
            EXPECT_TRUE(tally.eachWrittenWithItsOwnId(k.adders));
        }
        for (const int id : tally.written)
            EXPECT_EQ(rowsOf(id), "1/1/1") << id;
    }
    EXPECT_EQ(rootScalar("SELECT COUNT(*) FROM %1.tab_stacje"), QString::number(1 + k.rounds * (k.sameNumber ? 1 : k.adders)))
        << "nothing else written";
}

INSTANTIATE_TEST_SUITE_P(
    Players, AddsAtOnceTest,
    ::testing::Values(AtOnceCase{"SameNumber4", true, 4, 10, Path::Compound, 0, false, false},
                      AtOnceCase{"SameNumber4Statements", true, 4, 10, Path::Statements, 0, false, false},
                      AtOnceCase{"SameNumber4Far", true, 4, 10, Path::Compound, 15, false, false},
                      AtOnceCase{"SameNumber4FarStatements", true, 4, 10, Path::Statements, 15, false, false},
                      AtOnceCase{"SameNumber4NoKey", true, 4, 5, Path::Compound, 0, true, false},
                      AtOnceCase{"SameNumber4NoGate", true, 4, 5, Path::Compound, 0, false, true},
                      AtOnceCase{"SameNumber4NoGateStatements", true, 4, 5, Path::Statements, 0, false, true},
                      AtOnceCase{"Different20", false, 20, 2, Path::Compound, 0, false, false},
                      AtOnceCase{"Different20Statements", false, 20, 2, Path::Statements, 0, false, false},
                      AtOnceCase{"Different20Far", false, 20, 1, Path::Compound, 15, false, false},
                      AtOnceCase{"Different20NoGate", false, 20, 2, Path::Compound, 0, false, true},
                      AtOnceCase{"Different20NoKey", false, 20, 1, Path::Compound, 0, true, false}),
    [](const ::testing::TestParamInfo<AtOnceCase> &paramInfo) { return std::string(paramInfo.param.name); });

} // namespace
