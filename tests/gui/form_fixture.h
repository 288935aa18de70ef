#pragma once

#include "account/account_page.h"
#include "app/main_window.h"
#include "app/status_line.h"
#include "catalogue_editor/station_editor_page.h"
#include "db/links.h"
#include "timetable/generator_page.h"
#include "timetable/station_strip.h"
#include "web/browser_views.h"
#include "window/error_report.h"
#include "window/widgets.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <ostream>

// gtest prints a QString as its text.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// Brings a page of the window to the front as the program does, without the
// user's page-change handling.
void showPageByProgram(MainWindow &form, int index);

// A temporary installation folder and the window started from it.
// Modal messages are collected instead of waiting for a person, and links
// that would go to the desktop are recorded.
class FormTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString installPath(const QString &relative) const { return m_dir.filePath(relative); }
    void writeFile(const QString &relative, const QByteArray &bytes) const;
    QByteArray readFile(const QString &relative) const;
    // Extra lines for ferrik.ini, written before the window starts.
    void addIniLines(const QByteArray &lines) { m_ini += lines; }
    // What the fixture's window is made with: its messages go to m_onMessage,
    // its links to m_opened.
    WindowOptions windowOptions();
    // Starts the window and waits until its start-up has finished.
    MainWindow &startForm();
    // Runs the event loop until no handler of the window runs and no call waits
    // on its network threads (at most timeoutMs; fails the test after that).
    void settle(int timeoutMs = 20000);
    // Runs a routine of the window that waits on the network to its end, with
    // what it queued for the window; its exception reaches the caller.
    template <typename T>
    T finish(QCoro::Task<T> &&task)
    {
        // Not QCoro::waitFor: it never returns from a task that throws.
        using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
        std::optional<Value> value;
        std::exception_ptr error;
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await task;
                    value = true;
                } else {
                    value = co_await task;
                }
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        };
        auto running = run();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        settle();
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*value);
    }

    // The throwaway database server and the login stand-in that the test scripts start.
    // A test that needs them fails, not skips, when they are missing.
    void useServices(const QString &webMode = QString());
    // Runs SQL as root over the server's socket; gives the output rows, tab-separated.
    QStringList rootSql(const QString &sql) const { return rootSql(sql, false); }
    // The same for the catalogue, whose latin1 columns hold the code page's bytes.
    QStringList rootSqlAnsi(const QString &sql) const { return rootSql(sql, true); }
    QStringList rootSql(const QString &sql, bool ansi) const;
    QString catalogueDb() const { return env("FERRIK_TEST_DB_CATALOGUE"); }
    QString forumDb() const { return env("FERRIK_TEST_DB_FORUM"); }
    static QString env(const char *name) { return qEnvironmentVariable(name); }

    template <typename T>
    T *control(const QString &name) const
    {
        T *w = m_form->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }

    // Catalogue reads on the window's catalogue link, as the pages run theirs.
    QCoro::Task<int> lastStationId();
    QCoro::Task<int> stationIdByName(const QString &name);

    // The entries of a combo box, in order.
    QStringList entries(const char *box) const;

    QTemporaryDir m_dir;
    QByteArray m_ini;
    std::unique_ptr<MainWindow> m_form;
    QList<QPair<MessageKind, QString>> m_messages;
    // Answers the window's messages; by default appends them to m_messages.
    ShowMessage m_onMessage;
    QStringList m_opened;
};
