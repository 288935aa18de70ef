#include "app/main_window.h"

#include "account/account_page.h"
#include "app/accessibility.h"
#include "app/connection_settings.h"
#include "app/status_line.h"
#include "catalogue_editor/station_editor_page.h"
#include "db/links.h"
#include "timetable/generator_page.h"
#include "ui_form1.h"
#include "web/about_page.h"
#include "web/browser_views.h"
#include "web/chat_page.h"
#include "web/link_opener.h"
#include "web/links.h"
#include "window/error_report.h"
#include "window/handler_guard.h"
#include "window/page_control.h"
#include "window/widgets.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>

MainWindow::MainWindow(const QString &programFile, WindowOptions options, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::Form1>())
{
    m_programFile = programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile;
    m_appDir = QFileInfo(m_programFile).absolutePath() + QLatin1Char('/');
    m_settings = Settings::load(m_appDir + QStringLiteral("ferrik.ini"));
    // Before the window is set up, a box stands over no window.
    const ShowMessage early = options.showMessage ? options.showMessage : messageBoxesOver(nullptr);
    if (const QString refused = refuseUnsafeAddresses(m_settings); !refused.isEmpty())
        early(MessageKind::Error, refused);
    runGuarded(early, [this] { m_codec = std::make_unique<AnsiCodec>(m_settings.codePage); });
    if (!m_codec)
        m_codec = std::make_unique<AnsiCodec>();

    // The design's Windows faces, by metric-compatible ones where those are missing.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    QFont::insertSubstitutions(QStringLiteral("Small Fonts"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    QFont::insertSubstitutions(QStringLiteral("MS Serif"),
                               {QStringLiteral("Liberation Serif"), QStringLiteral("Times New Roman")});

    m_ui->setupUi(this);
    setObjectName(QStringLiteral("Form1"));
    m_guard = new HandlerGuard(this, options.showMessage ? std::move(options.showMessage) : messageBoxesOver(this), m_closing);
    m_pages = new PageControl(m_ui->PC1);
    m_log = std::make_unique<WindowLog>(m_ui->Memo1, m_ui->Memo2, m_ui->Memo3);
    m_links = std::make_unique<db::Links>(forumConnectionSettings(m_settings), catalogueConnectionSettings(m_settings), *m_codec,
                                          m_closing.stopper());
    // Only the forum link reports to the log; the catalogue one stays silent.
    m_links->setForumLog([this](const QString &line) { m_log->append(WindowLog::Links, line); });

    m_generator = new GeneratorPage(m_ui->TabSheet2, *m_links, *m_guard, m_user, *m_log);
    m_account = new AccountPage(m_ui->TabSheet6, m_settings, *m_codec, m_appDir, *m_links, *m_guard, m_user, *m_pages);
    m_editor = new StationEditorPage(m_ui->TabSheet1, *m_links, *m_guard, m_user, *m_pages);
    setUpFrame();
    const LinkOpener openLink = options.openLink ? std::move(options.openLink) : LinkOpener(openLinkOutside);
    m_views = new BrowserViews(this, m_ui->TabSheet3, m_ui->TabSheet2, m_settings, *m_guard, openLink, options.browserViews);
    m_chat = new ChatPage(m_ui->TabSheet3, *m_views, *m_guard);
    m_about = new AboutPage(m_ui->TabSheet7, m_settings, *m_guard, openLink);
    m_statusLine = new StatusLine(this, m_ui->STHINT, m_ui->LUSERSTATUS, m_user, *m_pages, *m_guard);
    connectPages();
    setUpAccessibility();

    m_guard->start(start());
}

MainWindow::~MainWindow()
{
    // Every handler still waiting on a link resumes here with the stop and
    // unwinds (its cursor, flags, the guard's count) while everything stands.
    finishCalls(1500);
    // The pages and the bars hold the services by reference (the links, the
    // log, who is logged in, the settings, the page control): they go first,
    // with the sheets they set up, before the members that are those services.
    delete m_statusLine;
    m_statusLine = nullptr;
    delete m_ui->PC1;
    m_ui->PC1 = nullptr;
    m_generator = nullptr;
    m_account = nullptr;
    m_editor = nullptr;
    m_chat = nullptr;
    m_about = nullptr;
    m_pages = nullptr;
    // After the views, which went with their sheets: their profiles are its.
    delete m_views;
    m_views = nullptr;
}

namespace {
// The design's window, and the part of it above the status line.
constexpr int kDesignWidth = 1272;
constexpr int kDesignHeight = 799;
constexpr int kPagesHeight = 768;
} // namespace

void MainWindow::setUpFrame()
{
    // Everything above the status line goes into a scroll area, so that on a
    // screen smaller than the design the pages scroll and the status line
    // stays in sight at the window's bottom edge.
    m_pagesArea = new QScrollArea(this);
    m_pagesArea->setFrameShape(QFrame::NoFrame);
    m_pagesArea->setFocusPolicy(Qt::NoFocus);
    m_pagesArea->setBackgroundRole(QPalette::Window);
    auto *pages = new QWidget;
    pages->setFixedSize(kDesignWidth, kPagesHeight);
    for (QWidget *w : {static_cast<QWidget *>(m_ui->PC1), static_cast<QWidget *>(m_ui->Panel4)}) {
        const QRect at = w->geometry();
        w->setParent(pages);
        w->setGeometry(at);
    }
    m_pagesArea->setWidget(pages);
    m_pagesArea->lower();
    m_ui->EFOCUS->lower(); // the focus sink lies behind everything
    fitToScreen(kDesignHeight);
    // The system's button face; through the palette, so that panels keep their own colours.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    m_ui->Panel4->raise(); // lies over the right part of the tab row
    markAsPanel(m_ui->Panel4);
    // Compact tabs, so that all seven stand left of the top bar. On the tab bar
    // alone: a style sheet on the page control would restyle every page.
    m_ui->PC1->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { padding: 3px 6px; min-width: 12px; border: 1px solid rgb(160, 160, 160);"
                       " border-bottom: none; background: rgb(225, 225, 225); }"
                       " QTabBar::tab:selected { background: rgb(250, 250, 250); }"));
    // Labels fit their text, whatever face stands in for the design's.
    for (QLabel *label : findChildren<QLabel *>())
        if (label != m_ui->Panel4)
            label->adjustSize();

    if (const QScreen *screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        const QMargins frame = frameMargins();
        const int outerWidth = width() + frame.left() + frame.right();
        const int outerHeight = height() + frame.top() + frame.bottom();
        move(avail.left() + std::max(0, (avail.width() - outerWidth) / 2),
             avail.top() + std::max(0, (avail.height() - outerHeight) / 2));
    }

    m_pingTimer = new QTimer(this);
    m_pingTimer->setObjectName(QStringLiteral("TPING"));
    m_pingTimer->setInterval(3000);
    m_pingTimer->start();
    connect(m_pingTimer, &QTimer::timeout, this, m_guard->guarded(this, &MainWindow::pingLinks));
}

void MainWindow::connectPages()
{
    connect(m_pages, &PageControl::changedByUser, this, [this] { m_guard->start(onPageChanged()); });
    connect(m_generator, &GeneratorPage::focusSinkWanted, this, [this] { m_ui->EFOCUS->setFocus(); });
    connect(m_generator, &GeneratorPage::addToCatalogueRequested, this,
            [this](const QString &entry) { m_guard->start(m_editor->fillFromOnlineEntry(entry)); });
    connect(m_account, &AccountPage::hint, m_statusLine, &StatusLine::showHint);
    connect(m_account, &AccountPage::transparencyChanged, this,
            [this](bool on, const QString &alpha) { m_guard->run([&] { m_statusLine->setTransparency(on, alpha); }); });
    connect(m_statusLine, &StatusLine::timeChanged, m_generator, &GeneratorPage::showTime);
}

void MainWindow::setUpAccessibility()
{
    if (QWebEngineView *chat = m_views->chatView())
        chat->setAccessibleName(QStringLiteral("czat"));
    if (QWebEngineView *trains = m_views->trainsView())
        trains->setAccessibleName(QStringLiteral("lista pociagow"));
    nameComboFields(this);
    describeByHints(this);
    for (int i = 0; i < m_ui->PC1->count(); ++i)
        orderTabsByLayout(m_ui->PC1->widget(i));
}

QCoro::Task<> MainWindow::onPageChanged()
{
    const int index = m_pages->current();
    if (index != int(Page::Chat)) {
        m_ui->PC1->resize(m_ui->PC1->width(), 761);
        // 826 is the outer height: the frame and title bar count too.
        const int frameExtra = frameGeometry().height() - geometry().height();
        fitToScreen(826 - frameExtra);
    }
    if (index == int(Page::Chat))
        m_views->loadChat();
    m_views->loadTrains();
    if (index == int(Page::Generator))
        co_await m_generator->refreshOnlineStations();
}

QMargins MainWindow::frameMargins() const
{
    // Before the window is shown its frame is unknown: room for a title bar.
    if (!isVisible())
        return QMargins(4, 32, 4, 4);
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

void MainWindow::fitToScreen(int height)
{
    int width = kDesignWidth;
    if (const QScreen *screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        const QMargins frame = frameMargins();
        const int maxWidth = avail.width() - frame.left() - frame.right();
        const int maxHeight = avail.height() - frame.top() - frame.bottom();
        height = std::min(height, maxHeight);
        // A vertical scroll bar takes its width from the pages where the screen has it to spare.
        if (height < kDesignHeight)
            width += m_pagesArea->verticalScrollBar()->sizeHint().width();
        width = std::min(width, maxWidth);
    }
    setFixedSize(width, height);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_pagesArea)
        return;
    // The status line keeps the design's place below the pages, or the window's
    // bottom edge when the window is shorter than the design.
    const int statusHeight = kDesignHeight - kPagesHeight;
    const int pagesHeight = std::min(kPagesHeight, height() - statusHeight);
    m_pagesArea->setGeometry(0, 0, width(), pagesHeight);
    m_ui->Panel5->move(m_ui->Panel5->x(), pagesHeight);
}

void MainWindow::pingLinks()
{
    // Each link on its own: a busy catalogue link never stops the forum's pings.
    m_guard->start(m_links->pingForum());
    m_guard->start(m_links->pingCatalogue());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    m_guard->run([this] { closeWindow(); });
    event->accept();
}

void MainWindow::closeWindow()
{
    m_closing.close();
    // Nothing starts after the close: the ping would post to threads that
    // finishCalls() ends, and the clock and the pause have no window to show.
    m_pingTimer->stop();
    m_statusLine->stopTimers();
    m_editor->stopTimers();
    // A call waiting on a dead link returns at once; its handler then stops silently.
    m_links->close();
}

bool MainWindow::finishCalls(int ms)
{
    if (!m_closing.closed())
        closeWindow();
    const QDeadlineTimer deadline(ms);
    const bool linksDone = m_links->finish(int(deadline.remainingTime()));
    const bool loginDone = m_account->finishCalls(int(deadline.remainingTime()));
    return linksDone && loginDone;
}

bool MainWindow::idle() const
{
    return m_guard->running() == 0 && m_links->idle() && m_account->idle();
}
