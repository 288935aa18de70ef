#include "window/handler_guard.h"

#include "db/connection.h"
#include "window/error_report.h"

#include <QWidget>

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

HandlerGuard::HandlerGuard(QWidget *window, ClosingFlag closing)
    : QObject(window)
    , m_window(window)
    , m_closing(std::move(closing))
{
}

bool HandlerGuard::run(const std::function<void()> &fn)
{
    return runGuarded(m_window, fn);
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
    if (!lost) {
        showErrorReport(m_window, text);
        return;
    }
    if (m_linkReportOnScreen || m_linkReports != linkReportsBefore)
        return;
    ++m_linkReports;
    m_linkReportOnScreen = true;
    QPointer<HandlerGuard> self(this);
    showErrorReport(m_window, text);
    if (self)
        m_linkReportOnScreen = false;
}
