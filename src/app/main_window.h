#pragma once

#include "core/ansi_codec.h"
#include "core/settings.h"
#include "window/current_user.h"
#include "window/error_report.h"
#include "window/waits.h"
#include "window/window_log.h"

#include <QMargins>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class AboutPage;
class AccountPage;
class BrowserViews;
class ChatPage;
class GeneratorPage;
class HandlerGuard;
class PageControl;
class StationEditorPage;
class StatusLine;
class QScrollArea;
class QTimer;
namespace db {
class Links;
}

namespace Ui {
class Form1;
}

// What the window hands the desktop, and whether it has its browser views.
// The program takes the defaults; tests and benchmarks give their own.
struct WindowOptions
{
    ShowMessage showMessage;                              // empty: modal boxes over the window
    std::function<void(const QString &address)> openLink; // empty: the desktop's default handler
    bool browserViews = true;
};

// The program's window ("Form1"): the page control with its pages, the bars
// above and below them, the start-up steps, and the close. The pages are
// classes of their own; the window hands each the services it uses (the
// database links, the settings, the code page, who is logged in, the error
// report) and carries the few calls between them.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    // programFile: the program's own path; its folder is the installation
    // folder (tests pass a temporary one).
    explicit MainWindow(const QString &programFile = QString(), WindowOptions options = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    const Settings &settings() const { return m_settings; }
    const AnsiCodec &codec() const { return *m_codec; }
    QString appDir() const { return m_appDir; }
    // This run's number (data/runcounter.txt), as a number and as recorded, and when it began.
    qint64 runCounter() const { return m_runCounter; }
    QString runCounterText() const { return m_runCounterText; }
    QString startTime() const { return m_startTime; }
    bool startupDone() const { return m_startupDone; }
    // Start-up asked for the program to end (the fonts were installed).
    bool quitRequested() const { return m_quitRequested; }

    db::Links &links() { return *m_links; }
    CurrentUser &user() { return m_user; }
    GeneratorPage &generator() { return *m_generator; }
    AccountPage &account() { return *m_account; }
    StationEditorPage &editor() { return *m_editor; }
    BrowserViews &browserViews() { return *m_views; }
    StatusLine &statusLine() { return *m_statusLine; }

    // Pings each open link on its own.
    void pingLinks();
    // The close: handlers stop at their next step, the timers stop, the links close.
    void closeWindow();
    bool windowClosed() const { return m_closing.closed(); }
    // Closes and waits up to ms for the network threads; false when a call stuck
    // on a dead link had to be left running (the process must then end without
    // freeing it). Idempotent; the destructor calls it too.
    bool finishCalls(int ms);
    // No handler is running and no call is queued on the network threads (tests wait for this).
    bool idle() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setUpFrame();
    // The window as high as asked, or as the screen has room for; the pages scroll then.
    void fitToScreen(int height);
    QMargins frameMargins() const;
    void setUpAccessibility();
    void connectPages();
    QCoro::Task<> start();
    QCoro::Task<> onPageChanged();
    void bumpRunCounter();
    void ensureFontsInstalled();

    std::unique_ptr<Ui::Form1> m_ui;
    // Holds the tabs and the top bar; scrolls where the screen is smaller than the design.
    QScrollArea *m_pagesArea = nullptr;
    QString m_programFile;
    QString m_appDir;
    Settings m_settings;
    std::unique_ptr<AnsiCodec> m_codec;
    ClosingFlag m_closing;
    HandlerGuard *m_guard = nullptr;
    CurrentUser m_user;
    PageControl *m_pages = nullptr;
    std::unique_ptr<WindowLog> m_log;
    std::unique_ptr<db::Links> m_links;
    GeneratorPage *m_generator = nullptr;
    AccountPage *m_account = nullptr;
    StationEditorPage *m_editor = nullptr;
    BrowserViews *m_views = nullptr;
    ChatPage *m_chat = nullptr;
    AboutPage *m_about = nullptr;
    StatusLine *m_statusLine = nullptr;
    QTimer *m_pingTimer = nullptr;

    qint64 m_runCounter = 0;
    QString m_runCounterText;
    QString m_startTime;
    bool m_startupDone = false;
    bool m_quitRequested = false;
};
