/*
 * Sets up throwaway databases for the benchmarks and removes them afterwards. The constructor
 * connects as root, creates both databases, loads their schemas and then applies the grants;
 * PickerData adds its rows on top of that. The SQL runs through execBytes, which turns a failure
 * in any statement of a batch into an exception. Connection settings come from the environment
 * through benchEnv, and the installation writer reuses them for the program's ini file.
 */
#include "bench_server.h"

#include <mysql.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

QByteArray fixture(const char *file)
{
    QFile f(QStringLiteral(FERRIK_FIXTURES_DIR "/") + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + f.fileName().toStdString());
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as a failure too.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

void writeBenchInstallation(const QString &dir, const BenchDatabases &databases, int port)
{
    QDir(dir).mkpath(QStringLiteral("data"));
    QDir(dir).mkpath(QStringLiteral("FONTS"));
    writeFile(dir + QStringLiteral("/data/runcounter.txt"), "0\r\n");
    writeFile(dir + QStringLiteral("/data/config.txt"), "::0\r\n");
    writeFile(dir + QStringLiteral("/FONTS/installed.txt"), "1\r\n");
    // Only the user and password are taken from these settings; the host is fixed and the port is
    // the caller's, so that a relay can stand in between.
    const db::ConnectionSettings db = databases.settings(databases.forumDb);
    writeFile(dir + QStringLiteral("/ferrik.ini"),
              QStringLiteral("[database]\nHost=127.0.0.1\nPort=%1\nUser=%2\nPassword=%3\nForumDatabase=%4\n"
                             "CatalogueDatabase=%5\n[web]\nTrainsPageAddress=about:blank\nChatPageAddress=about:blank\n")
                  .arg(QString::number(port), db.user, db.password, databases.forumDb, databases.catalogueDb)
                  .toUtf8());
}

QString benchEnv(const char *name)
{
    const char *value = std::getenv(name);
    // An unset variable becomes an empty string, which toInt() turns into 0.
    return value ? QString::fromUtf8(value) : QString();
}

BenchDatabases::BenchDatabases(const QString &tag)
{
    m_mysql = mysql_init(nullptr);
    mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray socket = benchEnv("FERRIK_TEST_DB_SOCKET").toUtf8();
    // Multiple statements must be allowed on this session, because exec() and the fixture files
    // send several in one call.
    if (!mysql_real_connect(m_mysql, nullptr, "root", nullptr, nullptr, 0, socket.constData(), CLIENT_MULTI_STATEMENTS))
        fail("root over the socket");

    // The process ID keeps benches running at the same time apart: process 4711 with tag
    // ferrik_load gets ferrik_load4711_forum.
    const QString name = tag + QString::number(QCoreApplication::applicationPid());
    forumDb = name + QStringLiteral("_forum");
    catalogueDb = name + QStringLiteral("_catalogue");

    QByteArray grants = fixture("grants.sql");
    grants.replace("@DB_USER@", benchEnv("FERRIK_TEST_DB_USER").toUtf8())
        .replace("@DB_PASSWORD@", benchEnv("FERRIK_TEST_DB_PASSWORD").toUtf8())
        .replace("@FORUM_DB@", forumDb.toUtf8())
        .replace("@CATALOGUE_DB@", catalogueDb.toUtf8());

    // USE makes the new database the default, so that unqualified names in the schema file land in
    // it. The grants come last, once the tables they may name exist.
    exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4; USE %1;").arg(forumDb));
    execBytes(fixture("forum_schema.sql"));
    exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET latin1; USE %1;").arg(catalogueDb));
    execBytes(fixture("catalogue_schema.sql"));
    execBytes(grants);
}

BenchDatabases::~BenchDatabases()
{
    try {
        // Dropping a database leaves its table grants behind, so their rows are deleted directly
        // and FLUSH PRIVILEGES makes the server reload them. An exception must not leave the
        // destructor.
        exec(QStringLiteral("DROP DATABASE IF EXISTS %1; DROP DATABASE IF EXISTS %2;"
                            " DELETE FROM mysql.tables_priv WHERE Db IN ('%1', '%2'); FLUSH PRIVILEGES;")
                 .arg(forumDb, catalogueDb));
    } catch (const std::exception &) {
        // The server went first; nothing is left to drop.
    }
    mysql_close(m_mysql);
}

void BenchDatabases::exec(const QString &sql)
{
    execBytes(sql.toUtf8());
}

db::ConnectionSettings BenchDatabases::settings(const QString &database, int port) const
{
    db::ConnectionSettings s;
    s.host = benchEnv("FERRIK_TEST_DB_HOST");
    s.port = port ? port : benchEnv("FERRIK_TEST_DB_PORT").toInt();
    s.user = benchEnv("FERRIK_TEST_DB_USER");
    s.password = benchEnv("FERRIK_TEST_DB_PASSWORD");
    s.database = database;
    return s;
}

// Reads the session's latest error, so call it before anything else uses the connection.
void BenchDatabases::fail(const char *what)
{
    throw std::runtime_error(std::string(what) + ": " + mysql_error(m_mysql));
}

void BenchDatabases::execBytes(const QByteArray &sql)
{
    // This reports only the first statement's failure; those of later statements surface through
    // mysql_next_result.
    if (mysql_real_query(m_mysql, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        fail("set-up statement");
    // Every result has to be fetched before the session accepts another command. Statements
    // without rows yield no result set to free.
    do {
        if (MYSQL_RES *res = mysql_store_result(m_mysql))
            mysql_free_result(res);
    } while (mysql_next_result(m_mysql) == 0);
    // The loop stops both at the end of the batch and at an error, and only the error number tells
    // them apart. Statements before the failing one have already taken effect.
    if (mysql_errno(m_mysql) != 0)
        fail("set-up statement");
}

PickerData::PickerData(const QString &tag)
    : BenchDatabases(tag)
{
    QStringList online, stations, numbers, routes;
    for (int i = 1; i <= kCatalogue; ++i) {
        stations.append(QStringLiteral("(%1, 'Stacja %1', 'bench', '')").arg(i));
        // Stations 129 to 1000 exist only in the catalogue, without number, route or online row.
        if (i > kOnline)
            continue;
        // Station 5 becomes gracz5:Stacja 5 s5.sc, last seen five seconds ago; its name and number
        // match the catalogue rows, and the differing ages give the rows a definite order.
        online.append(QStringLiteral("('gracz%1:Stacja %1 s%1.sc', NOW() - INTERVAL %1 SECOND)").arg(i));
        numbers.append(QStringLiteral("(%1, 's%1')").arg(i));
        routes.append(QStringLiteral("(%1, 'A', 2, 1, ''), (%1, 'B', 1, 0, ''), (%1, 'C', 1, 1, '')").arg(i));
    }
    // The table argument carries its column list as well, and all rows go in one statement.
    const auto insert = [this](const QString &db, const char *table, const QStringList &rows) {
        exec(QStringLiteral("INSERT INTO %1.%2 VALUES %3").arg(db, QLatin1String(table), rows.join(QLatin1Char(','))));
    };
    exec(
        QStringLiteral("INSERT INTO %1.smf_stations (station, last_seen) VALUES %2").arg(forumDb, online.join(QLatin1Char(','))));
    exec(QStringLiteral("INSERT INTO %1.smf_trains (train, last_seen) VALUES ('1@gracz1', NOW()), ('2@gracz2', NOW())")
             .arg(forumDb));
    insert(catalogueDb, "tab_stacje (id, nazwa, dodal, data)", stations);
    insert(catalogueDb, "tab_stacje_numery (id_stacja, numer)", numbers);
    insert(catalogueDb, "tab_stacje_szlaki (id_stacja, szlak, tory, trakcja, dodal)", routes);
}
