#include "test_server.h"

#include "catalogue_reads.h"
#include "db/catalogue.h"

#include <errmsg.h>
#include <mysqld_error.h>

namespace {

using KeptStatementTest = DbTest;

// An administrator changes the tables while the link keeps its statements:
// every read still gives what it gave before, and nobody sees an error.
TEST_F(KeptStatementTest, TablesChangedUnderTheLink)
{
    addStation(3, QStringLiteral("Kutno"));
    addRoute(3, QStringLiteral("A"), 2, 1);
    addRoute(3, QStringLiteral("B"), 1, 0);
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);
    // What a pick reads, and a statement that names no columns (as an older
    // catalogue tool might): the second is the one that the changes move.
    const auto pick = [&] {
        QStringList seen;
        seen << QString::number(catalogue_reads::findStationIdByName(catalogue, QStringLiteral("Kutno")));
        seen << catalogue_reads::loadStationRoutes(catalogue, 3).join(QLatin1Char(','));
        for (const db::RouteFlagRow &row : db::loadRouteFlagRows(catalogue, 3))
            seen << row.szlak + row.tory + db::tractionLetter(row.trakcja);
        db::QueryCloser closer(c.query);
        c.query.prepare(QStringLiteral("SELECT * FROM tab_stacje_szlaki WHERE id_stacja = ? ORDER BY szlak"), {3});
        for (c.query.open(); !c.query.eof(); c.query.next())
            seen << c.query.field(QStringLiteral("szlak")) + c.query.field(QStringLiteral("tory")) +
                    db::tractionLetter(c.query.field(QStringLiteral("trakcja")));
        return seen.join(QLatin1Char(' '));
    };
    const QString before = pick();
    ASSERT_EQ(before, QStringLiteral("3 A,B A2E B1D A2E B1D"));
    const quint64 prepared = c.connection.counts().prepares;
    EXPECT_EQ(pick(), before);
    EXPECT_EQ(c.connection.counts().prepares, prepared) << "kept while nothing changes";

    struct Change
    {
        const char *name;
        const char *sql;
    };
    const Change changes[] = {
        {"same columns, new order",
         "ALTER TABLE %1.tab_stacje_szlaki MODIFY trakcja TINYINT NOT NULL DEFAULT 0 AFTER id_stacja,"
         " MODIFY tory INT NOT NULL DEFAULT 1 AFTER trakcja"},
        {"a column more", "ALTER TABLE %1.tab_stacje_szlaki ADD COLUMN uwagi VARCHAR(20) NOT NULL DEFAULT 'x' FIRST"},
        {"the stations reordered", "ALTER TABLE %1.tab_stacje MODIFY nazwa VARCHAR(255) NOT NULL DEFAULT '' FIRST"},
    };
    for (const Change &change : changes) {
        root().exec(QString::fromLatin1(change.sql).arg(m_catalogueDb));
        try {
            EXPECT_EQ(pick(), before) << change.name;
        } catch (const db::Error &e) {
            ADD_FAILURE() << change.name << ": " << e.what();
        }
        EXPECT_EQ(pick(), before) << change.name << ", again";
    }
    EXPECT_EQ(c.log, (QStringList{QStringLiteral("before"), QStringLiteral("after")})) << "one link throughout";
}

struct RefusalCase
{
    const char *name;
    unsigned int code;
    bool inTransaction;
    bool preparedAgain; // else reported
};

// What the server may answer to a kept statement's execution. Through the
// fault injection: a lost statement needs a proxy that swapped the session.
TEST_F(KeptStatementTest, AnswersThatPrepareAgain)
{
    const RefusalCase cases[] = {
        {"unknown statement", ER_UNKNOWN_STMT_HANDLER, false, true},
        {"new metadata", CR_NEW_STMT_METADATA, false, true},
        {"need to reprepare", ER_NEED_REPREPARE, false, true},
        {"new metadata in a transaction", CR_NEW_STMT_METADATA, true, true},
        {"need to reprepare in a transaction", ER_NEED_REPREPARE, true, true},
        // The session went, and its transaction with it: the rest must not run in auto-commit.
        {"unknown statement in a transaction", ER_UNKNOWN_STMT_HANDLER, true, false},
        {"a deadlock is the caller's", ER_LOCK_DEADLOCK, false, false},
    };
    for (const RefusalCase &k : cases) {
        SCOPED_TRACE(k.name);
        LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
        const QString sql = QStringLiteral("SELECT COUNT(*) AS v FROM tab_stacje WHERE id > ?");
        EXPECT_EQ(c.scalar(sql, {0}), QStringLiteral("0"));
        if (k.inTransaction)
            c.connection.beginTransaction();
        int refusals = 1;
        c.faults.refuse = [&](const QString &text) { return text == sql && refusals-- > 0 ? k.code : 0u; };
        const quint64 prepared = c.connection.counts().prepares;
        try {
            EXPECT_EQ(c.scalar(sql, {0}), QStringLiteral("0"));
            EXPECT_TRUE(k.preparedAgain) << "not reported";
            EXPECT_EQ(c.connection.counts().prepares - prepared, 1u);
        } catch (const db::Error &e) {
            EXPECT_FALSE(k.preparedAgain) << e.what();
            EXPECT_EQ(e.code(), k.code);
            EXPECT_EQ(c.connection.counts().prepares, prepared) << "no fresh prepare";
        }
        EXPECT_FALSE(c.query.isOpen());
        if (k.inTransaction)
            c.connection.rollback();
        EXPECT_EQ(c.scalar(sql, {0}), QStringLiteral("0")) << "the link goes on";
    }
}

// A busy server's limit on prepared statements: the link's idle ones make room.
TEST_F(KeptStatementTest, ServerLimitOnPreparedStatements)
{
    const GlobalVariableKept limit(root(), QStringLiteral("max_prepared_stmt_count"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    c.scalar(QStringLiteral("SELECT 0 AS v"));
    const int inUse = root()
                          .scalar(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
                                                 " WHERE VARIABLE_NAME = 'PREPARED_STMT_COUNT'"))
                          .toInt();
    // Room for three more on the whole server.
    root().exec(QStringLiteral("SET GLOBAL max_prepared_stmt_count = %1").arg(inUse + 3));

    for (int i = 1; i <= 8; ++i) {
        try {
            EXPECT_EQ(c.scalar(QStringLiteral("SELECT %1 AS v").arg(i)), QString::number(i));
        } catch (const db::Error &e) {
            ADD_FAILURE() << "text " << i << ": " << e.what();
        }
    }
    // A reader holds its statement: that one stays, and the next text still runs.
    db::Query reader(c.connection);
    reader.prepare(QStringLiteral("SELECT 1 AS v UNION ALL SELECT 2"));
    reader.open();
    for (int i = 9; i <= 12; ++i)
        EXPECT_EQ(c.scalar(QStringLiteral("SELECT %1 AS v").arg(i)), QString::number(i));
    QStringList seen;
    for (; !reader.eof(); reader.next())
        seen << reader.field(QStringLiteral("v"));
    reader.close();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(c.log, (QStringList{QStringLiteral("before"), QStringLiteral("after")}));

    // With nothing idle to close, the server's refusal is what the user sees.
    root().exec(QStringLiteral("SET GLOBAL max_prepared_stmt_count = 0"));
    c.faults.cache = false;
    try {
        c.scalar(QStringLiteral("SELECT 99 AS v"));
        ADD_FAILURE() << "no error";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.code(), unsigned(ER_MAX_PREPARED_STMT_COUNT_REACHED)) << e.what();
    }
}

// The values are counted against the text's placeholders before anything is
// sent; a '?' in quotes or a comment is no placeholder.
TEST_F(KeptStatementTest, PlaceholdersCountedBeforeSending)
{
    struct Case
    {
        const char *sql;
        QVariantList params;
        const char *v;
    };
    const Case good[] = {
        {"SELECT '?' AS v, ? AS w", {1}, "?"},
        {"SELECT 'it''s ?' AS v, ? AS w", {1}, "it's ?"},
        {"SELECT 'a\\'?' AS v, ? AS w", {1}, "a'?"},
        {"SELECT \"?\" AS v, ? AS w", {1}, "?"},
        {"SELECT 1 AS `v?`, ? AS v", {7}, "7"},
        {"SELECT ? AS v /* ? */", {3}, "3"},
        {"SELECT ? AS v # ?\n", {3}, "3"},
        {"SELECT ? AS v -- ?\n", {3}, "3"},
        {"SELECT 5--? AS v", {2}, "7"},
        {"SELECT ? /*! + ? */ AS v", {2, 3}, "5"},
        {"SELECT ? /*M! + ? */ AS v", {2, 3}, "5"},
        {"SELECT ? AS v /*Mind ? */", {3}, "3"},
    };
    for (const bool direct : {true, false}) {
        LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
        c.faults.direct = direct;
        for (const Case &k : good) {
            try {
                EXPECT_EQ(c.scalar(QString::fromLatin1(k.sql), k.params), QString::fromLatin1(k.v)) << k.sql;
            } catch (const db::Error &e) {
                ADD_FAILURE() << k.sql << ": " << e.what();
            }
        }

        // Values to spare never reach the server, which would run the write with them.
        const quint64 sent = c.connection.counts().statements;
        for (const QVariantList &values : {QVariantList{1, QStringLiteral("a"), QStringLiteral("x")}, QVariantList{1}}) {
            c.query.prepare(QStringLiteral("INSERT INTO tab_ferrik (lp, user, data, runctr) VALUES (?, ?, '', '')"), values);
            try {
                c.query.exec();
                ADD_FAILURE() << values.size() << " values: no error";
            } catch (const db::Error &e) {
                EXPECT_EQ(e.code(), 0u) << e.what();
                EXPECT_TRUE(e.message().contains(QLatin1String("takes 2 values"))) << e.what();
            }
        }
        EXPECT_EQ(c.connection.counts().statements, sent) << "nothing sent";
        EXPECT_EQ(root().scalar(QStringLiteral("SELECT COUNT(*) FROM %1.tab_ferrik").arg(m_catalogueDb)), "0");
    }
}

} // namespace
