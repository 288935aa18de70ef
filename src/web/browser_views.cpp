#include "web/browser_views.h"

#include "core/settings.h"
#include "web/link_opener.h"
#include "web/links.h"
#include "web/web_engine_setup.h"
#include "window/handler_guard.h"
#include "window/waits.h"
#include "window/widgets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <functional>
#include <stdexcept>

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
        // before they get here (kClickScript).
        return !isMainFrame || staysOnSite(url, m_site);
    }

    // A page's dialogs would be modal boxes over the whole window, which a page
    // could show without end, or dress up as the program's own. The page gets
    // the answer of a user who closed them: "no", no text, and it may be left.
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &message) override
    {
        // The engine asks whether a page that objects to being left may be left
        // through this call too, with its own fixed text.
        return message == leavePageQuestion();
    }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }

private:
    static QString leavePageQuestion()
    {
        return QCoreApplication::translate("QWebEnginePage",
                                           "Are you sure you want to leave this page? Changes that you made may not be saved.");
    }

    QUrl m_site;
};

// Takes the links the user clicked, as the click script saw them.
class ClickReceiver : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public Q_SLOTS:
    void open(const QString &address)
    {
        const QUrl url(address);
        if (opensOutside(url))
            openLinkOutside(url.toString(QUrl::FullyEncoded));
    }
};

// A page on a public site never reaches this machine or the local network (the
// user's router, local services, the database port); the decision goes by the
// addresses as written, since resolved addresses are not to be had here.
class LocalNetworkGuard : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (reachesLocalNetworkFromPublicSite(info.firstPartyUrl(), info.requestUrl()))
            info.block(true);
    }
};

// The program's own view of the user's clicks: it runs in a world of its own,
// which page scripts cannot reach, takes only trusted clicks, and tells the
// program over a channel of that world which link was clicked. A click on a
// link that would open a new window or take the view to another site goes to
// the user's browser (mail addresses to the mail program); every other link
// works as in any browser. Pages that rewrite themselves (document.open) lose
// their listeners, so the listeners come back when the document is replaced.
const char kClickScript[] = R"(
(function () {
"use strict";
// The channel reaches the main frame only; a frame of the page's own site hands
// its clicks to the main frame's script, in this same world.
let receiver = null;
if (window === window.top) {
    new QWebChannel(qt.webChannelTransport, (channel) => { receiver = channel.objects.clicks; });
    Object.defineProperty(window, "ferrikClicked", {value: (address) => { if (receiver) receiver.open(String(address)); }});
}

function handOn(address) {
    if (window === window.top) {
        if (!receiver)
            return false;
        receiver.open(address);
        return true;
    }
    try {
        const deliver = window.top.ferrikClicked;
        if (typeof deliver !== "function")
            return false;
        deliver(address);
        return true;
    } catch (e) {
        return false; // a frame of another site: the engine's own handling stays
    }
}

function linkOf(event) {
    for (const node of event.composedPath())
        if (node.nodeType === 1 && (node.localName === "a" || node.localName === "area")
            && (node.hasAttribute("href") || node.hasAttributeNS("http://www.w3.org/1999/xlink", "href")))
            return node;
    return null;
}

function text(value) {
    return typeof value === "string" ? value : value && typeof value.baseVal === "string" ? value.baseVal : "";
}

function topOrigin() {
    const ancestors = location.ancestorOrigins;
    return ancestors && ancestors.length ? ancestors[ancestors.length - 1] : location.origin;
}

function opensNewWindow(event, target) {
    if (event.button === 1 || event.ctrlKey || event.shiftKey || event.metaKey)
        return true;
    if (!target || target === "_self" || target === "_top" || target === "_parent")
        return false;
    if (target === "_blank")
        return true;
    try { return !window.top[target]; } catch (e) { return true; }
}

function navigatesTop(target) {
    return window === window.top || target === "_top" || (target === "_parent" && window.parent === window.top);
}

function onClick(event) {
    if (!event.isTrusted || (event.type === "auxclick" && event.button !== 1))
        return;
    const link = linkOf(event);
    if (!link)
        return;
    let url;
    try {
        url = new URL(text(link.href) || link.getAttributeNS("http://www.w3.org/1999/xlink", "href"), link.baseURI);
    } catch (e) {
        return;
    }
    const target = text(link.target) || (document.querySelector("base[target]") || {}).target || "";
    const leaves = url.protocol === "mailto:" || opensNewWindow(event, target)
        || (navigatesTop(target) && url.origin !== topOrigin());
    if (!leaves || !["http:", "https:", "mailto:"].includes(url.protocol))
        return;
    if (handOn(url.href))
        event.preventDefault();
}

function listen() {
    addEventListener("click", onClick, true);
    addEventListener("auxclick", onClick, true);
}
listen();
new MutationObserver(listen).observe(document, {childList: true});
})();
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
    profile->setUrlRequestInterceptor(new LocalNetworkGuard(profile));

    QFile channelLibrary(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channelLibrary.open(QIODevice::ReadOnly))
        throw std::runtime_error("qwebchannel.js is missing from the Qt WebChannel library");
    QWebEngineScript clicks;
    clicks.setName(QStringLiteral("clicks"));
    clicks.setSourceCode(QString::fromUtf8(channelLibrary.readAll()) + QLatin1String(kClickScript));
    clicks.setWorldId(QWebEngineScript::ApplicationWorld);
    clicks.setInjectionPoint(QWebEngineScript::DocumentCreation);
    clicks.setRunsOnSubFrames(true);
    profile->scripts()->insert(clicks);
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

BrowserViews::BrowserViews(QWidget *window, QWidget *chatSheet, QWidget *trainsSheet, const Settings &settings,
                           HandlerGuard &guard)
    : QObject(window)
    , m_settings(settings)
    , m_guard(guard)
{
    // Nothing fills this list and the trains view covers it.
    auto *lvtrains = new QTreeWidget(trainsSheet);
    lvtrains->setObjectName(QStringLiteral("LVTRAINS"));
    lvtrains->setAccessibleName(QStringLiteral("pociagi"));
    lvtrains->setGeometry(8, 416, 1233, 313);

    if (g_createBrowserViews)
        createViews(window, chatSheet, trainsSheet);
}

void BrowserViews::createViews(QWidget *window, QWidget *chatSheet, QWidget *trainsSheet)
{
    m_chat = makeView(chatSheet, "Chromium1", QRect(0, 25, 1249, 708), kChatBackground);
    m_trains = makeView(trainsSheet, "Chromium2", QRect(8, 416, 1233, 313), Qt::white);
    // The engine's first start takes a moment, and the window is not to wait for
    // it: the views get their browsers, and the trains page starts loading, as soon
    // as the window is on the screen. A view shown before it has a browser would
    // make a default one of its own, so they stay hidden until then.
    m_chat->hide();
    m_trains->hide();
    // A browser draws through OpenGL, and Qt makes a top-level that is already on
    // the screen anew (a new native window, which blinks) for its first such child.
    // A hidden GL widget from the start gives the window that surface when first
    // shown. (The offscreen platform of the tests has no GL, and would say so.)
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        auto *glSurface = new QOpenGLWidget(window);
        glSurface->setObjectName(QStringLiteral("GLSurface"));
        glSurface->hide();
    }
    new AfterFirstPaint(window, [this] {
        m_guard.run([this] {
            browserFor(m_chat);
            loadTrains();
        });
    });
}

QWebEngineProfile *BrowserViews::profileFor(QWebEngineView *view)
{
    if (view == m_trains) {
        // The trains page comes over plain http, from the chat's host too: in a
        // profile of its own that keeps nothing, the chat's cookies never ride on it.
        if (!m_trainsProfile) {
            m_trainsProfile = new QWebEngineProfile(this);
            lockDown(m_trainsProfile);
        }
        return m_trainsProfile;
    }
    if (!m_chatProfile) {
        const QString folder = webProfileFolder();
        // A named profile keeps cookies and storage on disk, so the chat login survives a restart.
        m_chatProfile = new QWebEngineProfile(QStringLiteral("Ferrik"), this);
        m_chatProfile->setPersistentStoragePath(folder + QStringLiteral("/storage"));
        m_chatProfile->setCachePath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/web"));
        m_chatProfile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
        lockDown(m_chatProfile);
    }
    return m_chatProfile;
}

QWebEnginePage *BrowserViews::browserFor(QWebEngineView *view)
{
    QWebEnginePage *page = browserOf(view);
    if (page)
        return page;
    // The engine starts with the first browser; the window waits for it.
    BusyCursor busy;
    page = new SiteBrowser(profileFor(view), view);
    page->setObjectName(QStringLiteral("browser"));
    page->setBackgroundColor(baseColor(view));
    // The engine's "user initiated" means any click or key press in the page in
    // the last seconds, so no request of a page's own for a new window is
    // trusted: none is answered, and the engine drops them all. Only the click
    // script hands on the links the user clicked.
    auto *channel = new QWebChannel(page);
    auto *receiver = new ClickReceiver(channel);
    channel->registerObject(QStringLiteral("clicks"), receiver);
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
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

void BrowserViews::load(QWebEngineView *view, const QString &address)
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

void BrowserViews::loadChat()
{
    load(m_chat, m_settings.chatPage());
}

void BrowserViews::loadTrains()
{
    load(m_trains, m_settings.trainsPageAddress);
}

#include "browser_views.moc"
