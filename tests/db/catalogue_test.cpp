#include "test_server.h"

#include "catalogue_editor/station_entry.h"
#include "catalogue_editor/station_insert.h"
#include "catalogue_reads.h"
#include "core/ansi_codec.h"
#include "db/catalogue.h"
#include "db/presence.h"

#include <QHash>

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
    struct Case
    {
        QString trakcja;
        const char *letter;
    };
    const Case cases[] = {{QStringLiteral("1"), "E"}, {QStringLiteral("0"), "D"},  {QString(), "D"},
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
    EXPECT_EQ(catalogue_reads::lastStationId(catalogue), 0) << "empty table";

    addStation(42, QStringLiteral("Aleksandrów"));
    addStation(7, QStringLiteral("Żółkiewka"));
    addStation(13, QStringLiteral("Malbork"));
    // The fixture must show the fault: a plain read ends on some other id.
    const QStringList plain = root().column(QStringLiteral("SELECT id FROM %1.tab_stacje").arg(m_catalogueDb));
    ASSERT_NE(plain.last(), QStringLiteral("42")) << "the plain read came back in id order";

    c.yields = 0;
    EXPECT_EQ(catalogue_reads::lastStationId(catalogue), 42);
    EXPECT_EQ(c.yields, 1);
}

// The reads one by one (tests/support) that the program's joined reads are held against.
TEST_F(CatalogueTest, FindStationIdByName)
{
    addStation(3, QStringLiteral("Kutno"));
    addStation(5, QStringLiteral("Łódź Kaliska"));
    addStation(9, QStringLiteral("Kutno"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);

    EXPECT_EQ(catalogue_reads::findStationIdByName(catalogue, QStringLiteral("Łódź Kaliska")), 5);
    EXPECT_EQ(catalogue_reads::findStationIdByName(catalogue, QStringLiteral("Łódź")), 0) << "whole names only";
    EXPECT_EQ(catalogue_reads::findStationIdByName(catalogue, QStringLiteral("Nigdzie")), 0);
    EXPECT_EQ(catalogue_reads::findStationIdByName(catalogue, QString()), 0);
    // Two stations of one name: the row the server gives last.
    const QStringList order =
        root().column(QStringLiteral("SELECT id FROM %1.tab_stacje WHERE nazwa = 'Kutno'").arg(m_catalogueDb));
    EXPECT_EQ(catalogue_reads::findStationIdByName(catalogue, QStringLiteral("Kutno")), order.last().toInt());
    EXPECT_EQ(c.yields, 0) << "the lookup does not yield";
}

TEST_F(CatalogueTest, FindStationNameById)
{
    addStation(7, QStringLiteral("Żółkiewka"));
    addStation(70, QStringLiteral("Siedemdziesiąt"));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);

    QString name = QStringLiteral("poprzednia");
    EXPECT_EQ(catalogue_reads::findStationNameById(catalogue, 7, name), QStringList{QStringLiteral("7 = Żółkiewka")});
    EXPECT_EQ(name, QStringLiteral("Żółkiewka"));
    EXPECT_EQ(c.yields, 1);

    name = QStringLiteral("poprzednia");
    EXPECT_TRUE(catalogue_reads::findStationNameById(catalogue, 8, name).isEmpty());
    EXPECT_EQ(name, QStringLiteral("poprzednia")) << "no row leaves the name as passed in";
    EXPECT_TRUE(catalogue_reads::findStationNameById(catalogue, 0, name).isEmpty());
    EXPECT_EQ(name, QStringLiteral("poprzednia"));
}

// Online stations of the given files, as the presence load stores them.
FixedTable<TStations> onlineFiles(std::initializer_list<const char *> files)
{
    FixedTable<TStations> online;
    for (const char *file : files)
        online.append({QStringLiteral("n"), QString::fromUtf8(file), QStringLiteral("p")});
    return online;
}

TEST_F(CatalogueTest, OnlineCatalogueRefillsTheNumbersFromRowOne)
{
    for (int i = 1; i <= 5; ++i)
        addNumber(i, QStringLiteral("n%1").arg(i));
    LoggedConnection c(forumSettings(), db::TextMode::Ansi); // opened on the forum database on purpose
    const db::Source catalogue = c.source(m_catalogueDb);
    FixedTable<TStations> numbers;

    db::loadOnlineCatalogue(catalogue, onlineFiles({"n1.sc", "n2.sc", "n3.sc", "n4.sc", "n5.sc"}), numbers);
    EXPECT_EQ(numbers.nextRow(), 6);
    EXPECT_EQ(numbers[5], (TStations{QStringLiteral("5"), QStringLiteral("n5"), QString()}));
    EXPECT_EQ(c.yields, 1);

    addNumber(20, QStringLiteral("a20"));
    addNumber(20, QStringLiteral("b20")); // two numbers of one station are two rows
    addNumber(21, QStringLiteral("ł21"));
    addNumber(22, QStringLiteral("A20")); // the server's collation calls it the same; the file does not
    const quint64 before = c.connection.counts().statements;
    db::loadOnlineCatalogue(catalogue, onlineFiles({"b20.sc", "ł21.sc", "a20.sc", "a20", "b20.sc"}), numbers);
    EXPECT_EQ(c.connection.counts().statements - before, 1u);

    ASSERT_EQ(numbers.nextRow(), 4);
    // Different numbers come in the key's order, which the collation decides.
    QStringList rows;
    for (int i = 1; i <= 3; ++i)
        rows.append(numbers[i].field1 + QLatin1Char('|') + numbers[i].field2 + QLatin1Char('|') + numbers[i].field3);
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("20|a20|"), QStringLiteral("20|b20|"), QStringLiteral("21|ł21|")}));
    EXPECT_EQ(numbers[4], (TStations{QStringLiteral("4"), QStringLiteral("n4"), QString()})) << "stale rows stay";
    EXPECT_EQ(numbers[5], (TStations{QStringLiteral("5"), QStringLiteral("n5"), QString()}));
    EXPECT_EQ(numbers[6], TStations{});

    // No file that a number could be: nothing to ask.
    EXPECT_TRUE(db::loadOnlineCatalogue(catalogue, onlineFiles({"", "n1", "n1.SC"}), numbers).isEmpty());
    EXPECT_EQ(numbers.nextRow(), 1);
    EXPECT_EQ(c.connection.counts().statements - before, 1u);
}

TEST_F(CatalogueTest, OnlineCatalogueStopsAtRow128)
{
    QStringList values;
    for (int i = 1; i <= 130; ++i)
        values.append(QStringLiteral("(%1, 'n%2')").arg(i).arg((i + 1) / 2));
    root().exec(QStringLiteral("INSERT INTO %1.tab_stacje_numery (id_stacja, numer) VALUES %2")
                    .arg(m_catalogueDb, values.join(QLatin1Char(','))));
    FixedTable<TStations> online;
    for (int i = 1; i <= 65; ++i)
        online.append({QStringLiteral("n"), QStringLiteral("n%1.sc").arg(i), QStringLiteral("p")});
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    FixedTable<TStations> numbers;
    db::loadOnlineCatalogue(c.source(m_catalogueDb), online, numbers);
    EXPECT_EQ(numbers.nextRow(), 129);
    EXPECT_EQ(numbers[128].field2, QStringLiteral("n64"));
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

    EXPECT_EQ(catalogue_reads::loadStationRoutes(catalogue, 4),
              (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("Ł"), QStringLiteral("A")}));
    EXPECT_TRUE(catalogue_reads::loadStationRoutes(catalogue, 0).isEmpty());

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
    struct Case
    {
        const char *route;
        const char *flags;
    };
    for (const Case &c : {Case{"A", "2E1D"}, Case{"B", "1D"}, Case{"C", ""}, Case{"a", ""}, Case{"", ""}})
        EXPECT_EQ(db::routeFlags(rows, QLatin1String(c.route)), QLatin1String(c.flags)) << c.route;
}

// The picker's entries from the one read of numbers and names give what a
// lookup per match gave: the same entries, the same log lines, in the same order.
TEST_F(CatalogueTest, PickerEntriesFromOneNameRead)
{
    addStation(7, QStringLiteral("Żółkiewka"));
    addStation(70, QStringLiteral("Siedemdziesiąt"));
    addStation(9, QStringLiteral("Kutno"));
    addStation(8, QString()); // a station without a name gives no entry
    addStation(11, QStringLiteral("Nieonline"));
    const std::pair<int, const char *> numberRows[] = {{7, "zk7"},     {70, "zk7"}, {9, "k9"},      {9, "k9"},
                                                       {42, "orphan"}, {8, "e8"},   {9, "zz_stale"}};
    for (const auto &[id, number] : numberRows)
        addNumber(id, QLatin1String(number));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);
    FixedTable<TStations> numbers;
    db::loadOnlineCatalogue(catalogue, onlineFiles({"zk7.sc", "k9.sc", "orphan.sc", "e8.sc", "zz_stale.sc", "x.sc"}), numbers);
    // A shorter load leaves the seventh row behind; it must not match.
    root().exec(QStringLiteral("DELETE FROM %1.tab_stacje_numery WHERE numer = 'zz_stale'").arg(m_catalogueDb));
    ASSERT_EQ(numbers.nextRow(), 8);

    const FixedTable<TStations> online =
        onlineFiles({"zk7.sc", "ZK7.sc", "", "k9.sc", "orphan.sc", "e8.sc", "zk7.sc", "zz_stale.sc"});
    const quint64 before = c.connection.counts().statements;
    c.yields = 0;
    const QList<db::StationNameRow> names = db::loadOnlineCatalogue(catalogue, online, numbers);
    EXPECT_EQ(c.connection.counts().statements - before, 1u);
    EXPECT_EQ(c.yields, 1);
    ASSERT_EQ(numbers.nextRow(), 7);
    ASSERT_EQ(numbers[7].field2, QStringLiteral("zz_stale"));
    EXPECT_EQ(catalogue_reads::matchedStationIds(online, numbers), (QList<int>{7, 70, 9, 42, 8}));

    const db::PickerEntries got = db::pickerEntries(online, numbers, names);
    EXPECT_EQ(got.entries,
              (QStringList{QStringLiteral("Żółkiewka:zk7"), QStringLiteral("Siedemdziesiąt:zk7"), QStringLiteral("Kutno:k9"),
                           QStringLiteral("Kutno:k9"), QStringLiteral("Żółkiewka:zk7"), QStringLiteral("Siedemdziesiąt:zk7")}));
    // What one lookup per match logs.
    QStringList log;
    for (int id : {7, 70, 9, 9, 42, 8, 7, 70}) {
        QString name;
        log += catalogue_reads::findStationNameById(catalogue, id, name);
    }
    EXPECT_EQ(got.log, log);
    EXPECT_EQ(log.size(), 7) << "station 42 has no row; station 8 logs its empty name";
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
    addStation(15, QStringLiteral("Tczew "));   // trailing spaces do not count either
    addStation(7, QStringLiteral("Żółkiewka")); // no routes
    const std::tuple<int, const char *, int, int> routes[] = {
        {5, "B", 2, 1},    {3, "K3", 1, 1}, {9, "K9", 2, 0},  {5, "A", 2, 1},    {12, "M12", 1, 0},
        {11, "M11", 2, 1}, {5, "Ł", 1, 0},  {3, "K3b", 2, 1}, {15, "T15", 1, 1}, {14, "T14", 1, 0},
        {9, "K9b", 1, 1},  {5, "A", 1, 0},  {0, "Z", 1, 1}, // rows of no station: a name the catalogue lacks still has no routes
    };
    for (const auto &[id, szlak, tory, trakcja] : routes)
        addRoute(id, QString::fromUtf8(szlak), tory, trakcja);
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);

    for (const char *n :
         {"Łódź Kaliska", "Kutno", "Malbork", "MALBORK", "Tczew", "Żółkiewka", "łódź kaliska", "Łódź", "Nigdzie", ""}) {
        const QString name = QString::fromUtf8(n);
        const quint64 before = c.connection.counts().statements;
        c.yields = 0;
        const db::StationLookup got = db::lookUpStation(catalogue, name);
        EXPECT_EQ(c.connection.counts().statements - before, 1u) << n;
        EXPECT_EQ(c.yields, 1) << n;
        const int id = catalogue_reads::findStationIdByName(catalogue, name);
        EXPECT_EQ(got.id, id) << n;
        EXPECT_EQ(got.routes, id ? db::loadRouteFlagRows(catalogue, id) : QList<db::RouteFlagRow>()) << n;
    }
    // The fixture must show the faults: namesakes with routes of their own, and rows in a mixed order.
    EXPECT_EQ(db::lookUpStation(catalogue, QStringLiteral("Kutno")).routes.size(), 2);
    EXPECT_EQ(db::lookUpStation(catalogue, QStringLiteral("Łódź Kaliska")).routes,
              (QList<db::RouteFlagRow>{{"B", "2", "1"}, {"A", "2", "1"}, {QStringLiteral("Ł"), "1", "0"}, {"A", "1", "0"}}));
}

// The refresh's statement binds every file, its list padded to a few lengths:
// one text per count of online stations would fill the server's and the link's
// statements.
TEST_F(CatalogueTest, OnlineCatalogueForAnyCountOfStationsSharesAFewStatements)
{
    QStringList stations;
    QStringList numbers;
    for (int id = 1; id <= 128; ++id) {
        stations.append(QStringLiteral("(%1, 'S%1')").arg(id));
        numbers.append(QStringLiteral("(%1, 'n%1')").arg(id));
    }
    root().exec(
        QStringLiteral(
            "INSERT INTO %1.tab_stacje (id, nazwa) VALUES %2; INSERT INTO %1.tab_stacje_numery (id_stacja, numer) VALUES %3")
            .arg(m_catalogueDb, stations.join(','), numbers.join(',')));
    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);

    const quint64 prepared = c.connection.counts().prepares;
    FixedTable<TStations> online;
    for (int n = 1; n <= 128; ++n) {
        // Every third file is no number's.
        online.append({QStringLiteral("S"), QString::fromLatin1(n % 3 ? "n%1.sc" : "x%1.sc").arg(n), QStringLiteral("p")});
        FixedTable<TStations> table;
        QList<db::StationNameRow> got = db::loadOnlineCatalogue(catalogue, online, table);
        std::sort(got.begin(), got.end(), [](const auto &a, const auto &b) { return a.id.toInt() < b.id.toInt(); });
        QList<db::StationNameRow> expected;
        for (int id = 1; id <= n; ++id)
            if (id % 3)
                expected.append({QString::number(id), QStringLiteral("S%1").arg(id)});
        ASSERT_EQ(got, expected) << n << " files";
    }
    EXPECT_LE(c.connection.counts().prepares - prepared, 8u) << "1, 2, 4, ... 128 files";
}

// The usage row under the link's strict mode: a text longer than its column is
// stored cut to the column, as a lax server stored it, with the account's
// INSERT alone; a row that fits costs one statement.
TEST_F(CatalogueTest, UsageRowTextsAreCutToTheirColumns)
{
    struct Case
    {
        const char *name;
        QString user;
        QString runctr;
        const char *stored;
        quint64 statements;
    };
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
        db::insertUsageRow(c.source(m_catalogueDb),
                           {QStringLiteral("0"), k.user, QStringLiteral("2024.05.21 14:03:09"), k.runctr});
        EXPECT_EQ(c.connection.counts().statements - before, k.statements);
        const QByteArray stored = k.stored ? QByteArray(k.stored) : AnsiCodec().encode(longName.left(64)) + "|7";
        EXPECT_EQ(root().scalar(QStringLiteral("SELECT HEX(CONCAT_WS('|', user, runctr)) FROM %1.tab_ferrik").arg(m_catalogueDb)),
                  QString::fromLatin1(stored.toHex().toUpper()));
    }
}

} // namespace

namespace {

// The refresh's numbers and names and the number check ask for the rows they
// need; what they give must be what reads of the whole tables gave, at every
// size of catalogue: duplicates of a number in different case, a number with
// a letter the code page lacks, trailing spaces, more online stations than
// the table holds.
class CatalogueSizeTest : public DbTest, public ::testing::WithParamInterface<int>
{
};

struct WholeTables
{
    QList<db::NumberRow> numbers;
    QHash<QString, QList<QString>> namesById; // every row's nazwa, in the read's order
    QList<QString> idOrder;
};

WholeTables readWholeTables(LoggedConnection &c, const QString &database)
{
    WholeTables whole;
    c.connection.selectDatabase(database);
    {
        db::QueryCloser closer(c.query);
        c.query.prepare(QStringLiteral("SELECT id_stacja, numer FROM tab_stacje_numery"));
        for (c.query.open(); !c.query.eof(); c.query.next())
            whole.numbers.append({c.query.field(QStringLiteral("id_stacja")), c.query.field(QStringLiteral("numer"))});
    }
    db::QueryCloser closer(c.query);
    c.query.prepare(QStringLiteral("SELECT id, nazwa FROM tab_stacje"));
    for (c.query.open(); !c.query.eof(); c.query.next())
        whole.namesById[c.query.field(QStringLiteral("id"))].append(c.query.field(QStringLiteral("nazwa")));
    return whole;
}

// The picker's rule over the whole tables: online rows in order, for each the
// number rows whose number with ".sc" is its file, named by the last station
// row of that id.
db::PickerEntries wholeTableEntries(const FixedTable<TStations> &online, const WholeTables &whole)
{
    db::PickerEntries expected;
    for (int o = 1; o < online.nextRow(); ++o) {
        const QString &file = online[o].field2;
        if (file.isEmpty())
            continue;
        for (const db::NumberRow &row : whole.numbers) {
            if (row.numer + QStringLiteral(".sc") != file)
                continue;
            const QString idText = QString::number(row.stationId.toInt());
            QString name;
            for (const QString &nazwa : whole.namesById.value(idText)) {
                expected.log.append(idText + QStringLiteral(" = ") + nazwa);
                name = nazwa;
            }
            if (!name.isEmpty())
                expected.entries.append(name + QLatin1Char(':') + row.numer);
        }
    }
    return expected;
}

NumberCheck wholeTableCheck(const WholeTables &whole, const QString &wanted)
{
    NumberCheck check;
    for (const db::NumberRow &row : whole.numbers)
        if (foldNumberCase(row.numer) == wanted)
            check = {true, row.stationId};
    return check;
}

TEST_P(CatalogueSizeTest, ReadsGiveWhatTheWholeTablesGave)
{
    const int n = GetParam();
    root().exec(
        QStringLiteral(
            "USE %1;"
            "INSERT INTO tab_stacje (id, nazwa, dodal, data) SELECT seq, CONCAT('Stacja ', seq), 'test', '' FROM seq_1_to_%2;"
            "INSERT INTO tab_stacje_numery (id_stacja, numer) SELECT seq, CONCAT('n', seq) FROM seq_1_to_%2;"
            "INSERT INTO tab_stacje_szlaki (id_stacja, szlak, tory, trakcja, dodal)"
            " SELECT seq, 'A', 1 + seq % 3, seq % 2, 'test' FROM seq_1_to_%2;")
            .arg(m_catalogueDb)
            .arg(n));
    // Namesakes of a number whose ids run against the rows' order, and against the key's.
    const std::pair<int, const char *> specials[] = {
        {n + 3, "Dup1"}, {n + 1, "DUP1"},     {n + 2, "dup1"}, {n + 4, "Ж7"}, {n + 5, "tr1 "},
        {n + 6, "tr1"},  {n + 900, "orphan"}, {5, "n6"},       {n + 7, "Łk"}, {n + 8, "łk"},
    };
    for (const auto &[id, number] : specials) {
        addNumber(id, QString::fromUtf8(number));
        if (id > n && id < n + 900)
            addStation(id, QStringLiteral("Specjalna %1").arg(id));
    }
    // 140 fresh stations, newest first: more than the table holds.
    QStringList rows;
    const char *files[] = {"DUP1.sc",   "dup1.sc", "Dup1.sc", "Ж7.sc", "?7.sc", "tr1.sc", "tr1 .sc",
                           "orphan.sc", "n6.sc",   "łk.sc",   "ŁK.sc", "n1",    "n2.SC",  ""};
    int age = 0;
    for (const char *file : files) {
        rows.append(QStringLiteral("(%1, NOW() - INTERVAL %2 SECOND)")
                        .arg(sqlString(QStringLiteral("p%1:Stacja %2").arg(age).arg(QString::fromUtf8(file))))
                        .arg(age));
        ++age;
    }
    for (int i = 0; age < 140; ++i)
        rows.append(QStringLiteral("('p%1:Stacja n%2.sc', NOW() - INTERVAL %1 SECOND)").arg(age++).arg(i * (n / 130) + 1));
    root().exec(QStringLiteral("INSERT INTO %1.smf_stations (station, last_seen) VALUES %2").arg(m_forumDb, rows.join(',')));
    root().exec(QStringLiteral("ANALYZE TABLE %1.tab_stacje, %1.tab_stacje_numery").arg(m_catalogueDb));

    LoggedConnection forum(forumSettings(), db::TextMode::Utf8Narrowed);
    FixedTable<TStations> online;
    db::loadOnlineStations(forum.source(m_forumDb), 5, online, {});
    ASSERT_TRUE(online.isFull());

    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);
    const WholeTables whole = readWholeTables(c, m_catalogueDb);
    ASSERT_EQ(whole.numbers.size(), n + qsizetype(std::size(specials)));

    FixedTable<TStations> numbers;
    const quint64 before = c.connection.counts().statements;
    const QList<db::StationNameRow> names = db::loadOnlineCatalogue(catalogue, online, numbers);
    EXPECT_EQ(c.connection.counts().statements - before, 1u);
    const db::PickerEntries got = db::pickerEntries(online, numbers, names);
    const db::PickerEntries expected = wholeTableEntries(online, whole);
    EXPECT_EQ(got.entries, expected.entries);
    EXPECT_EQ(got.log, expected.log);
    // The fixture must show the cases: namesakes in case, the code page's "?", "tr1" beside "tr1 ".
    const QString shown[] = {QStringLiteral("Specjalna %1:dup1").arg(n + 2), QStringLiteral("Specjalna %1:?7").arg(n + 4),
                             QStringLiteral("Specjalna %1:tr1").arg(n + 6), QStringLiteral("Stacja 5:n6")};
    for (const QString &entry : shown)
        EXPECT_TRUE(expected.entries.contains(entry)) << entry.toStdString();
    EXPECT_GT(expected.entries.size(), 120);

    for (const char *typed :
         {"dup1", "DUP1", "Dup1 ", "Ж7", "?7", "ж7", "tr1", "tr1 ", "n5", "N5", "Łk", "łK", "ŁK", "orphan", "brak", ""}) {
        const QString number = QString::fromUtf8(typed);
        const quint64 checkBefore = c.connection.counts().statements;
        const NumberCheck check = checkNumberTaken(catalogue, number);
        EXPECT_EQ(c.connection.counts().statements - checkBefore, 1u) << typed;
        const NumberCheck want = wholeTableCheck(whole, foldNumberCase(c.connection.readBack(number)));
        EXPECT_EQ(check.taken, want.taken) << typed;
        EXPECT_EQ(check.stationId, want.stationId) << typed;
    }
    EXPECT_EQ(wholeTableCheck(whole, QStringLiteral("DUP1")).stationId, QString::number(n + 2)) << "the last row read";
}

INSTANTIATE_TEST_SUITE_P(Stations, CatalogueSizeTest, ::testing::Values(1000, 10000, 100000),
                         [](const auto &paramInfo) { return std::to_string(paramInfo.param); });

} // namespace
