/*
 * Checks the texts that describe who is online and the fixed table that holds such rows. A station
 * text is split into owner, name and file, and the list entry is then built from those parsed
 * parts, so each row of that table tests both steps in turn. Train texts have a shorter rule of
 * their own. The last tests cover the row numbers of the fixed table and what clearing it leaves
 * behind.
 */
#include "db/fixed_tables.h"
#include "db/presence.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

struct LastCharCase
{
    const char *name;
    QChar c;
    QString text;
    int expected;
};

// Positions count from 1, so that 0 can mean "not found": in "a b c" the spaces are at 2 and 4,
// and the last one gives 4.
const LastCharCase kLastCharCases[] = {
    {"last of several", QLatin1Char(' '), QStringLiteral("a b c"), 4},
    {"none", QLatin1Char('x'), QStringLiteral("abc"), 0},
    {"empty text", QLatin1Char(' '), QString(), 0},
    {"only character", QLatin1Char('a'), QStringLiteral("a"), 1},
    {"at the end", QLatin1Char(':'), QStringLiteral("::"), 2},
};

TEST(LastCharPos, MatchesTable)
{
    for (const auto &c : kLastCharCases)
        EXPECT_EQ(db::lastCharPos(c.c, c.text), c.expected) << c.name;
}

struct StationCase
{
    const char *name;
    QString text;
    db::StationText expected;
    QString entry;
};

// Longer than the limit of 255 characters that the rows below test. Both stand before the tables
// because globals in one file are initialised in order, and the tables copy them.
const QString k300a = QString(300, QLatin1Char('a'));
const QString k200n = QString(200, QLatin1Char('n'));

// The first colon ends the owner and the last space of the rest parts the name from the file, so a
// name may hold colons and spaces. The rest is cut before that split. After 300 letters the space
// is character 301 and is lost, so all 255 remaining letters become the file. After 200 letters it
// is character 201 and stays, which leaves 255 - 201 = 54 characters for the file.
const StationCase kStationCases[] = {
    {"plain",
     QStringLiteral("player1:Dolna Wies 4a7c.sc"),
     {QStringLiteral("player1"), QStringLiteral("Dolna Wies"), QStringLiteral("4a7c.sc")},
     QStringLiteral("[player1] : Dolna Wies : 4a7c.sc")},
    {"colon inside the name stays in the name",
     QStringLiteral("p1:Stara:Wies 9.sc"),
     {QStringLiteral("p1"), QStringLiteral("Stara:Wies"), QStringLiteral("9.sc")},
     QStringLiteral("[p1] : Stara:Wies : 9.sc")},
    {"no space: empty name, the rest is the file",
     QStringLiteral("p1:Wies"),
     {QStringLiteral("p1"), QString(), QStringLiteral("Wies")},
     QStringLiteral("[p1] :  : Wies")},
    {"no colon: empty owner, split as a whole",
     QStringLiteral("Dolna Wies 4a7c.sc"),
     {QString(), QStringLiteral("Dolna Wies"), QStringLiteral("4a7c.sc")},
     QStringLiteral("[] : Dolna Wies : 4a7c.sc")},
    {"trailing space: empty file",
     QStringLiteral("p1:Wies "),
     {QStringLiteral("p1"), QStringLiteral("Wies"), QString()},
     QStringLiteral("[p1] : Wies : ")},
    {"space right after the colon: empty name",
     QStringLiteral("p1: 9.sc"),
     {QStringLiteral("p1"), QString(), QStringLiteral("9.sc")},
     QStringLiteral("[p1] :  : 9.sc")},
    {"empty text", QString(), {}, QStringLiteral("[] :  : ")},
    {"colon only", QStringLiteral(":"), {}, QStringLiteral("[] :  : ")},
    {"Polish letters",
     QStringLiteral("gracz:Łódź Kaliska lk01.sc"),
     {QStringLiteral("gracz"), QStringLiteral("Łódź Kaliska"), QStringLiteral("lk01.sc")},
     QStringLiteral("[gracz] : Łódź Kaliska : lk01.sc")},
    // The rest is cut to 255 before it is split, so a long name can swallow the file.
    {"rest cut before the split loses the space",
     QStringLiteral("p:") + k300a + QStringLiteral(" x.sc"),
     {QStringLiteral("p"), QString(), k300a.left(255)},
     QStringLiteral("[p] :  : ") + k300a.left(255)},
    {"rest cut keeps the space",
     QStringLiteral("p:") + k200n + QLatin1Char(' ') + QString(100, QLatin1Char('f')),
     {QStringLiteral("p"), k200n, QString(54, QLatin1Char('f'))},
     QStringLiteral("[p] : ") + k200n + QStringLiteral(" : ") + QString(54, QLatin1Char('f'))},
};

TEST(StationText, MatchesTable)
{
    for (const auto &c : kStationCases) {
        const db::StationText t = db::parseStationText(c.text);
        EXPECT_EQ(t.owner, c.expected.owner) << c.name;
        EXPECT_EQ(t.name, c.expected.name) << c.name;
        EXPECT_EQ(t.file, c.expected.file) << c.name;
        // Built from the parsed parts, not from the expected ones. Empty parts keep their
        // separators, which is why an empty text gives "[] :  : ".
        EXPECT_EQ(db::stationListEntry(t.owner, t.name, t.file), c.entry) << c.name;
    }
}

struct TrainCase
{
    const char *name;
    QString train;
    QString expected;
};

// The text from the first '@' is shown, with the '@' itself, or the whole text if there is none.
// The limit of 255 applies to what is shown: "9@" and 300 letters give '@' and 254 letters, the
// "9" taking no room.
const TrainCase kTrainCases[] = {
    {"number and login", QStringLiteral("12345@player2"), QStringLiteral("@player2")},
    {"no @: the whole text", QStringLiteral("TLK 1100"), QStringLiteral("TLK 1100")},
    {"from the first @", QStringLiteral("1@a@b"), QStringLiteral("@a@b")},
    {"@ only", QStringLiteral("@"), QStringLiteral("@")},
    {"empty", QString(), QString()},
    {"no @: cut to 255", k300a, k300a.left(255)},
    {"from @: cut to 255", QStringLiteral("9@") + k300a, QLatin1Char('@') + k300a.left(254)},
};

TEST(TrainText, MatchesTable)
{
    for (const auto &c : kTrainCases)
        EXPECT_EQ(db::trainListEntry(c.train), c.expected) << c.name;
}

TEST(FixedTable, RowsOneTo128Only)
{
    // Rows are numbered from 1, so 0 is out of range and 128 is the last valid row. A bad index
    // throws instead of reading past the table.
    FixedTable<TTrains> table;
    EXPECT_THROW(table[0], std::out_of_range);
    EXPECT_THROW(table[129], std::out_of_range);
    EXPECT_NO_THROW(table[1]);
    EXPECT_NO_THROW(table[128]);
}

TEST(FixedTable, ClearingEmptiesRowsAndKeepsTheNextRow)
{
    FixedTable<TStations> table;
    // Loading starts at row 1, so the two appends fill rows 1 and 2 and the next row is 3.
    table.beginLoad();
    table.append({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    table.append({QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")});
    // Clearing empties the rows but does not move the position back: it is still 3 afterwards.
    db::clearOnlineStations(table);
    EXPECT_EQ(table[1], TStations{});
    EXPECT_EQ(table[2], TStations{});
    EXPECT_EQ(table.nextRow(), 3);
}

} // namespace
