#include "form_fixture.h"

#include "child_process.h"
#include "counting_relay.h"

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
class NetworkWaitTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        useServices();
        rootSql(QString("DELETE FROM %1.smf_stations; DELETE FROM %2.tab_stacje; DELETE FROM %2.tab_stacje_numery;"
                        "INSERT INTO %1.smf_stations (station, last_seen) VALUES ('p1:Dolna Wies 4a7c.sc', NOW());"
                        "INSERT INTO %2.tab_stacje (id, nazwa) VALUES (7, 'Dolna Wies');"
                        "INSERT INTO %2.tab_stacje_numery (id_stacja, numer) VALUES (7, '4a7c');")
                    .arg(forumDb(), catalogueDb()));
    }
    void TearDown() override
    {
        FormTest::TearDown();
        m_locker.stop();
        m_relay.reset();
    }

    // Another session holds the catalogue's number table for `seconds`.
    void lockNumbers(int seconds)
    {
        ASSERT_TRUE(m_locker.start("mariadb",
                                   {"--no-defaults", "--socket=" + env("FERRIK_TEST_DB_SOCKET"), "-uroot", "-e",
                                    QString("LOCK TABLES %1.tab_stacje_numery WRITE; SELECT SLEEP(%2); UNLOCK TABLES;")
                                        .arg(catalogueDb())
                                        .arg(seconds)},
                                   ChildProcess::Output::Discard));
        // Until the server shows the lock held.
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()
               && rootSql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP%'")
                      .value(0) != "1")
            QThread::msleep(20);
    }

    // A relay in front of the server; its port replaces the server's in ferrik.ini.
    void useRelay()
    {
        m_relay = std::make_unique<CountingRelay>(env("FERRIK_TEST_DB_PORT").toInt(), 0, 120);
        addIniLines(QString("[database]\nPort=%1\nConnectTimeout=2\nReadTimeout=2\n").arg(m_relay->port()).toUtf8());
    }
    void silenceRelay()
    {
        ::kill(pid_t(m_relay->pid()), SIGUSR1);
        QThread::msleep(100);
    }
    void flowRelay()
    {
        ::kill(pid_t(m_relay->pid()), SIGUSR2);
        QThread::msleep(100);
    }

    void press(const char *button) { QTest::mouseClick(control<QToolButton>(button), Qt::LeftButton); }
    QString log() const { return control<QPlainTextEdit>("Memo1")->toPlainText(); }
    // Runs the loop for about ms, whatever the window does.
    static void runLoop(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }

    ChildProcess m_locker;
    std::unique_ptr<CountingRelay> m_relay;
};

// While the catalogue's read waits on a lock, the forum's lists of the same
// refresh arrive, and the window takes typing and page changes.
TEST_F(NetworkWaitTest, RefreshLoadsSideBySideAndTheWindowAnswersMeanwhile)
{
    TForm1 &f = startForm();
    f.LoggedIn = true;
    lockNumbers(3);
    press("SBGETSTATIONS");
    runLoop(1000);
    EXPECT_FALSE(f.idle()) << "the catalogue's read waits on the lock";
    EXPECT_EQ(entries("CBSONL"), QStringList{"[p1] : Dolna Wies : 4a7c.sc"}) << "the forum's loads did not wait for it";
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
    startForm().LoggedIn = true;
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
    useRelay();
    struct Case
    {
        const char *what;
        bool linksOpen;    // the links were open when the link went silent
        bool callsReturn;  // every call returns once the window closed
    };
    const Case cases[] = {{"statement waiting", true, true}, {"connect waiting", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        flowRelay();
        m_form.reset();
        m_messages.clear();
        TForm1 &f = startForm();
        f.LoggedIn = true;
        if (c.linksOpen) {
            press("SBGETSTATIONS");
            settle();
        }
        silenceRelay();
        press("SBGETSTATIONS");
        runLoop(300);
        ASSERT_FALSE(f.idle());
        const qsizetype logged = log().size();
        f.close();
        runLoop(200);
        EXPECT_EQ(f.idle(), c.callsReturn);
        if (c.linksOpen) {
            EXPECT_TRUE(log().mid(logged).contains("Rozlaczono."));
        }
        EXPECT_EQ(f.finishCalls(1500), c.callsReturn);
        runLoop(100);
        EXPECT_TRUE(m_messages.isEmpty()) << "nothing is reported after the close";
        EXPECT_FALSE(log().mid(logged).contains("laczenie")) << log().toStdString();
    }
    m_form.reset();
    runLoop(100);
}

} // namespace
