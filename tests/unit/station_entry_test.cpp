/*
 * Checks two text rules of the catalogue editor: upper-casing a station number, and splitting an
 * online list entry into name, number and file. Each has a table of inputs, and an entry that
 * cannot be split is expected to give no value.
 */
#include "catalogue_editor/station_entry.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

struct FoldCase
{
    const char *name;
    QString number;
    QString expected;
};

// Only 'a' to 'z' change, so "łódź" becomes "łóDź". The bounds row holds the characters next to
// the letter ranges, '`', '{', '@' and '[', which must stay.
const FoldCase kFoldCases[] = {
    {"ascii letters", QStringLiteral("ab12Cd"), QStringLiteral("AB12CD")},
    {"nothing trimmed", QStringLiteral(" ab12 "), QStringLiteral(" AB12 ")},
    {"polish letters kept", QString::fromUtf8("łódź"), QString::fromUtf8("łóDź")},
    {"latin-1 letters kept", QString::fromUtf8("é"), QString::fromUtf8("é")},
    {"bounds", QStringLiteral("`az{@AZ["), QStringLiteral("`AZ{@AZ[")},
    {"empty", QString(), QString()},
};

TEST(FoldNumberCase, MatchesTable)
{
    for (const auto &c : kFoldCases)
        EXPECT_EQ(foldNumberCase(c.number), c.expected) << c.name;
}

struct EntryCase
{
    const char *name;
    QString entry;
    std::optional<OnlineEntryParts> expected;
};

// The first " : " ends the owner and the last one starts the file, so a name may hold the
// separator. The two must not overlap: in "[p] : : x" they would share a space, so there is only
// one. The number is the file without any ".sc": "12.sc34.sc" gives "1234".
const EntryCase kEntryCases[] = {
    {"listed entry", QStringLiteral("[abc] : Lipno : 1234.sc"), OnlineEntryParts{"Lipno", "1234", "1234.sc"}},
    {"every .sc removed", QStringLiteral("[p] : X : 12.sc34.sc"), OnlineEntryParts{"X", "1234", "12.sc34.sc"}},
    {"upper case .SC kept", QStringLiteral("[p] : X : 12.SC"), OnlineEntryParts{"X", "12.SC", "12.SC"}},
    {"a name holding the separator", QStringLiteral("[p6] : Dolna : Wies : 4a7c.sc"),
     OnlineEntryParts{"Dolna : Wies", "4a7c", "4a7c.sc"}},
    {"a name ending in a colon", QStringLiteral("[p] : X : : f.sc"), OnlineEntryParts{"X :", "f", "f.sc"}},
    {"empty name", QStringLiteral("[p1] :  : Wies"), OnlineEntryParts{"", "Wies", "Wies"}},
    {"empty owner", QStringLiteral("[] : Nowa Wies : 9.sc"), OnlineEntryParts{"Nowa Wies", "9", "9.sc"}},
    {"polish name", QString::fromUtf8("[p] : Łódź : lk.sc"), OnlineEntryParts{QString::fromUtf8("Łódź"), "lk", "lk.sc"}},
    {"two pieces", QStringLiteral("[p] : Lipno"), std::nullopt},
    {"overlapping separators are one", QStringLiteral("[p] : : x"), std::nullopt},
    {"separator at the end gives no file", QStringLiteral("[p] : Lipno : "), std::nullopt},
    {"colons without spaces", QStringLiteral("[p]:Lipno:1.sc"), std::nullopt},
    {"empty", QString(), std::nullopt},
};

TEST(SplitOnlineEntry, MatchesTable)
{
    for (const auto &c : kEntryCases)
        EXPECT_EQ(splitOnlineEntry(c.entry), c.expected) << c.name;
}

} // namespace
