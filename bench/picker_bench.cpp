// The station picker's actions on the wire, in three generations:
//  - first (one name lookup per match, the route rows read again for each side);
//  - before the statement cache ("Uncached": one read of all names, the id and
//    then the route rows for the lists and both flags, every statement
//    prepared and closed again, the forum and catalogue loads side by side);
//  - now ("Cached": statements kept prepared and sent with their execution in
//    one go; each read of the refresh leaves as soon as what it needs is in,
//    and a pick reads its station, id and route rows, in one statement beside
//    its owner). BM_Window_RefreshAndFirstPick runs the window itself.
//
// Data: 128 online stations whose numbers all match, a catalogue of 1,000
// stations. Needs a server from `scripts/testdb.sh start DIR` and DIR/env in
// the environment. FERRIK_BENCH_DELAY_MS=15 runs every statement through
// tests/fixtures/delay_relay.py, 15 ms each way: a server 30 ms away; the
// relay also counts round trips, in all and on the critical path
// (FERRIK_BENCH_DELAY_MS=0 counts them on a near server).

#include "app/main_window.h"
#include "bench_server.h"
#include "bench_window.h"
#include "catalogue_editor/station_insert.h"
#include "catalogue_reads.h"
#include "counting_relay.h"
#include "db/catalogue.h"
#include "db/connection.h"
#include "db/links.h"
#include "db/presence.h"
#include "db/query.h"
#include "faults_by_function.h"
#include "timetable/generator_page.h"
#include "web/browser_views.h"
#include "window/error_report.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <functional>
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
        paths.cache = paths.direct = wire == Wire::Cached;
        for (db::Connection *c : {&forum, &catalogue})
            c->setFaultInjection(&paths);
        catalogue_reads::lastStationId(catalogueSource);
        db::findStationOwner(forumQuery, QStringLiteral("x"), QStringLiteral("y"), kMinutes);
    }

    quint64 statements() const { return forum.counts().statements + catalogue.counts().statements; }

    FaultsByFunction paths; // the paths both connections take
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

quint64 criticalPath()
{
    return g_relay ? g_relay->criticalPath() : 0;
}

// The relay's counts at the start of the timing.
struct Trips
{
    quint64 all = roundTrips();
    quint64 chain = criticalPath();
};

template <typename Counted>
void report(benchmark::State &state, const Counted &p, quint64 before, Trips trips = {})
{
    state.counters["statements"] = benchmark::Counter(double(p.statements() - before), benchmark::Counter::kAvgIterations);
    if (!g_relay)
        return;
    state.counters["round_trips"] = benchmark::Counter(double(roundTrips() - trips.all), benchmark::Counter::kAvgIterations);
    // Each iteration starts once the one before has ended, so the chain grows by each one's critical path.
    state.counters["critical_path"] =
        benchmark::Counter(double(criticalPath() - trips.chain), benchmark::Counter::kAvgIterations);
}

// The whole numbers table into the 128 rows, as the refresh read it before it
// asked for the online stations' numbers only: for the earlier shapes below.
void loadAllNumbers(const db::Source &catalogue, FixedTable<TStations> &numbers)
{
    catalogue.selectDatabase();
    numbers.beginLoad();
    db::QueryCloser closer(catalogue.query);
    catalogue.query.prepare(QStringLiteral("SELECT id_stacja, numer FROM tab_stacje_numery"));
    for (catalogue.query.open(); !catalogue.query.eof() && !numbers.isFull(); catalogue.query.next())
        numbers.append(
            {catalogue.query.field(QStringLiteral("id_stacja")), catalogue.query.field(QStringLiteral("numer")), QString()});
}

void loadPresence(Picker &p)
{
    db::clearOnlineStations(p.online);
    db::loadOnlineStations(p.forumSource, kMinutes, p.online, {});
    db::loadOnlineTrains(p.forumSource, kMinutes, p.trains, {});
    loadAllNumbers(p.catalogueSource, p.numbers);
}

// Refresh: the presence loads, the numbers, and the picker's entries.
void BM_Refresh_PerMatchLookup(benchmark::State &state)
{
    Picker p;
    QStringList entries;
    const quint64 before = p.statements();
    const Trips trips;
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
                catalogue_reads::findStationNameById(p.catalogueSource, n.field1.toInt(), name);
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
    const Trips trips;
    for (auto _ : state) {
        loadPresence(p);
        const auto names =
            catalogue_reads::loadStationNames(p.catalogueSource, catalogue_reads::matchedStationIds(p.online, p.numbers));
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
    const Trips trips;
    for (auto _ : state) {
        const int id = catalogue_reads::findStationIdByName(p.catalogueSource, kName);
        const QStringList routes = catalogue_reads::loadStationRoutes(p.catalogueSource, id);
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
    const Trips trips;
    for (auto _ : state) {
        const int id = catalogue_reads::findStationIdByName(p.catalogueSource, kName);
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
    const int id = catalogue_reads::findStationIdByName(p.catalogueSource, kName);
    const quint64 before = p.statements();
    const Trips trips;
    for (auto _ : state)
        for (const char *route : {"B", "A"})
            benchmark::DoNotOptimize(db::routeFlags(db::loadRouteFlagRows(p.catalogueSource, id), QLatin1String(route)));
    report(state, p, before, trips);
}
BENCHMARK(BM_RouteChange_ReadPerSide)->Unit(benchmark::kMillisecond);

void BM_RouteChange_PickRows(benchmark::State &state)
{
    Picker p;
    const QList<db::RouteFlagRow> rows =
        db::loadRouteFlagRows(p.catalogueSource, catalogue_reads::findStationIdByName(p.catalogueSource, kName));
    const quint64 before = p.statements();
    const Trips trips;
    for (auto _ : state)
        for (const char *route : {"B", "A"})
            benchmark::DoNotOptimize(db::routeFlags(rows, QLatin1String(route)));
    report(state, p, before, trips);
}
BENCHMARK(BM_RouteChange_PickRows)->Unit(benchmark::kMicrosecond);

// The refresh and the pick of its first entry, as the window ran them before
// the statement cache: the forum's loads beside the catalogue's numbers, then
// the names, then the entry looked up (its id, then its route rows) beside its owner.
void refreshAndPickUncached(Picker &p, db::PickerEntries &found)
{
    auto forumSide = std::async(std::launch::async, [&p] {
        db::clearOnlineStations(p.online);
        db::loadOnlineStations(p.forumSource, kMinutes, p.online, {});
        db::loadOnlineTrains(p.forumSource, kMinutes, p.trains, {});
    });
    loadAllNumbers(p.catalogueSource, p.numbers);
    forumSide.get();
    found = db::pickerEntries(
        p.online, p.numbers,
        catalogue_reads::loadStationNames(p.catalogueSource, catalogue_reads::matchedStationIds(p.online, p.numbers)));
    const QString first = found.entries.value(0);
    const QString name = first.section(QLatin1Char(':'), 0, 0);
    const QString number = first.section(QLatin1Char(':'), 1);
    auto owner =
        std::async(std::launch::async, [&p, name, number] { return db::findStationOwner(p.forumQuery, name, number, kMinutes); });
    const int id = catalogue_reads::findStationIdByName(p.catalogueSource, name);
    benchmark::DoNotOptimize(db::loadRouteFlagRows(p.catalogueSource, id));
    benchmark::DoNotOptimize(owner.get());
}

// As the window runs them now: each read leaves once what it needs is in. The
// stations first; the trains beside the online stations' numbers and names;
// the entry's station (id and route rows in one statement) beside its owner.
void refreshAndPickNow(Picker &p, db::PickerEntries &found)
{
    db::clearOnlineStations(p.online);
    db::loadOnlineStations(p.forumSource, kMinutes, p.online, {});
    auto trains = std::async(std::launch::async, [&p] { db::loadOnlineTrains(p.forumSource, kMinutes, p.trains, {}); });
    const auto names = db::loadOnlineCatalogue(p.catalogueSource, p.online, p.numbers);
    trains.get();
    found = db::pickerEntries(p.online, p.numbers, names);
    const QString first = found.entries.value(0);
    const QString name = first.section(QLatin1Char(':'), 0, 0);
    const QString number = first.section(QLatin1Char(':'), 1);
    auto owner =
        std::async(std::launch::async, [&p, name, number] { return db::findStationOwner(p.forumQuery, name, number, kMinutes); });
    benchmark::DoNotOptimize(db::lookUpStation(p.catalogueSource, name));
    benchmark::DoNotOptimize(owner.get());
}

template <void (*Run)(Picker &, db::PickerEntries &)>
void refreshAndPick(benchmark::State &state, Wire wire)
{
    Picker p(wire);
    db::PickerEntries found;
    const quint64 before = p.statements();
    const Trips trips;
    for (auto _ : state)
        Run(p, found);
    report(state, p, before, trips);
    if (found.entries.size() != kOnline)
        state.SkipWithError("not every online station matched");
}

void BM_RefreshAndPick_Uncached(benchmark::State &state)
{
    refreshAndPick<refreshAndPickUncached>(state, Wire::Uncached);
}
BENCHMARK(BM_RefreshAndPick_Uncached)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshAndPick_Cached(benchmark::State &state)
{
    refreshAndPick<refreshAndPickNow>(state, Wire::Cached);
}
BENCHMARK(BM_RefreshAndPick_Cached)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pick (an entry chosen or typed, or a prefix on the way): before the
// statement cache the id, then the route rows, beside the owner; now the
// station in one statement beside the owner.
void BM_Pick_Uncached(benchmark::State &state)
{
    Picker p(Wire::Uncached);
    const quint64 before = p.statements();
    const Trips trips;
    for (auto _ : state) {
        auto owner =
            std::async(std::launch::async, [&p] { return db::findStationOwner(p.forumQuery, kName, kNumber, kMinutes); });
        const int id = catalogue_reads::findStationIdByName(p.catalogueSource, kName);
        benchmark::DoNotOptimize(db::loadRouteFlagRows(p.catalogueSource, id));
        benchmark::DoNotOptimize(owner.get());
    }
    report(state, p, before, trips);
}
BENCHMARK(BM_Pick_Uncached)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pick_Cached(benchmark::State &state)
{
    Picker p(Wire::Cached);
    const quint64 before = p.statements();
    const Trips trips;
    for (auto _ : state) {
        auto owner =
            std::async(std::launch::async, [&p] { return db::findStationOwner(p.forumQuery, kName, kNumber, kMinutes); });
        benchmark::DoNotOptimize(db::lookUpStation(p.catalogueSource, kName));
        benchmark::DoNotOptimize(owner.get());
    }
    report(state, p, before, trips);
}
BENCHMARK(BM_Pick_Cached)->Unit(benchmark::kMillisecond)->UseRealTime();

// The catalogue's side of a pick alone, on one thread: the station in one
// statement, beside the name lookup and the route read it replaces.
void BM_StationRead_OneStatement(benchmark::State &state)
{
    Picker p(Wire::Cached);
    const quint64 before = p.statements();
    const Trips trips;
    for (auto _ : state)
        benchmark::DoNotOptimize(db::lookUpStation(p.catalogueSource, kName));
    report(state, p, before, trips);
}
BENCHMARK(BM_StationRead_OneStatement)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StationRead_TwoStatements(benchmark::State &state)
{
    Picker p(Wire::Cached);
    const quint64 before = p.statements();
    const Trips trips;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            db::loadRouteFlagRows(p.catalogueSource, catalogue_reads::findStationIdByName(p.catalogueSource, kName)));
    report(state, p, before, trips);
}
BENCHMARK(BM_StationRead_TwoStatements)->Unit(benchmark::kMicrosecond)->UseRealTime();

// "+" on page "ST++": the station, its number and one route written in one
// transaction on a link already open, its number checked by the write itself.
// Statements: one round trip per statement, the locks held across the network
// from the gate to the COMMIT. Compound: the transaction in one statement whose
// answer carries the new id.
void addStations(benchmark::State &state, bool compound)
{
    Picker p(Wire::Cached);
    p.paths.compound = compound;
    const quint64 before = p.statements();
    const Trips trips;
    static int serial = 0;
    for (auto _ : state) {
        const QString number = QStringLiteral("b%1").arg(++serial);
        benchmark::DoNotOptimize(insertStation(p.catalogueSource,
                                               {QStringLiteral("Bench"),
                                                number,
                                                QStringLiteral("bench"),
                                                QStringLiteral("2024.05.21 14:03:09"),
                                                {{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("1")}}})
                                     .id);
    }
    report(state, p, before, trips);
}
void BM_Add_Statements(benchmark::State &state)
{
    addStations(state, false);
}
void BM_Add_Compound(benchmark::State &state)
{
    addStations(state, true);
}
BENCHMARK(BM_Add_Statements)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Add_Compound)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window itself: "pobierz stacje" clicked, timed until the first pick's
// results are in the boxes (its exit flags are the last of them written).
// Counted: statements, round trips in all and on the critical path, both to
// the boxes and to the end of everything the refresh sent (the window idle).
class BenchWindow
{
public:
    BenchWindow()
    {
        if (!m_dir.isValid())
            throw std::runtime_error("no temporary folder for the window");
        writeBenchInstallation(m_dir.path(), *g_data, g_port);
        form = std::make_unique<MainWindow>(m_dir.filePath(QStringLiteral("ferrik")), benchWindowOptions(false));
        refresh = form->findChild<QToolButton *>(QStringLiteral("SBGETSTATIONS"));
        // The link's keep-alive would ride on the measured actions now and then.
        form->findChild<QTimer *>(QStringLiteral("TPING"))->stop();
        form->findChild<QSpinBox *>(QStringLiteral("SELS"))->setValue(kMinutes);
        form->user().logIn(QString());
        waitUntil([this] { return form->startupDone() && form->idle(); });
        // Both links opened and every statement prepared once.
        refresh->click();
        waitUntil([this] { return form->idle(); });
    }

    static void waitUntil(const std::function<bool()> &done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > 30000)
                throw std::runtime_error("the window did not settle");
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
    }
    quint64 statements() const
    {
        return form->links().forum().counts().statements + form->links().catalogue().counts().statements;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> form;
    QToolButton *refresh = nullptr;
};

void BM_Window_RefreshAndFirstPick(benchmark::State &state)
{
    BenchWindow w;
    auto *flags = w.form->findChild<QLineEdit *>(QStringLiteral("edRFLAGSO"));
    auto *cbs = w.form->findChild<QComboBox *>(QStringLiteral("CBS"));
    const quint64 statements = w.statements();
    const Trips trips;
    quint64 chainToBoxes = 0;
    QElapsedTimer clock;
    qint64 landed = -1;
    quint64 chainAtLanding = 0;
    QObject::connect(flags, &QLineEdit::textChanged, flags, [&](const QString &text) {
        if (text.isEmpty() || landed >= 0)
            return;
        landed = clock.nsecsElapsed();
        chainAtLanding = criticalPath();
    });
    for (auto _ : state) {
        flags->clear();
        landed = -1;
        const quint64 chainBefore = criticalPath();
        clock.start();
        w.refresh->click();
        BenchWindow::waitUntil([&] { return landed >= 0 && w.form->idle(); });
        state.SetIterationTime(double(landed) / 1e9);
        chainToBoxes += chainAtLanding - chainBefore;
    }
    report(state, w, statements, trips);
    if (g_relay)
        state.counters["critical_path_to_boxes"] = benchmark::Counter(double(chainToBoxes), benchmark::Counter::kAvgIterations);
    if (cbs->count() != kOnline || w.form->generator().selectedStationId() != 1 || flags->text() != QStringLiteral("2E"))
        state.SkipWithError("the first pick did not land as expected");
}
BENCHMARK(BM_Window_RefreshAndFirstPick)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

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
    // The window's benchmark runs it offscreen, without the browser views.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
            std::fprintf(stderr, "picker_bench: through a relay, %s ms each way\n",
                         qPrintable(benchEnv("FERRIK_BENCH_DELAY_MS")));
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
