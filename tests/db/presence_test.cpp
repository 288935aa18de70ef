/*
 * Checks how the online stations and trains are read from the forum database's tables, and how a
 * station's owner is looked up there. Each test writes rows of a chosen age in seconds, reads them
 * back over a logged connection with a window given in minutes, and compares the result with
 * literal rows. The loads deliver their data twice, as rows of a fixed table numbered from 1 and
 * as display texts handed to a callback, and both are checked. Since the loads give the newest row
 * first, the ages decide which row is expected where.
 */
#include "test_server.h"

#include "db/presence.h"

namespace {

using PresenceTest = DbTest;

// What one pair of loads gave. The tables hold the split fields and stop at row 128, while the
// lists collect every text the callbacks were handed, so the two can differ in length.
struct Loaded
{
    FixedTable<TStations> stations;
    FixedTable<TTrains> trains;
    QStringList stationEntries;
    QStringList trainEntries;
};

// Runs the station load and then the train load into out. The lists are emptied first because the
// callbacks only append; the tables are passed on as they are, so rows past nextRow() can still
// hold an earlier load's values.
void load(LoggedConnection &c, const QString &database, int minutes, Loaded &out)
{
    out.stationEntries.clear();
    out.trainEntries.clear();
    db::loadOnlineStations(c.source(database), minutes, out.stations, [&](const QString &e) { out.stationEntries.append(e); });
    db::loadOnlineTrains(c.source(database), minutes, out.trains, [&](const QString &e) { out.trainEntries.append(e); });
}

// The edge cases of the station and train texts, read from the real tables.
TEST_F(PresenceTest, ParsesRowsOfTheRealTables)
{
    // The stored text, the list entry and the table row expected from it. The first colon ends the
    // owner and the last space starts the number: 'p1:Stara:Wies 9.sc' gives p1, 'Stara:Wies' and
    // '9.sc'. With no space the whole rest is the number, and with a space at the end the number
    // is empty.
    struct StationCase
    {
        QString station;
        QString entry;
        TStations row;
    };
    const StationCase stations[] = {
        {QStringLiteral("player1:Dolna Wies 4a7c.sc"),
         QStringLiteral("[player1] : Dolna Wies : 4a7c.sc"),
         {QStringLiteral("Dolna Wies"), QStringLiteral("4a7c.sc"), QStringLiteral("player1")}},
        {QStringLiteral("p1:Stara:Wies 9.sc"),
         QStringLiteral("[p1] : Stara:Wies : 9.sc"),
         {QStringLiteral("Stara:Wies"), QStringLiteral("9.sc"), QStringLiteral("p1")}},
        {QStringLiteral("p1:Wies"), QStringLiteral("[p1] :  : Wies"), {QString(), QStringLiteral("Wies"), QStringLiteral("p1")}},
        {QStringLiteral("Dolna Wies 4a7c.sc"),
         QStringLiteral("[] : Dolna Wies : 4a7c.sc"),
         {QStringLiteral("Dolna Wies"), QStringLiteral("4a7c.sc"), QString()}},
        {QStringLiteral("p1:Wies "), QStringLiteral("[p1] : Wies : "), {QStringLiteral("Wies"), QString(), QStringLiteral("p1")}},
    };
    // The entry starts at the '@', or is the whole text when there is none; the table keeps the
    // full text either way.
    struct TrainCase
    {
        QString train;
        QString entry;
    };
    const TrainCase trains[] = {
        {QStringLiteral("12345@player2"), QStringLiteral("@player2")},
        {QStringLiteral("TLK 1100"), QStringLiteral("TLK 1100")},
    };
    // Ages of 1, 2, 3... seconds make the array's order the newest-first order, so case i is
    // expected at entry i and table row i + 1.
    int age = 0;
    for (const auto &s : stations)
        addOnlineStation(s.station, ++age);
    age = 0;
    for (const auto &t : trains)
        addOnlineTrain(t.train, ++age);

    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    Loaded got;
    load(c, m_forumDb, 2, got);
    EXPECT_EQ(c.yields, 4) << "each load yields after naming the database and after closing";

    // Fatal on a mismatch, as the loop below indexes the list by the case's number.
    ASSERT_EQ(got.stationEntries.size(), qsizetype(std::size(stations)));
    EXPECT_EQ(got.stations.nextRow(), int(std::size(stations)) + 1);
    for (int i = 0; i < int(std::size(stations)); ++i) {
        EXPECT_EQ(got.stationEntries[i], stations[i].entry) << stations[i].station.toStdString();
        EXPECT_EQ(got.stations[i + 1], stations[i].row) << stations[i].station.toStdString();
    }
    ASSERT_EQ(got.trainEntries.size(), qsizetype(std::size(trains)));
    for (int i = 0; i < int(std::size(trains)); ++i) {
        EXPECT_EQ(got.trainEntries[i], trains[i].entry);
        EXPECT_EQ(got.trains[i + 1].train, trains[i].train);
    }
    // last_seen as text, as the server gives it.
    EXPECT_EQ(
        got.trains[1].lastSeen,
        root().scalar(
            QStringLiteral("SELECT CAST(last_seen AS CHAR) FROM %1.smf_trains WHERE train = '12345@player2'").arg(m_forumDb)));
}

// Fresh means newer than N minutes by the server's clock, newest first.
TEST_F(PresenceTest, LoadsOnlyFreshRowsNewestFirst)
{
    // Inserted out of order on purpose.
    addOnlineStation(QStringLiteral("a:Stale 1.sc"), 150);
    addOnlineStation(QStringLiteral("b:Newer 2.sc"), 30);
    addOnlineStation(QStringLiteral("c:Older 3.sc"), 90);
    addOnlineStation(QStringLiteral("d:Ancient 4.sc"), 3600);
    addOnlineStation(QStringLiteral("e:Newest 5.sc"), 1);
    addOnlineTrain(QStringLiteral("1@old"), 150);
    addOnlineTrain(QStringLiteral("2@new"), 10);
    addOnlineTrain(QStringLiteral("3@mid"), 60);

    struct Case
    {
        int minutes;
        QStringList owners;
        QStringList trains;
    };
    // 2 minutes is 120 s, which keeps the rows aged 1, 30 and 90 s and drops the one of 150 s; 3
    // minutes is 180 s and lets that one in. With 0 or less no row is new enough, as the youngest
    // is already 1 s old.
    const Case cases[] = {
        {2, {QStringLiteral("e"), QStringLiteral("b"), QStringLiteral("c")}, {QStringLiteral("@new"), QStringLiteral("@mid")}},
        {3,
         {QStringLiteral("e"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")},
         {QStringLiteral("@new"), QStringLiteral("@mid"), QStringLiteral("@old")}},
        {0, {}, {}},
        {-5, {}, {}},
    };
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    // Shared by all the cases, so the empty ones also show that nextRow() goes back to 1 after a
    // load that filled rows.
    Loaded got;
    for (const auto &k : cases) {
        load(c, m_forumDb, k.minutes, got);
        QStringList owners;
        for (int row = 1; row < got.stations.nextRow(); ++row)
            owners.append(got.stations[row].field3);
        EXPECT_EQ(owners, k.owners) << "N = " << k.minutes;
        EXPECT_EQ(got.stationEntries.size(), k.owners.size()) << "N = " << k.minutes;
        EXPECT_EQ(got.trainEntries, k.trains) << "N = " << k.minutes;
        EXPECT_EQ(got.trains.nextRow(), k.trains.size() + 1) << "N = " << k.minutes;
    }
}

// The tables stop at row 128; the window's lists get every fresh row.
TEST_F(PresenceTest, MoreThan128FreshRows)
{
    // Three more than the tables hold. The oldest row is 131 s old, well inside the 10 minutes
    // asked for below.
    constexpr int kFresh = 131;
    QStringList stationRows;
    QStringList trainRows;
    // Row i is i seconds old, hence the i-th newest: table row 128 must hold p128 and the last
    // entry p131. One INSERT per table gives all its rows the same NOW(), so their order can't
    // shift.
    for (int i = 1; i <= kFresh; ++i) {
        stationRows.append(QStringLiteral("('p%1:Stacja %1 s%1.sc', NOW() - INTERVAL %1 SECOND)").arg(i));
        trainRows.append(QStringLiteral("('%1@p%1', NOW() - INTERVAL %1 SECOND)").arg(i));
    }
    root().exec(QStringLiteral("INSERT INTO %1.smf_stations (station, last_seen) VALUES %2;"
                               " INSERT INTO %1.smf_trains (train, last_seen) VALUES %3;")
                    .arg(m_forumDb, stationRows.join(QLatin1Char(',')), trainRows.join(QLatin1Char(','))));

    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    Loaded got;
    load(c, m_forumDb, 10, got);

    EXPECT_EQ(got.stationEntries.size(), kFresh);
    EXPECT_EQ(got.stationEntries.last(), QStringLiteral("[p131] : Stacja 131 : s131.sc"));
    EXPECT_EQ(got.stations.nextRow(), 129);
    EXPECT_EQ(got.stations[128], (TStations{QStringLiteral("Stacja 128"), QStringLiteral("s128.sc"), QStringLiteral("p128")}));

    EXPECT_EQ(got.trainEntries.size(), kFresh);
    EXPECT_EQ(got.trainEntries.last(), QStringLiteral("@p131"));
    EXPECT_EQ(got.trains.nextRow(), 129);
    EXPECT_EQ(got.trains[128].train, QStringLiteral("128@p128"));

    // A shorter load starts again at row 1 and leaves the later rows as they were.
    root().exec(QStringLiteral("DELETE FROM %1.smf_trains WHERE train NOT IN ('7@p7', '9@p9')").arg(m_forumDb));
    load(c, m_forumDb, 10, got);
    EXPECT_EQ(got.trains.nextRow(), 3);
    EXPECT_EQ(got.trains[1].train, QStringLiteral("7@p7"));
    EXPECT_EQ(got.trains[2].train, QStringLiteral("9@p9"));
    // Left from the first load, where 3@p3 was the third newest. With nextRow() at 3 this row is
    // no longer part of the result, so readers must stop before nextRow().
    EXPECT_EQ(got.trains[3].train, QStringLiteral("3@p3"));
}

TEST_F(PresenceTest, FindStationOwner)
{
    // Name and number must both occur in the same fresh row. 'Dolna Wies' with '4a7c' fits the
    // rows of p1 and p2, and p2 wins with 20 s against 10 s.
    addOnlineStation(QStringLiteral("p1:Dolna Wies 4a7c.sc"), 10);
    addOnlineStation(QStringLiteral("p2:Dolna Wies Duza 4a7c.sc"), 20);
    addOnlineStation(QStringLiteral("p3:Gorna 77.sc"), 30);
    addOnlineStation(QStringLiteral("Bezwlasciciela 55.sc"), 40);
    addOnlineStation(QStringLiteral("p4:Stara 88.sc"), 3600);

    struct Case
    {
        const char *what;
        QString name;
        QString number;
        // No value means that no row matched; an empty string means that a row matched but its
        // text names no owner.
        std::optional<QString> owner;
    };
    // The empty name and number need a rule of their own: an empty text occurs in every string, so
    // matching alone would give p2 and p3 here.
    const Case cases[] = {
        {"two matches: the older one wins", QStringLiteral("Dolna Wies"), QStringLiteral("4a7c"), QStringLiteral("p2")},
        {"longer name holds the shorter", QStringLiteral("Wies Duza"), QStringLiteral("4a7c"), QStringLiteral("p2")},
        {"single match", QStringLiteral("Gorna"), QStringLiteral("77"), QStringLiteral("p3")},
        {"no colon: empty owner", QStringLiteral("Bezwlasciciela"), QStringLiteral("55"), QString()},
        {"case matters", QStringLiteral("gorna"), QStringLiteral("77"), std::nullopt},
        {"both in one row", QStringLiteral("Gorna"), QStringLiteral("4a7c"), std::nullopt},
        {"stale row", QStringLiteral("Stara"), QStringLiteral("88"), std::nullopt},
        {"empty name", QString(), QStringLiteral("4a7c"), std::nullopt},
        {"empty number", QStringLiteral("Gorna"), QString(), std::nullopt},
    };
    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    for (const auto &k : cases)
        EXPECT_EQ(db::findStationOwner(c.query, k.name, k.number, 2), k.owner) << k.what;
    // The cases share one query, and the lookups must leave it closed whether or not they found an
    // owner.
    EXPECT_FALSE(c.query.isOpen());
}

} // namespace
