/*
 * Runs db::Query and the connection under it against a live test server: reading rows, binding
 * values, reporting errors and reusing prepared statements. Each test opens its own
 * LoggedConnection and takes its query through prepare, open, field reads and next until eof, then
 * close; statements without rows use exec instead. Prepare and round-trip counters keep growing
 * over a link's life, so those tests take a baseline first and compare differences. A separate
 * root session looks at tables and sessions from outside the link under test.
 */
#include "test_server.h"

#include <mysqld_error.h>

namespace {

using QueryTest = DbTest;

// The three rows put a number, NULL and text under one column name, so each read is tried on each
// kind of value. fieldInt gives 0 for NULL, for text that is no number and for a column that does
// not exist, so a 0 alone does not tell these apart.
TEST_F(QueryTest, WalksRowsInOrderAndReadsColumnsByName)
{
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    db::Query &q = c.query;
    q.prepare(QStringLiteral("SELECT 3 AS Num, 'x' AS txt, NOW() AS stamp UNION ALL SELECT NULL, NULL, NULL"
                             " UNION ALL SELECT 'abc', '12', NULL"));
    q.open();
    // An assertion rather than an expectation, because the reads below need a current row.
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.fieldInt(QStringLiteral("num")), 3) << "names are matched without regard to case";
    EXPECT_EQ(q.field(QStringLiteral("NUM")), QStringLiteral("3"));
    EXPECT_EQ(q.field(QStringLiteral("txt")), QStringLiteral("x"));
    EXPECT_EQ(q.fieldInt(QStringLiteral("txt")), 0) << "not a number";
    EXPECT_EQ(q.field(QStringLiteral("absent")), QString());
    EXPECT_EQ(q.fieldInt(QStringLiteral("absent")), 0);
    // NOW() comes without fractions as "YYYY-MM-DD hh:mm:ss": 10 characters of date, a space and 8
    // of time make 19.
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
    // Stepping again past the end must change nothing: eof stays true and nothing is thrown.
    q.next();
    EXPECT_TRUE(q.eof());
    q.close();
}

TEST_F(QueryTest, LongValuesGrowTheirBuffers)
{
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    db::Query &q = c.query;
    // The lengths go 5, 100000, 300 and 5000 characters. The second row needs far more room than
    // the first, and the third must not carry a tail left over from the second. The last row is
    // 10000 bytes in UTF-8, as ż takes two, so a mix-up of bytes and characters would show in its
    // length.
    q.prepare(QStringLiteral("SELECT 'short' AS t, 1 AS n UNION ALL SELECT REPEAT('x', 100000), 2"
                             " UNION ALL SELECT REPEAT('y', 300), 3 UNION ALL SELECT REPEAT('ż', 5000), 4"));
    q.open();
    QStringList seen;
    for (; !q.eof(); q.next())
        seen.append(q.field(QStringLiteral("t")));
    q.close();
    // Must stop the test on a wrong count, since seen[0] to seen[3] are indexed next.
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0], QStringLiteral("short"));
    EXPECT_EQ(seen[1], QString(100000, QLatin1Char('x')));
    EXPECT_EQ(seen[2], QString(300, QLatin1Char('y')));
    EXPECT_EQ(seen[3], QString(5000, QChar(0x017C)));
}

// One value is bound three times, so a single row gives its character set, its text and whether it
// is NULL. The text alone is not enough: empty text and NULL both read back as an empty string,
// and only the third column separates them. The 64-bit case, -5000000000, lies below the 32-bit
// minimum of -2147483648, so a narrowed value would come back changed.
TEST_F(QueryTest, BoundValuesKeepTheirTypes)
{
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    struct Case
    {
        const char *name;
        QVariant value;
        const char *charset;
        const char *text;
        const char *isNull;
    };
    // CHARSET() of a bound value tells a number ("binary") from text.
    const Case cases[] = {
        {"int", QVariant(7), "binary", "7", "0"},
        {"negative 64-bit", QVariant(qint64(-5000000000LL)), "binary", "-5000000000", "0"},
        {"text of digits", QVariant(QStringLiteral("7")), "utf8mb4", "7", "0"},
        {"empty text is not NULL", QVariant(QString()), "utf8mb4", "", "0"},
        {"null", QVariant(), "binary", "", "1"},
    };
    for (const auto &k : cases) {
        // The SQL text is the same for each case while the type of the value changes, so the types
        // have to be bound anew with each run and not only when the text is first prepared.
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
    // Both ways of preparing: with the execution (MariaDB) and before it (MySQL).
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "prepared with the execution" : "prepared first");
        LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
        c.faults.direct = direct;
        struct Case
        {
            const char *name;
            QString sql;
            QVariantList params;
            // The server's error number, or 0 for the three cases whose error carries none: too
            // few values, too many values, and open on a statement that returns no rows.
            unsigned int code;
        };
        const Case cases[] = {
            {"syntax", QStringLiteral("SELEC 1"), {}, ER_PARSE_ERROR},
            {"table out of reach", QStringLiteral("SELECT * FROM no_such_table"), {}, ER_TABLEACCESS_DENIED_ERROR},
            {"missing column", QStringLiteral("SELECT nope FROM tab_stacje"), {}, ER_BAD_FIELD_ERROR},
            {"too few values", QStringLiteral("SELECT ? AS v, ? AS w"), {1}, 0},
            {"too many values", QStringLiteral("SELECT 1 AS v"), {1}, 0},
            {"open on a statement without rows", QStringLiteral("DO 1"), {}, 0},
        };
        for (const auto &k : cases) {
            // Outside the try block on purpose: prepare must not throw even for bad SQL, and the
            // error has to come from open, also in the mode that prepares first.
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
            // The link is in step: a good statement follows, and the failed text fails again.
            EXPECT_EQ(c.scalar(QStringLiteral("SELECT 5 AS v")), QStringLiteral("5")) << k.name;
            c.query.prepare(k.sql, k.params);
            EXPECT_THROW(c.query.open(), db::Error) << k.name << ", again";
        }
        // One pair of entries for all six cases, each failing twice with a good statement in
        // between.
        EXPECT_EQ(c.log, (QStringList{QStringLiteral("before"), QStringLiteral("after")}));
    }
}

TEST_F(QueryTest, PrepareClosesTheEarlierResult)
{
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    c.query.prepare(QStringLiteral("SELECT 1 AS v UNION ALL SELECT 2"));
    c.query.open();
    ASSERT_TRUE(c.query.isOpen());
    // The first result still has unread rows here. Prepare drops them, and until the next open the
    // query reports eof, so a read loop started too early would simply do nothing.
    c.query.prepare(QStringLiteral("SELECT 3 AS v"));
    EXPECT_FALSE(c.query.isOpen());
    EXPECT_TRUE(c.query.eof());
    c.query.open();
    EXPECT_EQ(c.query.field(QStringLiteral("v")), QStringLiteral("3"));
}

TEST_F(QueryTest, StatementCounterCountsExecutions)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    // The counter starts at zero on a new connection, so the final check can use the plain value
    // 2. That also shows that nothing sent to open the link is counted.
    EXPECT_EQ(c.connection.counts().statements, 0u);
    c.scalar(QStringLiteral("SELECT 1 AS v"));
    c.connection.selectDatabase(m_forumDb);
    c.scalar(QStringLiteral("SELECT 2 AS v"));
    EXPECT_EQ(c.connection.counts().statements, 2u) << "naming a database is not a statement";
}

// A statement costs one round trip: its first run on a link sends prepare and
// execute together (a MySQL server gets them one after the other), and later
// runs of the same text execute what the link already holds.
TEST_F(QueryTest, OneRoundTripPerStatement)
{
    struct Case
    {
        const char *name;
        bool direct;
        quint64 firstRun;
    };
    const Case cases[] = {{"MariaDB: prepared with the execution", true, 1}, {"MySQL: prepared first", false, 2}};
    for (const auto &k : cases) {
        CountingRelay relay(m_port);
        db::ConnectionSettings settings = catalogueSettings();
        // The port has to point at the relay before the connection is made, or its traffic would
        // bypass the count.
        settings.port = relay.port();
        LoggedConnection c(settings, db::TextMode::Ansi);
        c.faults.direct = k.direct;
        // Opening the link costs round trips of its own; this statement gets them over with before
        // the baselines below are taken.
        c.scalar(QStringLiteral("SELECT 0 AS v")); // the link is open

        const quint64 prepared = c.connection.counts().prepares;
        quint64 trips = relay.roundTrips();
        // Returns the trips since the previous call and moves the baseline on. With a baseline of
        // 10 and the relay at 12 it gives 2, and the next call counts from 12. Each call therefore
        // covers just the statements since the last one.
        const auto tripsSince = [&] {
            const quint64 now = relay.roundTrips(), d = now - trips;
            trips = now;
            return d;
        };
        const QString sql = QStringLiteral("SELECT ? AS v UNION ALL SELECT ?");
        EXPECT_EQ(c.scalar(sql, {5, 6}), QStringLiteral("5")) << k.name;
        EXPECT_EQ(tripsSince(), k.firstRun) << k.name << ": first run";
        for (int run = 1; run <= 3; ++run) {
            EXPECT_EQ(c.scalar(sql, {run, 9}), QString::number(run)) << k.name << ": the new values are bound";
            EXPECT_EQ(tripsSince(), 1u) << k.name << ": run " << run;
        }
        c.query.prepare(QStringLiteral("INSERT INTO tab_ferrik (lp, user, data, runctr) VALUES (?, ?, '', '')"),
                        {1, QStringLiteral("a")});
        c.query.exec();
        c.query.prepare(QStringLiteral("INSERT INTO tab_ferrik (lp, user, data, runctr) VALUES (?, ?, '', '')"),
                        {2, QStringLiteral("b")});
        c.query.exec();
        // The two inserts share one text, so only the first pays for preparing: 1 + 1 = 2 trips
        // when prepared with the execution, 2 + 1 = 3 when prepared first.
        EXPECT_EQ(tripsSince(), k.firstRun + 1) << k.name << ": two writes";
        // Two texts, two prepares, although the SELECT ran four times and the INSERT twice.
        EXPECT_EQ(c.connection.counts().prepares - prepared, 2u) << k.name;
        EXPECT_EQ(root().column(QStringLiteral("SELECT CONCAT(lp, user) FROM %1.tab_ferrik ORDER BY lp").arg(m_catalogueDb)),
                  (QStringList{QStringLiteral("1a"), QStringLiteral("2b")}))
            << k.name;
        // The next case writes the same two rows and expects to find exactly those.
        root().exec(QStringLiteral("DELETE FROM %1.tab_ferrik").arg(m_catalogueDb));
    }
}

// The kept statements live and die with their link, and never mix two readers' rows.
TEST_F(QueryTest, KeptStatementsFollowTheirLink)
{
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    const QString sql = QStringLiteral("SELECT ? AS v UNION ALL SELECT ?");

    // Two readers of one text at once: the second gets a statement of its own.
    db::Query other(c.connection);
    // Both queries are open before either is read. On a shared statement the second execution
    // would replace the rows the first reader still has to fetch.
    c.query.prepare(sql, {1, 2});
    c.query.open();
    other.prepare(sql, {3, 4});
    other.open();
    QStringList seen;
    for (db::Query *q : {&c.query, &other})
        for (; !q->eof(); q->next())
            seen.append(q->field(QStringLiteral("v")));
    EXPECT_EQ(seen, (QStringList{"1", "2", "3", "4"}));
    c.query.close();
    other.close();

    // More texts than the link keeps: the oldest is prepared again when it returns.
    quint64 prepared = c.connection.counts().prepares;
    // Forty different texts cost 40 prepares. Running the first again adds one, as it was let go,
    // and the last adds none, which makes 41; the link thus keeps fewer than 40.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(c.scalar(QStringLiteral("SELECT %1 AS v").arg(i)), QString::number(i));
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT 0 AS v")), QStringLiteral("0"));
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT 39 AS v")), QStringLiteral("39"));
    EXPECT_EQ(c.connection.counts().prepares - prepared, 41u) << "the first text was let go, the last kept";

    // A new link prepares everything again.
    const QString id = c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v"));
    root().exec(QStringLiteral("KILL CONNECTION %1").arg(id));
    // Gone from the server: the library finds the link closed before it sends,
    // so the statement goes on a new link.
    ASSERT_TRUE(waitUntil([&] { return !root().showsSession(id); })) << "the server still lists the killed session";
    prepared = c.connection.counts().prepares;
    EXPECT_EQ(c.scalar(sql, {7, 8}), QStringLiteral("7"));
    EXPECT_EQ(c.scalar(sql, {8, 9}), QStringLiteral("8"));
    // Two runs, one prepare: the first had to prepare on the new link, the second reused it.
    EXPECT_EQ(c.connection.counts().prepares - prepared, 1u);
    EXPECT_NE(c.scalar(QStringLiteral("SELECT CONNECTION_ID() AS v")), id);
    c.connection.close();
    // Taken anew, because the CONNECTION_ID() query above may have prepared a statement too.
    prepared = c.connection.counts().prepares;
    EXPECT_EQ(c.scalar(sql, {1, 2}), QStringLiteral("1"));
    EXPECT_EQ(c.connection.counts().prepares - prepared, 1u) << "after close() too";
}

// The program's account may do what the program needs and nothing more.
TEST_F(QueryTest, AccountHasLeastPrivilege)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    c.query.prepare(QStringLiteral("INSERT INTO tab_ferrik (lp, user, data, runctr) VALUES (?, ?, ?, ?)"),
                    {QStringLiteral("0"), QStringLiteral("gracz"), QStringLiteral("24.05.01 12:00:00"), QStringLiteral("00042")});
    c.query.exec();
    // Read through another session, which can see the row only once it is committed. The program's
    // own account could not check it, as the first denied statement below shows.
    EXPECT_EQ(root().scalar(
                  QStringLiteral("SELECT CONCAT(lp, '|', user, '|', data, '|', runctr) FROM %1.tab_ferrik").arg(m_catalogueDb)),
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
            // Only the server's two access refusals count. Another error, such as one of syntax,
            // must not pass for a missing privilege.
            EXPECT_TRUE(e.code() == ER_TABLEACCESS_DENIED_ERROR || e.code() == ER_DBACCESS_DENIED_ERROR)
                << sql.toStdString() << ": " << e.what();
        }
    }
}

} // namespace
