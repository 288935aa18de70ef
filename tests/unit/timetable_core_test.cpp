/*
 * Checks three things about a route table: the "/tt" line built from its rows, the comparison of
 * flags between neighbouring rows, and the limit on its size. The first two run from tables of
 * cases whose name is printed on a mismatch, so a failing case can be found without counting. The
 * row() helper builds the rows for all three tests.
 */
#include "timetable/route_table.h"

#include <gtest/gtest.h>

namespace {

// Four arguments follow the order in which the line prints them; fI and fO default to empty
// because only the continuity cases need them.
RouteRow row(const QString &wjazd, const QString &stacja, const QString &id, const QString &wyjazd, const QString &fI = {},
             const QString &fO = {})
{
    RouteRow r;
    r.wjazd = wjazd;
    r.stacja = stacja;
    r.id = id;
    r.wyjazd = wyjazd;
    r.fI = fI;
    r.fO = fO;
    return r;
}

struct LineCase
{
    const char *name;
    QString target;
    QList<RouteRow> rows;
    QString expected;
};

TEST(TimetableLine, MatchesTable)
{
    // Each row is written as wjazd,stacja id.sc,wyjazd; with no separator after the semicolon. An
    // empty wjazd therefore leaves its comma in front: ",Alpha 17a.sc,B;".
    const LineCase cases[] = {
        {"two stations",
         "Player1",
         {row("", "Alpha", "17a", "B"), row("A", "Beta", "2c", "D")},
         "/tt Player1 ,Alpha 17a.sc,B;A,Beta 2c.sc,D;"},
        {"empty table keeps the trailing blank", "Player1", {}, "/tt Player1 "},
        {"one row begins with a comma", "p", {row("", "Alpha", "17a", "B")}, "/tt p ,Alpha 17a.sc,B;"},
        {"empty id and exit route", "p", {row("A", "Alpha", "", "")}, "/tt p A,Alpha .sc,;"},
        {"blank and comma copied unchanged",
         "p",
         {row("A", "Dolna Wies, Gorna", "4a7c", "B")},
         "/tt p A,Dolna Wies, Gorna 4a7c.sc,B;"},
        {"empty target gives two blanks", "", {row("", "X", "1", "B")}, "/tt  ,X 1.sc,B;"},
        {"polish letters",
         QString::fromUtf8("gracz"),
         {row("", QString::fromUtf8("Łódź Kaliska"), "9", "A")},
         QString::fromUtf8("/tt gracz ,Łódź Kaliska 9.sc,A;")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(buildTimetableLine(c.target, c.rows), c.expected) << c.name;
}

struct ContinuityCase
{
    const char *name;
    QList<QPair<QString, QString>> flags; // (fI, fO) per row
    QStringList checks;                   // expected check per row
    int errors;
};

TEST(RouteContinuity, MatchesTable)
{
    // A row's fI is compared with the fO of the row before it, so the first row has no partner and
    // stays "?". In the last case row 3 has "2E" against "1D" in row 2 and fails.
    const ContinuityCase cases[] = {
        {"no rows", {}, {}, 0},
        {"one row keeps its question mark", {{"2E", "2E"}}, {"?"}, 0},
        {"equal flags", {{"", "2E"}, {"2E", "1D"}}, {"?", "ok"}, 0},
        {"letter case differs", {{"", "2e"}, {"2E", ""}}, {"?", "fail"}, 1},
        {"two empty texts pass", {{"", ""}, {"", ""}}, {"?", "ok"}, 0},
        {"only the middle pair breaks", {{"", "2E"}, {"2E", "1D"}, {"2E", ""}}, {"?", "ok", "fail"}, 1},
    };
    for (const auto &c : cases) {
        RouteTable table;
        for (const auto &[fI, fO] : c.flags)
            table.append(row("", "S", "1", "", fI, fO));
        // This call also writes the checks into the table's rows, so it has to come before they
        // are collected below.
        EXPECT_EQ(failingPairs(applyContinuity(table)), c.errors) << c.name;
        QStringList checks;
        for (const RouteRow &r : table.rows())
            checks << r.check;
        EXPECT_EQ(checks, c.checks) << c.name;
    }
}

TEST(RouteTable, HoldsAtMostNineRowsAndRemovesAnywhere)
{
    RouteTable table;
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(table.append(row("", QString::number(i), "", "")));
    EXPECT_FALSE(table.append(row("", "tenth", "", "")));
    EXPECT_EQ(table.size(), 9);

    // Stations "0" to "8" fill the table; taking out index 1 moves "2" into its place. Eight rows
    // remain, so index 8 is now one past the end.
    EXPECT_TRUE(table.removeAt(1));
    EXPECT_EQ(table.row(1).stacja, "2");
    EXPECT_FALSE(table.removeAt(8));
    EXPECT_FALSE(table.removeAt(-1));
    EXPECT_EQ(table.size(), 8);
}

} // namespace
