#pragma once

#include "core/worker.h"
#include "db/connection.h"
#include "db/query.h"
#include "db/source.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class AnsiCodec;

namespace db {

// The program's two database links, each with the thread its calls run on:
// the forum's (who is online) and the catalogue's. Calls are awaited on the
// thread that made the Links; each connection's settings name its database.
// stopIfClosed runs after every wait, on that
// thread, and before every connect, on the link's thread: it throws to end
// whatever waited once the owner is closing.
class Links
{
public:
    Links(ConnectionSettings forum, ConnectionSettings catalogue, const AnsiCodec &codec, std::function<void()> stopIfClosed);
    // Finishes the calls (finish(1500)) unless that was done.
    ~Links();

    Links(const Links &) = delete;
    Links &operator=(const Links &) = delete;

    Connection &forum() { return *m_forum; }
    Connection &catalogue() { return *m_catalogue; }
    // What the reads run on, on the link's own thread (they never yield there).
    Source forumSource() { return {*m_forumQuery, m_forumDatabase}; }
    Source catalogueSource() { return {*m_catalogueQuery, m_catalogueDatabase}; }

    // co_await links.onForum(fn): fn runs on the forum link's thread.
    template <typename Fn>
    auto onForum(Fn fn);
    template <typename Fn>
    auto onCatalogue(Fn fn);
    // The same for reads that are safe to repeat: a lost link, or one that
    // gives no answer within its deadline, is replaced and the read runs once
    // more (Connection::repeatable).
    template <typename Fn>
    auto readOnForum(Fn fn);
    template <typename Fn>
    auto readOnCatalogue(Fn fn);

    // The forum link's connects and disconnects, as lines for a log; log runs on
    // the owner's thread, ahead of the result of the call that connected.
    void setForumLog(std::function<void(const QString &)> log);

    // Keeps each open link alive on its own: never ahead of the user's work (a
    // link in use needs no ping), and a dead link is replaced at once.
    QCoro::Task<> pingForum();
    QCoro::Task<> pingCatalogue();

    // A call waiting on a dead link returns at once, and both links close.
    void close();
    // No call queued or running, and no result on its way back.
    bool idle() const;
    // Closes, then waits up to ms for both threads; false when a call stuck on
    // a dead link had to be left running (its thread and connection are then
    // left to the process's end, never freed under it). Either way every
    // coroutine still awaiting a call resumes with db::Stopped before it
    // returns, so call it while what those handlers use still stands. Idempotent.
    bool finish(int ms);

private:
    template <typename Fn>
    auto on(Worker &worker, Fn fn);
    QCoro::Task<> ping(Worker &worker, Connection &connection, bool &running);

    std::function<void()> m_stopIfClosed;
    QString m_forumDatabase;
    QString m_catalogueDatabase;
    std::unique_ptr<Connection> m_forum;
    std::unique_ptr<Query> m_forumQuery;
    std::unique_ptr<Connection> m_catalogue;
    std::unique_ptr<Query> m_catalogueQuery;
    // Destroyed before the connections: a connection outlives its thread.
    std::unique_ptr<Worker> m_forumWorker;
    std::unique_ptr<Worker> m_catalogueWorker;
    bool m_closed = false;
    bool m_finished = false;
    bool m_abandoned = false;
    bool m_forumPingRunning = false;
    bool m_cataloguePingRunning = false;
};

// Awaiters, not coroutines: g++ 12 destroys a coroutine's by-value argument
// twice, and the calls' closures carry the values they need.
template <typename Fn>
auto Links::on(Worker &worker, Fn fn)
{
    return worker.call(std::move(fn), m_stopIfClosed);
}

template <typename Fn>
auto Links::onForum(Fn fn)
{
    return on(*m_forumWorker, std::move(fn));
}

template <typename Fn>
auto Links::onCatalogue(Fn fn)
{
    return on(*m_catalogueWorker, std::move(fn));
}

template <typename Fn>
auto Links::readOnForum(Fn fn)
{
    return onForum([c = m_forum.get(), fn = std::move(fn)] { return c->repeatable(fn); });
}

template <typename Fn>
auto Links::readOnCatalogue(Fn fn)
{
    return onCatalogue([c = m_catalogue.get(), fn = std::move(fn)] { return c->repeatable(fn); });
}

} // namespace db
