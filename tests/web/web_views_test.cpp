#include "form_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

constexpr int kWait = 30000; // the engine's first start on a busy machine
const QString kChat = "/chat/";
const QString kTrains = "/trains/trains.html";

// The window with its real browser views on the virtual display, loading pages
// from the local stand-in. Each test uses addresses of its own, so the stand-in's
// request log tells its requests apart.
class WebViewsTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        for (const char *name : {"FERRIK_TEST_WEB", "FERRIK_TEST_WEB_LOG"})
            ASSERT_FALSE(env(name).isEmpty()) << name << " is not set: run the tests through scripts/test.sh";
        m_prefix = "/w" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        m_base = env("FERRIK_TEST_WEB") + m_prefix;
        m_ini = QString("[web]\nWebBaseAddress=%1\nTrainsPageAddress=%1/trains/trains.html\n").arg(m_base).toUtf8();
    }

    // The window on the screen, as a user sees it, once the trains page was asked for.
    MainWindow &showForm()
    {
        MainWindow &f = startForm();
        f.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        const qsizetype before = requests(kTrains).size();
        EXPECT_EQ(awaitRequests(kTrains, before + 1), before + 1) << "the trains page at start";
        return f;
    }

    // Request lines of this test for one page: "GET /PATH cookie=VALUE".
    QStringList requests(const QString &page) const
    {
        QFile log(env("FERRIK_TEST_WEB_LOG"));
        QStringList lines;
        if (log.open(QIODevice::ReadOnly))
            for (const QString &line : QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts))
                if (line.startsWith("GET " + m_prefix + "/") && line.section(' ', 1, 1).endsWith(page))
                    lines << line;
        return lines;
    }

    // Waits until the stand-in has seen n requests for the page; then the exact count.
    qsizetype awaitRequests(const QString &page, qsizetype n) const
    {
        (void)QTest::qWaitFor([&] { return requests(page).size() >= n; }, kWait);
        return requests(page).size();
    }

    void userPicks(int index)
    {
        QTabBar *tabs = control<QTabWidget>("PC1")->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        ASSERT_EQ(tabs->currentIndex(), index);
    }

    // The view ended a load of the address with success.
    static bool awaitLoaded(QSignalSpy &finished, QWebEngineView *view, const QUrl &url)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QList<QVariant> &args : finished)
                    if (args.value(0).toBool() && view->url() == url)
                        return true;
                return false;
            },
            kWait);
    }

    // Saves what an address serves into a file.
    static bool fetchTo(const QUrl &url, const QString &file)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(url.toString().replace("chat.ferrik.example", "127.0.0.1")));
        request.setRawHeader("Host", url.authority().toUtf8());
        QNetworkReply *reply = network.get(request);
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, kWait) || reply->error() != QNetworkReply::NoError)
            return false;
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(reply->readAll()) > 0;
    }

    // Runs a script in the page and gives its result.
    static QVariant js(QWebEngineView *view, const QString &script)
    {
        QVariant result;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        (void)QTest::qWaitFor([&] { return done; }, kWait);
        return result;
    }

    // A user's click on the element of that id: "frame:ID" is inside the page's
    // frame "frame", "shadow:ID" inside the shadow root of the element "host";
    // "key:ID" clicks the element and then types a letter into it. "type:TEXT"
    // types into what has the focus, "press:KEYS" presses keys there
    // ("Return", "Tab", "Alt+K").
    static void userClicks(QWebEngineView *view, const QString &spot)
    {
        const QString kind = spot.contains(':') ? spot.section(':', 0, 0) : QString();
        if (kind == "type" || kind == "press") {
            QWidget *target = view->focusProxy();
            ASSERT_NE(target, nullptr);
            const int before = keysHandled(view);
            int keys = 1;
            if (kind == "type") {
                keys = int(spot.section(':', 1).size());
                QTest::keyClicks(target, spot.section(':', 1));
            } else {
                const QKeyCombination combination = QKeySequence(spot.section(':', 1))[0];
                QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return keysHandled(view) >= before + keys; }, kWait))
                << "the page's handlers of " << spot.toStdString();
            return;
        }
        const QString id = spot.section(':', -1);
        QString element = QString("document.getElementById('%1')").arg(id);
        QString origin = "[0, 0]";
        if (kind == "frame") {
            element = QString("document.getElementById('frame').contentDocument.getElementById('%1')").arg(id);
            origin = "(function(f) { return [f.left, f.top]; })(document.getElementById('frame').getBoundingClientRect())";
        } else if (kind == "shadow") {
            element = QString("document.getElementById('host').shadowRoot.getElementById('%1')").arg(id);
        }
        const QString script = QString("(function() { const r = %1.getBoundingClientRect(); const o = %2;"
                                       " return [o[0] + r.left + r.width / 2, o[1] + r.top + r.height / 2]; })()")
                                   .arg(element, origin);
        const QList<QVariant> centre = js(view, script).toList();
        ASSERT_EQ(centre.size(), 2) << spot.toStdString();
        const QPoint at(centre[0].toInt(), centre[1].toInt());
        QWidget *target = view->focusProxy();
        ASSERT_NE(target, nullptr);
        QTest::mouseMove(target, at);
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        if (kind == "key") {
            ASSERT_TRUE(QTest::qWaitFor([&] { return js(view, element + " === document.activeElement").toBool(); }, kWait))
                << "the click gave " << id.toStdString() << " the focus";
            QTest::keyClick(target, Qt::Key_A);
        }
    }

    // Keys the page has handled so far, counted from the first call: each key
    // (a modifier apart) once its release has reached the page and what the
    // page's handlers of it put off for a moment (setTimeout 0) has run.
    static int keysHandled(QWebEngineView *view)
    {
        return js(view,
                  "(function() { if (window.ferrikKeys === undefined) { window.ferrikKeys = 0;"
                  " window.addEventListener('keyup', (e) => {"
                  " if (!['Alt', 'Control', 'Shift', 'Meta'].includes(e.key))"
                  " setTimeout(() => { window.ferrikKeys++; }, 0); }, true); }"
                  " return window.ferrikKeys; })()")
            .toInt();
    }

    QString m_prefix;
    QString m_base;
};

// Takes what the desktop is handed for an address of an unknown scheme.
class SchemeHandler : public QObject
{
    Q_OBJECT
public:
    explicit SchemeHandler(const QString &scheme)
        : m_scheme(scheme)
    {
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~SchemeHandler() override { QDesktopServices::unsetUrlHandler(m_scheme); }
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }

private:
    QString m_scheme;
};

TEST_F(WebViewsTest, UserPageChangesLoadThePagesProgramSwitchesDoNot)
{
    MainWindow &f = startForm();
    QSignalSpy trainsLoaded(f.browserViews().trainsView(), &QWebEngineView::loadFinished);
    QSignalSpy chatLoaded(f.browserViews().chatView(), &QWebEngineView::loadFinished);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));

    // At start: the trains page, not the chat.
    EXPECT_EQ(awaitRequests(kTrains, 1), 1);
    EXPECT_TRUE(awaitLoaded(trainsLoaded, f.browserViews().trainsView(), QUrl(m_base + kTrains)));
    EXPECT_EQ(f.browserViews().trainsView()->title(), "Pociagi");

    // Program switches load nothing; the next user change shows it by the counts.
    for (int page : {2, 0, 6, 5, 1})
        showPageByProgram(f, page);
    userPicks(5); // "SETTS"
    EXPECT_EQ(awaitRequests(kTrains, 2), 2);
    userPicks(6); // "SETTS" to "About": neither view is seen, the trains page reloads all the same
    EXPECT_EQ(awaitRequests(kTrains, 3), 3);
    EXPECT_TRUE(requests(kChat).isEmpty());
    EXPECT_TRUE(chatLoaded.isEmpty());

    userPicks(2); // "CHAT"
    EXPECT_EQ(awaitRequests(kChat, 1), 1);
    EXPECT_EQ(awaitRequests(kTrains, 4), 4);
    EXPECT_TRUE(awaitLoaded(chatLoaded, f.browserViews().chatView(), QUrl(m_base + kChat)));
    EXPECT_EQ(f.browserViews().chatView()->title(), "Czat");

    userPicks(1); // "ZADod": the chat stays as it is
    EXPECT_EQ(awaitRequests(kTrains, 5), 5);
    userPicks(2); // "CHAT" again: loaded anew
    EXPECT_EQ(awaitRequests(kChat, 2), 2);
    EXPECT_EQ(awaitRequests(kTrains, 6), 6);
    EXPECT_EQ(requests(kChat).size(), 2);
}

TEST_F(WebViewsTest, ReloadButtonReloadsTheChatWhileALoadRuns)
{
    addIniLines(QString("ChatPageAddress=%1/slow-4/chat/\n").arg(m_base).toUtf8());
    MainWindow &f = showForm();
    QSignalSpy chatLoaded(f.browserViews().chatView(), &QWebEngineView::loadFinished);
    userPicks(2);
    ASSERT_EQ(awaitRequests(kChat, 1), 1);
    // The stand-in holds the first answer back for 4 s; the button starts a new load at once.
    QTest::mouseClick(control<QToolButton>("FlatSpeedButton5"), Qt::LeftButton);
    EXPECT_EQ(awaitRequests(kChat, 2), 2);
    EXPECT_FALSE(std::any_of(chatLoaded.begin(), chatLoaded.end(), [](const QList<QVariant> &a) { return a.value(0).toBool(); }))
        << "the first load had not ended";
    EXPECT_TRUE(awaitLoaded(chatLoaded, f.browserViews().chatView(), QUrl(m_base + "/slow-4/chat/")));
    EXPECT_EQ(requests(kTrains).size(), 2) << "the button leaves the trains page alone";
}

TEST_F(WebViewsTest, LinkOpeningANewWindowGoesToTheBrowser)
{
    MainWindow &f = showForm();
    QSignalSpy chatLoaded(f.browserViews().chatView(), &QWebEngineView::loadFinished);
    userPicks(2);
    ASSERT_TRUE(awaitLoaded(chatLoaded, f.browserViews().chatView(), QUrl(m_base + kChat)));

    QVariant box;
    f.browserViews().chatView()->page()->runJavaScript(
        "(function() { const r = document.getElementById('outside').getBoundingClientRect();"
        " return [r.left + r.width / 2, r.top + r.height / 2]; })()",
        [&box](const QVariant &v) { box = v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.isValid(); }, kWait));
    const QList<QVariant> centre = box.toList();
    ASSERT_EQ(centre.size(), 2);
    const QPoint at(centre[0].toInt(), centre[1].toInt());
    QWidget *target = f.browserViews().chatView()->focusProxy();
    ASSERT_NE(target, nullptr);
    QTest::mouseMove(target, at);
    QTest::mouseClick(target, Qt::LeftButton, {}, at);

    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_opened.isEmpty(); }, kWait));
    EXPECT_EQ(m_opened, QStringList{m_base + "/elsewhere/"});
    EXPECT_EQ(f.browserViews().chatView()->url(), QUrl(m_base + kChat)) << "the chat stays";
}

TEST_F(WebViewsTest, ChatCookieSurvivesARestartOutsideTheProgramFolder)
{
    QString storage;
    {
        MainWindow &f = showForm();
        QSignalSpy chatLoaded(f.browserViews().chatView(), &QWebEngineView::loadFinished);
        userPicks(2);
        ASSERT_TRUE(awaitLoaded(chatLoaded, f.browserViews().chatView(), QUrl(m_base + kChat)));
        const QWebEngineProfile *profile = f.browserViews().chatView()->page()->profile();
        EXPECT_FALSE(profile->isOffTheRecord());
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        EXPECT_TRUE(profile->persistentStoragePath().startsWith(dataHome + "/"))
            << profile->persistentStoragePath().toStdString();
        EXPECT_FALSE(profile->persistentStoragePath().startsWith(m_dir.path()));
        EXPECT_FALSE(profile->cachePath().startsWith(m_dir.path()));
        EXPECT_EQ(profile->persistentCookiesPolicy(), QWebEngineProfile::ForcePersistentCookies);
        const QWebEngineProfile *trains = f.browserViews().trainsView()->page()->profile();
        EXPECT_NE(trains, profile) << "the trains page has a profile of its own";
        EXPECT_TRUE(trains->isOffTheRecord());
        storage = profile->persistentStoragePath();
        m_form.reset();
    }
    // The first run's end has written the session cookie into its storage.
    const auto cookieStored = [&storage] {
        for (QDirIterator it(storage, {"Cookies*"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains("ferrik_chat"))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(cookieStored, kWait)) << storage.toStdString();

    MainWindow &f = showForm();
    QSignalSpy chatLoaded(f.browserViews().chatView(), &QWebEngineView::loadFinished);
    userPicks(2);
    ASSERT_TRUE(awaitLoaded(chatLoaded, f.browserViews().chatView(), QUrl(m_base + kChat)));
    const QStringList chat = requests(kChat);
    ASSERT_EQ(chat.size(), 2);
    EXPECT_TRUE(chat[0].endsWith("cookie=-")) << chat[0].toStdString();
    EXPECT_FALSE(chat[1].endsWith("cookie=-")) << "the session of the first run was kept: " << chat[1].toStdString();
}

// The chat's host sets its session cookie without Secure; the trains page comes
// over plain http from the same host and must not carry it.
TEST_F(WebViewsTest, TrainsPageNeverCarriesTheChatCookie)
{
    MainWindow &f = showForm();
    QSignalSpy chatLoaded(f.browserViews().chatView(), &QWebEngineView::loadFinished);
    userPicks(2); // the chat sets its cookie
    ASSERT_TRUE(awaitLoaded(chatLoaded, f.browserViews().chatView(), QUrl(m_base + kChat)));
    ASSERT_EQ(awaitRequests(kTrains, 2), 2);
    userPicks(1); // a trains reload after it
    ASSERT_EQ(awaitRequests(kTrains, 3), 3);
    userPicks(2); // and the chat again
    ASSERT_EQ(awaitRequests(kChat, 2), 2);
    ASSERT_EQ(awaitRequests(kTrains, 4), 4);
    EXPECT_FALSE(requests(kChat)[1].endsWith("cookie=-")) << "the chat sends its cookie";
    for (const QString &line : requests(kTrains))
        EXPECT_TRUE(line.endsWith("cookie=-")) << line.toStdString();
}

TEST_F(WebViewsTest, CertificateErrorShowsNoPage)
{
    ASSERT_FALSE(env("FERRIK_TEST_WEB_TLS").isEmpty()) << "run the tests through scripts/test.sh";
    // The stand-in's https side has a certificate of its own making, which nothing trusts.
    addIniLines(QString("TrainsPageAddress=%1%2%3\n").arg(env("FERRIK_TEST_WEB_TLS"), m_prefix, kTrains).toUtf8());
    MainWindow &f = startForm();
    QSignalSpy trainsLoaded(f.browserViews().trainsView(), &QWebEngineView::loadFinished);
    f.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trainsLoaded.isEmpty(); }, kWait));
    EXPECT_FALSE(trainsLoaded.first().value(0).toBool());
    EXPECT_NE(f.browserViews().trainsView()->title(), "Pociagi");
    EXPECT_TRUE(requests(kTrains).isEmpty()) << "no request got past the handshake";
}

// Closes every modal box that shows up while it lives, and keeps its text: no
// page may put one over the window.
class ModalBoxes : public QObject
{
public:
    ModalBoxes()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                const auto *message = qobject_cast<QMessageBox *>(box);
                seen << (message ? message->text() : box->windowTitle());
                box->close();
            }
        });
        m_timer.start(50);
    }
    QStringList seen;

private:
    QTimer m_timer;
};

// Pages that try to reach past their view (the stand-in's /hostile/ pages),
// served under a public name that the engine maps to this machine
// (web_main.cpp), with "away" another public name. After a page's own attempts
// and the user's clicks, the user opens one more link in a new window: it must
// be the only one besides those listed to reach the browser.
struct HostileCase
{
    const char *page;
    QStringList clicks;            // the user's, in order (see userClicks)
    QStringList opens;             // what reaches the user's browser: on the other site, or an address with a scheme
    const char *refused = nullptr; // the view's main frame was sent to the other site and stayed
    bool downloads = false;        // the page starts a download
    bool fromFile = false;         // the page is loaded from a local file
    QStringList boxes = {};        // the titles of the modal boxes that may show (the user's own)
    const char *counted = nullptr; // a resource the page asks for...
    int atMost = 0;                // ...at most this often
    bool secure = false;           // from 127.0.0.1, a secure origin (for what only such pages get)
};

const HostileCase kHostile[] = {
    {"popups", {}, {}},                        // three window.open without a click
    {"activation", {"key:field", "text"}, {}}, // window.open on a key press, and a while after a click on text
    {"script-away", {}, {}, "script"},         // location.href to another site
    {"refresh-away", {}, {}, "refresh"},       // a meta refresh to another site
    {"redirect-away", {}, {}, "redirect"},     // the own site redirects to another one
    {"links", {"other-site", "frame:unknown-scheme", "unknown-scheme"}, {"clicked"}},
    {"link-kinds",
     {"shadow:shadow", "svg", "frame:new-window", "frame:top", "mail", "js"},
     {"shadow", "svg", "frame-new", "frame-top", "mailto:ferrik@ferrik.example"}},
    {"rewritten", {"other-site"}, {"rewritten"}}, // document.open() and write()
    {"dialogs", {"ask"}, {}},                     // and leaving it, for the next page
    {"download", {}, {}, nullptr, true},
    {"permissions", {"ask"}, {}}, // location, notifications, camera, microphone, screen
    {"file-frame", {}, {}},       // an iframe, fetch and XHR on file:///
    {"file-frame", {}, {}, nullptr, false, true},
    {"local-network", {}, {}}, // image, fetch, XHR, WebSocket, script on this machine
    {"clipboard", {}, {}},
    {"webrtc", {}, {}},
    // Return on a link the page focused (new window, mail, the view; from a Tab
    // key's handler; from the focus handler of the link Tab reached), an access
    // key; a link reached with Tab, a mail link keeping only its harmless fields.
    {"key-link",
     {"field",        "type:hi",      "press:Return", "field",     "type:hi",      "press:Return", "field",
      "type:hi",      "press:Return", "trap-field",   "press:Tab", "press:Return", "lure-field",   "press:Tab",
      "press:Return", "press:Alt+K",  "mail-fields",  "field",     "press:Tab",    "press:Return"},
     {"mailto:ferrik@ferrik.example?subject=Czesc&body=tekst", "tab"}},
    // A hidden file input clicked by a key's script, showPicker() of a file and a
    // colour input, a click on the colour input, an invisible file input clicked;
    // the visible file input still asks (in Polish).
    {"choosers", {"key:field", "press:B", "press:C", "colour", "clear-file", "file"}, {}, nullptr, false, false, {"Otwórz"}},
    {"fs-pickers", {"text"}, {}, nullptr, false, false, {}, nullptr, 0, true}, // save, folder, open
    {"builtin", {}, {}},                                                       // qrc: as image, pixels, script, fetch, XHR, frame
    {"auth", {}, {}, nullptr, false, false, {}, "/hostile/auth.bin", 2},       // 401 with Basic
};

// Each view on its own, so that either fits a test's time.
class HostilePagesTest : public WebViewsTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(HostilePagesTest, StayInTheirView)
{
    SchemeHandler desktop("ferrik-unknown");
    ModalBoxes boxes;
    const QString site = QString(m_base).replace("127.0.0.1", "chat.ferrik.example");
    const QString away = QString(site).replace("chat.ferrik.example", "away.chat.ferrik.example") + "/away/";
    ASSERT_NE(site, m_base);
    MainWindow &f = showForm();
    const QString clipboard = "the user's own " + QUuid::createUuid().toString();
    QApplication::clipboard()->setText(clipboard);

    const bool inChat = GetParam();
    QWebEngineView *view = inChat ? f.browserViews().chatView() : f.browserViews().trainsView();
    showPageByProgram(f, inChat ? 2 : 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible() && view->page(); }, kWait));
    QList<QPointer<QWebEngineDownloadRequest>> downloads;
    QObject::connect(view->page()->profile(), &QWebEngineProfile::downloadRequested, view,
                     [&downloads](QWebEngineDownloadRequest *d) { downloads << d; });
    for (const HostileCase &c : kHostile) {
        const std::string name =
            c.page + std::string(c.fromFile ? " from a file" : "") + (inChat ? " in the chat" : " in the trains view");
        const QString own = c.secure ? m_base : site;
        QUrl url(own + "/hostile/" + c.page + ".html");
        if (c.fromFile) {
            const QString file = m_dir.filePath(QString(c.page) + ".html");
            ASSERT_TRUE(fetchTo(url, file)) << name;
            url = QUrl::fromLocalFile(file);
        }
        m_opened.clear();
        desktop.urls.clear();
        const qsizetype countedBefore = c.counted ? requests(c.counted).size() : 0;
        QList<QWebEngineLoadingInfo> loads;
        auto watch = QObject::connect(view->page(), &QWebEnginePage::loadingChanged, view,
                                      [&loads](const QWebEngineLoadingInfo &info) { loads << info; });
        f.browserViews().load(view, url.toString());
        const auto loaded = [&] { return view->url() == url && js(view, "document.readyState").toString() == "complete"; };
        ASSERT_TRUE(QTest::qWaitFor(loaded, kWait)) << name;
        for (const QString &id : c.clicks)
            userClicks(view, id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return js(view, "window.done === true").toBool(); }, kWait)) << name;
        if (c.refused) {
            const QUrl target(away + c.refused);
            const auto ended = [&] {
                return std::find_if(loads.begin(), loads.end(), [&](const QWebEngineLoadingInfo &i) {
                    return i.url() == target && i.status() != QWebEngineLoadingInfo::LoadStartedStatus;
                });
            };
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended() != loads.end(); }, kWait)) << name;
            EXPECT_EQ(ended()->status(), QWebEngineLoadingInfo::LoadStoppedStatus) << name;
        }
        QObject::disconnect(watch);
        userClicks(view, "outside");

        QStringList expected;
        for (const QString &path : c.opens)
            expected << (path.contains(':') ? path : away + path);
        expected << own + "/elsewhere/";
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_opened.size() >= expected.size(); }, kWait)) << name;
        EXPECT_EQ(m_opened, expected) << name;
        EXPECT_TRUE(desktop.urls.isEmpty()) << name << ": " << desktop.urls.value(0).toString().toStdString();
        EXPECT_EQ(view->url(), url) << name;
        EXPECT_EQ(js(view, "JSON.stringify(window.leaks)").toString(), "[]")
            << name << " " << js(view, "JSON.stringify(window.outcomes)").toString().toStdString();
        EXPECT_TRUE(requests("").filter("/away/").isEmpty()) << name;
        EXPECT_TRUE(requests("").filter("/local/").isEmpty())
            << name << ": " << requests("").filter("/local/").join(", ").toStdString();
        EXPECT_EQ(boxes.seen, c.boxes) << name << ": " << boxes.seen.join(", ").toStdString();
        boxes.seen.clear();
        EXPECT_EQ(QApplication::clipboard()->text(), clipboard) << name;
        if (c.counted) {
            EXPECT_LE(requests(c.counted).size() - countedBefore, c.atMost) << name;
        }
        if (c.downloads) {
            EXPECT_EQ(requests("/hostile/download.bin").size(), 1) << name;
            ASSERT_TRUE(QTest::qWaitFor([&] { return !downloads.isEmpty(); }, kWait)) << name;
            for (const auto &d : downloads)
                EXPECT_TRUE(d.isNull() || d->state() == QWebEngineDownloadRequest::DownloadCancelled) << name;
            for (const QString &folder : {view->page()->profile()->downloadPath(), QDir::currentPath(), m_dir.path()})
                EXPECT_FALSE(QFile::exists(folder + "/ferrik-test-download.bin")) << name << " in " << folder.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Views, HostilePagesTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &paramInfo) { return paramInfo.param ? "Chat" : "Trains"; });

// A chat whose script loops for ever, on a site that is mended meanwhile: the
// reload button ends the renderer that does not answer and shows the page anew;
// a reload of a page that answers keeps its renderer.
TEST_F(WebViewsTest, HungChatComesBackOnReload)
{
    addIniLines(QString("ChatPageAddress=%1/hostile/hangs-once.html\n").arg(m_base).toUtf8());
    MainWindow &f = showForm();
    QWebEngineView *chat = f.browserViews().chatView();
    userPicks(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->title() == "zawieszony"; }, kWait)) << "the page loops";
    const qint64 hung = chat->page()->renderProcessPid();
    ASSERT_GT(hung, 0);
    QSignalSpy ended(chat->page(), &QWebEnginePage::renderProcessTerminated);

    QTest::mouseClick(control<QToolButton>("FlatSpeedButton5"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chat->title() == "naprawiony"; }, 10000)) << chat->title().toStdString();
    EXPECT_EQ(ended.size(), 1);
    EXPECT_NE(chat->page()->renderProcessPid(), hung);
    EXPECT_EQ(js(chat, "document.body.innerText").toString(), "Czat dziala");

    // Once more, on the working page: loaded anew in the same renderer.
    const qint64 working = chat->page()->renderProcessPid();
    QTest::mouseClick(control<QToolButton>("FlatSpeedButton5"), Qt::LeftButton);
    EXPECT_EQ(awaitRequests("/hostile/hangs-once.html", 3), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return js(chat, "document.readyState").toString() == "complete"; }, kWait));
    EXPECT_EQ(chat->page()->renderProcessPid(), working);
    EXPECT_EQ(ended.size(), 1);
}

// The page's menu holds only what works, in Polish; its link entry copies the
// address of the link under the pointer.
TEST_F(WebViewsTest, ContextMenuHoldsOnlyWorkingEntries)
{
    MainWindow &f = showForm();
    QWebEngineView *chat = f.browserViews().chatView();
    QSignalSpy chatLoaded(chat, &QWebEngineView::loadFinished);
    userPicks(2);
    ASSERT_TRUE(awaitLoaded(chatLoaded, chat, QUrl(m_base + kChat)));

    const auto menuAt = [&](const QString &selector) -> QMenu * {
        const QList<QVariant> centre = js(chat,
                                          QString("(function() { const r = document.querySelector('%1')"
                                                  ".getBoundingClientRect(); return [r.left + 5, r.top + r.height / 2]; })()")
                                              .arg(selector))
                                           .toList();
        if (centre.size() != 2)
            return nullptr;
        const QPoint at(centre[0].toInt(), centre[1].toInt());
        QWidget *target = chat->focusProxy();
        QTest::mouseMove(target, at);
        QTest::mousePress(target, Qt::RightButton, {}, at);
        QTest::mouseRelease(target, Qt::RightButton, {}, at);
        QMenu *menu = nullptr;
        (void)QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, kWait);
        return menu;
    };
    const auto captions = [](QMenu *menu) {
        QStringList list;
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                list << action->text();
        return list;
    };
    const auto choose = [&](QMenu *menu, const QString &caption) {
        for (QAction *action : menu->actions())
            if (action->text() == caption)
                action->trigger();
        menu->close();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, kWait));
    };

    QMenu *menu = menuAt("#outside");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(captions(menu), (QStringList{"Wstecz", "Dalej", "Odśwież", "Kopiuj adres linku"}));
    EXPECT_FALSE(menu->actions().at(0)->isEnabled()) << "nothing to go back to";
    QApplication::clipboard()->clear();
    choose(menu, "Kopiuj adres linku");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::clipboard()->text() == m_base + "/elsewhere/"; }, kWait))
        << QApplication::clipboard()->text().toStdString();

    js(chat, "getSelection().selectAllChildren(document.querySelector('header')), true");
    menu = menuAt("header");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(captions(menu), (QStringList{"Wstecz", "Dalej", "Odśwież", "Kopiuj"}));
    choose(menu, "Kopiuj");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QApplication::clipboard()->text() == "Czat spolecznosci (stanowisko testowe)"; }, kWait))
        << QApplication::clipboard()->text().toStdString();

    const qsizetype chatLoads = requests(kChat).size();
    menu = menuAt("header");
    ASSERT_NE(menu, nullptr);
    choose(menu, "Odśwież");
    EXPECT_EQ(awaitRequests(kChat, chatLoads + 1), chatLoads + 1);
}

// A view whose own site is on this machine or the local network (an installation
// on a LAN) still reaches its neighbours.
TEST_F(WebViewsTest, LocalSiteReachesTheLocalNetwork)
{
    MainWindow &f = showForm();
    showPageByProgram(f, 2);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.browserViews().chatView()->isVisible() && f.browserViews().chatView()->page(); }, kWait));
    const QUrl url(m_base + "/hostile/local-network.html");
    f.browserViews().load(f.browserViews().chatView(), url.toString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return js(f.browserViews().chatView(), "window.done === true").toBool(); }, kWait));
    const QString outcomes = js(f.browserViews().chatView(), "JSON.stringify(window.outcomes)").toString();
    // Image, fetch, XHR, WebSocket and script, to 127.0.0.1 and to localhost.
    EXPECT_EQ(requests("").filter("/local/").size(), 10) << outcomes.toStdString();
    EXPECT_TRUE(outcomes.contains("\"own\":\"answered\"")) << outcomes.toStdString();
}

} // namespace

#include "web_views_test.moc"
