#include "web/browser_views.h"

#include "core/settings.h"
#include "web/link_opener.h"
#include "web/links.h"
#include "web/renderer_end.h"
#include "web/web_engine_setup.h"
#include "window/handler_guard.h"
#include "window/waits.h"
#include "window/widgets.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QOpenGLWidget>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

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
    SiteBrowser(QWebEngineProfile *profile, QObject *parent)
        : QWebEnginePage(profile, parent)
    {
        // No credentials are ever given: the engine asks again and again for an
        // empty answer, and a box would lock the window.
        connect(this, &QWebEnginePage::authenticationRequired, this,
                [](const QUrl &, QAuthenticator *authenticator) { *authenticator = QAuthenticator(); });
        connect(this, &QWebEnginePage::loadFinished, this, [this] { ++m_loadsFinished; });
        connect(this, &QWebEnginePage::renderProcessTerminated, this, [this] {
            // A load that waited for the renderer to end goes ahead with a new one.
            if (m_ending) {
                m_ending = false;
                QTimer::singleShot(0, this, [this] { loadNow(); });
            }
        });
    }

    void setSite(const QUrl &site) { m_site = site; }

    // Loads the address once the page's renderer shows it still answers; one that
    // does not within kRendererAnswer is ended and the address loads in a new one.
    void loadChecked(const QUrl &url)
    {
        m_pending = url;
        if (m_probing || m_ending)
            return; // the newest address loads when the running check ends
        const qint64 pid = renderProcessPid();
        if (pid <= 0) {
            loadNow();
            return;
        }
        m_probing = true;
        const int loadsBefore = m_loadsFinished;
        auto answered = std::make_shared<bool>(false);
        QPointer<SiteBrowser> self(this);
        runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld, [self, answered](const QVariant &) {
            *answered = true;
            if (self && self->m_probing) {
                self->m_probing = false;
                self->loadNow();
            }
        });
        QTimer::singleShot(kRendererAnswer, this, [this, answered, pid, loadsBefore] {
            if (*answered || !m_probing)
                return;
            m_probing = false;
            // A document that finished loading meanwhile came from a live renderer
            // (the answer to the old one is then lost).
            if (m_loadsFinished != loadsBefore || renderProcessPid() != pid) {
                loadNow();
                return;
            }
            m_ending = true;
            endProcess(pid);
            // Should the renderer outlive that, the load goes ahead all the same.
            QTimer::singleShot(kRendererEnd, this, [this] {
                if (std::exchange(m_ending, false))
                    loadNow();
            });
        });
    }

    // The page's own file input told the click script of the user's pointer click.
    void allowFileChooser() { m_fileClick.start(); }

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
    void javaScriptAlert(const QUrl &, const QString &) override { }
    bool javaScriptConfirm(const QUrl &, const QString &message) override
    {
        // The engine asks whether a page that objects to being left may be left
        // through this call too, with its own fixed text.
        return message == leavePageQuestion();
    }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }

    // Only right after the user's pointer click on the page's own file input,
    // once; the pickers of the File System Access API and script-opened choosers
    // get no dialog (the page sees a cancel).
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &, const QStringList &) override
    {
        const bool clicked = m_fileClick.isValid() && !m_fileClick.hasExpired(kFileClickValid);
        m_fileClick.invalidate();
        if (!clicked || (mode != FileSelectOpen && mode != FileSelectOpenMultiple && mode != FileSelectUploadFolder))
            return {};
        auto *owner = qobject_cast<QWidget *>(parent());
        QWidget *parent = owner ? owner->window() : nullptr;
        const QString start = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        if (mode == FileSelectUploadFolder) {
            const QString folder = QFileDialog::getExistingDirectory(parent, QString(), start);
            return folder.isEmpty() ? QStringList() : QStringList{folder};
        }
        if (mode == FileSelectOpenMultiple)
            return QFileDialog::getOpenFileNames(parent, QString(), start);
        const QString file = QFileDialog::getOpenFileName(parent, QString(), start);
        return file.isEmpty() ? QStringList() : QStringList{file};
    }

private:
    static constexpr int kRendererAnswer = 1500;
    static constexpr int kRendererEnd = 5000;
    static constexpr int kFileClickValid = 2000;

    static QString leavePageQuestion()
    {
        return QCoreApplication::translate("QWebEnginePage",
                                           "Are you sure you want to leave this page? Changes that you made may not be saved.");
    }

    void loadNow()
    {
        if (m_pending.isValid())
            load(std::exchange(m_pending, QUrl()));
    }

    QUrl m_site;
    QUrl m_pending;
    bool m_probing = false;
    bool m_ending = false;
    int m_loadsFinished = 0;
    QElapsedTimer m_fileClick;
};

// Takes the links the user clicked, as the click script saw them.
class ClickReceiver : public QObject
{
    Q_OBJECT
public:
    ClickReceiver(SiteBrowser *page, const LinkOpener &openLink, QObject *parent)
        : QObject(parent)
        , m_page(page)
        , m_openLink(openLink)
    {
    }

public Q_SLOTS:
    void open(const QString &address)
    {
        const QUrl url(address);
        if (opensOutside(url))
            m_openLink(outsideAddress(url));
    }
    void fileInputClicked() { m_page->allowFileChooser(); }

private:
    SiteBrowser *m_page;
    LinkOpener m_openLink;
};

// The engine's other boxes (the colour picker of <input type=color>, and any
// other a page brings up in the view) would lock the window like a page's
// dialogs: each is cancelled before it reaches the screen. The only box that
// a page gets is the file chooser above, whose parent is the window.
class DialogRefuser : public QObject
{
public:
    explicit DialogRefuser(QWidget *view)
        : QObject(view)
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Polished on its way to the screen, before it is shown.
        if (event->type() == QEvent::ChildPolished) {
            auto *dialog = qobject_cast<QDialog *>(static_cast<QChildEvent *>(event)->child());
            if (dialog) {
                dialog->setAttribute(Qt::WA_DontShowOnScreen);
                dialog->setWindowModality(Qt::NonModal);
                QTimer::singleShot(0, dialog, &QDialog::reject);
            }
        }
        return false;
    }
};

// A page on a public site never reaches this machine or the local network (the
// user's router, local services, the database port); the decision goes by the
// addresses as written, since resolved addresses are not to be had here. No
// page reaches the program's own files (qrc:): the scripts the program gives
// the pages are injected as text.
class LocalNetworkGuard : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (reachesLocalNetworkFromPublicSite(info.firstPartyUrl(), info.requestUrl()) || isProgramScheme(info.requestUrl()))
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
    Object.defineProperty(window, "ferrikFileClicked", {value: () => { if (receiver) receiver.fileInputClicked(); }});
}

function deliver(name, call, argument) {
    if (window === window.top) {
        if (!receiver)
            return false;
        call(receiver);
        return true;
    }
    try {
        const fn = window.top[name];
        if (typeof fn !== "function")
            return false;
        fn(argument);
        return true;
    } catch (e) {
        return false; // a frame of another site: the engine's own handling stays
    }
}

function handOn(address) {
    return deliver("ferrikClicked", (r) => r.open(address), address);
}

// The element the user reached with his own Tab or Shift+Tab: the first focus
// that follows a trusted Tab key, once the page's own handlers of that key are
// through and let it pass. A focus that a script moves (also from a handler of
// that very key, or of the focus itself) or that an access key moves clears it.
let tabKey = null;
let tabReached = null;
addEventListener("keydown", (event) => {
    tabKey = event.isTrusted && event.key === "Tab" && !event.altKey && !event.ctrlKey && !event.metaKey ? event : null;
    if (tabKey)
        setTimeout(() => { if (tabKey === event) tabKey = null; }, 0);
}, true);
addEventListener("focus", (event) => {
    const byTab = tabKey !== null && tabKey.eventPhase === 0 && !tabKey.defaultPrevented;
    tabKey = null;
    tabReached = byTab ? event.composedPath()[0] : null;
}, true);

function focused() {
    let element = document.activeElement;
    while (element && element.shadowRoot && element.shadowRoot.activeElement)
        element = element.shadowRoot.activeElement;
    return element;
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

// A pointer's click counts its presses (detail 1 and up); the keyboard's
// activation of a link is a click with detail 0, and counts only for the link
// the user tabbed to and that still has the focus.
function usersOwn(event, link) {
    return event.detail > 0 || (link === tabReached && link === focused());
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
    if (!usersOwn(event, link)) {
        event.preventDefault();
        return;
    }
    if (handOn(url.href))
        event.preventDefault();
}

// The program opens a file chooser only when told here of a pointer click on
// the page's file input itself, where the user sees it: never for a key, a
// script's click() or showPicker(), a label, or a picker of the page's own.
function visibleAt(element, event) {
    const hit = element.getRootNode().elementFromPoint
        ? element.getRootNode().elementFromPoint(event.clientX, event.clientY) : null;
    if (hit !== element)
        return false;
    let opacity = 1;
    for (let node = element; node && node.nodeType === 1; node = node.parentNode || node.host) {
        const style = getComputedStyle(node);
        opacity *= parseFloat(style.opacity);
        if (node === element && style.visibility !== "visible")
            return false;
    }
    const box = element.getBoundingClientRect();
    return opacity >= 0.5 && box.width >= 8 && box.height >= 8;
}

function onFileClick(event) {
    const input = event.composedPath()[0];
    if (!input || input.localName !== "input" || input.type !== "file")
        return;
    if (event.isTrusted && event.detail > 0 && visibleAt(input, event))
        deliver("ferrikFileClicked", (r) => r.fileInputClicked());
}

function listen() {
    addEventListener("click", onClick, true);
    addEventListener("auxclick", onClick, true);
    addEventListener("click", onFileClick, true);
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

// The engine's own menu offers entries that do nothing in these views (new tabs
// and windows) or that save what the downloads policy throws away; this one
// holds only what works.
void showContextMenu(QWebEngineView *view, const QPoint &at)
{
    const QWebEngineContextMenuRequest *request = view->lastContextMenuRequest();
    QWebEnginePage *page = view->page();
    if (!request || !page)
        return;
    auto *menu = new QMenu(view);
    menu->setObjectName(QStringLiteral("pageMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [menu, page](const QString &caption, QWebEnginePage::WebAction action, bool enabled) {
        QAction *item = menu->addAction(caption, page, [page, action] { page->triggerAction(action); });
        item->setEnabled(enabled);
    };
    add(QStringLiteral("Wstecz"), QWebEnginePage::Back, page->history()->canGoBack());
    add(QStringLiteral("Dalej"), QWebEnginePage::Forward, page->history()->canGoForward());
    add(QStringLiteral("Odśwież"), QWebEnginePage::Reload, true);
    if (request->linkUrl().isValid() || !request->selectedText().isEmpty())
        menu->addSeparator();
    if (request->linkUrl().isValid())
        add(QStringLiteral("Kopiuj adres linku"), QWebEnginePage::CopyLinkToClipboard, true);
    if (!request->selectedText().isEmpty())
        add(QStringLiteral("Kopiuj"), QWebEnginePage::Copy, true);
    menu->popup(view->mapToGlobal(at));
}

} // namespace

BrowserViews::BrowserViews(QWidget *window, QWidget *chatSheet, QWidget *trainsSheet, const Settings &settings,
                           HandlerGuard &guard, LinkOpener openLink, bool withViews)
    : QObject(window)
    , m_settings(settings)
    , m_guard(guard)
    , m_openLink(std::move(openLink))
{
    // Nothing fills this list and the trains view covers it.
    auto *lvtrains = new QTreeWidget(trainsSheet);
    lvtrains->setObjectName(QStringLiteral("LVTRAINS"));
    lvtrains->setAccessibleName(QStringLiteral("pociagi"));
    lvtrains->setGeometry(8, 416, 1233, 313);

    if (withViews)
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
    auto *browser = new SiteBrowser(profileFor(view), view);
    page = browser;
    page->setObjectName(QStringLiteral("browser"));
    page->setBackgroundColor(baseColor(view));
    // The engine's "user initiated" means any click or key press in the page in
    // the last seconds, so no request of a page's own for a new window is
    // trusted: none is answered, and the engine drops them all. Only the click
    // script hands on the links the user clicked.
    auto *channel = new QWebChannel(page);
    auto *receiver = new ClickReceiver(browser, m_openLink, channel);
    channel->registerObject(QStringLiteral("clicks"), receiver);
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    // Location, notifications, camera, microphone, screen: never granted, and
    // answered at once, so that a page does not wait for a question nobody sees.
    connect(page, &QWebEnginePage::featurePermissionRequested, page, [page](const QUrl &origin, QWebEnginePage::Feature feature) {
        page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
    });
    new DialogRefuser(view);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, view, [view](const QPoint &at) { showContextMenu(view, at); });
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
    page->loadChecked(url);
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
