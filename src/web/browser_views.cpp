#include "web/browser_views.h"

#include "app/busy_cursor.h"
#include "app/form1.h"
#include "web/link_opener.h"
#include "web/links.h"
#include "web/web_engine_setup.h"

#include <QEvent>
#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <functional>

namespace {

bool g_createBrowserViews = true;

const QColor kChatBackground(223, 223, 223);

// Runs a function once, right after the watched widget's first paint.
class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QWidget *watched, std::function<void()> fn)
        : QObject(watched)
        , m_fn(std::move(fn))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_fn) {
            watched->removeEventFilter(this);
            // Queued: the painted frame reaches the screen first.
            QTimer::singleShot(0, parent(), std::exchange(m_fn, {}));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_fn;
};

QWebEngineView *makeView(QWidget *page, const char *name, const QRect &geometry, const QColor &background)
{
    auto *view = new QWebEngineView(page);
    view->setObjectName(QLatin1String(name));
    view->setGeometry(geometry);
    // Until it has a browser, the view shows only its own background.
    setBaseColor(view, background);
    view->setAutoFillBackground(true);
    return view;
}

// A view's browser: its main frame stays on the site the view was sent to, so a
// script or a refresh cannot take the view elsewhere behind the user's back.
class SiteBrowser : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;
    void setSite(const QUrl &site) { m_site = site; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // The engine reports a script's navigation as a clicked link too, so the
        // type tells nothing; the user's clicks to other sites are handed off
        // before they get here (kHandOffClicks).
        return !isMainFrame || staysOnSite(url, m_site);
    }

private:
    QUrl m_site;
};

// A click of the user's on a link to another site becomes a new window that the
// user asked for, which goes to the user's browser. It runs in a world of its own
// and takes only trusted clicks, so a page's scripts can neither stop nor imitate it.
const char kHandOffClicks[] = R"(
window.addEventListener("click", (event) => {
    const link = event.isTrusted && event.target.closest ? event.target.closest("a[href], area[href]") : null;
    if (!link || typeof link.href !== "string" || link.origin === location.origin)
        return;
    event.preventDefault();
    window.open(link.href);
}, true);
)";

// What both profiles hold back from the pages: local files, drops, the machine's
// local addresses, the clipboard, and other programs through unknown schemes.
void lockDown(QWebEngineProfile *profile)
{
    QWebEngineSettings *settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

    QWebEngineScript handOff;
    handOff.setName(QStringLiteral("hand-off-clicks"));
    handOff.setSourceCode(QLatin1String(kHandOffClicks));
    handOff.setWorldId(QWebEngineScript::ApplicationWorld);
    handOff.setInjectionPoint(QWebEngineScript::DocumentCreation);
    handOff.setRunsOnSubFrames(false);
    profile->scripts()->insert(handOff);
}

// The browser of a view, once made: ours, never the view's default one.
QWebEnginePage *browserOf(QWebEngineView *view)
{
    return view->findChild<QWebEnginePage *>(QStringLiteral("browser"), Qt::FindDirectChildrenOnly);
}

} // namespace

void setCreateBrowserViews(bool create)
{
    g_createBrowserViews = create;
}

void TForm1::setUpWebPages()
{
    chat.setupUi(ui.TabSheet3);
    about.setupUi(ui.TabSheet7);
    chat.Label50->adjustSize();
    connect(chat.FlatSpeedButton5, &QToolButton::clicked, this, guarded(&TForm1::FlatSpeedButton5Click));
    setUpAboutPage();

    // Nothing fills this list and the trains view covers it.
    auto *lvtrains = new QTreeWidget(ui.TabSheet2);
    lvtrains->setObjectName(QStringLiteral("LVTRAINS"));
    lvtrains->setGeometry(8, 416, 1233, 313);

    CreateBrowserViews();
}

void TForm1::CreateBrowserViews()
{
    if (!g_createBrowserViews)
        return;
    Chromium1 = makeView(ui.TabSheet3, "Chromium1", QRect(0, 25, 1249, 708), kChatBackground);
    Chromium2 = makeView(ui.TabSheet2, "Chromium2", QRect(8, 416, 1233, 313), Qt::white);
    // The engine's first start takes a moment, and the window is not to wait for
    // it: the views get their browsers, and the trains page starts loading, as soon
    // as the window is on the screen. A view shown before it has a browser would
    // make a default one of its own, so they stay hidden until then.
    Chromium1->hide();
    Chromium2->hide();
    // A browser draws through OpenGL, and Qt makes a top-level that is already on
    // the screen anew (a new native window, which blinks) for its first such child.
    // A hidden GL widget from the start gives the window that surface when first
    // shown. (The offscreen platform of the tests has no GL, and would say so.)
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        auto *glSurface = new QOpenGLWidget(this);
        glSurface->setObjectName(QStringLiteral("GLSurface"));
        glSurface->hide();
    }
    new AfterFirstPaint(this, [this] {
        runGuarded(this, [this] {
            browserFor(Chromium1);
            LoadInView(Chromium2, m_settings.trainsPageAddress);
        });
    });
}

QWebEngineProfile *TForm1::webProfile(QWebEngineView *view)
{
    if (view == Chromium2) {
        // The trains page comes over plain http, from the chat's host too: in a
        // profile of its own that keeps nothing, the chat's cookies never ride on it.
        if (!m_trainsProfile) {
            m_trainsProfile = new QWebEngineProfile(this);
            lockDown(m_trainsProfile);
        }
        return m_trainsProfile;
    }
    if (!m_webProfile) {
        const QString folder = webProfileFolder();
        // A named profile keeps cookies and storage on disk, so the chat login survives a restart.
        m_webProfile = new QWebEngineProfile(QStringLiteral("Ferrik"), this);
        m_webProfile->setPersistentStoragePath(folder + QStringLiteral("/storage"));
        m_webProfile->setCachePath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/web"));
        m_webProfile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
        lockDown(m_webProfile);
    }
    return m_webProfile;
}

QWebEnginePage *TForm1::browserFor(QWebEngineView *view)
{
    QWebEnginePage *page = browserOf(view);
    if (page)
        return page;
    // The engine starts with the first browser; the window waits for it.
    BusyCursor busy;
    page = new SiteBrowser(webProfile(view), view);
    page->setObjectName(QStringLiteral("browser"));
    page->setBackgroundColor(baseColor(view));
    // A new window goes to the user's browser only when the user asked for it, and
    // only for web addresses; any other request is dropped.
    connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        const QUrl url = request.requestedUrl();
        const bool userAsked = request.isUserInitiated();
        runGuarded(this, [&url, userAsked] {
            if (userAsked && opensInBrowser(url))
                openLinkOutside(url.toString(QUrl::FullyEncoded));
        });
    });
    // Location, notifications, camera, microphone, screen: never granted, and
    // answered at once, so that a page does not wait for a question nobody sees.
    connect(page, &QWebEnginePage::featurePermissionRequested, page,
            [page](const QUrl &origin, QWebEnginePage::Feature feature) {
                page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    view->setPage(page);
    view->show();
    return page;
}

void TForm1::LoadInView(QWebEngineView *view, const QString &address)
{
    if (!view)
        return;
    const QUrl url(address.trimmed());
    auto *page = static_cast<SiteBrowser *>(browserFor(view));
    // The view's site is where it was last sent. A load replaces what the view
    // shows, also for the same address.
    page->setSite(url);
    page->load(url);
}

void TForm1::FlatSpeedButton5Click()
{
    LoadInView(Chromium1, m_settings.chatPage());
}
