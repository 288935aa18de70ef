#include "add_outcomes.h"
#include "test_server.h"

#include "catalogue_editor/station_insert.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QThread>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <iostream>
#include <latch>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// The two-node Galera cluster that scripts/test.sh starts (scripts/testcluster.sh)
// while the other tests run; FERRIK_TEST_CLUSTER_DIR is where it writes env
// when both nodes are ready, or failed with the reason it could not start.
// Without it the test fails in CI and is skipped elsewhere, with the reason.
// The add as one compound statement, or statement by statement.
enum class Path { Compound, Statements };

class ClusterTest : public ::testing::TestWithParam<Path>
{
protected:
    void SetUp() override
    {
        const QString reason = waitForCluster();
        if (!reason.isEmpty()) {
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                GTEST_FAIL() << "No Galera cluster: " << reason.toStdString();
            GTEST_SKIP() << "No Galera cluster: " << reason.toStdString();
        }
        m_nodes[0] = std::make_unique<RootSession>(m_env.value(QStringLiteral("FERRIK_TEST_CLUSTER_NODE1_SOCKET")));
        m_nodes[1] = std::make_unique<RootSession>(m_env.value(QStringLiteral("FERRIK_TEST_CLUSTER_NODE2_SOCKET")));
        // Reads on either node see every write the cluster has committed before them.
        for (auto &node : m_nodes)
            node->exec(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));

        m_db = QStringLiteral("ferrik_c%1").arg(::getpid());
        m_user = m_db;
        m_password = QStringLiteral("pw%1").arg(::getpid());
        QFile schema(QStringLiteral(FERRIK_FIXTURES_DIR "/catalogue_schema.sql"));
        ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
        // Schema and account replicate from node 1.
        node(1).exec(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1 CHARACTER SET latin1; USE %1;").arg(m_db));
        node(1).execBytes(schema.readAll());
        node(1).exec(QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1'; CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY '%2';")
                         .arg(m_user, m_password));
        for (const char *table : {"tab_stacje", "tab_stacje_numery", "tab_stacje_szlaki"})
            node(1).exec(
                QStringLiteral("GRANT SELECT, INSERT ON %1.%2 TO '%3'@'127.0.0.1'").arg(m_db, QLatin1String(table), m_user));
    }

    void TearDown() override
    {
        if (!m_nodes[0])
            return;
        node(1).exec(QStringLiteral("DROP DATABASE IF EXISTS %1; DROP USER IF EXISTS '%2'@'127.0.0.1';").arg(m_db, m_user));
    }

    RootSession &node(int n) { return *m_nodes[n - 1]; }
    QString env(const QString &name) const { return m_env.value(name); }

    db::ConnectionSettings settingsFor(int n) const
    {
        db::ConnectionSettings s;
        s.port = m_env.value(QStringLiteral("FERRIK_TEST_CLUSTER_NODE%1_PORT").arg(n)).toInt();
        s.user = m_user;
        s.password = m_password;
        s.database = m_db;
        s.connectTimeoutSec = 5;
        s.readTimeoutSec = 20;
        return s;
    }

    // The catalogue's three tables on one line: stations, numbers, routes.
    QString catalogueRows() const
    {
        return QStringLiteral(
                   "SELECT CONCAT_WS(' ', (SELECT GROUP_CONCAT(CONCAT_WS('|', id, nazwa, dodal, data) ORDER BY id) FROM "
                   "%1.tab_stacje),"
                   " (SELECT GROUP_CONCAT(CONCAT_WS('|', id_stacja, numer)) FROM %1.tab_stacje_numery),"
                   " (SELECT GROUP_CONCAT(CONCAT_WS('|', id_stacja, szlak, tory, trakcja, dodal)) FROM %1.tab_stacje_szlaki))")
            .arg(m_db);
    }

    QString m_db;
    QString m_user;
    QString m_password;

private:
    // Empty once the cluster is ready (m_env filled); else why it is not there.
    QString waitForCluster()
    {
        const QString dir = qEnvironmentVariable("FERRIK_TEST_CLUSTER_DIR");
        if (dir.isEmpty())
            return QStringLiteral("FERRIK_TEST_CLUSTER_DIR is not set: run the tests with scripts/test.sh, which starts "
                                  "the cluster (scripts/testcluster.sh start DIR)");
        const qint64 starter = qEnvironmentVariableIntValue("FERRIK_TEST_CLUSTER_STARTER_PID");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        for (;;) {
            QFile failed(QDir(dir).filePath(QStringLiteral("failed")));
            if (failed.open(QIODevice::ReadOnly))
                return QString::fromUtf8(failed.readAll()).trimmed();
            QFile env(QDir(dir).filePath(QStringLiteral("env")));
            if (env.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : env.readAll().split('\n')) {
                    const qsizetype eq = line.indexOf('=');
                    if (eq > 0)
                        m_env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
                }
                return {};
            }
            // Its starter ended without a word (killed, or it failed outright).
            if (starter > 0 && !QFile::exists(QStringLiteral("/proc/%1").arg(starter)) && !QFile::exists(env.fileName()))
                return QStringLiteral("scripts/testcluster.sh ended without starting it; see %1").arg(dir);
            if (std::chrono::steady_clock::now() > deadline)
                return QStringLiteral("not ready after 240 s; see %1").arg(dir);
            QThread::msleep(200);
        }
    }

    QHash<QString, QString> m_env;
    std::unique_ptr<RootSession> m_nodes[2];
};

// Another player's station takes the new id on node 1 while the program adds
// its own through node 2: the cluster aborts the program's transaction, which
// runs again with the next id; both nodes then hold the same whole rows.
TEST_P(ClusterTest, AConflictFromTheOtherNodeIsRunAgain)
{
    const bool compound = GetParam() == Path::Compound;
    node(1).exec(QStringLiteral("INSERT INTO %1.tab_stacje (id, nazwa) VALUES (5, 'Kutno')").arg(m_db));
    const QString aborts = QStringLiteral("SELECT SUM(VARIABLE_VALUE) FROM information_schema.GLOBAL_STATUS"
                                          " WHERE VARIABLE_NAME IN ('WSREP_LOCAL_BF_ABORTS', 'WSREP_LOCAL_CERT_FAILURES')");
    const int abortsBefore = node(2).scalar(aborts).toInt();

    LoggedConnection c(settingsFor(2), db::TextMode::Ansi);
    c.faults.compound = compound;
    const QString link = c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
    QStringList sent;
    std::atomic<bool> otherCommitted = false;
    const auto otherCommits = [&] {
        otherCommitted = true;
        node(1).exec(QStringLiteral("INSERT INTO %1.tab_stacje (id, nazwa, dodal) VALUES (6, 'Inna', 'drugi')").arg(m_db));
    };
    c.faults.refuse = [&](const QString &sql) {
        sent << sql.section(QLatin1Char(' '), 0, 2);
        // The program's rows are written on node 2, not yet committed: now the other one commits on node 1.
        if (!compound && sql == QLatin1String("COMMIT") && !otherCommitted)
            otherCommits();
        return 0u;
    };
    // One statement leaves no moment between its parts to the client: the
    // first try's route row waits in a trigger while the other one commits.
    if (compound)
        node(1).exec(QStringLiteral("CREATE TRIGGER %1.hold BEFORE INSERT ON %1.tab_stacje_szlaki FOR EACH ROW"
                                    " IF @ferrik_held IS NULL THEN SET @ferrik_held = 1; DO SLEEP(15); END IF")
                         .arg(m_db));
    const NewStation station{QStringLiteral("Lipno"),
                             QStringLiteral("1234"),
                             QStringLiteral("gracz"),
                             QStringLiteral("2024.05.21 14:03:09"),
                             {{QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("1")}}};
    auto added = std::async(std::launch::async, [&] { return insertStation(db::Source{c.query, m_db}, station); });
    if (compound) {
        EXPECT_TRUE(waitUntil([&] { return node(2).showsSession(link, QStringLiteral("STATE = 'User sleep'")); }));
        otherCommits();
    }
    int id = 0;
    try {
        id = added.get().id;
    } catch (const db::Error &e) {
        FAIL() << "reported: " << e.what() << "; sent: " << sent.join(QStringLiteral(" / ")).toStdString();
    }
    EXPECT_TRUE(otherCommitted);
    EXPECT_EQ(id, 7);
    EXPECT_GE(sent.count(QStringLiteral("START TRANSACTION")), 2)
        << "run again: " << sent.join(QStringLiteral(" / ")).toStdString();
    EXPECT_GT(node(2).scalar(aborts).toInt(), abortsBefore) << "the cluster aborted the program's transaction";

    const QString rows = catalogueRows();
    const QString expected = QStringLiteral("5|Kutno||,6|Inna|drugi|,7|Lipno|gracz|2024.05.21 14:03:09 7|1234 7|A|2|1|gracz");
    EXPECT_EQ(node(1).scalar(rows), expected) << "node 1";
    EXPECT_EQ(node(2).scalar(rows), expected) << "node 2";
}

INSTANTIATE_TEST_SUITE_P(Paths, ClusterTest, ::testing::Values(Path::Compound, Path::Statements),
                         [](const ::testing::TestParamInfo<Path> &paramInfo) {
                             return std::string(paramInfo.param == Path::Compound ? "Compound" : "Statements");
                         });

// The node the program uses dies (killed outright); the two left keep their
// quorum. The next refresh's read gets its data from another node of
// database/Host, on a new link, with no error, and a station added after it is
// whole on both nodes left. (Node 3 stays down: nothing after this uses it.)
class ClusterNodeLossTest : public ClusterTest
{
};

TEST_F(ClusterNodeLossTest, TheOtherNodesServeWhenTheProgramsNodeDies)
{
    node(1).exec(QStringLiteral("INSERT INTO %1.tab_stacje (id, nazwa) VALUES (5, 'Kutno')").arg(m_db));
    db::ConnectionSettings s = settingsFor(1);
    s.host =
        QStringLiteral("127.0.0.1:%1, 127.0.0.1:%2, 127.0.0.1:%3")
            .arg(env(QStringLiteral("FERRIK_TEST_CLUSTER_NODE3_PORT")), env(QStringLiteral("FERRIK_TEST_CLUSTER_NODE1_PORT")),
                 env(QStringLiteral("FERRIK_TEST_CLUSTER_NODE2_PORT")));
    LoggedConnection c(s, db::TextMode::Ansi);
    const auto refresh = [&c, this] {
        return c.connection.repeatable([&c, this] {
            return c.scalar(QStringLiteral("SELECT GROUP_CONCAT(nazwa ORDER BY id) AS v FROM %1.tab_stacje").arg(m_db));
        });
    };
    // wsrep_sync_wait is not the program's: the row is read where it was written first.
    ASSERT_TRUE(waitUntil([&] { return refresh() == QLatin1String("Kutno"); }, 5000)) << refresh().toStdString();
    ASSERT_EQ(c.connection.linkServer().port, env(QStringLiteral("FERRIK_TEST_CLUSTER_NODE3_PORT")).toInt());

    QFile pidFile(env(QStringLiteral("FERRIK_TEST_CLUSTER_NODE3_PIDFILE")));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Gone, or a zombie whose sockets are closed.
    const auto running = [pid] {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        return status.open(QIODevice::ReadOnly) && !status.readAll().contains("State:\tZ");
    };
    ASSERT_TRUE(waitUntil([&] { return !running(); }, 5000));

    const qsizetype links = c.log.count(QStringLiteral("after"));
    QElapsedTimer clock;
    clock.start();
    QString names;
    EXPECT_NO_THROW(names = refresh());
    const qint64 ms = clock.elapsed();
    EXPECT_EQ(names, "Kutno");
    EXPECT_EQ(c.log.count(QStringLiteral("after")), links + 1) << "one new link";
    EXPECT_NE(c.connection.linkServer().port, env(QStringLiteral("FERRIK_TEST_CLUSTER_NODE3_PORT")).toInt());
    std::printf("[ figures  ] the program's node of three killed, refresh: %lld ms\n", static_cast<long long>(ms));

    const NewStation station{QStringLiteral("Lipno"),
                             QStringLiteral("1234"),
                             QStringLiteral("gracz"),
                             QStringLiteral("2024.05.21 14:03:09"),
                             {{QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("1")}}};
    InsertOutcome added;
    EXPECT_NO_THROW(added = insertStation(db::Source{c.query, m_db}, station));
    EXPECT_EQ(int(added.result), int(InsertOutcome::Result::Written));
    EXPECT_EQ(added.id, 6);
    const QString rows = catalogueRows();
    const QString expected = QStringLiteral("5|Kutno||,6|Lipno|gracz|2024.05.21 14:03:09 6|1234 6|A|2|1|gracz");
    EXPECT_EQ(node(1).scalar(rows), expected) << "node 1";
    EXPECT_EQ(node(2).scalar(rows), expected) << "node 2";
}

// Players at the same moment, half through each node, each on a link of his
// own (a thread of the db layer each): the same number N ways, or N
// different stations, or different stations back to back. The cluster
// certifies the check and the insert together (both write the new id), so a
// loser runs again and then finds the number.
struct ClusterAtOnceCase
{
    const char *name;
    bool sameNumber;
    int adders;
    int rounds;
    int addsEach; // back to back, within a round
    Path path;
};

class ClusterAtOnceTest : public ClusterTest
{
};

const ClusterAtOnceCase kClusterAtOnce[] = {
    {"SameNumber4x10", true, 4, 10, 1, Path::Compound},
    {"SameNumber4x10Statements", true, 4, 10, 1, Path::Statements},
    {"Different20", false, 20, 1, 1, Path::Compound},
    {"Different20Statements", false, 20, 1, 1, Path::Statements},
    {"Different20BackToBack10", false, 20, 1, 10, Path::Compound},
};

TEST_P(ClusterAtOnceTest, OneStationPerNumberAndNoAdderFailsAnother)
{
    for (const ClusterAtOnceCase &k : kClusterAtOnce) {
        if ((k.path == Path::Compound) != (GetParam() == Path::Compound))
            continue;
        SCOPED_TRACE(k.name);
        node(1).exec(
            QStringLiteral("DELETE FROM %1.tab_stacje; DELETE FROM %1.tab_stacje_numery; DELETE FROM %1.tab_stacje_szlaki;"
                           " INSERT INTO %1.tab_stacje (id, nazwa) VALUES (5, 'Kutno')")
                .arg(m_db));
        // The fixture's row is no add of the program's (its id is not the highest + 1 that the
        // adders share as a key): node 2 holds it, and the account, before anyone adds.
        node(2).scalar(QStringLiteral("SELECT COUNT(*) FROM %1.tab_stacje").arg(m_db));
        std::vector<std::unique_ptr<LoggedConnection>> adders;
        for (int i = 0; i < k.adders; ++i) {
            adders.push_back(std::make_unique<LoggedConnection>(settingsFor(1 + i % 2), db::TextMode::Ansi));
            adders.back()->faults.compound = k.path == Path::Compound;
            adders.back()->scalar(QStringLiteral("SELECT 0 AS v"));
        }
        int expectedStations = 1;
        for (int round = 0; round < k.rounds; ++round) {
            SCOPED_TRACE(round);
            std::latch start(k.adders);
            std::vector<std::future<std::vector<InsertOutcome>>> outcomes;
            std::atomic<qint64> slowestMs = 0;
            for (int i = 0; i < k.adders; ++i) {
                outcomes.push_back(std::async(std::launch::async, [&, i] {
                    std::vector<InsertOutcome> got;
                    start.arrive_and_wait();
                    for (int n = 0; n < k.addsEach; ++n) {
                        const QString number = k.sameNumber ? QString::fromLatin1(i % 2 ? "ab%1" : "AB%1").arg(round)
                                                            : QStringLiteral("n%1-%2-%3").arg(round).arg(i).arg(n);
                        const NewStation s{QStringLiteral("Stacja %1").arg(i),
                                           number,
                                           QStringLiteral("gracz"),
                                           QStringLiteral("2024.05.21 14:03:09"),
                                           {{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("0")}}};
                        const auto began = std::chrono::steady_clock::now();
                        got.push_back(insertStation(db::Source{adders[size_t(i)]->query, m_db}, s));
                        const qint64 ms =
                            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                                .count();
                        for (qint64 seen = slowestMs; ms > seen && !slowestMs.compare_exchange_weak(seen, ms);) { }
                    }
                    return got;
                }));
            }
            const AddOutcomes tally = AddOutcomes::of(outcomes);
            if (k.sameNumber) {
                ASSERT_TRUE(tally.oneWrittenTheOthersTold(k.adders));
                expectedStations += 1;
            } else {
                EXPECT_TRUE(tally.eachWrittenWithItsOwnId(k.adders * k.addsEach));
                expectedStations += k.adders * k.addsEach;
            }
            std::cout << k.name << " round " << round << ": slowest add " << slowestMs << " ms" << std::endl;
        }
        for (int n = 1; n <= 2; ++n)
            EXPECT_EQ(node(n).scalar(QStringLiteral("SELECT CONCAT((SELECT COUNT(*) FROM %1.tab_stacje), '/',"
                                                    " (SELECT COUNT(*) FROM %1.tab_stacje_numery), '/',"
                                                    " (SELECT COUNT(*) FROM %1.tab_stacje_szlaki))")
                                         .arg(m_db)),
                      QStringLiteral("%1/%2/%2").arg(expectedStations).arg(expectedStations - 1))
                << "node " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ClusterAtOnceTest, ::testing::Values(Path::Compound, Path::Statements),
                         [](const ::testing::TestParamInfo<Path> &paramInfo) {
                             return std::string(paramInfo.param == Path::Compound ? "Compound" : "Statements");
                         });

} // namespace
