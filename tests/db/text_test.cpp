/*
 * Checks that Polish letters and SQL syntax inside values survive both kinds of database
 * connection, against a real server. The catalogue test writes through an Ansi connection, looks
 * at the stored bytes as root, then reads the row back by name and by id. The forum test starts
 * from rows added as root and reads them through a Utf8Narrowed connection. Root's separate view
 * matters: a wrong conversion on writing could otherwise be undone by the same mistake on reading.
 */
#include "test_server.h"

#include "catalogue_reads.h"
#include "db/catalogue.h"
#include "db/presence.h"

namespace {

using TextTest = DbTest;

// Quotes, a backslash, a statement end and a comment mark in one value. It is pure ASCII, so its
// Latin-1 bytes are also its windows-1250 bytes.
const QString kHostile = QStringLiteral("O'Brien \\ \"x\"'; DROP TABLE tab_stacje; --");

// Catalogue text goes to the server as windows-1250 bytes and comes back unchanged.
TEST_F(TextTest, CatalogueKeepsWindows1250Bytes)
{
    struct Case
    {
        QString name;
        // Upper case, as HEX() returns it: Łódź begins A3 F3 64 9F, one byte a letter.
        QByteArray hex;
    };
    const Case cases[] = {
        {QStringLiteral("Łódź Kaliska"), "A3F3649F204B616C69736B61"},
        {QStringLiteral("Żółkiewka"), "AFF3B36B6965776B61"},
        {QStringLiteral("ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ"), "B9E6EAB3F1F39C9FBF20A5C6CAA3D1D38C8FAF"},
        {kHostile, kHostile.toLatin1().toHex().toUpper()},
    };

    LoggedConnection c(catalogueSettings(), db::TextMode::Ansi);
    const db::Source catalogue = c.source(m_catalogueDb);
    int id = 0;
    for (const auto &k : cases) {
        ++id;
        // As the station editor writes it: every value as bound text.
        c.query.prepare(QStringLiteral("INSERT INTO tab_stacje (id, nazwa, dodal, data) VALUES (?, ?, ?, ?)"),
                        {QString::number(id), k.name, QStringLiteral("gracz"), QStringLiteral("2024.05.01 12:00:00")});
        c.query.exec();

        EXPECT_EQ(root().scalar(QStringLiteral("SELECT HEX(nazwa) FROM %1.tab_stacje WHERE id = %2").arg(m_catalogueDb).arg(id)),
                  QString::fromLatin1(k.hex))
            << k.name.toStdString();
        EXPECT_EQ(catalogue_reads::findStationIdByName(catalogue, k.name), id) << k.name.toStdString();
        // Starts empty, so a lookup that leaves it untouched fails the comparison.
        QString name;
        catalogue_reads::findStationNameById(catalogue, id, name);
        EXPECT_EQ(name, k.name);
    }
    // The hostile name ran no DROP TABLE: the table still answers, with one row for each id used.
    EXPECT_EQ(root().scalar(QStringLiteral("SELECT COUNT(*) FROM %1.tab_stacje").arg(m_catalogueDb)), QString::number(id));
}

// Forum text is UTF-8 on the wire and reaches the program as the code page holds it.
TEST_F(TextTest, ForumTextArrivesNarrowedToTheCodePage)
{
    struct Case
    {
        QString station;
        // Name, file, owner: the text splits at its first colon and its last space.
        TStations row;
    };
    const Case cases[] = {
        {QStringLiteral("gracz:Łódź Kaliska lk01.sc"),
         {QStringLiteral("Łódź Kaliska"), QStringLiteral("lk01.sc"), QStringLiteral("gracz")}},
        {QStringLiteral("gracz:Żółkiewka ĄĆĘŁŃÓŚŹŻ.sc"),
         {QStringLiteral("Żółkiewka"), QStringLiteral("ĄĆĘŁŃÓŚŹŻ.sc"), QStringLiteral("gracz")}},
        // ñ has no place in windows-1250.
        {QStringLiteral("gracz:Añorbe a1.sc"), {QStringLiteral("A?orbe"), QStringLiteral("a1.sc"), QStringLiteral("gracz")}},
        {QStringLiteral("o'x\\\":'; DROP TABLE smf_stations; -- f.sc"),
         {QStringLiteral("'; DROP TABLE smf_stations; --"), QStringLiteral("f.sc"), QStringLiteral("o'x\\\"")}},
    };
    // Each row is a second older than the one before, and the rows are expected back newest first.
    int age = 0;
    for (const auto &k : cases)
        addOnlineStation(k.station, ++age);

    LoggedConnection c(forumSettings(), db::TextMode::Utf8Narrowed);
    FixedTable<TStations> stations;
    db::loadOnlineStations(c.source(m_forumDb), 5, stations, {});
    // Rows count from 1 and nextRow is one past the last, so four cases give 5. A mismatch ends
    // the test before the loop indexes missing rows.
    ASSERT_EQ(stations.nextRow(), int(std::size(cases)) + 1);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_EQ(stations[i + 1].field1, cases[i].row.field1) << i;
        EXPECT_EQ(stations[i + 1].field2, cases[i].row.field2) << i;
        EXPECT_EQ(stations[i + 1].field3, cases[i].row.field3) << i;
    }

    // The owner lookup matches catalogue text (Polish letters) against forum text.
    EXPECT_EQ(db::findStationOwner(c.query, QStringLiteral("Łódź Kaliska"), QStringLiteral("lk01"), 5),
              std::optional<QString>(QStringLiteral("gracz")));
    // Part of the text is enough to match: lk01 found lk01.sc above, and here the name lacks its
    // closing dashes.
    EXPECT_EQ(db::findStationOwner(c.query, QStringLiteral("'; DROP TABLE smf_stations;"), QStringLiteral("f.sc"), 5),
              std::optional<QString>(QStringLiteral("o'x\\\"")));
}

} // namespace
