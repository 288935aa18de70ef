#include "test_server.h"

#include "db/catalogue.h"

#include <algorithm>
#include <optional>
#include <utility>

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
    const quint64 before = c.connection.statementCount();
    c.yields = 0;
    const QList<db::StationNameRow> names = db::loadStationNames(catalogue, ids);
    EXPECT_EQ(c.connection.statementCount() - before, 1u);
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
    EXPECT_EQ(c.connection.statementCount() - before, 1u + 7u) << "no ids, no statement";
}

} // namespace

namespace {

// The refresh's rows serve a pick only where they give what the lookups give:
// the id the name lookup finds and the station's route rows in their order.
TEST_F(CatalogueTest, PickerRowsAnswerAsTheLookupsWould)
{
    addStation(5, QStringLiteral("Łódź Kaliska"));
    addStation(3, QStringLiteral("Kutno"));
    addStation(9, QStringLiteral("Kutno"));
    addStation(11, QStringLiteral("Malbork"));
    addStation(12, QStringLiteral("MALBORK")); // not listed; the server's collation calls it the same
    addStation(14, QStringLiteral("Tczew"));
    addStation(15, QStringLiteral("Tczew ")); // trailing spaces do not count either
    addStation(7, QStringLiteral("Żółkiewka"));
    addRoute(5, QStringLiteral("B"), 2, 1);
    addRoute(7, QStringLiteral("A"), 1, 1);
    addRoute(5, QStringLiteral("A"), 2, 1);
    addRoute(5, QStringLiteral("Ł"), 1, 0);
    addRoute(5, QStringLiteral("A"), 1, 0);
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);

    const QList<int> ids = {5, 3, 9, 11, 14, 7, 42};
    const quint64 before = c.connection.statementCount();
    c.yields = 0;
    const db::PickerRows rows = db::loadPickerRows(catalogue, ids);
    EXPECT_EQ(c.connection.statementCount() - before, 1u);
    EXPECT_EQ(c.yields, 1);

    QList<db::StationNameRow> names = db::loadStationNames(catalogue, ids);
    QList<db::StationNameRow> got = rows.names;
    const auto byId = [](const db::StationNameRow &a, const db::StationNameRow &b) { return a.id < b.id; };
    std::sort(names.begin(), names.end(), byId);
    std::sort(got.begin(), got.end(), byId);
    EXPECT_EQ(got, names);
    for (int id : ids)
        EXPECT_EQ(rows.routes.value(id), db::loadRouteFlagRows(catalogue, id)) << "station " << id;

    struct Case { const char *name; std::optional<int> id; };
    const Case cases[] = {
        {"Łódź Kaliska", 5},
        {"Żółkiewka", 7},
        {"Kutno", std::nullopt},           // two rows of that name
        {"Malbork", std::nullopt},         // a namesake by case outside the list
        {"Tczew", std::nullopt},           // a namesake by trailing space
        {"łódź kaliska", std::nullopt},    // not the listed name exactly: looked up
        {"Łódź", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &k : cases) {
        const QString name = QString::fromUtf8(k.name);
        EXPECT_EQ(db::listedStationId(rows, name), k.id) << k.name;
        if (k.id) {
            EXPECT_EQ(db::findStationIdByName(catalogue, name), *k.id) << k.name;
        }
    }

    // Numbers of matches that need a longer list: every value is bound, the rows are the same.
    QList<int> many;
    for (int i = 0; i < 130; ++i)
        many.append(i % 2 ? 5 : 1000 + i);
    const db::PickerRows wide = db::loadPickerRows(catalogue, many);
    EXPECT_EQ(wide.routes.value(5), rows.routes.value(5));
    EXPECT_EQ(db::listedStationId(wide, QStringLiteral("Łódź Kaliska")), 5);
    EXPECT_TRUE(db::loadPickerRows(catalogue, {}).names.isEmpty());
    EXPECT_EQ(c.connection.statementCount() - before, 1u + 1u + 7u + 2u + 1u) << "no ids, no statement";
}

} // namespace
