#include "test_server.h"

#include "catalogue_editor/station_insert.h"
#include "db/catalogue.h"
#include "db/presence.h"

#include <functional>

// Every statement of the refresh, the picks, the number check and the add,
// as the program sends it, explained by the server against the fixture
// schema's keys on tables of a real size: none may read a catalogue or
// presence table whole. A statement that the program starts to send is
// covered by its action's row below; a new action is one row.
namespace {

enum class Link { Forum, Catalogue };

struct Action
{
    const char *name;
    Link link;
    std::function<void(LoggedConnection &, const db::Source &)> run;
};

const QStringList kWatchedTables = {QStringLiteral("tab_stacje"), QStringLiteral("tab_stacje_numery"),
                                    QStringLiteral("tab_stacje_szlaki"), QStringLiteral("smf_stations"),
                                    QStringLiteral("smf_trains")};

FixedTable<TStations> someOnlineStations()
{
    FixedTable<TStations> online;
    for (int i = 1; i <= 100; ++i)
        online.append({QStringLiteral("Stacja %1").arg(i * 7), QStringLiteral("n%1.sc").arg(i * 7), QStringLiteral("p")});
    return online;
}

NewStation newStation()
{
    return {QStringLiteral("Nowa"),
            QStringLiteral("nowa1"),
            QStringLiteral("gracz"),
            QStringLiteral("2024.05.21 14:03:09"),
            {{QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("1")},
             {QStringLiteral("B"), QStringLiteral("1"), QStringLiteral("0")}}};
}

const Action kActions[] = {
    {"refresh: online stations", Link::Forum,
     [](LoggedConnection &, const db::Source &s) {
         FixedTable<TStations> t;
         db::loadOnlineStations(s, 5, t, {});
     }},
    {"refresh: online trains", Link::Forum,
     [](LoggedConnection &, const db::Source &s) {
         FixedTable<TTrains> t;
         db::loadOnlineTrains(s, 5, t, {});
     }},
    {"refresh: numbers and names", Link::Catalogue,
     [](LoggedConnection &, const db::Source &s) {
         FixedTable<TStations> t;
         db::loadOnlineCatalogue(s, someOnlineStations(), t);
     }},
    {"pick: station and its routes", Link::Catalogue,
     [](LoggedConnection &, const db::Source &s) { db::lookUpStation(s, QStringLiteral("Stacja 7")); }},
    {"pick: owner", Link::Forum,
     [](LoggedConnection &, const db::Source &s) {
         db::findStationOwner(s.query, QStringLiteral("Stacja 7"), QStringLiteral("n7"), 5);
     }},
    {"pick: route flags", Link::Catalogue, [](LoggedConnection &, const db::Source &s) { db::loadRouteFlagRows(s, 7); }},
    {"number check", Link::Catalogue, [](LoggedConnection &, const db::Source &s) { checkNumberTaken(s, QStringLiteral("N7")); }},
    {"add, one statement", Link::Catalogue, [](LoggedConnection &, const db::Source &s) { insertStation(s, newStation()); }},
    {"add, statement by statement", Link::Catalogue,
     [](LoggedConnection &c, const db::Source &s) {
         c.faults.compound = false;
         insertStation(s, newStation());
     }},
};

bool readsOrWrites(const QString &sql)
{
    const QString verb = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    return verb == QLatin1String("SELECT") || verb == QLatin1String("INSERT") || verb == QLatin1String("UPDATE") ||
        verb == QLatin1String("DELETE") || verb == QLatin1String("REPLACE");
}

// The whole-table reads in the server's plan of sql, "table: type" each;
// every placeholder bound to "7", which the fixture's keys hold.
QStringList wholeTableReads(LoggedConnection &c, const QString &sql)
{
    QVariantList params;
    for (qsizetype i = 0; i < sql.count(QLatin1Char('?')); ++i)
        params.append(QStringLiteral("7"));
    QStringList scans;
    db::QueryCloser closer(c.query);
    c.query.prepare(QStringLiteral("EXPLAIN ") + sql, params);
    for (c.query.open(); !c.query.eof(); c.query.next()) {
        const QString table = c.query.field(QStringLiteral("table"));
        const QString type = c.query.field(QStringLiteral("type"));
        // An INSERT's own row names its target table and reads nothing.
        if (c.query.field(QStringLiteral("select_type")) == QLatin1String("INSERT"))
            continue;
        // A walk of a key that stops after a row or two (ORDER BY the key LIMIT 1) costs the same at any size.
        const bool firstEntries = type == QLatin1String("index") && c.query.fieldInt(QStringLiteral("rows")) <= 2;
        if (kWatchedTables.contains(table) && (type == QLatin1String("ALL") || (type == QLatin1String("index") && !firstEntries)))
            scans.append(table + QStringLiteral(": ") + type);
    }
    return scans;
}

class StatementPlanTest : public DbTest
{
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A catalogue of 2,000 stations with a number and a route each; presence
        // rows of which half are fresh, where the optimiser likes a scan best.
        root().exec(
            QStringLiteral(
                "USE %1;"
                "INSERT INTO tab_stacje (id, nazwa, dodal, data) SELECT seq, CONCAT('Stacja ', seq), 'test', '' FROM "
                "seq_1_to_2000;"
                "INSERT INTO tab_stacje_numery (id_stacja, numer) SELECT seq, CONCAT('n', seq) FROM seq_1_to_2000;"
                "INSERT INTO tab_stacje_szlaki (id_stacja, szlak, tory, trakcja, dodal) SELECT seq, 'A', 2, 1, 'test' FROM "
                "seq_1_to_2000;"
                "ANALYZE TABLE tab_stacje, tab_stacje_numery, tab_stacje_szlaki;"
                "USE %2;"
                "INSERT INTO smf_stations (station, last_seen) SELECT CONCAT('p', seq, ':Stacja ', seq, ' n', seq, '.sc'),"
                " NOW() - INTERVAL IF(seq % 2, 0, 1) DAY FROM seq_1_to_2000;"
                "INSERT INTO smf_trains (train, last_seen) SELECT CONCAT(seq, '@p', seq), NOW() - INTERVAL IF(seq % 2, 0, 1) DAY"
                " FROM seq_1_to_2000;"
                "ANALYZE TABLE smf_stations, smf_trains;")
                .arg(m_catalogueDb, m_forumDb));
    }

    // The texts of the statements that action sends, as the fault injection sees them.
    QStringList statementsOf(const Action &action, LoggedConnection &c)
    {
        QStringList sent;
        c.faults.refuse = [&sent](const QString &sql) {
            sent.append(sql);
            return 0u;
        };
        action.run(c, c.source(action.link == Link::Forum ? m_forumDb : m_catalogueDb));
        c.faults.refuse = {};
        return sent;
    }

    // Every action's whole-table reads, "action | statement | table: type".
    QStringList wholeTableReadsOfEveryAction()
    {
        QStringList found;
        for (const Action &action : kActions) {
            LoggedConnection c(action.link == Link::Forum ? forumSettings() : catalogueSettings(),
                               action.link == Link::Forum ? db::TextMode::Utf8Narrowed : db::TextMode::Ansi);
            const QStringList sent = statementsOf(action, c);
            EXPECT_FALSE(sent.isEmpty()) << action.name;
            for (const QString &sql : sent) {
                if (!readsOrWrites(sql))
                    continue;
                for (const QString &scan : wholeTableReads(c, sql))
                    found.append(QStringLiteral("%1 | %2 | %3").arg(QLatin1String(action.name), sql, scan));
            }
        }
        return found;
    }
};

TEST_F(StatementPlanTest, NoStatementReadsACatalogueOrPresenceTableWhole)
{
    const QStringList found = wholeTableReadsOfEveryAction();
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// The test sees a missing key: without the number's key the number check
// and the refresh's catalogue read scan the numbers.
TEST_F(StatementPlanTest, AServerWithoutTheKeysIsFound)
{
    root().exec(QStringLiteral("ALTER TABLE %1.tab_stacje_numery DROP KEY numer").arg(m_catalogueDb));
    const QStringList found = wholeTableReadsOfEveryAction();
    for (const char *action : {"refresh: numbers and names", "number check"})
        EXPECT_TRUE(found.filter(QLatin1String(action) + QStringLiteral(" |")).size() > 0) << action;
}

} // namespace
