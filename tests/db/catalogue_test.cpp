#include "test_server.h"

#include "core/ansi_codec.h"
#include "db/catalogue.h"

#include <algorithm>
#include <ostream>
#include <tuple>
#include <utility>

namespace db {
// gtest prints a route row as its three texts.
void PrintTo(const RouteFlagRow &row, std::ostream *os)
{
    *os << '{' << row.szlak.toStdString() << ", " << row.tory.toStdString() << ", " << row.trakcja.toStdString() << '}';
}
} // namespace db

namespace {

using CatalogueTest = DbTest;

TEST(TractionLetter, OnlyExactlyOneIsElectric)
{
    struct Case { QString trakcja; const char *letter; };
    const Case cases[] = {{QStringLiteral("1"), "E"}, {QStringLiteral("0"), "D"}, {QString(), "D"},
                          {QStringLiteral("2"), "D"}, {QStringLiteral(" 1"), "D"}, {QStringLiteral("11"), "D"}};
    for (const auto &c : cases)
        EXPECT_EQ(db::tractionLetter(c.trakcja), QLatin1String(c.letter)) << '"' << c.trakcja.toStdString() << '"';
    EXPECT_EQ(db::boolToFlagText(true), QStringLiteral("1"));
    EXPECT_EQ(db::boolToFlagText(false), QStringLiteral("0"));
}

TEST_F(CatalogueTest, LastStationIdIsTheHighestWhateverTheRowOrder)
{
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);
    EXPECT_EQ(db::lastStationId(catalogue), 0) << "empty table";

    addStation(42, QStringLiteral("Aleksandrów"));
    addStation(7, QStringLiteral("Żółkiewka"));
    addStation(13, QStringLiteral("Malbork"));
    // The fixture must show the fault: a plain read ends on some other id.
    const QStringList plain = root().column(QStringLiteral("SELECT id FROM %1.tab_stacje").arg(m_catalogueDb));
    ASSERT_NE(plain.last(), QStringLiteral("42")) << "the plain read came back in id order";

    c.yields = 0;
    EXPECT_EQ(db::lastStationId(catalogue), 42);
    EXPECT_EQ(c.yields, 1);
}

TEST_F(CatalogueTest, FindStationIdByName)
{
    addStation(3, QStringLiteral("Kutno"));
    addStation(5, QStringLiteral("Łódź Kaliska"));
    addStation(9, QStringLiteral("Kutno"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);

    EXPECT_EQ(db::findStationIdByName(catalogue, QStringLiteral("Łódź Kaliska")), 5);
    EXPECT_EQ(db::findStationIdByName(catalogue, QStringLiteral("Łódź")), 0) << "whole names only";
    EXPECT_EQ(db::findStationIdByName(catalogue, QStringLiteral("Nigdzie")), 0);
    EXPECT_EQ(db::findStationIdByName(catalogue, QString()), 0);
    // Two stations of one name: the row the server gives last.
    const QStringList order = root().column(
        QStringLiteral("SELECT id FROM %1.tab_stacje WHERE nazwa = 'Kutno'").arg(m_catalogueDb));
    EXPECT_EQ(db::findStationIdByName(catalogue, QStringLiteral("Kutno")), order.last().toInt());
    EXPECT_EQ(c.yields, 0) << "the lookup does not yield";
}

TEST_F(CatalogueTest, FindStationNameById)
{
    addStation(7, QStringLiteral("Żółkiewka"));
    addStation(70, QStringLiteral("Siedemdziesiąt"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);

    QString name = QStringLiteral("poprzednia");
    EXPECT_EQ(db::findStationNameById(catalogue, 7, name), QStringList{QStringLiteral("7 = Żółkiewka")});
    EXPECT_EQ(name, QStringLiteral("Żółkiewka"));
    EXPECT_EQ(c.yields, 1);

    name = QStringLiteral("poprzednia");
    EXPECT_TRUE(db::findStationNameById(catalogue, 8, name).isEmpty());
    EXPECT_EQ(name, QStringLiteral("poprzednia")) << "no row leaves the name as passed in";
    EXPECT_TRUE(db::findStationNameById(catalogue, 0, name).isEmpty());
    EXPECT_EQ(name, QStringLiteral("poprzednia"));
}

TEST_F(CatalogueTest, LoadCatalogueNumbersRefillsFromRowOne)
{
    for (int i = 1; i <= 5; ++i)
        addNumber(i, QStringLiteral("n%1").arg(i));
    LoggedConnection c(forumSettings(), db::TextMode::Ansi); // opened on the forum database on purpose
    const db::Source catalogue = c.source(m_catalogueDb);
    FixedTable<TStations> numbers;

    db::loadCatalogueNumbers(catalogue, numbers);
    EXPECT_EQ(numbers.nextRow(), 6);
    EXPECT_EQ(numbers[5], (TStations{QStringLiteral("5"), QStringLiteral("n5"), QString()}));
    EXPECT_EQ(c.yields, 1);

    root().exec(QStringLiteral("DELETE FROM %1.tab_stacje_numery").arg(m_catalogueDb));
    addNumber(20, QStringLiteral("a20"));
    addNumber(20, QStringLiteral("b20")); // two numbers of one station are two rows
    addNumber(21, QStringLiteral("ł21"));
    db::loadCatalogueNumbers(catalogue, numbers);

    EXPECT_EQ(numbers.nextRow(), 4);
    EXPECT_EQ(numbers[1], (TStations{QStringLiteral("20"), QStringLiteral("a20"), QString()}));
    EXPECT_EQ(numbers[2], (TStations{QStringLiteral("20"), QStringLiteral("b20"), QString()}));
    EXPECT_EQ(numbers[3], (TStations{QStringLiteral("21"), QStringLiteral("ł21"), QString()}));
    EXPECT_EQ(numbers[4], (TStations{QStringLiteral("4"), QStringLiteral("n4"), QString()})) << "stale rows stay";
    EXPECT_EQ(numbers[5], (TStations{QStringLiteral("5"), QStringLiteral("n5"), QString()}));
    EXPECT_EQ(numbers[6], TStations{});
}

TEST_F(CatalogueTest, LoadCatalogueNumbersStopsAtRow128)
{
    QStringList values;
    for (int i = 1; i <= 130; ++i)
        values.append(QStringLiteral("(%1, 'n%1')").arg(i));
    root().exec(QStringLiteral("INSERT INTO %1.tab_stacje_numery (id_stacja, numer) VALUES %2")
                    .arg(m_catalogueDb, values.join(QLatin1Char(','))));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    FixedTable<TStations> numbers;
    db::loadCatalogueNumbers(c.source(m_catalogueDb), numbers);
    EXPECT_EQ(numbers.nextRow(), 129);
    EXPECT_EQ(numbers[128].field2, QStringLiteral("n128"));
}

TEST_F(CatalogueTest, RouteReadsKeepTheServerOrder)
{
    addRoute(4, QStringLiteral("B"), 2, 1);
    addRoute(5, QStringLiteral("A"), 1, 1);
    addRoute(4, QStringLiteral("A"), 2, 1);
    addRoute(4, QStringLiteral("Ł"), 1, 0);
    addRoute(4, QStringLiteral("A"), 1, 0);
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);

    EXPECT_EQ(db::loadStationRoutes(catalogue, 4),
              (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("Ł"), QStringLiteral("A")}));
    EXPECT_TRUE(db::loadStationRoutes(catalogue, 0).isEmpty());

    c.yields = 0;
    const QList<db::RouteFlagRow> expected = {
        {QStringLiteral("B"), QStringLiteral("2"), QStringLiteral("1")},
        {QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("1")},
        {QStringLiteral("Ł"), QStringLiteral("1"), QStringLiteral("0")},
        {QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("0")},
    };
    EXPECT_EQ(db::loadRouteFlagRows(catalogue, 4), expected);
    EXPECT_EQ(c.yields, 1);
}

TEST(RouteFlags, EveryRowOfTheSymbolInOrder)
{
    const QList<db::RouteFlagRow> rows = {
        {QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("1")},
        {QStringLiteral("B"), QStringLiteral("1"), QStringLiteral("0")},
        {QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("0")},
    };
    struct Case { const char *route; const char *flags; };
    for (const Case &c : {Case{"A", "2E1D"}, Case{"B", "1D"}, Case{"C", ""}, Case{"a", ""}, Case{"", ""}})
        EXPECT_EQ(db::routeFlags(rows, QLatin1String(c.route)), QLatin1String(c.flags)) << c.route;
}

// The picker's entries from one read of all names give what a lookup per
// match gave: the same entries, the same log lines, in the same order.
TEST_F(CatalogueTest, PickerEntriesFromOneNameRead)
{
    addStation(7, QStringLiteral("Żółkiewka"));
    addStation(70, QStringLiteral("Siedemdziesiąt"));
    addStation(9, QStringLiteral("Kutno"));
    addStation(8, QString()); // a station without a name gives no entry
    addStation(11, QStringLiteral("Nieonline"));
    const std::pair<int, const char *> numberRows[] = {{7, "zk7"}, {70, "zk7"}, {9, "k9"}, {42, "orphan"}, {8, "e8"}, {9, "stale"}};
    for (const auto &[id, number] : numberRows)
        addNumber(id, QLatin1String(number));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);
    FixedTable<TStations> numbers;
    db::loadCatalogueNumbers(catalogue, numbers);
    // A shorter load leaves the sixth row behind; it must not match.
    root().exec(QStringLiteral("DELETE FROM %1.tab_stacje_numery WHERE numer = 'stale'").arg(m_catalogueDb));
    db::loadCatalogueNumbers(catalogue, numbers);
    ASSERT_EQ(numbers.nextRow(), 6);
    ASSERT_EQ(numbers[6].field2, QStringLiteral("stale"));

    FixedTable<TStations> online;
    for (const char *file : {"zk7.sc", "ZK7.sc", "", "k9.sc", "orphan.sc", "e8.sc", "zk7.sc", "stale.sc"})
        online.append({QStringLiteral("n"), QLatin1String(file), QStringLiteral("p")});

    const QList<int> ids = db::matchedStationIds(online, numbers);
    EXPECT_EQ(ids, (QList<int>{7, 70, 9, 42, 8}));
    const quint64 before = c.connection.counts().statements;
    c.yields = 0;
    const QList<db::StationNameRow> names = db::loadStationNames(catalogue, ids);
    EXPECT_EQ(c.connection.counts().statements - before, 1u);
    EXPECT_EQ(c.yields, 1);

    const db::PickerEntries got = db::pickerEntries(online, numbers, names);
    EXPECT_EQ(got.entries, (QStringList{QStringLiteral("Żółkiewka:zk7"), QStringLiteral("Siedemdziesiąt:zk7"),
                                        QStringLiteral("Kutno:k9"), QStringLiteral("Żółkiewka:zk7"),
                                        QStringLiteral("Siedemdziesiąt:zk7")}));
    // What one lookup per match logs.
    QStringList log;
    for (int id : {7, 70, 9, 42, 8, 7, 70}) {
        QString name;
        log += db::findStationNameById(catalogue, id, name);
    }
    EXPECT_EQ(got.log, log);
    EXPECT_EQ(log.size(), 6) << "station 42 has no row; station 8 logs its empty name";

    EXPECT_TRUE(db::loadStationNames(catalogue, {}).isEmpty());
    EXPECT_EQ(c.connection.counts().statements - before, 1u + 7u) << "no ids, no statement";
}

} // namespace

namespace {

// A pick reads in one statement what the name lookup and the route read gave:
// the id the lookup finds and that station's rows in their order, never the
// rows of another station of the same name.
TEST_F(CatalogueTest, StationLookupAnswersAsTheTwoReads)
{
    addStation(5, QStringLiteral("Łódź Kaliska"));
    addStation(3, QStringLiteral("Kutno"));
    addStation(9, QStringLiteral("Kutno"));
    addStation(11, QStringLiteral("Malbork"));
    addStation(12, QStringLiteral("MALBORK")); // the server's collation calls it the same
    addStation(14, QStringLiteral("Tczew"));
    addStation(15, QStringLiteral("Tczew ")); // trailing spaces do not count either
    addStation(7, QStringLiteral("Żółkiewka")); // no routes
    const std::tuple<int, const char *, int, int> routes[] = {
        {5, "B", 2, 1}, {3, "K3", 1, 1}, {9, "K9", 2, 0}, {5, "A", 2, 1}, {12, "M12", 1, 0}, {11, "M11", 2, 1},
        {5, "Ł", 1, 0}, {3, "K3b", 2, 1}, {15, "T15", 1, 1}, {14, "T14", 1, 0}, {9, "K9b", 1, 1}, {5, "A", 1, 0},
        {0, "Z", 1, 1}, // rows of no station: a name the catalogue lacks still has no routes
    };
    for (const auto &[id, szlak, tory, trakcja] : routes)
        addRoute(id, QString::fromUtf8(szlak), tory, trakcja);
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);

    for (const char *n : {"Łódź Kaliska", "Kutno", "Malbork", "MALBORK", "Tczew", "Żółkiewka", "łódź kaliska", "Łódź", "Nigdzie", ""}) {
        const QString name = QString::fromUtf8(n);
        const quint64 before = c.connection.counts().statements;
        c.yields = 0;
        const db::StationLookup got = db::lookUpStation(catalogue, name);
        EXPECT_EQ(c.connection.counts().statements - before, 1u) << n;
        EXPECT_EQ(c.yields, 1) << n;
        const int id = db::findStationIdByName(catalogue, name);
        EXPECT_EQ(got.id, id) << n;
        EXPECT_EQ(got.routes, id ? db::loadRouteFlagRows(catalogue, id) : QList<db::RouteFlagRow>()) << n;
    }
    // The fixture must show the faults: namesakes with routes of their own, and rows in a mixed order.
    EXPECT_EQ(db::lookUpStation(catalogue, QStringLiteral("Kutno")).routes.size(), 2);
    EXPECT_EQ(db::lookUpStation(catalogue, QStringLiteral("Łódź Kaliska")).routes,
              (QList<db::RouteFlagRow>{{"B", "2", "1"}, {"A", "2", "1"}, {QStringLiteral("Ł"), "1", "0"}, {"A", "1", "0"}}));
}

// The names' statement binds every id, its list padded to a few lengths: one
// text per count of matches would fill the server's and the link's statements.
TEST_F(CatalogueTest, StationNamesForAnyCountOfIdsShareAFewStatements)
{
    QStringList values;
    for (int id = 1; id <= 130; ++id)
        values.append(QStringLiteral("(%1, 'S%1')").arg(id));
    root().exec(QStringLiteral("INSERT INTO %1.tab_stacje (id, nazwa) VALUES %2").arg(m_catalogueDb, values.join(',')));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);

    const quint64 prepared = c.connection.counts().prepares;
    QList<int> ids;
    for (int n = 1; n <= 130; ++n) {
        ids.prepend(n % 3 ? n : 1000 + n); // every third id names no station
        QList<db::StationNameRow> got = db::loadStationNames(catalogue, ids);
        std::sort(got.begin(), got.end(), [](const auto &a, const auto &b) { return a.id.toInt() < b.id.toInt(); });
        QList<db::StationNameRow> expected;
        for (int id = 1; id <= n; ++id)
            if (id % 3)
                expected.append({QString::number(id), QStringLiteral("S%1").arg(id)});
        ASSERT_EQ(got, expected) << n << " ids";
    }
    EXPECT_LE(c.connection.counts().prepares - prepared, 9u) << "1, 2, 4, ... 256 ids";
}

// The usage row under the link's strict mode: a text longer than its column is
// stored cut to the column, as a lax server stored it, with the account's
// INSERT alone; a row that fits costs one statement.
TEST_F(CatalogueTest, UsageRowTextsAreCutToTheirColumns)
{
    struct Case { const char *name; QString user; QString runctr; const char *stored; quint64 statements; };
    const QString longName = QStringLiteral("Ł") + QString(99, QLatin1Char('u'));
    const Case cases[] = {
        {"fits", QStringLiteral("gracz"), QStringLiteral("7"), "gracz|7", 1},
        {"long name", longName, QStringLiteral("7"), nullptr, 3},
        {"long counter", QStringLiteral("gracz"), QStringLiteral("12345678901234"), "gracz|1234567890", 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        root().exec(QStringLiteral("DELETE FROM %1.tab_ferrik").arg(m_catalogueDb));
        LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
        const quint64 before = c.connection.counts().statements;
        db::insertUsageRow(c.source(m_catalogueDb), {QStringLiteral("0"), k.user, QStringLiteral("2024.05.21 14:03:09"), k.runctr});
        EXPECT_EQ(c.connection.counts().statements - before, k.statements);
        const QByteArray stored = k.stored ? QByteArray(k.stored) : AnsiCodec().encode(longName.left(64)) + "|7";
        EXPECT_EQ(root().scalar(QStringLiteral("SELECT HEX(CONCAT_WS('|', user, runctr)) FROM %1.tab_ferrik").arg(m_catalogueDb)),
                  QString::fromLatin1(stored.toHex().toUpper()));
    }
}

} // namespace
