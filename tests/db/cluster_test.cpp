#include "test_server.h"

#include "catalogue_editor/station_insert.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <unistd.h>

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
            node(1).exec(QStringLiteral("GRANT SELECT, INSERT ON %1.%2 TO '%3'@'127.0.0.1'")
                             .arg(m_db, QLatin1String(table), m_user));
    }

    void TearDown() override
    {
        if (!m_nodes[0])
            return;
        node(1).exec(QStringLiteral("DROP DATABASE IF EXISTS %1; DROP USER IF EXISTS '%2'@'127.0.0.1';").arg(m_db, m_user));
    }

    RootSession &node(int n) { return *m_nodes[n - 1]; }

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
    c.connection.tuning().compoundStatements = compound;
    const QString link = c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
    QStringList sent;
    std::atomic<bool> otherCommitted = false;
    const auto otherCommits = [&] {
        otherCommitted = true;
        node(1).exec(QStringLiteral("INSERT INTO %1.tab_stacje (id, nazwa, dodal) VALUES (6, 'Inna', 'drugi')").arg(m_db));
    };
    c.connection.setStatementHook([&](const QString &sql) {
        sent << sql.section(QLatin1Char(' '), 0, 2);
        // The program's rows are written on node 2, not yet committed: now the other one commits on node 1.
        if (!compound && sql == QLatin1String("COMMIT") && !otherCommitted)
            otherCommits();
        return 0u;
    });
    // One statement leaves no moment between its parts to the client: the
    // first try's route row waits in a trigger while the other one commits.
    if (compound)
        node(1).exec(QStringLiteral("CREATE TRIGGER %1.hold BEFORE INSERT ON %1.tab_stacje_szlaki FOR EACH ROW"
                                    " IF @ferrik_held IS NULL THEN SET @ferrik_held = 1; DO SLEEP(15); END IF")
                         .arg(m_db));
    const NewStation station{QStringLiteral("Lipno"), QStringLiteral("1234"), QStringLiteral("gracz"),
                             QStringLiteral("2024.05.21 14:03:09"), {{QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("1")}}};
    auto added = std::async(std::launch::async, [&] { return insertStation(db::Source{c.query, m_db}, station); });
    if (compound) {
        bool held = false;
        for (int i = 0; i < 1000 && !held; ++i) {
            held = node(2).scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1"
                                                 " AND STATE = 'User sleep'").arg(link)) != QLatin1String("0");
            if (!held)
                QThread::msleep(10);
        }
        EXPECT_TRUE(held);
        otherCommits();
    }
    int id = 0;
    try {
        id = added.get();
    } catch (const db::Error &e) {
        FAIL() << "reported: " << e.what() << "; sent: " << sent.join(QStringLiteral(" / ")).toStdString();
    }
    EXPECT_TRUE(otherCommitted);
    EXPECT_EQ(id, 7);
    EXPECT_GE(sent.count(QStringLiteral("START TRANSACTION")), 2) << "run again: " << sent.join(QStringLiteral(" / ")).toStdString();
    EXPECT_GT(node(2).scalar(aborts).toInt(), abortsBefore) << "the cluster aborted the program's transaction";

    const QString rows = QStringLiteral(
        "SELECT CONCAT_WS(' ', (SELECT GROUP_CONCAT(CONCAT_WS('|', id, nazwa, dodal, data) ORDER BY id) FROM %1.tab_stacje),"
        " (SELECT GROUP_CONCAT(CONCAT_WS('|', id_stacja, numer)) FROM %1.tab_stacje_numery),"
        " (SELECT GROUP_CONCAT(CONCAT_WS('|', id_stacja, szlak, tory, trakcja, dodal)) FROM %1.tab_stacje_szlaki))").arg(m_db);
    const QString expected = QStringLiteral("5|Kutno||,6|Inna|drugi|,7|Lipno|gracz|2024.05.21 14:03:09 7|1234 7|A|2|1|gracz");
    EXPECT_EQ(node(1).scalar(rows), expected) << "node 1";
    EXPECT_EQ(node(2).scalar(rows), expected) << "node 2";
}

INSTANTIATE_TEST_SUITE_P(Paths, ClusterTest, ::testing::Values(Path::Compound, Path::Statements),
                         [](const ::testing::TestParamInfo<Path> &paramInfo) {
                             return std::string(paramInfo.param == Path::Compound ? "Compound" : "Statements");
                         });

} // namespace
