#include "test_server.h"

#include "catalogue_editor/station_insert.h"

#include <QThread>

#include <future>

namespace {

class StationInsertTest : public DbTest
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

TEST_F(StationInsertTest, NumberCheckFoldsOnlyAsciiLetters)
{
    addStation(5, QStringLiteral("Kutno"));
    addNumber(5, QStringLiteral("AB12"));
    addNumber(6, QStringLiteral("Ł1"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);

    struct Case { const char *number; bool taken; const char *id; };
    const Case cases[] = {
        {"ab12", true, "5"}, {"AB12", true, "5"}, {"AB12 ", false, ""}, {" AB12", false, ""},
        {"Ł1", true, "6"}, {"ł1", false, ""}, {"", false, ""},
    };
    for (const auto &k : cases) {
        const quint64 before = c.connection.statementCount();
        const NumberCheck check = checkNumberTaken(catalogue, QString::fromUtf8(k.number));
        EXPECT_EQ(check.taken, k.taken) << k.number;
        EXPECT_EQ(check.stationId, QString::fromUtf8(k.id)) << k.number;
        EXPECT_EQ(c.connection.statementCount() - before, 1u) << "one read per check";
    }
    EXPECT_EQ(c.yields, int(std::size(cases))) << "each check yields once";
}

TEST_F(StationInsertTest, NumberCheckTakesTheLastMatchRead)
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

TEST_F(StationInsertTest, WritesTheStationItsNumberAndItsRoutes)
{
    addStation(41, QStringLiteral("Kutno"));
    addStation(3, QStringLiteral("Zgierz"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const quint64 before = c.connection.statementCount();

    const int id = insertStation(c.source(m_catalogueDb),
                                 station(QStringLiteral("Lipno"), QStringLiteral("1234"),
                                         {{"A", "2", "1"}, {"", "10", "0"}, {"A", "1", "0"}}));
    EXPECT_EQ(id, 42);
    EXPECT_EQ(c.connection.statementCount() - before, 8u)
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

TEST_F(StationInsertTest, FirstStationOfAnEmptyCatalogueGetsOne)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    EXPECT_EQ(insertStation(c.source(m_catalogueDb), station(QStringLiteral("A"), QStringLiteral("a"))), 1);
}

TEST_F(StationInsertTest, FailureAtTheThirdRouteLeavesNoRow)
{
    addStation(9, QStringLiteral("Kutno"));
    root().exec(QStringLiteral("CREATE TRIGGER %1.fail_route BEFORE INSERT ON %1.tab_stacje_szlaki FOR EACH ROW"
                               " IF NEW.szlak = 'C' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'route refused'; END IF")
                    .arg(m_catalogueDb));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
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

TEST_F(StationInsertTest, LinkKilledMidwayLeavesNoRow)
{
    addStation(9, QStringLiteral("Kutno"));
    // The third route holds the insert still until its link is killed.
    root().exec(QStringLiteral("CREATE TRIGGER %1.hold_route BEFORE INSERT ON %1.tab_stacje_szlaki FOR EACH ROW"
                               " IF NEW.szlak = 'C' THEN DO SLEEP(60); END IF")
                    .arg(m_catalogueDb));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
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
    EXPECT_THROW(insert.get(), db::Error);
    EXPECT_FALSE(c.connection.isOpen()) << "the dead link is forgotten";
    EXPECT_EQ(rowsOf(10), "0/0/0");

    root().exec(QStringLiteral("DROP TRIGGER %1.hold_route").arg(m_catalogueDb));
    EXPECT_EQ(insertStation(c.source(m_catalogueDb), s), 10) << "a new link adds it on the second try";
    EXPECT_EQ(rowsOf(10), "1/1/3");
}

TEST_F(StationInsertTest, TwoAddersAtOnceGetTwoIds)
{
    addStation(5, QStringLiteral("Kutno"));
    LoggedConnection first(catalogueSettings(), db::TextMode::Ansi);
    LoggedConnection second(catalogueSettings(), db::TextMode::Ansi);

    // The first adder has read the highest id under its lock and written its row, not yet committed.
    first.connection.beginTransaction();
    EXPECT_EQ(first.scalar(QStringLiteral("SELECT MAX(id) AS v FROM tab_stacje FOR UPDATE")), "5");
    first.query.prepare(QStringLiteral("INSERT INTO tab_stacje (id, nazwa) VALUES (6, 'Pierwsza')"));
    first.query.exec();

    auto secondId = std::async(std::launch::async, [&] {
        return insertStation(db::Source{second.query, m_catalogueDb}, station(QStringLiteral("Druga"), QStringLiteral("d2")));
    });
    // The second adder's locking read waits for the first transaction.
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
        ASSERT_NE(secondId.wait_for(std::chrono::milliseconds(0)), std::future_status::ready)
            << "the second adder read the highest id past the first one's lock";
        // Blocked on the lock, it stays inside its locking read.
        waiting = root().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                                               " WHERE INFO LIKE 'SELECT MAX(id)%FOR UPDATE'")) != QLatin1String("0");
        if (!waiting)
            QThread::msleep(10);
    }
    EXPECT_TRUE(waiting);
    first.connection.commit();

    EXPECT_EQ(secondId.get(), 7);
    EXPECT_EQ(rootScalar("SELECT GROUP_CONCAT(id ORDER BY id) FROM %1.tab_stacje"), "5,6,7");
}

TEST_F(StationInsertTest, HostileNameIsStoredByteForByte)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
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

TEST_F(StationInsertTest, WorksOnTablesWithoutTransactions)
{
    for (const char *table : {"tab_stacje", "tab_stacje_numery", "tab_stacje_szlaki"})
        root().exec(QStringLiteral("ALTER TABLE %1.%2 ENGINE=MyISAM").arg(m_catalogueDb, QLatin1String(table)));
    addStation(12, QStringLiteral("Kutno"));
    addStation(4, QStringLiteral("Zgierz"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);

    EXPECT_EQ(insertStation(c.source(m_catalogueDb), station(QStringLiteral("Lipno"), QStringLiteral("1"), {{"A", "1", "1"}})), 13);
    EXPECT_EQ(rowsOf(13), "1/1/1");
    EXPECT_EQ(insertStation(c.source(m_catalogueDb), station(QStringLiteral("Nowa"), QStringLiteral("2"))), 14);
}

} // namespace
