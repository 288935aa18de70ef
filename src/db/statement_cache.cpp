/*
 * Lends prepared statements to queries and takes them back. take() hands out an entry marked busy,
 * markPrepared() notes that the server has it, and release() either makes it idle for the next
 * query or closes it. Callers hold only a copy of the handle, so the last two look the entry up
 * again by key and touch it only if it still holds the same stmt pointer.
 */
#include "db/statement_cache.h"

#include <mysql.h>

namespace db {

StatementCache::Statement StatementCache::take(st_mysql *mysql, const QByteArray &key, bool reuse)
{
    auto found = m_entries.find(key);
    if (found != m_entries.end() && !found->busy) {
        if (reuse) {
            found->busy = true;
            found->lastUse = ++m_useTick;
            return {key, found->stmt, found->prepared, true};
        }
        // Asked for afresh: the kept one goes.
        mysql_stmt_close(found->stmt);
        m_entries.erase(found);
        found = m_entries.end();
    }
    MYSQL_STMT *stmt = mysql_stmt_init(mysql);
    if (!stmt)
        return {key, nullptr, false, false};
    // Held by another query (a read inside a read): this one gets its own.
    if (found != m_entries.end() || !m_enabled)
        return {key, stmt, false, false};
    // The limit is soft: when every entry is busy nothing is closed and the table grows past it.
    // Otherwise the idle entry with the lowest tick goes, so of two last used at ticks 5 and 9 the
    // one at 5 is closed.
    if (m_entries.size() >= kCapacity) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (!it->busy && (oldest == m_entries.end() || it->lastUse < oldest->lastUse))
                oldest = it;
        if (oldest != m_entries.end()) {
            mysql_stmt_close(oldest->stmt); // sent without waiting for an answer
            m_entries.erase(oldest);
        }
    }
    // Entered busy and not yet prepared; release() drops it again unless markPrepared() was called
    // in between.
    m_entries.insert(key, Entry{stmt, true, false, ++m_useTick});
    return {key, stmt, false, true};
}

void StatementCache::markPrepared(const Statement &statement)
{
    const auto it = m_entries.find(statement.key);
    if (statement.cached && it != m_entries.end() && it->stmt == statement.stmt)
        it->prepared = true;
}

void StatementCache::release(const Statement &statement, bool keep) noexcept
{
    if (statement.cached) {
        const auto it = m_entries.find(statement.key);
        if (it != m_entries.end() && it->stmt == statement.stmt) {
            // Even with keep true, a statement never marked prepared is closed, so the next query
            // does not get a half-made one.
            if (keep && it->prepared) {
                mysql_stmt_free_result(statement.stmt);
                it->busy = false;
                return;
            }
            m_entries.erase(it);
        }
    }
    mysql_stmt_close(statement.stmt);
}

qsizetype StatementCache::closeIdle() noexcept
{
    qsizetype closed = 0;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->busy) {
            ++it;
            continue;
        }
        mysql_stmt_close(it->stmt);
        // erase() already gives the following entry, so only the busy branch advances the
        // iterator.
        it = m_entries.erase(it);
        ++closed;
    }
    return closed;
}

void StatementCache::clear() noexcept
{
    for (const Entry &entry : std::as_const(m_entries))
        mysql_stmt_close(entry.stmt);
    m_entries.clear();
}

} // namespace db
