/*
 * Gives each database test two fresh databases on a running MySQL-compatible server and drops them
 * afterwards. SetUp reads the connection details from the environment, opens a root session over
 * the Unix socket, creates both databases under unique names and loads schemas and grants from
 * fixture files. The add helpers then insert rows through that root session, while the settings
 * methods describe connections for the ordinary test user. Text goes into SQL as hex literals, so
 * no quoting is needed. SQL errors surface as exceptions.
 */
#include "test_server.h"

#include "core/ansi_codec.h"

#include <mysql.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace {

QString env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? QString::fromUtf8(value) : QString();
}

QByteArray fixture(const char *file)
{
    QFile f(QStringLiteral(FERRIK_FIXTURES_DIR "/") + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read fixture " + f.fileName().toStdString());
    return f.readAll();
}

// The statement is cut to 300 characters because it can be a whole schema script.
[[noreturn]] void throwRoot(MYSQL *mysql, const QString &what)
{
    throw std::runtime_error(what.left(300).toStdString() + ": " + mysql_error(mysql));
}

} // namespace

// Works for any text, including quotes and backslashes: "ż" becomes _utf8mb4 X'c5bc'. The
// introducer fixes how the server reads the bytes, whatever the connection character set.
QString sqlString(const QString &text)
{
    return QStringLiteral("_utf8mb4 X'%1'").arg(QString::fromLatin1(text.toUtf8().toHex()));
}

// With no introducer, X'..' is a binary string, so the bytes are not converted from the connection
// character set.
QString sqlBytes(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QStringLiteral("''") : QStringLiteral("X'%1'").arg(QString::fromLatin1(bytes.toHex()));
}

RootSession::RootSession(const QString &socket)
    : m_mysql(mysql_init(nullptr))
{
    if (!m_mysql)
        throw std::runtime_error("mysql_init failed");
    mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray path = socket.toUtf8();
    // The null host together with a socket path selects the local socket. CLIENT_MULTI_STATEMENTS
    // lets exec() take several statements separated by semicolons.
    if (!mysql_real_connect(m_mysql, nullptr, "root", nullptr, nullptr, 0, path.constData(), CLIENT_MULTI_STATEMENTS)) {
        // Copy the message before closing, since it lives in the handle. The handle must be closed
        // here because the destructor does not run when a constructor throws.
        const std::string message = mysql_error(m_mysql);
        mysql_close(m_mysql);
        throw std::runtime_error("root over " + path.toStdString() + ": " + message);
    }
}

RootSession::~RootSession()
{
    mysql_close(m_mysql);
}

void RootSession::exec(const QString &sql)
{
    execBytes(sql.toUtf8());
}

void RootSession::execBytes(const QByteArray &sql)
{
    if (mysql_real_query(m_mysql, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        throwRoot(m_mysql, QString::fromUtf8(sql));
    // Drain every result: the connection refuses the next query while any are pending, and an
    // error in a later statement shows up only through mysql_next_result(), which returns 0 for
    // another result, -1 for none and a positive value for failure.
    for (;;) {
        if (MYSQL_RES *res = mysql_store_result(m_mysql))
            mysql_free_result(res);
        else if (mysql_errno(m_mysql) != 0)
            throwRoot(m_mysql, QString::fromUtf8(sql));
        const int more = mysql_next_result(m_mysql);
        if (more > 0)
            throwRoot(m_mysql, QString::fromUtf8(sql));
        if (more < 0)
            break;
    }
}

// Takes a single statement that yields a result set; one without, such as an INSERT, throws. Only
// the first column is kept, and SQL NULL becomes a null QString.
QStringList RootSession::column(const QString &sql)
{
    const QByteArray bytes = sql.toUtf8();
    if (mysql_real_query(m_mysql, bytes.constData(), static_cast<unsigned long>(bytes.size())) != 0)
        throwRoot(m_mysql, sql);
    MYSQL_RES *res = mysql_store_result(m_mysql);
    if (!res)
        throwRoot(m_mysql, sql);
    QStringList values;
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const unsigned long *lengths = mysql_fetch_lengths(res);
        values.append(row[0] ? QString::fromUtf8(row[0], qsizetype(lengths[0])) : QString());
    }
    mysql_free_result(res);
    return values;
}

QString RootSession::scalar(const QString &sql)
{
    const QStringList values = column(sql);
    return values.isEmpty() ? QString() : values.first();
}

// The condition is pasted after AND, so one containing OR needs its own parentheses.
bool RootSession::showsSession(const QString &id, const QString &where)
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1%2")
                      .arg(id, where.isEmpty() ? QString() : QStringLiteral(" AND ") + where)) != QLatin1String("0");
}

// The old value sits in a user variable, which belongs to the connection, so the same session must
// stay open until the destructor. Two overlapping guards for one variable would share that slot.
GlobalVariableKept::GlobalVariableKept(RootSession &root, const QString &name)
    : m_root(root)
    , m_name(name)
{
    m_root.exec(QStringLiteral("SET @kept_%1 = @@GLOBAL.%1").arg(m_name));
}

GlobalVariableKept::~GlobalVariableKept()
{
    // An exception leaving a destructor would end the process, so a failed restore is reported as
    // a test failure instead.
    try {
        m_root.exec(QStringLiteral("SET GLOBAL %1 = @kept_%1").arg(m_name));
    } catch (const std::exception &e) {
        ADD_FAILURE() << "putting back " << m_name.toStdString() << ": " << e.what();
    }
}

void DbTest::SetUp()
{
    m_host = env("FERRIK_TEST_DB_HOST");
    m_port = env("FERRIK_TEST_DB_PORT").toInt();
    m_user = env("FERRIK_TEST_DB_USER");
    m_password = env("FERRIK_TEST_DB_PASSWORD");
    m_socket = env("FERRIK_TEST_DB_SOCKET");
    // The failure returns before m_root is set, which TearDown checks. A missing or non-numeric
    // port reads as 0; an empty password is accepted.
    if (m_host.isEmpty() || m_port == 0 || m_user.isEmpty() || m_socket.isEmpty())
        GTEST_FAIL() << "No test server: start one with `scripts/testdb.sh start DIR` and "
                        "load DIR/env (FERRIK_TEST_DB_HOST, _PORT, _USER, _PASSWORD, _SOCKET)";

    m_root = std::make_unique<RootSession>(m_socket);

    static int counter = 0;
    // The process id separates parallel test processes and the counter separates tests within one,
    // as in ferrik_t4242_1_forum.
    const QString tag = QStringLiteral("ferrik_t%1_%2").arg(::getpid()).arg(++counter);
    m_forumDb = tag + QStringLiteral("_forum");
    m_catalogueDb = tag + QStringLiteral("_catalogue");

    QByteArray grants = fixture("grants.sql");
    grants.replace("@DB_USER@", m_user.toUtf8())
        .replace("@DB_PASSWORD@", m_password.toUtf8())
        .replace("@FORUM_DB@", m_forumDb.toUtf8())
        .replace("@CATALOGUE_DB@", m_catalogueDb.toUtf8());

    // USE stays in force on the session, so each schema script runs inside the database just
    // created. Grants come last, once the tables exist.
    root().exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4; USE %1;").arg(m_forumDb));
    root().execBytes(fixture("forum_schema.sql"));
    root().exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET latin1; USE %1;").arg(m_catalogueDb));
    root().execBytes(fixture("catalogue_schema.sql"));
    root().execBytes(grants);
}

// Also runs after a SetUp that stopped halfway, hence IF EXISTS. Rows deleted directly from the
// grant table take effect only after FLUSH PRIVILEGES.
void DbTest::TearDown()
{
    if (!m_root)
        return;
    // Table grants outlive a dropped database; remove them too.
    root().exec(QStringLiteral("DROP DATABASE IF EXISTS %1; DROP DATABASE IF EXISTS %2;"
                               " DELETE FROM mysql.tables_priv WHERE Db IN ('%1', '%2'); FLUSH PRIVILEGES;")
                    .arg(m_forumDb, m_catalogueDb));
}

db::ConnectionSettings DbTest::forumSettings() const
{
    db::ConnectionSettings s;
    s.host = m_host;
    s.port = m_port;
    s.user = m_user;
    s.password = m_password;
    s.database = m_forumDb;
    s.connectTimeoutSec = 5;
    s.readTimeoutSec = 10;
    return s;
}

db::ConnectionSettings DbTest::catalogueSettings() const
{
    db::ConnectionSettings s = forumSettings();
    s.database = m_catalogueDb;
    return s;
}

// Catalogue text is stored as AnsiCodec bytes, not UTF-8.
void DbTest::addStation(int id, const QString &name)
{
    root().exec(QStringLiteral("INSERT INTO %1.tab_stacje (id, nazwa, dodal, data) VALUES (%2, %3, 'test', '')")
                    .arg(m_catalogueDb)
                    .arg(id)
                    .arg(sqlBytes(AnsiCodec().encode(name))));
}

void DbTest::addNumber(int stationId, const QString &number)
{
    root().exec(QStringLiteral("INSERT INTO %1.tab_stacje_numery (id_stacja, numer) VALUES (%2, %3)")
                    .arg(m_catalogueDb)
                    .arg(stationId)
                    .arg(sqlBytes(AnsiCodec().encode(number))));
}

// The hex form also keeps a percent sign in the text from being taken as a marker by the later
// arg() calls.
void DbTest::addRoute(int stationId, const QString &szlak, int tory, int trakcja)
{
    root().exec(QStringLiteral("INSERT INTO %1.tab_stacje_szlaki (id_stacja, szlak, tory, trakcja, dodal)"
                               " VALUES (%2, %3, %4, %5, 'test')")
                    .arg(m_catalogueDb)
                    .arg(stationId)
                    .arg(sqlBytes(AnsiCodec().encode(szlak)))
                    .arg(tory)
                    .arg(trakcja));
}

// The time is taken from the server clock: 90 gives a last_seen one and a half minutes in the
// past.
void DbTest::addOnlineStation(const QString &station, int secondsAgo)
{
    root().exec(QStringLiteral("INSERT INTO %1.smf_stations (station, last_seen) VALUES (%2, NOW() - INTERVAL %3 SECOND)")
                    .arg(m_forumDb, sqlString(station))
                    .arg(secondsAgo));
}

void DbTest::addOnlineTrain(const QString &train, int secondsAgo)
{
    root().exec(QStringLiteral("INSERT INTO %1.smf_trains (train, last_seen) VALUES (%2, NOW() - INTERVAL %3 SECOND)")
                    .arg(m_forumDb, sqlString(train))
                    .arg(secondsAgo));
}
