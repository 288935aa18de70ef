#include "db/links.h"

#include "db/stopped.h"

#include <QDeadlineTimer>

namespace db {

namespace {
// Set for the life of a ping, so that the next timer tick does not queue a second.
struct PingRunning
{
    explicit PingRunning(bool &flag)
        : running(flag)
    {
        running = true;
    }
    ~PingRunning() { running = false; }
    bool &running;
};
void throwStopped()
{
    throw Stopped();
}
} // namespace

Links::Links(ConnectionSettings forum, ConnectionSettings catalogue, const AnsiCodec &codec, std::function<void()> stopIfClosed)
    : m_stopIfClosed(std::move(stopIfClosed))
    , m_forumDatabase(forum.database)
    , m_catalogueDatabase(catalogue.database)
    , m_forum(std::make_unique<Connection>(std::move(forum), TextMode::Utf8Narrowed, codec))
    , m_forumQuery(std::make_unique<Query>(*m_forum))
    , m_catalogue(std::make_unique<Connection>(std::move(catalogue), TextMode::Ansi, codec))
    , m_catalogueQuery(std::make_unique<Query>(*m_catalogue))
    , m_forumWorker(std::make_unique<Worker>(throwStopped))
    , m_catalogueWorker(std::make_unique<Worker>(throwStopped))
{
    // A closed owner opens nothing: a call queued before the close stops here at the latest.
    m_forum->setLinkEvents({m_stopIfClosed, {}, {}});
    m_catalogue->setLinkEvents({m_stopIfClosed, {}, {}});
}

Links::~Links()
{
    finish(1500);
}

void Links::setForumLog(std::function<void(const QString &)> log)
{
    // The callbacks run on the link's thread; the log is written on the owner's,
    // queued ahead of the call's own result so that the order holds.
    const auto deliver = [worker = m_forumWorker.get(), log](const QString &line) {
        worker->deliver([log, line] { log(line); });
    };
    m_forum->setLinkEvents({
        .beforeConnect =
            [stop = m_stopIfClosed, deliver] {
                stop();
                deliver(QStringLiteral("laczenie ..."));
            },
        .afterConnect = [deliver] { deliver(QStringLiteral("Połączono z serwerem ...")); },
        .afterDisconnect = [deliver] { deliver(QStringLiteral("Rozlaczono.")); },
    });
}

QCoro::Task<> Links::pingForum()
{
    return ping(*m_forumWorker, *m_forum, m_forumPingRunning);
}

QCoro::Task<> Links::pingCatalogue()
{
    return ping(*m_catalogueWorker, *m_catalogue, m_cataloguePingRunning);
}

QCoro::Task<> Links::ping(Worker &worker, Connection &connection, bool &running)
{
    // One queued before a user's read gives up within the link's short deadline.
    if (m_closed || running || !worker.idle() || !connection.isOpen())
        co_return;
    PingRunning flag(running);
    auto call = on(worker, [c = &connection] { c->keepAlive(); });
    co_await call;
}

void Links::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_forum->abort();
    m_catalogue->abort();
    m_forumWorker->post([c = m_forum.get()] { c->close(); });
    m_catalogueWorker->post([c = m_catalogue.get()] { c->close(); });
}

bool Links::idle() const
{
    return !m_forumWorker || (m_forumWorker->idle() && m_catalogueWorker->idle());
}

bool Links::finish(int ms)
{
    close();
    if (m_finished)
        return !m_abandoned;
    m_finished = true;
    // The closing calls end at once unless a thread still waits to connect to
    // a dead server; such a thread is left, with its connection, to end with
    // the process: a connection is never freed while a thread may use it.
    const QDeadlineTimer deadline(ms);
    for (Worker *worker : {m_forumWorker.get(), m_catalogueWorker.get()})
        if (!worker->waitIdle(int(deadline.remainingTime())))
            m_abandoned = true;
    // Either way every handler still waiting, its result on its way or not,
    // resumes here with the stop, while both links and what they use stand.
    if (m_abandoned) {
        for (Worker *worker : {m_forumWorker.get(), m_catalogueWorker.get()})
            worker->abandon();
        (void)m_forumWorker.release();
        (void)m_catalogueWorker.release();
        (void)m_forumQuery.release();
        (void)m_catalogueQuery.release();
        (void)m_forum.release();
        (void)m_catalogue.release();
    } else {
        for (Worker *worker : {m_forumWorker.get(), m_catalogueWorker.get()})
            worker->stop();
        m_forumWorker.reset();
        m_catalogueWorker.reset();
    }
    return !m_abandoned;
}

} // namespace db
