#include "test_server.h"

#include <mysqld_error.h>

namespace {

using QueryTest = DbTest;

TEST_F(QueryTest, WalksRowsInOrderAndReadsColumnsByName)
{
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    db::Query &q = c.query;
    q.prepare(QStringLiteral("SELECT 3 AS Num, 'x' AS txt, NOW() AS stamp UNION ALL SELECT NULL, NULL, NULL"
                             " UNION ALL SELECT 'abc', '12', NULL"));
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.fieldInt(QStringLiteral("num")), 3) << "names are matched without regard to case";
    EXPECT_EQ(q.field(QStringLiteral("NUM")), QStringLiteral("3"));
    EXPECT_EQ(q.field(QStringLiteral("txt")), QStringLiteral("x"));
    EXPECT_EQ(q.fieldInt(QStringLiteral("txt")), 0) << "not a number";
    EXPECT_EQ(q.field(QStringLiteral("absent")), QString());
    EXPECT_EQ(q.fieldInt(QStringLiteral("absent")), 0);
    EXPECT_EQ(q.field(QStringLiteral("stamp")).size(), 19) << q.field(QStringLiteral("stamp")).toStdString();

    q.next();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.field(QStringLiteral("num")), QString()) << "NULL reads as empty";
    EXPECT_EQ(q.fieldInt(QStringLiteral("num")), 0);

    q.next();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.fieldInt(QStringLiteral("txt")), 12);
    EXPECT_EQ(q.fieldInt(QStringLiteral("num")), 0);

    q.next();
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(q.field(QStringLiteral("num")), QString()) << "no current row";
    q.next();
    EXPECT_TRUE(q.eof());
    q.close();
}

TEST_F(QueryTest, LongValuesGrowTheirBuffers)
{
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    db::Query &q = c.query;
    q.prepare(QStringLiteral("SELECT 'short' AS t, 1 AS n UNION ALL SELECT REPEAT('x', 100000), 2"
                             " UNION ALL SELECT REPEAT('y', 300), 3 UNION ALL SELECT REPEAT('ż', 5000), 4"));
    q.open();
    QStringList seen;
    for (; !q.eof(); q.next())
        seen.append(q.field(QStringLiteral("t")));
    q.close();
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0], QStringLiteral("short"));
    EXPECT_EQ(seen[1], QString(100000, QLatin1Char('x')));
    EXPECT_EQ(seen[2], QString(300, QLatin1Char('y')));
    EXPECT_EQ(seen[3], QString(5000, QChar(0x017C)));
}

TEST_F(QueryTest, BoundValuesKeepTheirTypes)
{
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    struct Case { const char *name; QVariant value; const char *charset; const char *text; const char *isNull; };
    // CHARSET() of a bound value tells a number ("binary") from text.
    const Case cases[] = {
        {"int", QVariant(7), "binary", "7", "0"},
        {"negative 64-bit", QVariant(qint64(-5000000000LL)), "binary", "-5000000000", "0"},
        {"text of digits", QVariant(QStringLiteral("7")), "utf8mb4", "7", "0"},
        {"empty text is not NULL", QVariant(QString()), "utf8mb4", "", "0"},
        {"null", QVariant(), "binary", "", "1"},
    };
    for (const auto &k : cases) {
        c.query.prepare(QStringLiteral("SELECT CHARSET(?) AS cs, ? AS v, ? IS NULL AS n"), {k.value, k.value, k.value});
        c.query.open();
        EXPECT_EQ(c.query.field(QStringLiteral("cs")), QLatin1String(k.charset)) << k.name;
        EXPECT_EQ(c.query.field(QStringLiteral("v")), QLatin1String(k.text)) << k.name;
        EXPECT_EQ(c.query.field(QStringLiteral("n")), QLatin1String(k.isNull)) << k.name;
        c.query.close();
    }
}

TEST_F(QueryTest, FailingStatementsThrowTheServerTextAndKeepTheLink)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    struct Case { const char *name; QString sql; QVariantList params; unsigned int code; };
    const Case cases[] = {
        {"syntax", QStringLiteral("SELEC 1"), {}, ER_PARSE_ERROR},
        {"table out of reach", QStringLiteral("SELECT * FROM no_such_table"), {}, ER_TABLEACCESS_DENIED_ERROR},
        {"missing column", QStringLiteral("SELECT nope FROM tab_stacje"), {}, ER_BAD_FIELD_ERROR},
        {"too few values", QStringLiteral("SELECT ? AS v, ? AS w"), {1}, 0},
        {"too many values", QStringLiteral("SELECT 1 AS v"), {1}, 0},
        {"open on a statement without rows", QStringLiteral("DO 1"), {}, 0},
    };
    for (const auto &k : cases) {
        c.query.prepare(k.sql, k.params);
        try {
            c.query.open();
            ADD_FAILURE() << k.name << ": no error";
        } catch (const db::Error &e) {
            EXPECT_EQ(e.code(), k.code) << k.name << ": " << e.what();
            EXPECT_FALSE(e.message().isEmpty()) << k.name;
        }
        EXPECT_FALSE(c.query.isOpen()) << k.name;
        EXPECT_TRUE(c.connection.isOpen()) << k.name;
    }
    EXPECT_EQ(c.log, (QStringList{QStringLiteral("before"), QStringLiteral("after")}));
}

TEST_F(QueryTest, PrepareClosesTheEarlierResult)
{
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    c.query.prepare(QStringLiteral("SELECT 1 AS v UNION ALL SELECT 2"));
    c.query.open();
    ASSERT_TRUE(c.query.isOpen());
    c.query.prepare(QStringLiteral("SELECT 3 AS v"));
    EXPECT_FALSE(c.query.isOpen());
    EXPECT_TRUE(c.query.eof());
    c.query.open();
    EXPECT_EQ(c.query.field(QStringLiteral("v")), QStringLiteral("3"));
}

TEST_F(QueryTest, StatementCounterCountsExecutions)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    EXPECT_EQ(c.connection.statementCount(), 0u);
    c.scalar(QStringLiteral("SELECT 1 AS v"));
    c.connection.selectDatabase(m_forumDb);
    c.scalar(QStringLiteral("SELECT 2 AS v"));
    EXPECT_EQ(c.connection.statementCount(), 2u) << "naming a database is not a statement";
}

// The program's account may do what the program needs and nothing more.
TEST_F(QueryTest, AccountHasLeastPrivilege)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    c.query.prepare(QStringLiteral("INSERT INTO tab_ferrik (lp, user, data, runctr) VALUES (?, ?, ?, ?)"),
                    {QStringLiteral("0"), QStringLiteral("gracz"), QStringLiteral("24.05.01 12:00:00"),
                     QStringLiteral("00042")});
    c.query.exec();
    EXPECT_EQ(root().scalar(QStringLiteral("SELECT CONCAT(lp, '|', user, '|', data, '|', runctr) FROM %1.tab_ferrik")
                                .arg(m_catalogueDb)),
              QStringLiteral("0|gracz|24.05.01 12:00:00|00042"))
        << "committed at once";

    const QString denied[] = {
        QStringLiteral("SELECT * FROM tab_ferrik"),
        QStringLiteral("DELETE FROM tab_stacje"),
        QStringLiteral("UPDATE tab_stacje_numery SET numer = 'x'"),
        QStringLiteral("DROP TABLE tab_stacje_szlaki"),
        QStringLiteral("INSERT INTO %1.smf_stations (station, last_seen) VALUES ('x', NOW())").arg(m_forumDb),
        QStringLiteral("DELETE FROM %1.smf_trains").arg(m_forumDb),
    };
    for (const QString &sql : denied) {
        c.query.prepare(sql);
        try {
            c.query.exec();
            ADD_FAILURE() << "allowed: " << sql.toStdString();
        } catch (const db::Error &e) {
            EXPECT_TRUE(e.code() == ER_TABLEACCESS_DENIED_ERROR || e.code() == ER_DBACCESS_DENIED_ERROR)
                << sql.toStdString() << ": " << e.what();
        }
    }
}

} // namespace
