#include "form_fixture.h"

#include "web/link_opener.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUuid>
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
    TForm1 &showForm()
    {
        TForm1 &f = startForm();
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
        return QTest::qWaitFor([&] {
            for (const QList<QVariant> &args : finished)
                if (args.value(0).toBool() && view->url() == url)
                    return true;
            return false;
        }, kWait);
    }

    QString m_prefix;
    QString m_base;
};

TEST_F(WebViewsTest, UserPageChangesLoadThePagesProgramSwitchesDoNot)
{
    TForm1 &f = startForm();
    QSignalSpy trainsLoaded(f.Chromium2, &QWebEngineView::loadFinished);
    QSignalSpy chatLoaded(f.Chromium1, &QWebEngineView::loadFinished);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));

    // At start: the trains page, not the chat.
    EXPECT_EQ(awaitRequests(kTrains, 1), 1);
    EXPECT_TRUE(awaitLoaded(trainsLoaded, f.Chromium2, QUrl(m_base + kTrains)));
    EXPECT_EQ(f.Chromium2->title(), "Pociagi");

    // Program switches load nothing; the next user change shows it by the counts.
    for (int page : {2, 0, 6, 5, 1})
        f.setPageByProgram(page);
    userPicks(5); // "SETTS"
    EXPECT_EQ(awaitRequests(kTrains, 2), 2);
    userPicks(6); // "SETTS" to "About": neither view is seen, the trains page reloads all the same
    EXPECT_EQ(awaitRequests(kTrains, 3), 3);
    EXPECT_TRUE(requests(kChat).isEmpty());
    EXPECT_TRUE(chatLoaded.isEmpty());

    userPicks(2); // "CHAT"
    EXPECT_EQ(awaitRequests(kChat, 1), 1);
    EXPECT_EQ(awaitRequests(kTrains, 4), 4);
    EXPECT_TRUE(awaitLoaded(chatLoaded, f.Chromium1, QUrl(m_base + kChat)));
    EXPECT_EQ(f.Chromium1->title(), "Czat");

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
    TForm1 &f = showForm();
    QSignalSpy chatLoaded(f.Chromium1, &QWebEngineView::loadFinished);
    userPicks(2);
    ASSERT_EQ(awaitRequests(kChat, 1), 1);
    // The stand-in holds the first answer back for 4 s; the button starts a new load at once.
    QTest::mouseClick(control<QToolButton>("FlatSpeedButton5"), Qt::LeftButton);
    EXPECT_EQ(awaitRequests(kChat, 2), 2);
    EXPECT_FALSE(std::any_of(chatLoaded.begin(), chatLoaded.end(), [](const QList<QVariant> &a) { return a.value(0).toBool(); }))
        << "the first load had not ended";
    EXPECT_TRUE(awaitLoaded(chatLoaded, f.Chromium1, QUrl(m_base + "/slow-4/chat/")));
    EXPECT_EQ(requests(kTrains).size(), 2) << "the button leaves the trains page alone";
}

TEST_F(WebViewsTest, LinkOpeningANewWindowGoesToTheBrowser)
{
    QStringList opened;
    setLinkOpener([&opened](const QString &address) { opened << address; });
    TForm1 &f = showForm();
    QSignalSpy chatLoaded(f.Chromium1, &QWebEngineView::loadFinished);
    userPicks(2);
    ASSERT_TRUE(awaitLoaded(chatLoaded, f.Chromium1, QUrl(m_base + kChat)));

    QVariant box;
    f.Chromium1->page()->runJavaScript(
        "(function() { const r = document.getElementById('outside').getBoundingClientRect();"
        " return [r.left + r.width / 2, r.top + r.height / 2]; })()",
        [&box](const QVariant &v) { box = v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.isValid(); }, kWait));
    const QList<QVariant> centre = box.toList();
    ASSERT_EQ(centre.size(), 2);
    const QPoint at(centre[0].toInt(), centre[1].toInt());
    QWidget *target = f.Chromium1->focusProxy();
    ASSERT_NE(target, nullptr);
    QTest::mouseMove(target, at);
    QTest::mouseClick(target, Qt::LeftButton, {}, at);

    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, kWait));
    setLinkOpener({});
    EXPECT_EQ(opened, QStringList{m_base + "/elsewhere/"});
    EXPECT_EQ(f.Chromium1->url(), QUrl(m_base + kChat)) << "the chat stays";
}

TEST_F(WebViewsTest, ChatCookieSurvivesARestartOutsideTheProgramFolder)
{
    {
        TForm1 &f = showForm();
        QSignalSpy chatLoaded(f.Chromium1, &QWebEngineView::loadFinished);
        userPicks(2);
        ASSERT_TRUE(awaitLoaded(chatLoaded, f.Chromium1, QUrl(m_base + kChat)));
        const QWebEngineProfile *profile = f.Chromium1->page()->profile();
        EXPECT_FALSE(profile->isOffTheRecord());
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        EXPECT_TRUE(profile->persistentStoragePath().startsWith(dataHome + "/")) << profile->persistentStoragePath().toStdString();
        EXPECT_FALSE(profile->persistentStoragePath().startsWith(m_dir.path()));
        EXPECT_FALSE(profile->cachePath().startsWith(m_dir.path()));
        EXPECT_EQ(profile->persistentCookiesPolicy(), QWebEngineProfile::ForcePersistentCookies);
        EXPECT_EQ(f.Chromium2->page()->profile(), profile) << "one profile for both views";
        m_form.reset();
    }
    QTest::qWait(100);

    TForm1 &f = showForm();
    QSignalSpy chatLoaded(f.Chromium1, &QWebEngineView::loadFinished);
    userPicks(2);
    ASSERT_TRUE(awaitLoaded(chatLoaded, f.Chromium1, QUrl(m_base + kChat)));
    const QStringList chat = requests(kChat);
    ASSERT_EQ(chat.size(), 2);
    EXPECT_TRUE(chat[0].endsWith("cookie=-")) << chat[0].toStdString();
    EXPECT_FALSE(chat[1].endsWith("cookie=-")) << "the session of the first run was kept: " << chat[1].toStdString();
}

} // namespace
