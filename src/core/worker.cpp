#include "core/worker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>

namespace db {

namespace {
const QEvent::Type kDeliveryEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
} // namespace

// Lives on the thread that made the Worker and runs what was delivered there.
// Woken through a pipe where there is one: Qt's own event queue is guarded by
// locks the thread sanitizer cannot see, while a pipe's write and read are a
// hand-off it sees, and nothing of Qt is then shared between the threads.
class Worker::Receiver : public QObject
{
public:
    explicit Receiver(Worker *worker)
        : m_worker(worker)
    {
#ifndef _WIN32
        if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            // No parent: a child's arrival is an event, and event() takes a lock
            // the Worker has not made yet.
            m_notifier = new QSocketNotifier(qintptr(m_pipe[0]), QSocketNotifier::Read);
            connect(m_notifier, &QSocketNotifier::activated, this, [this] {
                char byte = 0;
                if (::read(m_pipe[0], &byte, 1) == 1)
                    m_worker->runDelivery();
            });
        }
#endif
    }
    ~Receiver() override
    {
#ifndef _WIN32
        delete m_notifier;
        for (const int fd : m_pipe)
            if (fd >= 0)
                ::close(fd);
#endif
    }

    // From any thread, under the worker's delivery lock: one wake-up per delivery.
    void wake()
    {
#ifndef _WIN32
        if (m_notifier) {
            const char byte = 0;
            if (::write(m_pipe[1], &byte, 1) == 1)
                return;
        }
#endif
        QCoreApplication::postEvent(this, new QEvent(kDeliveryEvent));
    }

    bool event(QEvent *e) override
    {
        // The lock comes first: it orders all the worker wrote (the event itself
        // included) before anything here reads it.
        bool mine = false;
        {
            const std::lock_guard lock(m_worker->m_deliverMutex);
            mine = e->type() == kDeliveryEvent;
        }
        if (!mine)
            return QObject::event(e);
        m_worker->runDelivery();
        return true;
    }

private:
    Worker *m_worker;
#ifndef _WIN32
    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
#endif
};

Worker::Worker(std::function<void()> throwStop)
    : m_receiver(std::make_unique<Receiver>(this))
    , m_throwStop(std::move(throwStop))
{
    m_thread = std::thread([this] { loop(); });
}

Worker::~Worker()
{
    stop();
}

void Worker::stop()
{
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    resumeAllStopped();
}

void Worker::startAwaiting(std::shared_ptr<detail::Awaiting> awaiting)
{
    m_awaiting.push_back(std::move(awaiting));
}

void Worker::resume(const std::shared_ptr<detail::Awaiting> &awaiting)
{
    // Once: a coroutine resumed with the stop has gone on (its frame may be gone).
    const auto it = std::find(m_awaiting.begin(), m_awaiting.end(), awaiting);
    if (it == m_awaiting.end())
        return;
    m_awaiting.erase(it);
    if (m_stopped)
        awaiting->stopped = true;
    awaiting->handle.resume();
}

void Worker::resumeAllStopped()
{
    // From here no call suspends and every result resumes with the stop; what
    // was delivered still runs in its order (the log's lines before the results).
    m_stopped = true;
    while (runDelivery()) { }
    // Calls whose result never came (queued behind a stuck one, or stuck).
    while (!m_awaiting.empty()) {
        const std::shared_ptr<detail::Awaiting> awaiting = m_awaiting.front();
        m_awaiting.erase(m_awaiting.begin());
        awaiting->stopped = true;
        awaiting->handle.resume();
    }
}

void Worker::post(std::function<void()> fn)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(fn));
    }
    m_wake.notify_one();
}

void Worker::deliver(std::function<void()> fn)
{
    const std::lock_guard lock(m_deliverMutex);
    if (m_abandoned)
        return;
    m_deliveries.push_back(std::move(fn));
    // One wake-up per delivery keeps them in order with nothing to coalesce;
    // made under the lock, so the receiver's lock orders it too.
    m_receiver->wake();
}

bool Worker::runDelivery()
{
    std::function<void()> fn;
    {
        const std::lock_guard lock(m_deliverMutex);
        if (m_deliveries.empty())
            return false;
        fn = std::move(m_deliveries.front());
        m_deliveries.pop_front();
    }
    fn();
    return true;
}

void Worker::abandon()
{
    {
        const std::lock_guard lock(m_deliverMutex);
        // What came so far still runs, below; nothing after it.
        if (m_abandoned)
            return;
        m_abandoned = true;
    }
    resumeAllStopped();
    // Its posted wake-ups go with it; the lock is not held, as deleting it
    // takes Qt's own locks.
    m_receiver.reset();
}

bool Worker::idle() const
{
    const std::lock_guard lock(m_mutex);
    return m_queue.empty() && !m_running && m_awaiting.empty();
}

bool Worker::waitIdle(int ms) const
{
    // Polled, not a timed condition wait: the thread sanitizer of g++ 12 does
    // not follow pthread_cond_clockwait and then reports every later access.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_queue.empty() && !m_running)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Worker::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty()) {
            if (m_stop)
                return;
            continue;
        }
        std::function<void()> fn = std::move(m_queue.front());
        m_queue.pop_front();
        m_running = true;
        lock.unlock();
        try {
            fn();
        } catch (...) {
            // A queued job reports through its own state; nothing may end the thread.
        }
        fn = nullptr;
        lock.lock();
        m_running = false;
    }
}

} // namespace db
