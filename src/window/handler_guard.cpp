#include "window/handler_guard.h"

#include "db/connection.h"
#include "window/error_report.h"

namespace {
// The link to the server went (or never came): every call waiting on it fails alike.
bool linkLost(const std::exception &e)
{
    // Whether the station was written is news of its own, whatever was said before.
    if (dynamic_cast<const db::CommitOutcomeUnknown *>(&e))
        return false;
    const auto *error = dynamic_cast<const db::Error *>(&e);
    return error && db::errorKind(error->code()) == db::ErrorKind::Link;
}
} // namespace

HandlerGuard::HandlerGuard(QObject *parent, ShowMessage show, ClosingFlag closing)
    : QObject(parent)
    , m_show(std::move(show))
    , m_closing(std::move(closing))
{
}

bool HandlerGuard::run(const std::function<void()> &fn)
{
    // A copy: fn or the box may end the guard.
    return runGuarded(ShowMessage(m_show), fn);
}

void HandlerGuard::start(QCoro::Task<> &&task)
{
    runTask(new QCoro::Task<>(std::move(task)));
}

QCoro::Task<> HandlerGuard::runTask(QCoro::Task<> *task)
{
    ++m_running;
    // The handler has run up to its first wait only: no report came meanwhile.
    const int linkReportsBefore = m_linkReports;
    QPointer<HandlerGuard> self(this);
    std::exception_ptr error;
    try {
        co_await *task;
    } catch (...) {
        error = std::current_exception();
    }
    delete task;
    // Only a password-store wait can outlive the window.
    if (!self)
        co_return;
    --m_running;
    if (error)
        report(error, linkReportsBefore);
}

void HandlerGuard::report(const std::exception_ptr &error, int linkReportsBefore)
{
    QString text;
    bool lost = false;
    try {
        std::rethrow_exception(error);
    } catch (const HandlerStopped &) {
        return;
    } catch (const std::exception &e) {
        text = errorReportText(e);
        lost = linkLost(e);
    } catch (...) {
    }
    if (text.isEmpty())
        text = QStringLiteral("Nieznany błąd.");
    // What a call broken by the close says is no news to anyone.
    if (m_closing.closed())
        return;
    // A copy: the box's own event loop may end the guard.
    const ShowMessage show = m_show;
    if (!lost) {
        show(MessageKind::Error, text);
        return;
    }
    if (m_linkReportOnScreen || m_linkReports != linkReportsBefore)
        return;
    ++m_linkReports;
    m_linkReportOnScreen = true;
    QPointer<HandlerGuard> self(this);
    show(MessageKind::Error, text);
    if (self)
        m_linkReportOnScreen = false;
}
