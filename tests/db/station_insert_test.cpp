#include "test_server.h"

#include "catalogue_editor/station_insert.h"

#include <errmsg.h>

#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <csignal>
#include <future>
#include <ostream>
#include <utility>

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

using NumberCheckTest = StationInsertBase;

class StationInsertTest : public StationInsertBase, public ::testing::WithParamInterface<Path>
{
protected:
    bool compound() const { return GetParam() == Path::Compound; }
    void onPath(LoggedConnection &c) const { c.connection.tuning().compoundStatements = compound(); }
};

TEST_F(NumberCheckTest, NumberCheckComparesAsStoredFoldingOnlyAsciiLetters)
{
    addStation(5, QStringLiteral("Kutno"));
    addNumber(5, QStringLiteral("AB12"));
    addNumber(6, QStringLiteral("Ł1"));
    addNumber(7, QStringLiteral("?12x"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);

    struct Case { const char *number; bool taken; const char *id; };
    const Case cases[] = {
        {"ab12", true, "5"}, {"AB12", true, "5"}, {"AB12 ", false, ""}, {" AB12", false, ""},
        {"Ł1", true, "6"}, {"ł1", false, ""}, {"", false, ""},
        // Compared as the code page stores them: letters it lacks become '?'.
        {"Ж12X", true, "7"}, {"ж12x", true, "7"}, {"?12X", true, "7"}, {"Ж12Ж", false, ""},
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
    const QStringList order = root().column(
        QStringLiteral("SELECT id_stacja FROM %1.tab_stacje_numery WHERE UPPER(numer) = 'DUP'").arg(m_catalogueDb));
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

    const int id = insertStation(c.source(m_catalogueDb),
                                 station(QStringLiteral("Lipno"), QStringLiteral("1234"),
                                         {{"A", "2", "1"}, {"", "10", "0"}, {"A", "1", "0"}}));
    EXPECT_EQ(id, 42);
    if (compound())
        EXPECT_EQ(c.connection.counts().statements - before, 2u) << "the transaction, the new id";
    else
        EXPECT_EQ(c.connection.counts().statements - before, 8u)
            << "begin, locking read, station, number, three routes, commit";
    EXPECT_EQ(c.yields, 0) << "nothing yields inside the transaction";
    EXPECT_EQ(rootScalar("SELECT CONCAT_WS('|', nazwa, dodal, data) FROM %1.tab_stacje WHERE id = 42"),
              "Lipno|gracz|2024.05.21 14:03:09");
    EXPECT_EQ(rootScalar("SELECT numer FROM %1.tab_stacje_numery WHERE id_stacja = 42"), "1234");
    EXPECT_EQ(root().column(QStringLiteral("SELECT CONCAT_WS('|', szlak, tory, trakcja, dodal) FROM %1.tab_stacje_szlaki"
                                           " WHERE id_stacja = 42").arg(m_catalogueDb)),
              (QStringList{"A|2|1|gracz", "|10|0|gracz", "A|1|0|gracz"}))
        << "an empty symbol and a repeated one are written as they are";

    // No routes, on an empty catalogue's next id; the connection is back in auto-commit.
    const int next = insertStation(c.source(m_catalogueDb), station(QStringLiteral("Bez"), QStringLiteral("b1")));
    EXPECT_EQ(next, 43);
    EXPECT_EQ(rowsOf(43), "1/1/0");
}

TEST_P(StationInsertTest, FirstStationOfAnEmptyCatalogueGetsOne)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);
    EXPECT_EQ(insertStation(c.source(m_catalogueDb), station(QStringLiteral("A"), QStringLiteral("a"))), 1);
}

TEST_P(StationInsertTest, FailureAtTheThirdRouteLeavesNoRow)
{
    addStation(9, QStringLiteral("Kutno"));
    root().exec(QStringLiteral("CREATE TRIGGER %1.fail_route BEFORE INSERT ON %1.tab_stacje_szlaki FOR EACH ROW"
                               " IF NEW.szlak = 'C' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'route refused'; END IF")
                    .arg(m_catalogueDb));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);
    const NewStation s = station(QStringLiteral("Lipno"), QStringLiteral("1234"), {{"A", "1", "0"}, {"B", "1", "0"}, {"C", "2", "1"}});

    try {
        insertStation(c.source(m_catalogueDb), s);
        FAIL() << "the injected failure was not reported";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.message(), "route refused");
    }
    EXPECT_EQ(rowsOf(10), "0/0/0");
    EXPECT_FALSE(c.query.isOpen());

    root().exec(QStringLiteral("DROP TRIGGER %1.fail_route").arg(m_catalogueDb));
    EXPECT_EQ(insertStation(c.source(m_catalogueDb), s), 10) << "the same connection adds it on the second try";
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
    const NewStation s = station(QStringLiteral("Lipno"), QStringLiteral("1234"), {{"A", "1", "0"}, {"B", "1", "0"}, {"C", "2", "1"}});

    auto insert = std::async(std::launch::async, [&] { return insertStation(db::Source{c.query, m_catalogueDb}, s); });
    bool held = false;
    for (int i = 0; i < 1000 && !held; ++i) {
        held = root().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1"
                                            " AND STATE = 'User sleep'").arg(linkId)) != QLatin1String("0");
        if (!held)
            QThread::msleep(10);
    }
    ASSERT_TRUE(held);
    root().exec(QStringLiteral("KILL CONNECTION %1").arg(linkId));
    // Under a write: a table without transactions would keep what reached it.
    EXPECT_THROW(insert.get(), CommitOutcomeUnknown);
    EXPECT_FALSE(c.connection.isOpen()) << "the dead link is forgotten";
    EXPECT_EQ(rowsOf(10), "0/0/0");

    root().exec(QStringLiteral("DROP TRIGGER %1.hold_route").arg(m_catalogueDb));
    EXPECT_EQ(insertStation(c.source(m_catalogueDb), s), 10) << "a new link adds it on the second try";
    EXPECT_EQ(rowsOf(10), "1/1/3");
}

// Each read of the highest id sent to the server, refused ones included.
struct IdReadLog
{
    QStringList reads; // "share" (share-mode) or "plain"

    unsigned int note(const QString &sql)
    {
        if (sql.startsWith(QLatin1String("SELECT MAX(id)")))
            reads.append(sql.contains(QLatin1String("SHARE MODE")) ? QStringLiteral("share") : QStringLiteral("plain"));
        return 0;
    }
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

struct AddersCase
{
    const char *name;
    bool keyless;        // tab_stacje without its primary key and its index
    bool lockingRefused; // the server refuses locking reads
    Path path;
};

void PrintTo(const AddersCase &c, std::ostream *os)
{
    *os << c.name;
}

class TwoAddersTest : public StationInsertBase, public ::testing::WithParamInterface<AddersCase>
{
};

TEST_P(TwoAddersTest, AtTheSameMomentGetTwoIds)
{
    const AddersCase &k = GetParam();
    if (k.keyless)
        root().exec(QStringLiteral("ALTER TABLE %1.tab_stacje DROP PRIMARY KEY, DROP KEY nazwa").arg(m_catalogueDb));
    addStation(5, QStringLiteral("Kutno"));
    // Both adders have read the highest id before either writes: each station
    // row waits at a gate (a named lock the test holds) until both stand there.
    const QString gate = m_catalogueDb;
    ASSERT_EQ(root().scalar(QStringLiteral("SELECT GET_LOCK('%1', 0)").arg(gate)), "1");
    root().exec(QStringLiteral("CREATE TRIGGER %1.gate BEFORE INSERT ON %1.tab_stacje FOR EACH ROW"
                               " IF GET_LOCK('%2', 60) THEN DO RELEASE_LOCK('%2'); END IF")
                    .arg(m_catalogueDb, gate));

    LoggedConnection adders[2] = {{catalogueSettings(), db::TextMode::Ansi}, {catalogueSettings(), db::TextMode::Ansi}};
    IdReadLog logs[2];
    QStringList links;
    std::future<int> ids[2];
    for (int i = 0; i < 2; ++i) {
        adders[i].connection.tuning().compoundStatements = k.path == Path::Compound;
        adders[i].connection.setStatementHook([&log = logs[i], refuse = k.lockingRefused](const QString &sql) {
            log.note(sql);
            return refuse ? refuseLockingReads(sql) : 0u;
        });
        links << adders[i].scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
        const NewStation s = station(QStringLiteral("Stacja %1").arg(i), QStringLiteral("n%1").arg(i), {{"A", "1", "0"}});
        ids[i] = std::async(std::launch::async, [&, i, s] { return insertStation(db::Source{adders[i].query, m_catalogueDb}, s); });
    }
    bool bothAtTheGate = false;
    for (int i = 0; i < 1000 && !bothAtTheGate; ++i) {
        bothAtTheGate = root().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                                                     " WHERE ID IN (%1) AND STATE = 'User lock'")
                                          .arg(links.join(','))) == QLatin1String("2");
        if (!bothAtTheGate)
            QThread::msleep(10);
    }
    root().exec(QStringLiteral("DO RELEASE_LOCK('%1')").arg(gate));
    ASSERT_TRUE(bothAtTheGate);

    const int first = ids[0].get();
    const int second = ids[1].get();
    EXPECT_EQ(QSet<int>({first, second}), QSet<int>({6, 7}));
    EXPECT_EQ(rowsOf(6), "1/1/1");
    EXPECT_EQ(rowsOf(7), "1/1/1");
    // Count the reads that ran, not the refused ones.
    const auto ran = [&](const IdReadLog &log) { return log.reads.count(k.lockingRefused ? "plain" : "share"); };
    EXPECT_EQ(ran(logs[0]) + ran(logs[1]), 3)
        << "both read the same id, and one of them read again: "
        << logs[0].reads.join(',').toStdString() << " / " << logs[1].reads.join(',').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Tables, TwoAddersTest,
                         ::testing::Values(AddersCase{"PrimaryKey", false, false, Path::Compound},
                                           AddersCase{"NoKey", true, false, Path::Compound},
                                           AddersCase{"PrimaryKeyLockingReadRefused", false, true, Path::Compound},
                                           AddersCase{"PrimaryKeyStatements", false, false, Path::Statements},
                                           AddersCase{"NoKeyStatements", true, false, Path::Statements},
                                           AddersCase{"PrimaryKeyLockingReadRefusedStatements", false, true, Path::Statements}),
                         [](const ::testing::TestParamInfo<AddersCase> &paramInfo) { return std::string(paramInfo.param.name); });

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
    c.connection.setStatementHook([&log](const QString &sql) { return log.note(sql); });
    const QString link = c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
    const QString deadlocks = QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
                                             " WHERE VARIABLE_NAME = 'INNODB_DEADLOCKS'");
    const int deadlocksBefore = root().scalar(deadlocks).toInt();
    auto id = std::async(std::launch::async, [&] {
        return insertStation(db::Source{c.query, m_catalogueDb},
                             station(QStringLiteral("Lipno"), QStringLiteral("1234"), {{"A", "1", "0"}}));
    });
    // The adder has written its station row (id 6) and waits for the route
    // table (the server shows a compound statement's part running).
    bool waiting = false;
    for (int i = 0; i < 1000 && !waiting; ++i) {
        waiting = root().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                                               " WHERE ID = %1 AND INFO LIKE 'INSERT INTO tab_stacje_szlaki%'")
                                    .arg(link)) != QLatin1String("0");
        if (!waiting)
            QThread::msleep(10);
    }
    ASSERT_TRUE(waiting);
    // Writing id 6 now waits for the adder, which waits for us: a deadlock.
    other.exec(QStringLiteral("INSERT INTO tab_stacje (id, nazwa) VALUES (6, 'Pierwsza')"));
    other.exec(QStringLiteral("COMMIT"));

    EXPECT_EQ(id.get(), 7);
    EXPECT_EQ(root().scalar(deadlocks).toInt() - deadlocksBefore, 1);
    EXPECT_EQ(log.reads.join(QLatin1Char(',')).toStdString(), "share,share");
    EXPECT_EQ(rowsOf(7), "1/1/1");
    EXPECT_EQ(rootScalar("SELECT GROUP_CONCAT(nazwa ORDER BY id) FROM %1.tab_stacje"), "Kutno,Pierwsza,Lipno");
}

struct FaultCase
{
    const char *name;
    const char *statement; // the statement that fails starts so
    unsigned int code;
    int times;             // on its first so many runs
    const char *reads;     // as IdReadLog has them
    unsigned int thrown;   // 0: the station is written
};

TEST_P(StationInsertTest, WhatIsTriedAgain)
{
    using namespace db::server_error;
    const char *const share1 = "share", *const share2 = "share,share", *const share5 = "share,share,share,share,share";
    const FaultCase cases[] = {
        {"deadlock at the station row", "INSERT INTO tab_stacje (", Deadlock, 1, share2, 0},
        {"a cluster's conflict at commit", "COMMIT", Deadlock, 1, share2, 0},
        {"lock wait time-out at a route", "INSERT INTO tab_stacje_szlaki", LockWaitTimeout, 1, share2, 0},
        {"duplicate key at the number", "INSERT INTO tab_stacje_numery", DuplicateKey, 1, share2, 0},
        {"deadlocks without end: five tries", "INSERT INTO tab_stacje (", Deadlock, 99, share5, Deadlock},
        {"a second time-out is reported", "INSERT INTO tab_stacje_szlaki", LockWaitTimeout, 99, share2, LockWaitTimeout},
        {"a refused write is no clash", "INSERT INTO tab_stacje (", TableAccessDenied, 1, share1, TableAccessDenied},
        {"nor is a missing table", "INSERT INTO tab_stacje_numery", 1146, 1, share1, 1146},
        {"share-mode read refused: the plain read", "SELECT MAX(id) AS id FROM tab_stacje LOCK", TableAccessDenied, 99,
         "share,plain", 0},
        {"both reads refused", "SELECT MAX(id)", TableAccessDenied, 99, "share,plain", TableAccessDenied},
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
        c.connection.setStatementHook([&](const QString &sql) {
            log.note(sql);
            if (left > 0 && sql.startsWith(QLatin1String(k.statement))) {
                --left;
                return k.code;
            }
            return 0u;
        });
        const QString before = totals();
        const QString expectedId = QString::number(rootScalar("SELECT COALESCE(MAX(id), 0) + 1 FROM %1.tab_stacje").toInt());
        try {
            const int id = insertStation(c.source(m_catalogueDb),
                                         station(QStringLiteral("Lipno"), QStringLiteral("1234"), {{"A", "1", "0"}, {"B", "2", "1"}}));
            EXPECT_EQ(k.thrown, 0u) << "no error reported";
            EXPECT_EQ(QString::number(id), expectedId);
            EXPECT_EQ(rowsOf(id), "1/1/2");
        } catch (const db::Error &e) {
            EXPECT_EQ(e.code(), k.thrown) << e.message().toStdString();
            EXPECT_EQ(totals(), before) << "nothing written";
        }
        EXPECT_EQ(log.reads.join(QLatin1Char(',')).toStdString(), k.reads);
        EXPECT_EQ(c.yields, 0);
    }
    // A refusal met once is remembered for the further tries.
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);
    IdReadLog log;
    bool deadlocked = false;
    c.connection.setStatementHook([&](const QString &sql) {
        log.note(sql);
        if (sql.startsWith(QLatin1String("INSERT INTO tab_stacje (")) && !std::exchange(deadlocked, true))
            return Deadlock;
        return refuseLockingReads(sql);
    });
    insertStation(c.source(m_catalogueDb), station(QStringLiteral("Nowa"), QStringLiteral("n")));
    EXPECT_EQ(log.reads.join(QLatin1Char(',')).toStdString(), "share,plain,plain");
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
    c.connection.setStatementHook([&log](const QString &sql) { return log.note(sql); });
    try {
        insertStation(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1234")));
        ADD_FAILURE() << "the held lock did not stop the insert";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.code(), db::server_error::LockWaitTimeout) << e.what();
    }
    EXPECT_EQ(log.reads.join(QLatin1Char(',')).toStdString(), "share,share") << "tried once more";
    EXPECT_TRUE(c.connection.isOpen());
    EXPECT_EQ(c.log, (QStringList{QStringLiteral("before"), QStringLiteral("after")}));

    other.exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(insertStation(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1234"))), 6);
}

// On tables without transactions a rollback undoes nothing: a clash after the
// first row is reported, never tried again with a second station.
TEST_P(StationInsertTest, NoSecondStationWhereTheRollbackUndoesNothing)
{
    for (const char *table : {"tab_stacje", "tab_stacje_numery", "tab_stacje_szlaki"})
        root().exec(QStringLiteral("ALTER TABLE %1.%2 ENGINE=MyISAM").arg(m_catalogueDb, QLatin1String(table)));
    root().exec(QStringLiteral("ALTER TABLE %1.tab_stacje_numery ADD UNIQUE KEY one_number (numer)").arg(m_catalogueDb));
    addStation(5, QStringLiteral("Kutno"));
    addNumber(5, QStringLiteral("1234"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);
    IdReadLog log;
    c.connection.setStatementHook([&log](const QString &sql) { return log.note(sql); });

    try {
        insertStation(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1234")));
        ADD_FAILURE() << "the clash was not reported";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.code(), db::server_error::DuplicateKey) << e.what();
    }
    EXPECT_EQ(log.reads.size(), 1) << "one attempt";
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

    struct Case { const char *name; NewStation station; };
    const Case cases[] = {
        {"name too long", station(QString(300, QLatin1Char('n')), QStringLiteral("1"))},
        {"number too long", station(QStringLiteral("Lipno"), QString(70, QLatin1Char('7')))},
        {"route symbol too long", station(QStringLiteral("Lipno"), QStringLiteral("2"), {{QString(40, QLatin1Char('A')), "1", "0"}})},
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

// The answer to COMMIT is lost with the link: the station may be written or
// not. Never tried again, and said so.
TEST_P(StationInsertTest, ALostAnswerToCommitIsNeitherSuccessNorTriedAgain)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);
    IdReadLog log;
    c.connection.setStatementHook([&log](const QString &sql) {
        log.note(sql);
        return sql == QLatin1String("COMMIT") ? unsigned(CR_SERVER_LOST) : 0u;
    });
    try {
        insertStation(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1234")));
        ADD_FAILURE() << "reported as written";
    } catch (const CommitOutcomeUnknown &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("may or may not"))) << e.what();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "not told apart: " << e.what();
    }
    EXPECT_EQ(log.reads.size(), 1) << "one attempt";
    EXPECT_FALSE(c.connection.isOpen());
}

TEST_P(StationInsertTest, HostileNameIsStoredByteForByte)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    onPath(c);
    const QString name = QString::fromUtf8("O'Brien \"x\" \\ '); DROP TABLE tab_stacje; -- Żółć ż");
    const QString number = QString::fromUtf8("n'1\\ł");
    const int id = insertStation(c.source(m_catalogueDb), station(name, number, {{"'A\\", "1", "0"}}));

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

    EXPECT_EQ(insertStation(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1"), {{"A", "1", "1"}})), 13);
    EXPECT_EQ(rowsOf(13), "1/1/1");
    EXPECT_EQ(insertStation(c.source(m_catalogueDb), station(QStringLiteral("Nowa"), QStringLiteral("2"))), 14);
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
    for (const int id : {6, 7}) {
        const quint64 before = relay.roundTrips();
        EXPECT_EQ(insertStation(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("n%1").arg(id),
                                                                 {{"A", "1", "0"}, {"B", "2", "1"}})),
                  id);
        EXPECT_EQ(relay.roundTrips() - before, compound() ? 2u : 7u)
            << (compound() ? "the transaction, the new id" : "begin, read, station, number, two routes, commit");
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
            root().exec(QStringLiteral("ALTER TABLE %1.%2 ENGINE=%3").arg(m_catalogueDb, QLatin1String(table), QLatin1String(engine)));
        RootSession admin(m_socket);
        admin.exec(QStringLiteral("LOCK TABLES %1.tab_stacje_numery WRITE").arg(m_catalogueDb));

        db::ConnectionSettings settings = catalogueSettings();
        settings.readTimeoutSec = 3;
        LoggedConnection c(settings, db::TextMode::Ansi);
        onPath(c);
        const QString link = c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
        QElapsedTimer clock;
        clock.start();
        try {
            insertStation(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1234")));
            ADD_FAILURE() << "written past the held table";
        } catch (const CommitOutcomeUnknown &e) {
            ADD_FAILURE() << "reported as a lost link: " << e.what();
        } catch (const db::Error &e) {
            EXPECT_EQ(e.code(), db::server_error::LockWaitTimeout) << e.what();
            EXPECT_EQ(db::errorKind(e.code()), db::ErrorKind::Busy);
        }
        EXPECT_LT(clock.elapsed(), 2 * 3 * 1000) << "each wait ends before the read time-out";
        EXPECT_TRUE(c.connection.isOpen());
        EXPECT_EQ(root().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1"
                                               " AND STATE LIKE 'Waiting for%'").arg(link)),
                  "0")
            << "no server thread waits on";
        try {
            c.scalar(QStringLiteral("SELECT COUNT(*) AS v FROM tab_stacje_numery"));
            ADD_FAILURE() << "read past the held table";
        } catch (const db::Error &e) {
            EXPECT_EQ(e.code(), db::server_error::LockWaitTimeout) << e.what();
        }
        admin.exec(QStringLiteral("UNLOCK TABLES"));
        EXPECT_EQ(rootScalar("SELECT COUNT(*) FROM %1.tab_stacje_numery"), "0") << "nothing landed later";
        root().exec(QStringLiteral("DELETE FROM %1.tab_stacje").arg(m_catalogueDb));
        EXPECT_EQ(insertStation(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1234"))), 1);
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
    lost.connection.tuning().compoundStatements = false;
    std::promise<void> silenced;
    bool once = false;
    lost.connection.setStatementHook([&](const QString &sql) {
        if (sql.startsWith(QLatin1String("INSERT INTO tab_stacje_numery")) && !std::exchange(once, true)) {
            ::kill(pid_t(relay.pid()), SIGUSR1);
            QThread::msleep(200);
            silenced.set_value();
        }
        return 0u;
    });
    auto first = std::async(std::launch::async, [&] {
        return insertStation(db::Source{lost.query, m_catalogueDb}, station(QStringLiteral("Lipno"), QStringLiteral("1")));
    });
    silenced.get_future().wait();

    // The other player on a link of his own: two lock waits of 8 s.
    db::ConnectionSettings near = catalogueSettings();
    near.readTimeoutSec = 12;
    LoggedConnection other(near, db::TextMode::Ansi);
    QElapsedTimer clock;
    clock.start();
    try {
        EXPECT_EQ(insertStation(other.source(m_catalogueDb), station(QStringLiteral("Inna"), QStringLiteral("2"))), 6);
    } catch (const db::Error &e) {
        ADD_FAILURE() << "the other player's add: " << e.what();
    }
    EXPECT_LT(clock.elapsed(), 60 * 1000);
    EXPECT_EQ(rowsOf(6), "1/1/0");

    // The first player's program gives up on the silent link.
    lost.connection.abort();
    EXPECT_THROW(first.get(), CommitOutcomeUnknown) << "the link went under a write";
    lost.connection.close();
    ::kill(pid_t(relay.pid()), SIGUSR2);
    QThread::msleep(100);
    lost.connection.setStatementHook({});
    EXPECT_EQ(insertStation(lost.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1"), {{"A", "1", "0"}})), 7);
    EXPECT_EQ(rowsOf(7), "1/1/1");
}

} // namespace
