#include "waiting_form_test.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <csignal>

namespace {

// The window while its calls wait: on a table another session holds locked,
// and on a link that has gone silent.
class NetworkWaitTest : public WaitingFormTest
{
protected:
    QString log() const { return control<QPlainTextEdit>("Memo1")->toPlainText(); }
};

// While the catalogue's read waits on a lock, the forum's lists of the same
// refresh arrive, and the window takes typing and page changes.
TEST_F(NetworkWaitTest, RefreshLoadsSideBySideAndTheWindowAnswersMeanwhile)
{
    MainWindow &f = startForm();
    f.user().logIn(QString());
    lockTable("tab_stacje_numery", 3);
    press("SBGETSTATIONS");
    EXPECT_TRUE(runUntil([this] { return entries("CBSONL") == QStringList{"[p1] : Dolna Wies : 4a7c.sc"}; }))
        << "the forum's loads did not wait for it";
    EXPECT_FALSE(f.idle()) << "the catalogue's read waits on the lock";
    EXPECT_TRUE(entries("CBS").isEmpty());

    // The user works elsewhere meanwhile.
    auto *tabs = control<QTabWidget>("PC1")->tabBar();
    tabs->setCurrentIndex(0);
    QTest::keyClicks(control<QLineEdit>("edsNAZWA"), "Lipno");
    EXPECT_EQ(control<QLineEdit>("edsNAZWA")->text(), "Lipno");
    EXPECT_EQ(control<QTabWidget>("PC1")->currentIndex(), 0);
    // A second press waits its turn: the refresh runs again after this one.
    press("SBGETSTATIONS");

    settle();
    EXPECT_EQ(entries("CBS"), QStringList{"Dolna Wies:4a7c"});
    EXPECT_TRUE(m_messages.isEmpty());
}

// A link that goes silent mid-session: the wait ends in one report within the
// time-outs, and the next action connects anew.
TEST_F(NetworkWaitTest, SilentLinkIsReportedOnce)
{
    useRelay();
    startForm().user().logIn(QString());
    press("SBGETSTATIONS");
    settle();
    ASSERT_EQ(entries("CBS"), QStringList{"Dolna Wies:4a7c"});
    ASSERT_TRUE(m_messages.isEmpty());

    silenceRelay();
    press("SBGETSTATIONS");
    settle();
    ASSERT_EQ(m_messages.size(), 1) << "one report for the refresh";
    EXPECT_EQ(m_messages[0].first, MessageKind::Error);

    flowRelay();
    m_messages.clear();
    press("SBGETSTATIONS");
    settle();
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(entries("CBS"), QStringList{"Dolna Wies:4a7c"});
}

// Closing while calls wait on a silent link: a statement on an open link
// returns at once; a connect that cannot be cut short is left behind safely.
// Either way nothing is reported and nothing opens after the close.
TEST_F(NetworkWaitTest, ClosingDoesNotWaitForASilentLink)
{
    // Time-outs well beyond finishCalls' 1.5 s, so that a connect still waits then.
    useRelay(0, 6);
    struct Case
    {
        const char *what;
        bool linksOpen;   // the links were open when the link went silent
        bool callsReturn; // every call returns once the window closed
    };
    const Case cases[] = {{"statement waiting", true, true}, {"connect waiting", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        flowRelay();
        m_form.reset();
        m_messages.clear();
        MainWindow &f = startForm();
        f.user().logIn(QString());
        if (c.linksOpen) {
            press("SBGETSTATIONS");
            settle();
        }
        silenceRelay();
        const qsizetype before = log().size();
        const int dropped = m_relay->droppedChunks();
        press("SBGETSTATIONS");
        // Until the refresh's read has gone down the silent link, or its connect has begun.
        ASSERT_TRUE(
            runUntil([&] { return c.linksOpen ? m_relay->droppedChunks() > dropped : log().mid(before).contains("laczenie"); }));
        ASSERT_FALSE(f.idle());
        const qsizetype logged = log().size();
        f.close();
        if (c.callsReturn)
            EXPECT_TRUE(runUntil([&] { return f.idle(); }, 1000)) << "the calls returned at once";
        else
            EXPECT_FALSE(f.idle());
        if (c.linksOpen) {
            EXPECT_TRUE(log().mid(logged).contains("Rozlaczono."));
        }
        EXPECT_EQ(f.finishCalls(1500), c.callsReturn);
        // Either way the refresh has unwound, the one whose connect was left behind too.
        EXPECT_TRUE(f.idle());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // No call is running or queued, nor a result on its way back: what the
        // calls queued for the window is delivered now, and nothing comes later.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_messages.isEmpty()) << "nothing is reported after the close";
        EXPECT_FALSE(log().mid(logged).contains("laczenie")) << log().toStdString();
    }
    m_form.reset();
    // What the window's end queued for later (its deferred deletes) goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace
