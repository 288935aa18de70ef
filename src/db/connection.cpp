#include "db/connection.h"

#include "db/query.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace db {

namespace {

// Errors after which the link cannot carry another statement.
bool linkIsGone(unsigned int code)
{
    switch (code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    // A kept statement's execution can be the first write after the server
    // went. (A read that timed out leaves the link: it may only be slow.)
    case CR_ERR_NET_WRITE:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
    case server_error::ClientInteractionTimeout:
        return true;
    default:
        return false;
    }
}

// The server ends a link that sent nothing for this long (its default is 8
// hours): a link a router forgot, or a client that vanished, gives its slot
// back. Where the server cannot end an idle transaction by itself, that is
// what ends one, so it is short there. The pings, every 3 s, keep a working
// link well clear of either.
constexpr int kIdleLinkTimeoutSec = 120;
constexpr int kIdleTransactionLinkTimeoutSec = 30;

// A write on a link that answered nothing for this long checks the link first
// (a ping within deadlineMs()) and replaces a dead one.
constexpr std::chrono::milliseconds kCheckIdleLinkAfter{1000};

void setUIntOption(MYSQL *mysql, mysql_option option, int value)
{
    if (value <= 0)
        return;
    const unsigned int v = static_cast<unsigned int>(value);
    mysql_options(mysql, option, &v);
}

// One assignment of the session set-up; an optional one is left out when the
// server does not know its variable.
struct SessionSetting
{
    QByteArray name;
    QByteArray value;
    bool optional = true;
};

// Run on every new link, in one statement. The handshake is always utf8mb4, so
// that user and password travel the same on both links; the link's own text
// character set follows here. What the server would otherwise change and call
// success (a too-long name cut short, under a lax sql_mode) it refuses
// instead. Every statement commits by itself, whatever the server's default:
// with autocommit=0 a usage row would be rolled back when the link closes.
// Lock waits, row locks and metadata locks alike, end before the read
// time-out: a held lock then gives the lock-wait error, which the caller may
// try again or report as a busy table, not a lost link, and no server thread
// waits on after the client gave up. A transaction whose client vanished is
// ended by the server within seconds (idle_transaction_timeout, MariaDB 10.3
// on; elsewhere a short wait_timeout), so its locks never hold the other
// players' adds for hours; every idle link ends within minutes.
std::vector<SessionSetting> sessionSettings(const QByteArray &charset, int readTimeoutSec, bool idleTransactionTimeout,
                                            int idleLinkTimeoutSec)
{
    std::vector<SessionSetting> settings;
    if (charset != "utf8mb4")
        settings.push_back({"NAMES", charset, false});
    settings.push_back({"SESSION sql_mode", "CONCAT_WS(',', NULLIF(@@sql_mode, ''), 'STRICT_ALL_TABLES')", false});
    settings.push_back({"autocommit", "1", false});
    if (readTimeoutSec > 0) {
        const int lockWait = std::max(1, readTimeoutSec - std::max(1, readTimeoutSec / 3));
        settings.push_back({"innodb_lock_wait_timeout", QByteArray::number(lockWait)});
        settings.push_back({"lock_wait_timeout", QByteArray::number(lockWait)});
        if (idleTransactionTimeout)
            settings.push_back({"idle_transaction_timeout", QByteArray::number(std::max(1, lockWait / 2))});
    }
    if (idleLinkTimeoutSec <= 0)
        idleLinkTimeoutSec = idleTransactionTimeout ? kIdleLinkTimeoutSec : kIdleTransactionLinkTimeoutSec;
    settings.push_back({"wait_timeout", QByteArray::number(idleLinkTimeoutSec)});
    return settings;
}

QByteArray setupStatement(const std::vector<SessionSetting> &settings)
{
    QByteArray sql = "SET ";
    for (const SessionSetting &s : settings) {
        if (sql.size() > 4)
            sql += ", ";
        sql += s.name + (s.name == "NAMES" ? " " : " = ") + s.value;
    }
    return sql;
}

// The variable an error 1193 names ("Unknown system variable 'x'"); empty when
// the text names none.
QByteArray unknownVariable(const char *message)
{
    const QByteArray text(message);
    const qsizetype open = text.indexOf('\'');
    const qsizetype close = open < 0 ? -1 : text.indexOf('\'', open + 1);
    return close < 0 ? QByteArray() : text.mid(open + 1, close - open - 1);
}

enum class Tls { Off, Required, Verify };

std::optional<Tls> parseTls(const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || v == QLatin1String("off"))
        return Tls::Off;
    if (v == QLatin1String("required"))
        return Tls::Required;
    if (v == QLatin1String("verify"))
        return Tls::Verify;
    return std::nullopt;
}

// A second handle on the link's socket, ours alone; -1 when none could be made.
long long duplicateSocket(my_socket socket)
{
#ifdef _WIN32
    WSAPROTOCOL_INFOW info;
    if (WSADuplicateSocketW(socket, GetCurrentProcessId(), &info) != 0)
        return -1;
    const SOCKET copy = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, WSA_FLAG_OVERLAPPED);
    return copy == INVALID_SOCKET ? -1 : static_cast<long long>(copy);
#else
    return ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
#endif
}

void shutdownSocket(long long socket)
{
#ifdef _WIN32
    ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
#else
    ::shutdown(static_cast<int>(socket), SHUT_RDWR);
#endif
}

// A link whose far end vanished (a router that forgot it, a pulled cable)
// errors within seconds instead of waiting on the read time-out, or for ever
// while idle: keep-alive probes an idle link, and on Linux unanswered data
// ends it after a few seconds.
void keepLinkAlive(my_socket socket)
{
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char *>(&on), sizeof on);
#ifdef __linux__
    const int idleSec = 10, intervalSec = 3, probes = 3;
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idleSec, sizeof idleSec);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSec, sizeof intervalSec);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    const unsigned int unansweredMs = 5000;
    ::setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &unansweredMs, sizeof unansweredMs);
#endif
}

// Between statements the server sends nothing of its own accord: anything to
// read (its close, a restart's, a kill's or an idle time-out's last word) says
// the link is gone. Costs no round trip.
bool closedByServer(my_socket socket)
{
#ifdef _WIN32
    WSAPOLLFD fd{socket, POLLRDNORM, 0};
    return WSAPoll(&fd, 1, 0) > 0;
#else
    pollfd fd{socket, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
#endif
}

void closeSocket(long long socket)
{
#ifdef _WIN32
    ::closesocket(static_cast<SOCKET>(socket));
#else
    ::close(static_cast<int>(socket));
#endif
}

} // namespace

std::vector<ServerAddress> parseServerList(const QString &hosts, int defaultPort)
{
    std::vector<ServerAddress> servers;
    for (const QString &part : hosts.split(QLatin1Char(','))) {
        const QString entry = part.trimmed();
        if (entry.isEmpty())
            continue;
        ServerAddress server{entry, defaultPort};
        QString portText;
        if (entry.startsWith(QLatin1Char('['))) {
            // [v6 address] or [v6 address]:port
            const qsizetype close = entry.indexOf(QLatin1Char(']'));
            if (close > 0) {
                server.host = entry.mid(1, close - 1);
                if (entry.mid(close + 1, 1) == QLatin1String(":"))
                    portText = entry.mid(close + 2);
            }
        } else if (entry.count(QLatin1Char(':')) == 1) {
            // One colon: host:port. More: a bare v6 address.
            const qsizetype colon = entry.indexOf(QLatin1Char(':'));
            server.host = entry.left(colon).trimmed();
            portText = entry.mid(colon + 1);
        }
        if (!portText.isEmpty()) {
            bool ok = false;
            const int port = portText.trimmed().toInt(&ok);
            if (ok && port > 0 && port < 65536)
                server.port = port;
        }
        if (!server.host.isEmpty())
            servers.push_back(server);
    }
    return servers;
}

void Connection::MysqlCloser::operator()(st_mysql *mysql) const
{
    mysql_close(mysql);
}

Connection::Connection(ConnectionSettings settings, TextMode mode, AnsiCodec codec)
    : m_settings(std::move(settings))
    , m_mode(mode)
    , m_codec(std::move(codec))
    , m_database(m_settings.database)
{
    if (m_settings.charset.isEmpty())
        m_settings.charset = mode == TextMode::Ansi ? QStringLiteral("latin1") : QStringLiteral("utf8mb4");
}

Connection::~Connection()
{
    closeQueries();
    dropLink();
}

bool Connection::setLink(std::unique_ptr<st_mysql, MysqlCloser> mysql)
{
    const std::lock_guard lock(m_socketMutex);
    // Under the lock: an abort() either sees the link or is seen here.
    if (m_closing)
        return false;
    m_mysql = std::move(mysql);
    m_abortSocket = duplicateSocket(mysql_get_socket(m_mysql.get()));
    m_open = true;
    m_lastAnswer = std::chrono::steady_clock::now();
    return true;
}

void Connection::dropLink()
{
    std::unique_ptr<st_mysql, MysqlCloser> gone;
    {
        const std::lock_guard lock(m_socketMutex);
        if (m_abortSocket >= 0)
            closeSocket(m_abortSocket);
        m_abortSocket = -1;
        m_open = false;
        gone = std::move(m_mysql);
    }
    // The server forgets a link's statements and its transaction with the
    // link. Freed after the link, so that closing them sends nothing down it.
    gone.reset();
    m_statements.clear();
    m_inTransaction = false;
}

Connection::Statement Connection::takeStatement(const QByteArray &sql, bool reuse)
{
    m_statements.setEnabled(!m_faults || m_faults->statementCache());
    const Statement statement = m_statements.take(m_mysql.get(), encode(m_linkDatabase) + '\0' + sql, reuse);
    if (!statement.stmt) {
        const char *text = mysql_error(m_mysql.get());
        fail(mysql_errno(m_mysql.get()), decode(text, qstrlen(text)));
    }
    return statement;
}

void Connection::abort()
{
    const std::lock_guard lock(m_socketMutex);
    m_closing = true;
    if (m_abortSocket >= 0)
        shutdownSocket(m_abortSocket);
}

QByteArray Connection::encode(const QString &text) const
{
    return m_mode == TextMode::Ansi ? m_codec.encode(text) : text.toUtf8();
}

QString Connection::decode(const char *bytes, qsizetype size) const
{
    const QByteArray raw = QByteArray::fromRawData(bytes, size);
    return m_mode == TextMode::Ansi ? m_codec.decode(raw) : m_codec.narrow(QString::fromUtf8(raw));
}

QString Connection::readBack(const QString &text) const
{
    const QByteArray bytes = encode(text);
    return decode(bytes.constData(), bytes.size());
}

bool Connection::linkMayBeGone() const
{
    if (m_repeatable || m_inTransaction)
        return false;
    if (m_linkSuspect || closedByServer(mysql_get_socket(m_mysql.get())))
        return true;
    const auto idle = std::chrono::steady_clock::now() - m_lastAnswer;
    return idle > kCheckIdleLinkAfter;
}

bool Connection::mayResendUnsent(unsigned int code) const
{
    return (code == CR_SERVER_GONE_ERROR || code == CR_ERR_NET_WRITE) && !m_repeatable && !m_inTransaction && !m_closing;
}

st_mysql *Connection::link()
{
    // A router that forgot the link, or a server restarted since its last
    // answer: found by the ping within the link's deadline, before anything
    // that may not be sent twice goes down it. A failed ping forgets the link.
    if (m_mysql && (!linkMayBeGone() || ping()))
        return m_mysql.get();
    if (m_closing)
        throw Error(QStringLiteral("Połączenie jest zamykane."), QString(), CR_CONNECTION_ERROR);

    const std::optional<Tls> tls = parseTls(m_settings.tls);
    if (!tls)
        throw Error(QStringLiteral("Nieznana wartość database/Tls: „%1” (dozwolone: off, required, verify).").arg(m_settings.tls),
                    QString(), 0);

    if (m_events.beforeConnect)
        m_events.beforeConnect();

    std::unique_ptr<st_mysql, MysqlCloser> mysql = connect();
    keepLinkAlive(mysql_get_socket(mysql.get()));

    unsigned long capabilities = 0, extended = 0;
    mariadb_get_infov(mysql.get(), MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities);
    mariadb_get_infov(mysql.get(), MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended);
    const bool mariadb = !(capabilities & CLIENT_MYSQL);
    setUpSession(mysql.get(), mariadb && mysql_get_server_version(mysql.get()) >= 100300);

    // MariaDB takes a statement's prepare and its execution in one go; the
    // client library would send them one by one to others, so that path is ours.
    m_directSupported = mariadb && (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32));
    m_compoundSupported = mariadb && mysql_get_server_version(mysql.get()) >= 100300;

    // Closed while it connected: the link goes unused.
    if (!setLink(std::move(mysql)))
        throw Error(QStringLiteral("Połączenie jest zamykane."), QString(), CR_CONNECTION_ERROR);
    m_linkDatabase = m_database;
    m_linkSuspect = false;
    m_lostLink = false;
    if (m_events.afterConnect)
        m_events.afterConnect();
    return m_mysql.get();
}

std::unique_ptr<st_mysql, Connection::MysqlCloser> Connection::connect()
{
    using Clock = std::chrono::steady_clock;
    m_servers = parseServerList(m_settings.host, m_settings.port);
    if (m_servers.empty())
        m_servers.push_back({QStringLiteral("127.0.0.1"), m_settings.port});
    const size_t count = m_servers.size();
    // After a lost link its server is tried last: it may be the one that went.
    const size_t first = m_lostLink ? (m_serverIndex + 1) % count : 0;
    const int budgetSec = m_settings.connectTimeoutSec > 0 ? m_settings.connectTimeoutSec : 10;
    const auto deadline = Clock::now() + std::chrono::seconds(budgetSec);
    std::minstd_rand random(static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    std::optional<Error> firstError;
    std::optional<Error> full;
    for (size_t round = 0;; ++round) {
        for (size_t i = 0; i < count; ++i) {
            const size_t index = (first + i) % count;
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()).count();
            // Every server gets its try in the first round, however long the ones before took.
            if (left <= 0 && round > 0)
                break;
            try {
                auto mysql =
                    connectTo(m_servers[index], m_settings.connectTimeoutSec > 0 ? int(std::max<long long>(1, left)) : 0);
                m_serverIndex = index;
                m_linkServer = m_servers[index];
                return mysql;
            } catch (const Error &error) {
                const ErrorKind kind = errorKind(error.code());
                if (kind == ErrorKind::Overloaded)
                    full = error;
                else if (kind != ErrorKind::Link)
                    throw; // a refused account or database: every server would say so
                if (!firstError)
                    firstError = error;
            }
        }
        // A full server frees slots as other players leave: once more after a
        // short random pause, so that those waiting do not all come back at once.
        const auto pause = std::chrono::milliseconds(200 + int(random() % 400));
        if (!full || Clock::now() + pause >= deadline)
            break;
        std::this_thread::sleep_for(pause);
        if (m_closing)
            break;
    }
    throw full ? *full : *firstError;
}

std::unique_ptr<st_mysql, Connection::MysqlCloser> Connection::connectTo(const ServerAddress &server, int timeoutSec)
{
    const Tls tls = *parseTls(m_settings.tls);
    std::unique_ptr<st_mysql, MysqlCloser> mysql(mysql_init(nullptr));
    if (!mysql)
        throw Error(QStringLiteral("Brak pamięci w bibliotece klienta bazy danych."), QString(), CR_OUT_OF_MEMORY);

    setUIntOption(mysql.get(), MYSQL_OPT_CONNECT_TIMEOUT, timeoutSec);
    setUIntOption(mysql.get(), MYSQL_OPT_READ_TIMEOUT, m_settings.readTimeoutSec);
    setUIntOption(mysql.get(), MYSQL_OPT_WRITE_TIMEOUT, m_settings.readTimeoutSec);
    // A silent reconnect would skip our callbacks and lose the session's database.
    const my_bool reconnect = 0;
    mysql_options(mysql.get(), MYSQL_OPT_RECONNECT, &reconnect);
    const unsigned int localInfile = 0;
    mysql_options(mysql.get(), MYSQL_OPT_LOCAL_INFILE, &localInfile);
    // Credentials and names travel as UTF-8 on every link; the catalogue's
    // character set is set with the session (see sessionSettings).
    mysql_options(mysql.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray caFile = m_settings.tlsCaFile.toLocal8Bit();
    if (tls != Tls::Off) {
        // Enforced: a server without TLS ends the attempt instead of getting a plain link.
        const my_bool on = 1;
        mysql_options(mysql.get(), MYSQL_OPT_SSL_ENFORCE, &on);
        if (tls == Tls::Verify) {
            mysql_options(mysql.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
            if (!caFile.isEmpty())
                mysql_options(mysql.get(), MYSQL_OPT_SSL_CA, caFile.constData());
        }
    }

    const QByteArray host = server.host.toUtf8();
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    const QByteArray database = m_database.toUtf8();
    if (!mysql_real_connect(mysql.get(), host.constData(), user.constData(), password.constData(),
                            database.isEmpty() ? nullptr : database.constData(), static_cast<unsigned int>(server.port), nullptr,
                            0)) {
        const unsigned int code = mysql_errno(mysql.get());
        const QString message = QString::fromUtf8(mysql_error(mysql.get()));
        if (tls != Tls::Off && errorKind(code) == ErrorKind::Other)
            throw Error(QStringLiteral("Nie udało się nawiązać szyfrowanego połączenia z serwerem bazy danych"
                                       " (database/Tls=%1).")
                            .arg(m_settings.tls.trimmed()),
                        message, code);
        throw Error(message, code);
    }
    if (tls != Tls::Off && !mysql_get_ssl_cipher(mysql.get()))
        throw Error(QStringLiteral("Połączenie z serwerem bazy danych nie jest szyfrowane, choć database/Tls=%1.")
                        .arg(m_settings.tls.trimmed()),
                    QString(), CR_SSL_CONNECTION_ERROR);
    return mysql;
}

void Connection::setUpSession(st_mysql *mysql, bool idleTransactionTimeout)
{
    // Checked here: the name goes into the statement as it is.
    const QByteArray charset = m_settings.charset.toLatin1();
    const auto nameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    if (charset.isEmpty() || !std::all_of(charset.begin(), charset.end(), nameChar))
        throw Error(QStringLiteral("Nieznany zestaw znaków „%1”.").arg(m_settings.charset), QString(), CR_CANT_READ_CHARSET);
    std::vector<SessionSetting> settings = sessionSettings(charset, m_settings.readTimeoutSec, idleTransactionTimeout,
                                                           m_faults ? m_faults->idleLinkTimeoutSec() : 0);
    if (m_faults)
        for (const auto &[name, value] : m_faults->extraSessionSettings())
            settings.push_back({name, value});
    // A variable the server does not know (1193: an older server, one without
    // InnoDB, a proxy) is left out, and the link opens without it.
    for (;;) {
        const QByteArray sql = setupStatement(settings);
        ++m_setupCount;
        // The link's first answer: what the deadline learns from a new link.
        const auto sent = std::chrono::steady_clock::now();
        if (mysql_real_query(mysql, sql.constData(), static_cast<unsigned long>(sql.size())) == 0) {
            noteAnswer(
                int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count()));
            return;
        }
        const unsigned int code = mysql_errno(mysql);
        const QString message = QString::fromUtf8(mysql_error(mysql));
        const auto optional = [](const SessionSetting &s) { return s.optional; };
        if (code != ER_UNKNOWN_SYSTEM_VARIABLE || std::none_of(settings.begin(), settings.end(), optional))
            throw Error(message, code);
        const QByteArray unknown = unknownVariable(mysql_error(mysql));
        const auto named = std::find_if(settings.begin(), settings.end(), [&](const SessionSetting &s) {
            return s.optional && s.name.compare(unknown, Qt::CaseInsensitive) == 0;
        });
        // A text that names none of ours: only what every server knows is kept.
        if (named != settings.end())
            settings.erase(named);
        else
            settings.erase(std::remove_if(settings.begin(), settings.end(), optional), settings.end());
    }
}

void Connection::fail(unsigned int code, const QString &message)
{
    if (linkIsGone(code))
        forgetLink();
    else if (errorKind(code) == ErrorKind::Link)
        m_linkSuspect = true;
    throw Error(message, code);
}

void Connection::forgetLink()
{
    closeQueries();
    const bool wasOpen = m_mysql != nullptr;
    dropLink();
    if (wasOpen && !m_closing)
        m_lostLink = true;
    // Ended by abort(): we closed it.
    if (wasOpen && m_closing && m_events.afterDisconnect)
        m_events.afterDisconnect();
}

void Connection::closeQueries()
{
    for (Query *query : m_queries)
        query->close();
}

void Connection::detach(Query *query)
{
    m_queries.erase(std::remove(m_queries.begin(), m_queries.end(), query), m_queries.end());
}

void Connection::close()
{
    m_closing = false;
    m_lostLink = false;
    if (!m_mysql)
        return;
    closeQueries();
    dropLink();
    if (m_events.afterDisconnect)
        m_events.afterDisconnect();
}

bool Connection::ping()
{
    if (!m_mysql)
        return false;
    AnswerWait wait(*this);
    beginWait();
    m_watchdog.arm(std::chrono::milliseconds(deadlineMs()));
    if (mysql_ping(m_mysql.get()) == 0) {
        wait.answered();
        return true;
    }
    m_watchdog.disarm();
    forgetLink();
    return false;
}

bool Connection::keepAlive()
{
    if (!m_mysql)
        return false;
    if (ping())
        return true;
    if (m_closing)
        return false;
    try {
        link();
    } catch (const Error &) {
        return false;
    }
    return true;
}

void Connection::giveUp()
{
    const std::lock_guard lock(m_socketMutex);
    if (m_abortSocket >= 0) {
        shutdownSocket(m_abortSocket);
        m_gaveUp = true;
    }
}

bool Connection::repeatAfter(const Error &error)
{
    if (m_gaveUp && m_mysql)
        forgetLink();
    if (m_closing || m_inTransaction)
        return false;
    return m_gaveUp || linkIsGone(error.code());
}

void Connection::selectDatabase(const QString &name)
{
    if (m_mysql && !name.isEmpty() && name != m_linkDatabase) {
        const QByteArray bytes = encode(name);
        AnswerWait wait(*this);
        beginWait();
        if (mysql_select_db(m_mysql.get(), bytes.constData()) != 0) {
            const char *text = mysql_error(m_mysql.get());
            fail(mysql_errno(m_mysql.get()), decode(text, qstrlen(text)));
        }
        wait.answered();
        m_linkDatabase = name;
    }
    m_database = name;
}

void Connection::failByRefusal(const FaultInjection::Refusal &refusal, const QString &sql)
{
    fail(refusal.code,
         refusal.message.isEmpty() ? QStringLiteral("Błąd %1 zgłoszony przez test: %2").arg(refusal.code).arg(sql)
                                   : refusal.message);
}

void Connection::runFixed(const char *sql, bool resendable)
{
    for (bool resent = false;; resent = true) {
        MYSQL *mysql = link();
        if (m_faults)
            if (const FaultInjection::Refusal refusal = refusalOf(QString::fromLatin1(sql)); refusal.code != 0)
                failByRefusal(refusal, QString::fromLatin1(sql));
        countStatement();
        if (mysql_real_query(mysql, sql, static_cast<unsigned long>(qstrlen(sql))) == 0)
            return;
        const unsigned int code = mysql_errno(mysql);
        const char *text = mysql_error(mysql);
        // Never sent: once more, on a new link.
        if (resendable && !resent && mayResendUnsent(code)) {
            forgetLink();
            continue;
        }
        fail(code, decode(text, qstrlen(text)));
    }
}

void Connection::beginTransaction()
{
    runFixed("START TRANSACTION", true);
    m_inTransaction = true;
}

void Connection::commit()
{
    // Ended either way: a failed COMMIT leaves nothing to go on with.
    m_inTransaction = false;
    // A COMMIT on another link would commit nothing: never sent again.
    runFixed("COMMIT", false);
}

bool Connection::rollback() noexcept
{
    m_inTransaction = false;
    if (!m_mysql)
        return false;
    closeQueries();
    countStatement();
    MYSQL *mysql = m_mysql.get();
    if (mysql_real_query(mysql, "ROLLBACK", 8) != 0) {
        forgetLink();
        return false;
    }
    if (mysql_warning_count(mysql) == 0)
        return true;
    // Asked only when there are warnings, which a rollback rarely has.
    bool undone = true;
    if (mysql_real_query(mysql, "SHOW WARNINGS", 13) != 0) {
        forgetLink();
        return false;
    }
    if (MYSQL_RES *warnings = mysql_store_result(mysql)) {
        while (MYSQL_ROW row = mysql_fetch_row(warnings))
            if (row[1] && QByteArray(row[1]).toUInt() == ER_WARNING_NOT_COMPLETE_ROLLBACK)
                undone = false;
        mysql_free_result(warnings);
    } else {
        undone = false;
    }
    return undone;
}

} // namespace db
