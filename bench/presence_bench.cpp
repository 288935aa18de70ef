// What a refresh of the station picker costs on the wire: the online stations
// (a full 128-row table), the catalogue numbers, and one name lookup per match.
// Needs a server from `scripts/testdb.sh start DIR` and DIR/env in the environment.

#include "bench_server.h"
#include "catalogue_reads.h"
#include "db/catalogue.h"
#include "db/connection.h"
#include "db/presence.h"
#include "db/query.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <cstdio>

namespace {

// Times three reads of the online stations against a real server and counts the SQL statements
// each iteration costs. main builds one set of filled databases and publishes it through a global
// pointer, because a registered benchmark function receives only its State. Each benchmark opens
// its own connections to those databases and runs its loads once untimed. It then notes the
// statement counter, loops, and reports the counter's growth per iteration.
constexpr int kStations = 128;

// The bench's own databases: 128 online stations, each with its catalogue station and number.
class BenchData : public BenchDatabases
{
public:
    // Builds the rows as text and sends one multi-row INSERT per table. For i = 64 the forum gets
    // 'gracz64:Stacja 64 s64.sc', and the catalogue gets station 64 named 'Stacja 64' with number
    // 's64', so each online entry has exactly one match by number.
    BenchData()
        : BenchDatabases(QStringLiteral("ferrik_bench"))
    {
        QStringList online, stations, numbers;
        for (int i = 1; i <= kStations; ++i) {
            // arg() replaces every %1 in the pattern, so one call fills all four places. The ages
            // run from 1 to 128 seconds, which gives each row its own last_seen.
            online.append(QStringLiteral("('gracz%1:Stacja %1 s%1.sc', NOW() - INTERVAL %1 SECOND)").arg(i));
            stations.append(QStringLiteral("(%1, 'Stacja %1', 'bench', '')").arg(i));
            numbers.append(QStringLiteral("(%1, 's%1')").arg(i));
        }
        exec(QStringLiteral("INSERT INTO %1.smf_stations (station, last_seen) VALUES %2")
                 .arg(forumDb, online.join(QLatin1Char(','))));
        exec(QStringLiteral("INSERT INTO %1.tab_stacje (id, nazwa, dodal, data) VALUES %2")
                 .arg(catalogueDb, stations.join(QLatin1Char(','))));
        exec(QStringLiteral("INSERT INTO %1.tab_stacje_numery (id_stacja, numer) VALUES %2")
                 .arg(catalogueDb, numbers.join(QLatin1Char(','))));
    }
};

// Set by main before the benchmarks run; they dereference it without a check.
BenchData *g_data = nullptr;

// kAvgIterations divides the difference by the iteration count: 200 statements over 100 iterations
// show as 2. The before value must come from the same connection, read after the untimed loads, or
// their statements would be averaged in.
void reportStatements(benchmark::State &state, const db::Connection &c, quint64 before)
{
    state.counters["statements_per_load"] =
        benchmark::Counter(double(c.counts().statements - before), benchmark::Counter::kAvgIterations);
}

void BM_LoadOnlineStations128(benchmark::State &state)
{
    db::Connection forum(g_data->settings(g_data->forumDb), db::TextMode::Utf8Narrowed);
    db::Query query(forum);
    const db::Source source{query, g_data->forumDb};
    FixedTable<TStations> stations;
    int entries = 0;
    db::loadOnlineStations(source, 60, stations, {}); // open the link outside the timing
    const quint64 before = forum.counts().statements;
    for (auto _ : state) {
        db::clearOnlineStations(stations);
        db::loadOnlineStations(source, 60, stations, [&](const QString &) { ++entries; });
    }
    // Rows count from 1, so a table holding all 128 has 129 as its next row. The check sees only
    // what the last iteration left.
    if (stations.nextRow() != kStations + 1)
        state.SkipWithError("the table was not filled");
    reportStatements(state, forum, before);
    benchmark::DoNotOptimize(entries);
}
BENCHMARK(BM_LoadOnlineStations128)->Unit(benchmark::kMillisecond);

// The refresh's catalogue read for a full table of online stations: their numbers and names.
void BM_LoadOnlineCatalogue128(benchmark::State &state)
{
    db::Connection forum(g_data->settings(g_data->forumDb), db::TextMode::Utf8Narrowed);
    db::Connection catalogue(g_data->settings(g_data->catalogueDb), db::TextMode::Ansi);
    db::Query forumQuery(forum);
    db::Query query(catalogue);
    const db::Source forumSource{forumQuery, g_data->forumDb};
    const db::Source source{query, g_data->catalogueDb};
    FixedTable<TStations> online;
    // The online table is filled once and serves as input to every iteration; the forum connection
    // is not used again, so only the catalogue's statements are counted.
    db::loadOnlineStations(forumSource, 60, online, {});
    FixedTable<TStations> numbers;
    db::loadOnlineCatalogue(source, online, numbers);
    const quint64 before = catalogue.counts().statements;
    for (auto _ : state)
        benchmark::DoNotOptimize(db::loadOnlineCatalogue(source, online, numbers));
    if (numbers.nextRow() != kStations + 1)
        state.SkipWithError("the table was not filled");
    reportStatements(state, catalogue, before);
}
BENCHMARK(BM_LoadOnlineCatalogue128)->Unit(benchmark::kMillisecond);

// The picker's whole read: both loads and a name lookup for each of the 128 matches.
void BM_PickerReads128(benchmark::State &state)
{
    db::Connection forum(g_data->settings(g_data->forumDb), db::TextMode::Utf8Narrowed);
    db::Connection catalogue(g_data->settings(g_data->catalogueDb), db::TextMode::Ansi);
    db::Query forumQuery(forum);
    db::Query catalogueQuery(catalogue);
    const db::Source forumSource{forumQuery, g_data->forumDb};
    const db::Source catalogueSource{catalogueQuery, g_data->catalogueDb};
    FixedTable<TStations> stations;
    FixedTable<TStations> numbers;
    db::loadOnlineStations(forumSource, 60, stations, {});
    db::loadOnlineCatalogue(catalogueSource, stations, numbers);
    const quint64 before = forum.counts().statements + catalogue.counts().statements;
    for (auto _ : state) {
        db::clearOnlineStations(stations);
        db::loadOnlineStations(forumSource, 60, stations, {});
        db::loadOnlineCatalogue(catalogueSource, stations, numbers);
        // The bound follows the rows loaded: with 128 numbers, i runs from 1 to 128 and each
        // iteration makes 128 lookups on top of the two loads.
        for (int i = 1; i < numbers.nextRow(); ++i) {
            QString name;
            catalogue_reads::findStationNameById(catalogueSource, numbers[i].field1.toInt(), name);
            benchmark::DoNotOptimize(name);
        }
    }
    // Summed here because the reads span two connections and reportStatements takes one; the
    // counter keeps the same name so the results line up.
    state.counters["statements_per_load"] = benchmark::Counter(
        double(forum.counts().statements + catalogue.counts().statements - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PickerReads128)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (benchEnv("FERRIK_TEST_DB_SOCKET").isEmpty() || benchEnv("FERRIK_TEST_DB_PORT").isEmpty()) {
        std::fprintf(stderr, "presence_bench: start a server with scripts/testdb.sh start DIR and load DIR/env\n");
        return 1;
    }
    // Initialize removes the benchmark library's own flags from argv, so whatever remains is
    // reported as unrecognized and ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        BenchData data;
        g_data = &data;
        benchmark::RunSpecifiedBenchmarks();
        // Cleared while data still exists, so the pointer does not outlive the databases object
        // once the block ends.
        g_data = nullptr;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "presence_bench: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
