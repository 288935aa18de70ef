// How many players one server serves: simulated players, each with the
// program's two links (the forum's and the catalogue's) and its own db layer
// and statements, against the suite's server pinned to two cores.
//
// Each player refreshes once a minute (stations, then the trains beside the
// catalogue's numbers and names, then the first entry's pick: its station
// beside its owner), picks a typed station every 10 s, adds a station once an
// hour (five keys in the number box, each a number check, then the add), and
// pings each link every 3 s. The time is compressed: CLIENTS real players
// act PLAYERS / CLIENTS times as often, so that the server sees the requests
// of PLAYERS players over CLIENTS * 2 links.
//
//   scripts/bench.sh load_bench [--players N] [--clients N] [--seconds N] [--stations N,N,...]
//
// FERRIK_BENCH_SERVER_CPUS (default 0,1) are the cores the server is pinned
// to; the bench itself keeps off them.

#include "bench_server.h"
#include "catalogue_editor/station_insert.h"
#include "catalogue_reads.h"
#include "db/catalogue.h"
#include "db/connection.h"
#include "db/presence.h"
#include "db/query.h"

#include <mysql.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOnlineStations = 128;
constexpr int kOnlineTrains = 300;
constexpr int kMinutes = 60;

struct Options
{
    int players = 10000;
    int clients = 100;
    int seconds = 20;
    std::vector<int> stations{1000, 10000, 100000};
};

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (name == QLatin1String("--players"))
            o.players = value.toInt();
        else if (name == QLatin1String("--clients"))
            o.clients = value.toInt();
        else if (name == QLatin1String("--seconds"))
            o.seconds = value.toInt();
        else if (name == QLatin1String("--stations")) {
            o.stations.clear();
            for (const QString &n : value.split(QLatin1Char(',')))
                o.stations.push_back(n.toInt());
        } else
            throw std::runtime_error("unknown option " + name.toStdString());
    }
    if (o.players < 1 || o.clients < 1 || o.seconds < 1 || o.stations.empty())
        throw std::runtime_error("bad options");
    return o;
}

cpu_set_t cpuSet(const QString &list)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const QString &part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList range = part.split(QLatin1Char('-'));
        const int from = range[0].toInt();
        const int to = range.size() > 1 ? range[1].toInt() : from;
        for (int c = from; c <= to; ++c)
            CPU_SET(c, &set);
    }
    return set;
}

// Every thread of the server, as `taskset -a -p` does; threads it starts later inherit it.
void pinServer(pid_t pid, const cpu_set_t &cpus)
{
    const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks)
        if (sched_setaffinity(pid_t(task.toInt()), sizeof cpus, &cpus) != 0)
            throw std::runtime_error("cannot pin the server's thread " + task.toStdString());
}

// The server's CPU time so far, in milliseconds (user and system).
double serverCpuMs(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the server's /proc stat");
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line; 12 and 13 after the name.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Root's own session over the socket, for status counters and server settings.
class Root
{
public:
    Root()
    {
        m_mysql = mysql_init(nullptr);
        const QByteArray socket = benchEnv("FERRIK_TEST_DB_SOCKET").toUtf8();
        if (!mysql_real_connect(m_mysql, nullptr, "root", nullptr, nullptr, 0, socket.constData(), 0))
            throw std::runtime_error(std::string("root: ") + mysql_error(m_mysql));
    }
    ~Root() { mysql_close(m_mysql); }

    QString value(const char *sql)
    {
        if (mysql_query(m_mysql, sql) != 0)
            throw std::runtime_error(std::string(sql) + ": " + mysql_error(m_mysql));
        MYSQL_RES *res = mysql_store_result(m_mysql);
        QString v;
        if (res) {
            if (MYSQL_ROW row = mysql_fetch_row(res))
                v = QString::fromUtf8(row[mysql_num_fields(res) - 1]);
            mysql_free_result(res);
        }
        return v;
    }
    void exec(const QString &sql) { value(sql.toUtf8().constData()); }
    double bytesSent() { return value("SHOW GLOBAL STATUS LIKE 'Bytes_sent'").toDouble(); }

private:
    MYSQL *m_mysql = nullptr;
};

// The community's data: size stations with a number and a route each; the
// online stations are catalogue stations spread over it, as many stale rows
// beside them; the trains likewise.
void fill(BenchDatabases &db, int size)
{
    db.exec(
        QStringLiteral(
            "USE %1;"
            "INSERT INTO tab_stacje (id, nazwa, dodal, data) SELECT seq, CONCAT('Stacja ', seq), 'bench', '' FROM seq_1_to_%2;"
            "INSERT INTO tab_stacje_numery (id_stacja, numer) SELECT seq, CONCAT('s', seq) FROM seq_1_to_%2;"
            "INSERT INTO tab_stacje_szlaki (id_stacja, szlak, tory, trakcja, dodal) SELECT seq, 'A', 2, 1, '' FROM seq_1_to_%2;"
            "ANALYZE TABLE tab_stacje, tab_stacje_numery, tab_stacje_szlaki;"
            "USE %3;"
            "INSERT INTO smf_stations (station, last_seen) SELECT CONCAT('gracz', seq, ':Stacja ', s, ' s', s, '.sc'),"
            " NOW() - INTERVAL IF(seq <= %4, seq, 100000 + seq) SECOND"
            " FROM (SELECT seq, 1 + (seq * 7919) % %2 AS s FROM seq_1_to_%5) AS p;"
            "INSERT INTO smf_trains (train, last_seen) SELECT CONCAT(seq, '@gracz', seq),"
            " NOW() - INTERVAL IF(seq <= %6, seq, 100000 + seq) SECOND FROM seq_1_to_%7;"
            "ANALYZE TABLE smf_stations, smf_trains;")
            .arg(db.catalogueDb)
            .arg(size)
            .arg(db.forumDb)
            .arg(kOnlineStations)
            .arg(2 * kOnlineStations)
            .arg(kOnlineTrains)
            .arg(2 * kOnlineTrains));
}

enum Action { Refresh, Pick, NumberCheckKey, Add, Ping, kActions };
const char *const kActionNames[] = {"refresh with its first pick", "typed pick", "number check (a key)", "add", "ping"};

// One copy of the program: its two links, their queries, and what its picker holds.
class Player
{
public:
    Player(const BenchDatabases &db, int index)
        : m_forum(db.settings(db.forumDb), db::TextMode::Utf8Narrowed)
        , m_catalogue(db.settings(db.catalogueDb), db::TextMode::Ansi)
        , m_forumQuery(m_forum)
        , m_catalogueQuery(m_catalogue)
        , m_forumSource{m_forumQuery, db.forumDb}
        , m_catalogueSource{m_catalogueQuery, db.catalogueDb}
        , m_index(index)
        , m_random(unsigned(index))
    {
    }

    void refresh()
    {
        db::clearOnlineStations(m_online);
        db::loadOnlineStations(m_forumSource, kMinutes, m_online, {});
        auto trains = std::async(std::launch::async, [this] { db::loadOnlineTrains(m_forumSource, kMinutes, m_trains, {}); });
        const QList<db::StationNameRow> names = db::loadOnlineCatalogue(m_catalogueSource, m_online, m_numbers);
        trains.get();
        m_entries = db::pickerEntries(m_online, m_numbers, names).entries;
        if (m_entries.isEmpty())
            throw std::runtime_error("a refresh found no station");
        pick(m_entries.first());
    }

    void typedPick()
    {
        if (m_entries.isEmpty())
            refresh();
        pick(m_entries[qsizetype(m_random() % quint32(m_entries.size()))]);
    }

    void numberCheck(const QString &number) { checkNumberTaken(m_catalogueSource, number); }

    // The refresh's reads one by one, for what each costs.
    void stationsRead()
    {
        db::clearOnlineStations(m_online);
        db::loadOnlineStations(m_forumSource, kMinutes, m_online, {});
    }
    void trainsRead() { db::loadOnlineTrains(m_forumSource, kMinutes, m_trains, {}); }
    void catalogueRead() { db::loadOnlineCatalogue(m_catalogueSource, m_online, m_numbers); }
    // What the refresh and the number check read before they asked for the
    // rows they need: the whole numbers table, then the matches' names.
    void wholeNumbersRead()
    {
        m_catalogueSource.selectDatabase();
        m_numbers.beginLoad();
        QList<db::NumberRow> all;
        {
            db::QueryCloser closer(m_catalogueQuery);
            m_catalogueQuery.prepare(QStringLiteral("SELECT id_stacja, numer FROM tab_stacje_numery"));
            for (m_catalogueQuery.open(); !m_catalogueQuery.eof(); m_catalogueQuery.next())
                all.append(
                    {m_catalogueQuery.field(QStringLiteral("id_stacja")), m_catalogueQuery.field(QStringLiteral("numer"))});
        }
        for (const db::NumberRow &row : all)
            if (!m_numbers.isFull())
                m_numbers.append({row.stationId, row.numer, QString()});
        catalogue_reads::loadStationNames(m_catalogueSource, catalogue_reads::matchedStationIds(m_online, m_numbers));
    }
    void stationLookUp() { db::lookUpStation(m_catalogueSource, m_entries.first().section(QLatin1Char(':'), 0, 0)); }
    void ownerRead()
    {
        db::findStationOwner(m_forumQuery, m_entries.first().section(QLatin1Char(':'), 0, 0),
                             m_entries.first().section(QLatin1Char(':'), 1), kMinutes);
    }

    void add(const QString &number)
    {
        insertStation(m_catalogueSource,
                      {QStringLiteral("Nowa %1").arg(number),
                       number,
                       QStringLiteral("gracz%1").arg(m_index),
                       QStringLiteral("2024.05.21 14:03:09"),
                       {{QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("1")}}});
    }

    void ping(bool forum) { (forum ? m_forum : m_catalogue).ping(); }

private:
    void pick(const QString &entry)
    {
        const QString name = entry.section(QLatin1Char(':'), 0, 0);
        const QString number = entry.section(QLatin1Char(':'), 1);
        auto owner = std::async(std::launch::async,
                                [this, name, number] { return db::findStationOwner(m_forumQuery, name, number, kMinutes); });
        const db::StationLookup station = db::lookUpStation(m_catalogueSource, name);
        if (station.id == 0 || !owner.get())
            throw std::runtime_error("a pick found no station");
    }

    db::Connection m_forum;
    db::Connection m_catalogue;
    db::Query m_forumQuery;
    db::Query m_catalogueQuery;
    db::Source m_forumSource;
    db::Source m_catalogueSource;
    int m_index;
    std::mt19937 m_random;
    FixedTable<TStations> m_online;
    FixedTable<TTrains> m_trains;
    FixedTable<TStations> m_numbers;
    QStringList m_entries;
};

struct Latencies
{
    std::vector<double> ms[kActions];
    long errors = 0;
    QString firstError;

    void merge(const Latencies &other)
    {
        for (int a = 0; a < kActions; ++a)
            ms[a].insert(ms[a].end(), other.ms[a].begin(), other.ms[a].end());
        if (firstError.isEmpty())
            firstError = other.firstError;
        errors += other.errors;
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

template <typename Fn>
double timedMs(Fn fn)
{
    const auto start = Clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One player alone: what a refresh with its first pick, and a key in the
// number box, cost the server (bytes sent, CPU) on a quiet server.
void measureAlone(const BenchDatabases &db, Root &root, pid_t server, int size)
{
    Player player(db, 0);
    player.refresh(); // links opened and statements prepared outside the measurement
    player.numberCheck(QStringLiteral("S1"));
    const auto measure = [&](const char *what, int times, auto fn) {
        // The server's own time for the account's statements (its user statistics).
        root.exec(QStringLiteral("FLUSH USER_STATISTICS"));
        const double overhead = [&] {
            const double a = root.bytesSent();
            return root.bytesSent() - a;
        }();
        const double bytes = root.bytesSent();
        const double cpu = serverCpuMs(server);
        double wall = 0;
        for (int i = 0; i < times; ++i)
            wall += timedMs([&] { fn(i); });
        const double cpuMs = (serverCpuMs(server) - cpu) / times;
        const double kb = (root.bytesSent() - bytes - overhead) / times / 1024.0;
        const double serverMs =
            root.value(QStringLiteral("SELECT COALESCE(SUM(BUSY_TIME), 0) * 1000 FROM information_schema.USER_STATISTICS"
                                      " WHERE USER = '%1'")
                           .arg(benchEnv("FERRIK_TEST_DB_USER"))
                           .toUtf8()
                           .constData())
                .toDouble() /
            times;
        std::printf("  %-30s %8.2f KB from the server, %6.2f ms server time, %6.2f ms server CPU, %6.2f ms on a local link\n",
                    what, kb, serverMs, cpuMs, wall / times);
    };
    std::printf("%d stations, one player alone:\n", size);
    measure("refresh with its first pick", 200, [&](int) { player.refresh(); });
    measure("  its online stations", 200, [&](int) { player.stationsRead(); });
    measure("  its online trains", 200, [&](int) { player.trainsRead(); });
    measure("  its numbers and names", 200, [&](int) { player.catalogueRead(); });
    measure("  (before: the whole numbers)", 50, [&](int) { player.wholeNumbersRead(); });
    measure("  its pick: station, routes", 200, [&](int) { player.stationLookUp(); });
    measure("  its pick: owner", 200, [&](int) { player.ownerRead(); });
    measure("a key in the number box", 1000,
            [&](int i) { player.numberCheck(QStringLiteral("S%1").arg(1 + (i * 7919) % size)); });
}

void runLoad(const BenchDatabases &db, pid_t server, int size, const Options &o)
{
    const double compression = double(o.players) / double(o.clients);
    const auto every = [compression](double seconds) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds / compression));
    };
    const Clock::duration intervals[kActions] = {every(60), every(10), every(3600), every(3600), every(3)};

    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < o.clients; ++i) {
        players.push_back(std::make_unique<Player>(db, i + 1));
        players.back()->refresh(); // both links open before the clock starts
    }
    std::atomic<int> nextNumber{0};
    std::mutex merged;
    Latencies all;
    const double cpuBefore = serverCpuMs(server);
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(o.seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < o.clients; ++i) {
        threads.emplace_back([&, i] {
            Player &player = *players[size_t(i)];
            std::mt19937 random(unsigned(1000 + i));
            Latencies mine;
            // Each action and each link's ping at a random phase within its interval.
            Clock::time_point next[kActions + 1];
            for (int a = 0; a <= kActions; ++a) {
                const Clock::duration interval = intervals[std::min(a, int(Ping))];
                next[a] = start +
                    Clock::duration(Clock::rep(double(interval.count()) * std::uniform_real_distribution<>(0, 1)(random)));
            }
            next[Add] = end; // typed and added in the number's turn
            for (;;) {
                int a = 0;
                for (int b = 1; b <= kActions; ++b)
                    if (next[b] < next[a])
                        a = b;
                if (next[a] >= end)
                    break;
                std::this_thread::sleep_until(next[a]);
                try {
                    if (a == Refresh) {
                        mine.ms[Refresh].push_back(timedMs([&] { player.refresh(); }));
                    } else if (a == Pick) {
                        mine.ms[Pick].push_back(timedMs([&] { player.typedPick(); }));
                    } else if (a == NumberCheckKey) {
                        // The number typed key by key, then the add: one station an hour.
                        const QString number = QStringLiteral("nowy%1").arg(nextNumber++);
                        for (int k = 1; k <= 5; ++k)
                            mine.ms[NumberCheckKey].push_back(timedMs([&] { player.numberCheck(number.left(k + 3)); }));
                        mine.ms[Add].push_back(timedMs([&] { player.add(number); }));
                    } else {
                        mine.ms[Ping].push_back(timedMs([&] { player.ping(a == Ping); }));
                    }
                } catch (const std::exception &e) {
                    if (mine.firstError.isEmpty())
                        mine.firstError = QString::fromUtf8(e.what());
                    ++mine.errors;
                }
                // On schedule; a player who fell behind does not catch up in a burst.
                const Clock::duration interval = intervals[std::min(a, int(Ping))];
                next[a] = std::max(next[a] + interval, Clock::now());
            }
            std::lock_guard lock(merged);
            all.merge(mine);
        });
    }
    for (std::thread &t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpuMs = serverCpuMs(server) - cpuBefore;
    std::printf("%d stations, %d players (%d real players, %.0f times as often: time compressed), %.0f s:\n", size, o.players,
                o.clients, compression, seconds);
    for (int a = 0; a < kActions; ++a) {
        if (a == Add && all.ms[a].empty())
            continue;
        std::printf("  %-30s p50 %7.2f ms  p99 %7.2f ms  (%zu, %.1f a second)\n", kActionNames[a], percentile(all.ms[a], 0.5),
                    percentile(all.ms[a], 0.99), all.ms[a].size(), double(all.ms[a].size()) / seconds);
    }
    std::printf("  server CPU %.0f %% of one core; %.2f ms per refresh (all actions' CPU / refreshes); %ld errors%s%s\n",
                cpuMs / seconds / 10.0, cpuMs / double(std::max<size_t>(1, all.ms[Refresh].size())), all.errors,
                all.firstError.isEmpty() ? "" : ", first: ", qPrintable(all.firstError));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (benchEnv("FERRIK_TEST_DB_SOCKET").isEmpty() || benchEnv("FERRIK_TEST_DB_PIDFILE").isEmpty()) {
        std::fprintf(stderr, "load_bench: start a server with scripts/testdb.sh start DIR and load DIR/env\n");
        return 1;
    }
    try {
        const Options o = parse(argc, argv);
        QFile pidFile(benchEnv("FERRIK_TEST_DB_PIDFILE"));
        if (!pidFile.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the server's PID file");
        const pid_t server = pid_t(pidFile.readAll().trimmed().toInt());
        const QString serverCpus =
            benchEnv("FERRIK_BENCH_SERVER_CPUS").isEmpty() ? QStringLiteral("0,1") : benchEnv("FERRIK_BENCH_SERVER_CPUS");
        const cpu_set_t pinned = cpuSet(serverCpus);
        pinServer(server, pinned);
        // The bench's own threads keep off the server's cores.
        cpu_set_t rest;
        CPU_ZERO(&rest);
        for (int c = 0; c < int(sysconf(_SC_NPROCESSORS_ONLN)); ++c)
            if (!CPU_ISSET(c, &pinned))
                CPU_SET(c, &rest);
        if (CPU_COUNT(&rest) > 0)
            sched_setaffinity(0, sizeof rest, &rest);

        Root root;
        const QString maxConnections = root.value("SELECT @@GLOBAL.max_connections");
        root.exec(QStringLiteral("SET GLOBAL userstat = 1"));
        root.exec(QStringLiteral("SET GLOBAL max_connections = %1").arg(2 * o.clients + 100));
        std::printf("server (PID %d) pinned to CPUs %s; %s, thread_handling %s\n", int(server), qPrintable(serverCpus),
                    qPrintable(root.value("SELECT VERSION()")), qPrintable(root.value("SELECT @@thread_handling")));
        for (int size : o.stations) {
            BenchDatabases db(QStringLiteral("ferrik_load"));
            fill(db, size);
            measureAlone(db, root, server, size);
            runLoad(db, server, size, o);
            std::fflush(stdout);
        }
        root.exec(QStringLiteral("SET GLOBAL max_connections = %1").arg(maxConnections));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "load_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
