// Adds at the same moment: adds per second with 20 adders (each on a link and
// a thread of its own, 10 adds back to back), the slowest add, and the add's
// round trips. Needs a server from `scripts/testdb.sh start DIR` and DIR/env in
// the environment; with FERRIK_BENCH_SECOND_PORT the adders alternate between
// that port and the first one (a cluster's two nodes: point FERRIK_TEST_DB_PORT
// and FERRIK_TEST_DB_SOCKET at node 1).

#include "bench_server.h"
#include "catalogue_editor/station_insert.h"
#include "counting_relay.h"
#include "db/query.h"
#include "faults_by_function.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The connection is handed the address of paths, so paths is declared first: it is built before
// the connection and destroyed after it. An Adder must therefore stay where it was made, which is
// why runAtOnce keeps each one behind a unique_ptr while its vector grows.
struct Adder
{
    explicit Adder(const db::ConnectionSettings &settings)
        : connection(settings, db::TextMode::Ansi)
        , query(connection)
    {
        connection.setFaultInjection(&paths);
    }
    FaultsByFunction paths;
    db::Connection connection;
    db::Query query;
};

NewStation station(const QString &name, const QString &number)
{
    return {name,
            number,
            QStringLiteral("bench"),
            QStringLiteral("2024.05.21 14:03:09"),
            {{QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("1")}}};
}

void runAtOnce(BenchDatabases &data, bool compound, int adders, int addsEach, int secondPort)
{
    // Successive runs reuse the same station names and numbers, such as Stacja 0-0 with b0-0, so
    // each run first clears the earlier rows and starts from a single station.
    data.exec(QStringLiteral("DELETE FROM %1.tab_stacje; DELETE FROM %1.tab_stacje_numery; DELETE FROM %1.tab_stacje_szlaki;"
                             " INSERT INTO %1.tab_stacje (id, nazwa) VALUES (1, 'Kutno')")
                  .arg(data.catalogueDb));
    std::vector<std::unique_ptr<Adder>> links;
    for (int i = 0; i < adders; ++i) {
        // Odd adders take the second port when there is one; 0 makes settings() use the server's
        // own port.
        links.push_back(std::make_unique<Adder>(data.settings(data.catalogueDb, secondPort && i % 2 ? secondPort : 0)));
        links.back()->paths.compound = compound;
        // A trivial query on each link before the clock starts keeps the cost of its first use out
        // of the timed adds. The closer ends that query before the adds reuse the same object.
        db::QueryCloser closer(links.back()->query);
        links.back()->query.prepare(QStringLiteral("SELECT 0 AS v"));
        links.back()->query.open();
    }
    std::atomic<int> written = 0, reported = 0;
    std::atomic<qint64> slowestMs = 0;
    // One place for each adder and one for this thread: with 20 adders the latch opens at the 21st
    // arrival.
    std::latch start(adders + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < adders; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            for (int n = 0; n < addsEach; ++n) {
                const Clock::time_point began = Clock::now();
                try {
                    const InsertOutcome o = insertStation(
                        db::Source{links[size_t(i)]->query, data.catalogueDb},
                        station(QStringLiteral("Stacja %1-%2").arg(i).arg(n), QStringLiteral("b%1-%2").arg(i).arg(n)));
                    // An add that neither throws nor ends as Written enters neither count, so
                    // written and reported may sum to less than the total.
                    if (o.result == InsertOutcome::Result::Written)
                        ++written;
                } catch (const std::exception &e) {
                    // An exception leaving a thread's function would end the whole program, so it
                    // is counted here and the adder goes on to its next add. Failed adds are timed
                    // too.
                    ++reported;
                    std::fprintf(stderr, "  reported: %s\n", e.what());
                }
                const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
                // Raises the shared maximum without a lock. A failed exchange reloads seen: with
                // ms 55 against 40, if another thread stores 60 first, seen becomes 60 and the
                // loop ends.
                for (qint64 seen = slowestMs; ms > seen && !slowestMs.compare_exchange_weak(seen, ms);) { }
            }
        });
    }
    // Read before this thread arrives at the latch, so no add can begin ahead of the clock.
    const Clock::time_point began = Clock::now();
    start.arrive_and_wait();
    for (std::thread &t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    std::printf("%-10s %2d adders x %2d adds: %3d of %3d written, %d reported, %.0f adds/s, slowest add %lld ms\n",
                compound ? "compound" : "statements", adders, addsEach, written.load(), adders * addsEach, reported.load(),
                written / seconds, static_cast<long long>(slowestMs.load()));
}

void roundTrips(BenchDatabases &data, bool compound)
{
    // The link goes through the relay, which is declared first and so outlives it. Each add costs
    // the difference between two readings of the relay's counter.
    CountingRelay relay(benchEnv("FERRIK_TEST_DB_PORT").toInt());
    Adder a(data.settings(data.catalogueDb, relay.port()));
    a.paths.compound = compound;
    // Shared by the three adds, unlike in runAtOnce, which passes no widths.
    ColumnWidths widths;
    quint64 perAdd[3] = {};
    for (int i = 0; i < 3; ++i) {
        const quint64 before = relay.roundTrips();
        insertStation(db::Source{a.query, data.catalogueDb},
                      station(QStringLiteral("Rt %1").arg(i), QStringLiteral("rt%1-%2").arg(i).arg(compound)), &widths);
        perAdd[i] = relay.roundTrips() - before;
    }
    std::printf("%-10s round trips of an add: first on a new link %llu (connect, widths), then %llu, %llu\n",
                compound ? "compound" : "statements", static_cast<unsigned long long>(perAdd[0]),
                static_cast<unsigned long long>(perAdd[1]), static_cast<unsigned long long>(perAdd[2]));
}

} // namespace

int main()
{
    BenchDatabases data(QStringLiteral("ferrik_addbench"));
    // Unset or not a number gives 0, which means one server.
    const int secondPort = qEnvironmentVariableIntValue("FERRIK_BENCH_SECOND_PORT");
    std::printf("%s\n", secondPort ? "two nodes, adders alternating" : "one server");
    for (const bool compound : {true, false}) {
        if (!secondPort)
            roundTrips(data, compound);
        runAtOnce(data, compound, 20, 1, secondPort);
        runAtOnce(data, compound, 20, 10, secondPort);
    }
    return 0;
}
