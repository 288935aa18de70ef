#pragma once

#include <QByteArray>
#include <QHash>

struct st_mysql;
struct st_mysql_stmt;

namespace db {

// The prepared statements one link keeps, by database and text: a statement
// seen before on the link runs again in one round trip. The server resolves
// names (and DATABASE()) when it prepares, so the database is part of the key.
// Lives and dies with its link: the server forgets a link's statements with it.
class StatementCache
{
public:
    struct Statement
    {
        QByteArray key; // the database it was prepared on, and its text
        st_mysql_stmt *stmt = nullptr;
        bool prepared = false; // on the server already: execute it again
        bool cached = false;   // in the cache; else the query's own, closed after use
    };

    // Texts past this many close the least recently used idle one.
    static constexpr qsizetype kCapacity = 32;

    StatementCache() = default;
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    // Whether new texts are kept for the next query. Off, every statement is
    // prepared and closed again (how the benchmark measures the old way).
    void setEnabled(bool on) { m_enabled = on; }

    // A statement for the key on the link: the kept one when it is free and
    // reuse is true, else a new one (kept unless another query holds the kept
    // one). A statement is null when the library has none to give.
    Statement take(st_mysql *mysql, const QByteArray &key, bool reuse = true);
    void markPrepared(const Statement &statement);
    // Gives a statement back: a kept one stays for the next query when keep is
    // true (its rows are freed, locally); anything else is closed.
    void release(const Statement &statement, bool keep) noexcept;
    // Closes every kept statement that no query holds, and gives how many
    // (the server's count of prepared statements has a limit).
    qsizetype closeIdle() noexcept;
    // Closes them all: the link is gone, or going.
    void clear() noexcept;

private:
    struct Entry
    {
        st_mysql_stmt *stmt = nullptr;
        bool busy = false; // a query holds it (its rows are still read)
        bool prepared = false;
        quint64 lastUse = 0;
    };

    QHash<QByteArray, Entry> m_entries;
    quint64 m_useTick = 0;
    bool m_enabled = true;
};

} // namespace db
