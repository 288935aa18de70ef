#pragma once

#include "window/error_report.h"
#include "window/waits.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <type_traits>

// Runs the window's handlers under the one error report: an exception ends a
// handler with a modal box over the window (HandlerStopped, and anything after
// the close, silently). One outage, one report: a lost link fails every call
// waiting on it, and the first report speaks for all of them.
class HandlerGuard : public QObject
{
    Q_OBJECT

public:
    // show: how the window's messages reach the user (its modal boxes; a
    // test's recorder).
    HandlerGuard(QObject *parent, ShowMessage show, ClosingFlag closing);

    // For a signal: page->handler() under the report; a coroutine handler is
    // caught inside itself, at whichever wait it fails.
    template <typename Page, typename Handler>
    auto guarded(Page *page, Handler handler)
    {
        return [this, page, handler]() {
            if constexpr (std::is_void_v<std::invoke_result_t<Handler, Page *>>)
                run([page, handler] { (page->*handler)(); });
            else
                start((page->*handler)());
        };
    }
    // A message of the window's own (not an error's report).
    void showMessage(MessageKind kind, const QString &text) const
    {
        // A copy: the box's own event loop may end the guard.
        const ShowMessage show = m_show;
        show(kind, text);
    }
    // Runs fn under the report; whether it finished.
    bool run(const std::function<void()> &fn);
    // Runs a started handler to its end under the report, counting it as
    // running meanwhile.
    void start(QCoro::Task<> &&task);

    // Handlers now running (tests and the program's end wait for none).
    int running() const { return m_running; }
    const ClosingFlag &closing() const { return m_closing; }
    void stopIfClosed() const { m_closing.stopIfClosed(); }

    // Lost-link reports shown so far: a run that reports and goes on (the
    // picker's loop) notes it when it begins and hands it to report().
    int linkReports() const { return m_linkReports; }
    // The report for a failure; a lost link is not reported again by a run
    // that began before a lost link's report was shown, nor while one is on screen.
    void report(const std::exception_ptr &error, int linkReportsBefore);

private:
    // A pointer: g++ 12 mishandles a coroutine's by-value argument.
    QCoro::Task<> runTask(QCoro::Task<> *task);

    ShowMessage m_show;
    ClosingFlag m_closing;
    int m_running = 0;
    int m_linkReports = 0;
    bool m_linkReportOnScreen = false;
};
