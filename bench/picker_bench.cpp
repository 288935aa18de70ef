// The station picker's actions on the wire, in three generations:
//  - first (one name lookup per match, the route rows read again for each side);
//  - before the statement cache ("Today": one read of all names, one read of
//    the route rows for the lists and both flags, every statement prepared and
//    closed again, the forum and catalogue loads side by side);
//  - now ("Cached": statements kept prepared and sent with their execution in
//    one go; the refresh and its first pick read as before, and once that pick
//    has landed one read brings the listed stations' route rows and namesake
//    counts, so that later picks of a listed station read only the owner).
//
// Data: 128 online stations whose numbers all match, a catalogue of 1,000
// stations. Needs a server from `scripts/testdb.sh start DIR` and DIR/env in
// the environment. FERRIK_BENCH_DELAY_MS=15 runs every statement through
// tests/fixtures/delay_relay.py, 15 ms each way: a server 30 ms away; the
// relay also counts round trips (FERRIK_BENCH_DELAY_MS=0 counts them on a
// near server).

#include "bench_server.h"
#include "counting_relay.h"
#include "db/catalogue.h"
#include "db/connection.h"
#include "db/presence.h"
#include "db/query.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

constexpr int kOnline = PickerData::kOnline;
constexpr int kMinutes = 60;

PickerData *g_data = nullptr;
// The delaying relay, when FERRIK_BENCH_DELAY_MS asks for one.
CountingRelay *g_relay = nullptr;
int g_port = 0;

db::ConnectionSettings settings(const QString &database)
{
    return g_data->settings(database, g_port);
}

// Both connections as the window holds them, opened before the timing starts.
// How the connections send statements.
enum class Wire { Cached, Uncached };

struct Picker
{
    explicit Picker(Wire wire = Wire::Uncached)
        : forum(settings(g_data->forumDb), db::TextMode::Utf8Narrowed)
        , catalogue(settings(g_data->catalogueDb), db::TextMode::Ansi)
        , forumQuery(forum)
        , catalogueQuery(catalogue)
        , forumSource{forumQuery, g_data->forumDb}
        , catalogueSource{catalogueQuery, g_data->catalogueDb}
    {
        for (db::Connection *c : {&forum, &catalogue}) {
            c->setStatementCache(wire == Wire::Cached);
            c->setDirectExecute(wire == Wire::Cached);
        }
        db::lastStationId(catalogueSource);
        db::findStationOwner(forumQuery, QStringLiteral("x"), QStringLiteral("y"), kMinutes);
    }

    quint64 statements() const { return forum.statementCount() + catalogue.statementCount(); }

    db::Connection forum;
    db::Connection catalogue;
    db::Query forumQuery;
    db::Query catalogueQuery;
    db::Source forumSource;
    db::Source catalogueSource;
    FixedTable<TStations> online;
    FixedTable<TTrains> trains;
    FixedTable<TStations> numbers;
};

quint64 roundTrips()
{
    return g_relay ? g_relay->roundTrips() : 0;
}

void report(benchmark::State &state, const Picker &p, quint64 before, quint64 tripsBefore = roundTrips())
{
    state.counters["statements"] = benchmark::Counter(double(p.statements() - before), benchmark::Counter::kAvgIterations);
    if (g_relay)
        state.counters["round_trips"] =
            benchmark::Counter(double(roundTrips() - tripsBefore), benchmark::Counter::kAvgIterations);
}

void loadPresence(Picker &p)
{
    db::clearOnlineStations(p.online);
    db::loadOnlineStations(p.forumSource, kMinutes, p.online, {});
    db::loadOnlineTrains(p.forumSource, kMinutes, p.trains, {});
    db::loadCatalogueNumbers(p.catalogueSource, p.numbers);
}

// Refresh: the presence loads, the numbers, and the picker's entries.
void BM_Refresh_PerMatchLookup(benchmark::State &state)
{
    Picker p;
    QStringList entries;
    const quint64 before = p.statements();
    const quint64 trips = roundTrips();
    for (auto _ : state) {
        loadPresence(p);
        entries.clear();
        for (int o = 1; o <= FixedTable<TStations>::kRows; ++o) {
            const QString file = p.online[o].field2;
            if (file.isEmpty())
                continue;
            for (int c = 1; c <= FixedTable<TStations>::kRows; ++c) {
                const TStations &n = p.numbers[c];
                if (n.field2.isEmpty() || file != n.field2 + QStringLiteral(".sc"))
                    continue;
                QString name;
                db::findStationNameById(p.catalogueSource, n.field1.toInt(), name);
                if (!name.isEmpty())
                    entries.append(name + QLatin1Char(':') + n.field2);
            }
        }
    }
    report(state, p, before, trips);
    if (entries.size() != kOnline)
        state.SkipWithError("not every online station matched");
}
BENCHMARK(BM_Refresh_PerMatchLookup)->Unit(benchmark::kMillisecond);

void BM_Refresh_OneNameRead(benchmark::State &state)
{
    Picker p;
    db::PickerEntries found;
    const quint64 before = p.statements();
    const quint64 trips = roundTrips();
    for (auto _ : state) {
        loadPresence(p);
        const auto names = db::loadStationNames(p.catalogueSource, db::matchedStationIds(p.online, p.numbers));
        found = db::pickerEntries(p.online, p.numbers, names);
    }
    report(state, p, before, trips);
    if (found.entries.size() != kOnline)
        state.SkipWithError("not every online station matched");
}
BENCHMARK(BM_Refresh_OneNameRead)->Unit(benchmark::kMillisecond);

const QString kName = QStringLiteral("Stacja 64");
const QString kNumber = QStringLiteral("s64");

// Pick: the station's id, its routes, both flags and the staffing player.
void BM_Pick_ReadPerStep(benchmark::State &state)
{
    Picker p;
    const quint64 before = p.statements();
    const quint64 trips = roundTrips();
    for (auto _ : state) {
        const int id = db::findStationIdByName(p.catalogueSource, kName);
        const QStringList routes = db::loadStationRoutes(p.catalogueSource, id);
        const auto owner = db::findStationOwner(p.forumQuery, kName, kNumber, kMinutes);
        for (int side = 1; side <= 2; ++side)
            benchmark::DoNotOptimize(db::routeFlags(db::loadRouteFlagRows(p.catalogueSource, id), routes.value(0)));
        benchmark::DoNotOptimize(owner);
    }
    report(state, p, before, trips);
}
BENCHMARK(BM_Pick_ReadPerStep)->Unit(benchmark::kMillisecond);

void BM_Pick_OneRouteRead(benchmark::State &state)
{
    Picker p;
    const quint64 before = p.statements();
    const quint64 trips = roundTrips();
    for (auto _ : state) {
        const int id = db::findStationIdByName(p.catalogueSource, kName);
        const QList<db::RouteFlagRow> rows = db::loadRouteFlagRows(p.catalogueSource, id);
        const auto owner = db::findStationOwner(p.forumQuery, kName, kNumber, kMinutes);
        const QString first = rows.isEmpty() ? QString() : rows.first().szlak;
        benchmark::DoNotOptimize(db::routeFlags(rows, first));
        benchmark::DoNotOptimize(db::routeFlags(rows, first));
        benchmark::DoNotOptimize(owner);
    }
    report(state, p, before, trips);
}
BENCHMARK(BM_Pick_OneRouteRead)->Unit(benchmark::kMillisecond);

// Route change: both flags again.
void BM_RouteChange_ReadPerSide(benchmark::State &state)
{
    Picker p;
    const int id = db::findStationIdByName(p.catalogueSource, kName);
    const quint64 before = p.statements();
    const quint64 trips = roundTrips();
    for (auto _ : state)
        for (const char *route : {"B", "A"})
            benchmark::DoNotOptimize(db::routeFlags(db::loadRouteFlagRows(p.catalogueSource, id), QLatin1String(route)));
    report(state, p, before, trips);
}
BENCHMARK(BM_RouteChange_ReadPerSide)->Unit(benchmark::kMillisecond);

void BM_RouteChange_PickRows(benchmark::State &state)
{
    Picker p;
    const QList<db::RouteFlagRow> rows = db::loadRouteFlagRows(p.catalogueSource, db::findStationIdByName(p.catalogueSource, kName));
    const quint64 before = p.statements();
    const quint64 trips = roundTrips();
    for (auto _ : state)
        for (const char *route : {"B", "A"})
            benchmark::DoNotOptimize(db::routeFlags(rows, QLatin1String(route)));
    report(state, p, before, trips);
}
BENCHMARK(BM_RouteChange_PickRows)->Unit(benchmark::kMicrosecond);

// The refresh with the pick of its first entry, as the window runs it: the
// forum's loads on one thread while the catalogue's numbers load on another,
// then the names; the pick reads the owner beside the catalogue's rows.
std::optional<QString> loadForumSide(Picker &p)
{
    db::clearOnlineStations(p.online);
    db::loadOnlineStations(p.forumSource, kMinutes, p.online, {});
    db::loadOnlineTrains(p.forumSource, kMinutes, p.trains, {});
    return std::nullopt;
}

// The refresh and the pick of its first entry, as the window runs them: the
// forum's loads beside the catalogue's numbers, the names, then the entry
// looked up beside its owner. Gives the matched ids, the entry's name and id.
struct FirstPick
{
    QList<int> ids;
    QString name;
    int id = 0;
};

FirstPick refreshAndPickFirst(Picker &p, db::PickerEntries &found)
{
    auto forumSide = std::async(std::launch::async, [&p] { return loadForumSide(p); });
    db::loadCatalogueNumbers(p.catalogueSource, p.numbers);
    forumSide.get();
    FirstPick pick;
    pick.ids = db::matchedStationIds(p.online, p.numbers);
    found = db::pickerEntries(p.online, p.numbers, db::loadStationNames(p.catalogueSource, pick.ids));
    const QString first = found.entries.value(0);
    pick.name = first.section(QLatin1Char(':'), 0, 0);
    const QString number = first.section(QLatin1Char(':'), 1);
    auto owner = std::async(std::launch::async, [&p, name = pick.name, number] {
        return db::findStationOwner(p.forumQuery, name, number, kMinutes);
    });
    pick.id = db::findStationIdByName(p.catalogueSource, pick.name);
    benchmark::DoNotOptimize(db::loadRouteFlagRows(p.catalogueSource, pick.id));
    benchmark::DoNotOptimize(owner.get());
    return pick;
}

void BM_RefreshAndPick_Today(benchmark::State &state)
{
    Picker p(Wire::Uncached);
    db::PickerEntries found;
    const quint64 before = p.statements();
    const quint64 trips = roundTrips();
    for (auto _ : state)
        refreshAndPickFirst(p, found);
    report(state, p, before, trips);
    if (found.entries.size() != kOnline)
        state.SkipWithError("not every online station matched");
}
BENCHMARK(BM_RefreshAndPick_Today)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same statements, kept prepared; once the pick has landed the listed
// stations' rows follow, for the picks after it (counted, not timed).
void BM_RefreshAndPick_Cached(benchmark::State &state)
{
    Picker p(Wire::Cached);
    db::PickerEntries found;
    const quint64 before = p.statements();
    const quint64 trips = roundTrips();
    for (auto _ : state) {
        const FirstPick pick = refreshAndPickFirst(p, found);
        state.PauseTiming();
        const db::PickerRows rows = db::loadPickerRows(p.catalogueSource, pick.ids);
        state.ResumeTiming();
        if (db::listedStationId(rows, pick.name) != pick.id) {
            state.SkipWithError("the rows after the pick do not serve the first entry");
            break;
        }
    }
    report(state, p, before, trips);
    if (found.entries.size() != kOnline)
        state.SkipWithError("not every online station matched");
}
BENCHMARK(BM_RefreshAndPick_Cached)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pick looked up on the server: the id and route rows beside the owner.
void pickByLookup(benchmark::State &state, Wire wire)
{
    Picker p(wire);
    const quint64 before = p.statements();
    const quint64 trips = roundTrips();
    for (auto _ : state) {
        auto owner = std::async(std::launch::async,
                                [&p] { return db::findStationOwner(p.forumQuery, kName, kNumber, kMinutes); });
        const int id = db::findStationIdByName(p.catalogueSource, kName);
        benchmark::DoNotOptimize(db::loadRouteFlagRows(p.catalogueSource, id));
        benchmark::DoNotOptimize(owner.get());
    }
    report(state, p, before, trips);
}

// A pick of a listed station: today looked up; now the owner alone (the rows came with the refresh).
void BM_Pick_Today(benchmark::State &state)
{
    pickByLookup(state, Wire::Uncached);
}
BENCHMARK(BM_Pick_Today)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pick_ListedCached(benchmark::State &state)
{
    Picker p(Wire::Cached);
    const db::PickerRows rows = db::loadPickerRows(p.catalogueSource, {64});
    const quint64 before = p.statements();
    const quint64 trips = roundTrips();
    for (auto _ : state) {
        const std::optional<int> id = db::listedStationId(rows, kName);
        benchmark::DoNotOptimize(rows.routes.value(id.value_or(0)));
        benchmark::DoNotOptimize(db::findStationOwner(p.forumQuery, kName, kNumber, kMinutes));
    }
    report(state, p, before, trips);
}
BENCHMARK(BM_Pick_ListedCached)->Unit(benchmark::kMillisecond)->UseRealTime();

// A name not among the refresh's rows (a prefix being typed) is looked up.
void BM_Pick_UnlistedCached(benchmark::State &state)
{
    pickByLookup(state, Wire::Cached);
}
BENCHMARK(BM_Pick_UnlistedCached)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (benchEnv("FERRIK_TEST_DB_SOCKET").isEmpty() || benchEnv("FERRIK_TEST_DB_PORT").isEmpty()) {
        std::fprintf(stderr, "picker_bench: start a server with scripts/testdb.sh start DIR and load DIR/env\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        PickerData data(QStringLiteral("ferrik_pbench"));
        g_data = &data;
        std::unique_ptr<CountingRelay> relay;
        g_port = benchEnv("FERRIK_TEST_DB_PORT").toInt();
        if (!benchEnv("FERRIK_BENCH_DELAY_MS").isEmpty()) {
            relay = std::make_unique<CountingRelay>(benchEnv("FERRIK_TEST_DB_PORT").toInt(),
                                                    benchEnv("FERRIK_BENCH_DELAY_MS").toInt(), 1800);
            g_port = relay->port();
            g_relay = relay.get();
            std::fprintf(stderr, "picker_bench: through a relay, %s ms each way\n", qPrintable(benchEnv("FERRIK_BENCH_DELAY_MS")));
        }
        benchmark::RunSpecifiedBenchmarks();
        g_relay = nullptr;
        g_data = nullptr;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "picker_bench: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
