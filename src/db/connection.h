#pragma once

#include "core/ansi_codec.h"
#include "db/fault_injection.h"
#include "db/link_watchdog.h"
#include "db/statement_cache.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

struct st_mysql;
struct st_mysql_stmt;

namespace db {

// A failure of the client library or the server, with the library's own text.
class Error : public std::runtime_error
{
public:
    Error(const QString &message, unsigned int code);
    // lead: what happened, in the program's own words, shown to the player
    // before the library's or the server's message.
    Error(const QString &lead, const QString &message, unsigned int code);

    QString message() const { return QString::fromUtf8(what()); }
    // The client library's or the server's error number (0 for our own checks).
    unsigned int code() const noexcept { return m_code; }
    // The program's own sentence about it; empty when the number says enough.
    const QString &lead() const noexcept { return m_lead; }

private:
    unsigned int m_code;
    QString m_lead;
};

// The link went while the server was committing a write, or under one of its
// statements: nobody can tell whether it was written. Never tried again.
// Its message is the cause's.
class CommitOutcomeUnknown : public Error
{
public:
    explicit CommitOutcomeUnknown(const Error &cause, bool atCommit = true);
    // Whether the link went with the COMMIT on its way (else under a write before it).
    bool atCommit() const noexcept { return m_atCommit; }

private:
    bool m_atCommit;
};

// Server error numbers that callers act on (MySQL and MariaDB share them).
namespace server_error {
constexpr unsigned int DuplicateKey = 1062;      // ER_DUP_ENTRY
constexpr unsigned int TableAccessDenied = 1142; // ER_TABLEACCESS_DENIED_ERROR
constexpr unsigned int LockWaitTimeout = 1205;   // ER_LOCK_WAIT_TIMEOUT, also a metadata lock's
constexpr unsigned int Deadlock = 1213;          // ER_LOCK_DEADLOCK
constexpr unsigned int UnknownStatement = 1243;  // ER_UNKNOWN_STMT_HANDLER
constexpr unsigned int TooManyPrepared = 1461;   // ER_MAX_PREPARED_STMT_COUNT_REACHED
constexpr unsigned int DataTooLong = 1406;       // ER_DATA_TOO_LONG (strict mode)
constexpr unsigned int NeedReprepare = 1615;     // ER_NEED_REPREPARE
// MySQL 8.0.24 on: the server ended an idle link (its wait_timeout) and says so.
constexpr unsigned int ClientInteractionTimeout = 4031; // ER_CLIENT_INTERACTION_TIMEOUT
} // namespace server_error

// What a failure means to the user.
enum class ErrorKind {
    Link,       // no link, or the link went (the network, a restarted server)
    Busy,       // a lock wait ended or a deadlock: the table is in use
    Overloaded, // the server, or the account, takes no more links
    Other,
};
ErrorKind errorKind(unsigned int code);

// How text crosses the wire.
enum class TextMode {
    // Catalogue: the ANSI code page's bytes, unchanged, under client charset latin1.
    Ansi,
    // Forum: UTF-8 on the wire; text read is narrowed to what the code page holds.
    Utf8Narrowed,
};

// One server of database/Host.
struct ServerAddress
{
    QString host;
    int port = 3306;
    bool operator==(const ServerAddress &) const = default;
};
// database/Host: one server or several, separated by commas, each "host",
// "host:port" or "[v6 address]:port"; a server without a port gets
// defaultPort. Empty entries are skipped.
std::vector<ServerAddress> parseServerList(const QString &hosts, int defaultPort);

struct ConnectionSettings
{
    // One server or several (see parseServerList): a link opens to the first
    // that answers, and a lost one is replaced on the next.
    QString host = QStringLiteral("127.0.0.1");
    int port = 3306;
    QString user;
    QString password;
    QString database;
    QString charset;            // empty: latin1 for TextMode::Ansi, utf8mb4 for TextMode::Utf8Narrowed
    int connectTimeoutSec = 10; // 0: the library's default
    int readTimeoutSec = 30;    // also the write time-out; 0: the library's default
    // "off", "required" (encrypted, certificate not checked) or "verify" (certificate
    // and host name checked against tlsCaFile, or the system's CAs when it is empty).
    // Any other value fails every open: a typo must never give a plain link.
    QString tls = QStringLiteral("off");
    QString tlsCaFile;
};

class Query;

// One link to the server that opens itself on the first statement run on it;
// callers never open it explicitly.
//
// A link found dead (server gone away, connection killed, failed ping) is
// forgotten without the after-disconnect callback: it was not closed by us,
// and the error of the statement that met it is what the user sees, unless
// it was a read run through repeatable(). The next statement opens a new link
// with the usual before/after-connect callbacks.
// The client library's own auto-reconnect is off, so a reopen is never silent.
class Connection
{
public:
    Connection(ConnectionSettings settings, TextMode mode, AnsiCodec codec = AnsiCodec());
    // Ends an open link without the after-disconnect callback: the callback's
    // receiver may already be gone.
    ~Connection();

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const ConnectionSettings &settings() const { return m_settings; }
    // Safe from any thread.
    bool isOpen() const { return m_open.load(); }

    // What runs around the link's life, on the connection's thread.
    struct LinkEvents
    {
        std::function<void()> beforeConnect;   // before every attempt to open (may throw to refuse)
        std::function<void()> afterConnect;    // after a successful one only
        std::function<void()> afterDisconnect; // after close() ended an open link
    };
    void setLinkEvents(LinkEvents events) { m_events = std::move(events); }

    // Closes the bound queries and the link. Closing a closed connection does nothing.
    void close();
    // Pings an open link, within deadlineMs(); never opens one. A failed ping
    // forgets the link (see above) and gives false; a closed connection gives false.
    bool ping();
    // Pings an open link within deadlineMs(); a link found dead is replaced by
    // a new one (with the usual callbacks) unless abort() came first. Gives
    // whether a link is open afterwards; a failed reopen is no error here, the
    // next statement meets it.
    bool keepAlive();

    // Runs fn, a read that is safe to repeat (it changes nothing on the
    // server), and gives its result. Each statement of its first run must be
    // answered within deadlineMs(), or the link is given up. On a lost link
    // (given up so, reset, server gone or restarted) a copy of fn as it was
    // given runs once more on a new link, under the read time-out alone. Never
    // repeated: inside a transaction, once abort() was called, for any other
    // error.
    template <typename Fn>
    auto repeatable(Fn fn);

    // How long a repeatable read's statement or a ping may wait for its answer:
    // three times the slowest of the recent answers (a new link's session
    // set-up among them; never a connect, which a drop can stretch), never
    // under 2 s, never over the read time-out.
    int deadlineMs() const;

    // Names the database again: switches an open link when the name differs,
    // otherwise remembers it for the next open. Does not open the connection.
    void selectDatabase(const QString &name);
    // The database named last (the settings' one until selectDatabase).
    const QString &database() const { return m_database; }

    QByteArray encode(const QString &text) const;
    QString decode(const char *bytes, qsizetype size) const;
    // The text as it reads back once written through this connection: on the
    // catalogue, characters the code page lacks become '?'.
    QString readBack(const QString &text) const;

    // An explicit transaction (opening the link if needed). Auto-commit is not
    // touched: it applies again once commit() or rollback() ends the transaction.
    // A link lost meanwhile takes its transaction with it: the server rolls back.
    void beginTransaction();
    void commit();
    // Never throws: a link that cannot roll back is forgotten, and the server
    // then rolls back what it held. Gives whether the server said it undid
    // everything: false when tables that are not transactional kept their
    // changes (its warning 1196), or when the link went and nobody can tell.
    bool rollback() noexcept;

    // What was sent, for tests and benchmarks.
    struct Counts
    {
        quint64 statements; // statements executed on this connection
        quint64 prepares;   // statements prepared on the server (new entries of the link's statement cache)
        quint64 setups;     // session set-up statements (one per new link, unless a variable was refused)
    };
    Counts counts() const { return {m_statementCount.load(), m_prepareCount.load(), m_setupCount.load()}; }

    // Hands in what a test or a benchmark changes (see FaultInjection); null
    // for none, as in the program. Kept by pointer: it must outlive its use.
    // Set before the connection runs anything, or from its thread.
    void setFaultInjection(FaultInjection *faults) { m_faults = faults; }

    // Whether this transaction goes as one compound statement. Opens the link,
    // as a statement would.
    bool compoundStatements()
    {
        link();
        return (!m_faults || m_faults->compoundStatements()) && m_compoundSupported;
    }
    // The open link's server refused a compound statement: its statements go
    // one by one until the next link.
    void noteCompoundRefused() { m_compoundSupported = false; }

    // From any thread: marks the connection closing until close(), and shuts
    // the open link's socket down, so that a call waiting on a dead link returns
    // at once with a lost-connection error. The link itself is freed only by the
    // thread that uses it; a link ended so counts as closed by us (the
    // after-disconnect callback runs). A link still being opened counts as open:
    // should its connect succeed, the link is dropped and its statement not run,
    // and nothing opens until close().
    void abort();

    // The server the open link goes to (empty when closed). On the connection's thread.
    ServerAddress linkServer() const { return m_mysql ? m_linkServer : ServerAddress(); }

private:
    friend class Query;

    // One statement's wait for its answer, begun by beginWait() once the link
    // is there; ended on every path.
    class AnswerWait
    {
    public:
        explicit AnswerWait(Connection &connection)
            : m_connection(connection)
        {
        }
        ~AnswerWait() { m_connection.endWait(false); }
        AnswerWait(const AnswerWait &) = delete;
        AnswerWait &operator=(const AnswerWait &) = delete;
        void answered() { m_connection.endWait(true); }

    private:
        Connection &m_connection;
    };
    // Notes when the statement went out, and under a repeatable read arms the
    // watchdog; endWait disarms it, and an answer's time joins the estimate.
    void beginWait();
    void endWait(bool answered) noexcept;
    // An answer's time joins the estimate; the link is known to be there.
    void noteAnswer(int ms) noexcept;
    // From the watchdog's thread: shuts the link's socket down, as abort()
    // does, but the connection stays usable.
    void giveUp();
    // Whether a repeatable read that failed so runs again; forgets a link the
    // watchdog gave up.
    bool repeatAfter(const Error &error);

    struct MysqlCloser
    {
        void operator()(st_mysql *mysql) const;
    };

    using Statement = StatementCache::Statement;
    // A statement for the text on the open link (see StatementCache::take).
    // Throws when the library has no statement to give.
    Statement takeStatement(const QByteArray &sql, bool reuse = true);
    void releaseStatement(const Statement &statement, bool keep) noexcept { m_statements.release(statement, keep); }
    void markPrepared(const Statement &statement) { m_statements.markPrepared(statement); }
    qsizetype closeIdleStatements() noexcept { return m_statements.closeIdle(); }
    void countPrepare() { ++m_prepareCount; }
    bool directExecute() const { return (!m_faults || m_faults->directExecute()) && m_directSupported; }
    // Inside beginTransaction() .. commit()/rollback() on the open link.
    bool inTransaction() const { return m_inTransaction; }

    // The open link, opening it first when closed. Outside a repeatable read
    // and a transaction, a link that may be gone (idle for a while, or its
    // last statement lost) is pinged first and replaced when dead: a write
    // never goes down it.
    st_mysql *link();
    // Opens a link to the first server of the list that answers, starting
    // after the one whose link was lost; a full server is tried again after a
    // short random pause, within the connect time-out.
    std::unique_ptr<st_mysql, MysqlCloser> connect();
    std::unique_ptr<st_mysql, MysqlCloser> connectTo(const ServerAddress &server, int timeoutSec);
    bool linkMayBeGone() const;
    // Whether a statement refused with code never reached the server and may
    // go again on a new link: a send that failed, outside a transaction and a
    // repeatable read (which runs again by itself).
    bool mayResendUnsent(unsigned int code) const;
    // Sets the new link's session up (see sessionSettings in the source).
    void setUpSession(st_mysql *mysql, bool idleTransactionTimeout);
    // Throws the error; a dead link is forgotten first.
    [[noreturn]] void fail(unsigned int code, const QString &message);
    void forgetLink();
    void closeQueries();
    void attach(Query *query) { m_queries.push_back(query); }
    void detach(Query *query);
    void countStatement() { ++m_statementCount; }
    // Keeps the new link; false (the link dropped) when abort() came first.
    bool setLink(std::unique_ptr<st_mysql, MysqlCloser> mysql);
    void dropLink();
    // The refusal the fault injection asks for the statement (code 0: none).
    FaultInjection::Refusal refusalOf(const QString &sql)
    {
        return m_faults ? m_faults->refusal(sql) : FaultInjection::Refusal();
    }
    // Throws the refusal as the server's error would be (a lost link is forgotten).
    [[noreturn]] void failByRefusal(const FaultInjection::Refusal &refusal, const QString &sql);
    // A fixed statement without values or rows (transaction control).
    // resendable: one that cannot have reached the server goes again on a new link.
    void runFixed(const char *sql, bool resendable);

    ConnectionSettings m_settings;
    TextMode m_mode;
    AnsiCodec m_codec;
    QString m_database;     // named last
    QString m_linkDatabase; // the open link's
    std::unique_ptr<st_mysql, MysqlCloser> m_mysql;
    std::vector<Query *> m_queries;
    LinkEvents m_events;
    std::atomic<quint64> m_statementCount = 0;
    std::atomic<quint64> m_prepareCount = 0;
    StatementCache m_statements; // the open link's
    FaultInjection *m_faults = nullptr;
    bool m_inTransaction = false;
    bool m_directSupported = false;   // the open link's server takes prepare and execute in one go
    bool m_compoundSupported = false; // the open link's server takes a prepared compound statement
    std::mutex m_socketMutex;
    // A duplicate of the open link's socket, for abort(): the library may close
    // its own number, and the system give that number to another socket.
    long long m_abortSocket = -1;
    std::atomic<bool> m_open = false;
    std::atomic<bool> m_closing = false; // abort() was called; until close()
    std::atomic<quint64> m_setupCount = 0;

    bool m_repeatable = false; // a repeatable read's first run is on
    std::atomic<bool> m_gaveUp = false;
    std::optional<std::chrono::steady_clock::time_point> m_waitStart;
    std::array<int, 8> m_answerMs{}; // the last answers' times, a ring
    size_t m_answerNext = 0;
    std::chrono::steady_clock::time_point m_lastAnswer; // the open link's last answer
    bool m_linkSuspect = false;                         // the open link's last statement met a link error
    std::vector<ServerAddress> m_servers;
    size_t m_serverIndex = 0; // the open link's, or the last one's
    bool m_lostLink = false;  // the last link was lost, not closed: the next opens on the next server
    ServerAddress m_linkServer;
    // Last: it goes first, before anything its callback touches.
    LinkWatchdog m_watchdog{[this] { giveUp(); }};
};

template <typename Fn>
auto Connection::repeatable(Fn fn)
{
    Fn again = fn;
    if (!m_inTransaction && !m_closing) {
        m_gaveUp = false;
        m_repeatable = true;
        try {
            struct Off
            {
                bool &on;
                ~Off() { on = false; }
            } off{m_repeatable};
            return fn();
        } catch (const Error &error) {
            if (!repeatAfter(error))
                throw;
        }
    }
    return again();
}

} // namespace db
