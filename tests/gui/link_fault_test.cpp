#include "waiting_form_test.h"

#include "private_server.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// A player's real line: a link forgotten by a router, reset, held for a few
// seconds, or a server restarted, under each of the window's reads. The user
// gets the data and no report. The server is this suite's own, as the restart
// ends every session it has.
class LinkFaultFormTest : public WaitingFormTest
{
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<PrivateServer>();
        s_server->useAsTestServer();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        WaitingFormTest::SetUp();
        rootSql(
            QString("DELETE FROM %1.tab_stacje_szlaki;"
                    "INSERT INTO %1.tab_stacje_szlaki (id_stacja, szlak, tory, trakcja, dodal) VALUES (7, 'Lipno', 2, 1, 'p1');")
                .arg(catalogueDb()));
        // 30 ms away, and the program's own time-outs. settle() waits up to
        // 20 s for the window's handlers: the protected paths take 2-4 s, one
        // left to wait for the 30 s read time-out fails the test (and ends in
        // a report). A wait between the two, not a bound on speed.
        useRelay(15);
        addIniLines("[database]\nConnectTimeout=10\nReadTimeout=30\n");
    }

    void chooseStation(const QString &entry)
    {
        auto *cb = control<QComboBox>("CBS");
        cb->setCurrentIndex(cb->findText(entry));
        Q_EMIT cb->textActivated(entry);
    }
    QString caption(const char *label) const { return control<QLabel>(label)->text(); }
    // The scenario: the press comes 0.3 s after the server is back, so a new
    // connect gets through at once. The loop is held meanwhile, so that no ping
    // of the window's timer meets the dead link before the press does.
    static void pauseAfterRestart() { QThread::msleep(300); }

    static std::unique_ptr<PrivateServer> s_server;
};

std::unique_ptr<PrivateServer> LinkFaultFormTest::s_server;

TEST_F(LinkFaultFormTest, ReadsGiveTheDataAndNoReport)
{
    MainWindow &f = startForm();
    f.user().logIn(QString());

    // Each action: undo what it shows, then run it; then whether it shows its data.
    struct Action
    {
        const char *name;
        std::function<void()> clear;
        std::function<void()> run;
        std::function<bool()> shown;
    };
    const auto refresh = [this] { press("SBGETSTATIONS"); };
    const auto refreshed = [this] { return entries("CBS") == QStringList{"Dolna Wies:4a7c"}; };
    const Action actions[] = {
        {"refresh", [this] { control<QComboBox>("CBS")->clear(); }, refresh, refreshed},
        {"pick with its owner and flags",
         [this] {
             control<QLabel>("LSTOWNER")->setText(QString());
             control<QComboBox>("cbRI")->clear();
         },
         [this] { chooseStation("Dolna Wies:4a7c"); },
         [this] { return caption("LSTOWNER") == "obsada: p1" && entries("cbRI") == QStringList{"Lipno"}; }},
        {"number check", [this] { control<QLineEdit>("edsNUMER")->setText(QString()); },
         [this] { control<QLineEdit>("edsNUMER")->setText("4A7C"); },
         [this] { return caption("LADDSTATIONSTATUS").endsWith("(7)"); }},
        // A ping that meets the dead link first: the press 0.1 s after it (the
        // scenario's pause) does not wait for the ping's read time-out.
        {"ping, then a refresh", [this] { control<QComboBox>("CBS")->clear(); },
         [&f, refresh] {
             f.pingLinks();
             runLoop(100);
             refresh();
         },
         refreshed},
    };
    const struct
    {
        const char *name;
        std::function<void()> inject;
    } faults[] = {
        {"forgotten", [this] { m_relay->forgetLinks(); }},
        {"reset", [this] { m_relay->resetLinks(); }},
        {"held 3 s", [this] { m_relay->holdLinks(3000); }},
        {"server restarted",
         [] {
             s_server->restart();
             pauseAfterRestart();
         }},
    };

    for (const auto &fault : faults) {
        for (const Action &action : actions) {
            SCOPED_TRACE(std::string(fault.name) + ", " + action.name);
            // Both links open, and healthy.
            refresh();
            settle();
            action.clear();
            action.run();
            settle();
            ASSERT_TRUE(action.shown()) << "a healthy link";
            ASSERT_TRUE(m_messages.isEmpty());
            action.clear();
            settle();

            fault.inject();
            // The action meets the fault: the window still takes both links for open.
            ASSERT_TRUE(f.links().forum().isOpen() && f.links().catalogue().isOpen());
            QElapsedTimer clock;
            clock.start();
            action.run();
            settle();
            const qint64 ms = clock.elapsed();
            EXPECT_TRUE(action.shown());
            EXPECT_TRUE(m_messages.isEmpty()) << (m_messages.isEmpty() ? "" : m_messages[0].second.toStdString());
            std::printf("[ figures  ] %s, %s: %lld ms\n", fault.name, action.name, static_cast<long long>(ms));
            m_messages.clear();
        }
    }
}

// A login's usage row after the server restarted, or after a router forgot
// the idle link: written once, on a new link, with no report (on the lost
// link the write would fail after the read time-out, past settle()'s wait).
TEST_F(LinkFaultFormTest, TheUsageRowLandsOnANewLink)
{
    startForm();
    const QString user = env("FERRIK_TEST_WEB_USER");
    control<QLineEdit>("edUSER")->setText(user);
    control<QLineEdit>("edPASS")->setText(env("FERRIK_TEST_WEB_PASSWORD"));
    const auto usageRows = [this, &user] {
        return rootSqlAnsi("SELECT `user` FROM " + catalogueDb() + ".tab_ferrik").count(user);
    };
    rootSql("DELETE FROM " + catalogueDb() + ".tab_ferrik");
    const struct
    {
        const char *name;
        std::function<void()> inject;
    } faults[] = {
        {"server restarted",
         [] {
             s_server->restart();
             pauseAfterRestart();
         }},
        // The scenario: the press comes once the link has sat idle a while, as
        // it does before a login: longer than the 1 s after which the program
        // checks an idle link before its statement. The loop is held, as above.
        {"forgotten",
         [this] {
             m_relay->forgetLinks();
             QThread::msleep(1500);
         }},
    };
    int rows = 0;
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault.name);
        // A healthy login first: the catalogue's link is open.
        press("SBLOGIN");
        settle();
        ASSERT_EQ(usageRows(), ++rows);
        ASSERT_TRUE(m_messages.isEmpty());

        fault.inject();
        // The write meets the fault: the window still takes the link for open.
        ASSERT_TRUE(m_form->links().catalogue().isOpen());
        QElapsedTimer clock;
        clock.start();
        press("SBLOGIN");
        settle();
        const qint64 ms = clock.elapsed();
        EXPECT_EQ(usageRows(), ++rows) << "written once";
        EXPECT_TRUE(m_messages.isEmpty()) << (m_messages.isEmpty() ? "" : m_messages[0].second.toStdString());
        std::printf("[ figures  ] %s, the login's usage row: %lld ms\n", fault.name, static_cast<long long>(ms));
        m_messages.clear();
        rows = usageRows();
    }
}

// Each link pings on its own: while the catalogue's link is busy with a long
// read, the forum's link is still pinged at every tick.
class PingTest : public WaitingFormTest
{
};

TEST_F(PingTest, BusyCatalogueDoesNotStopTheForumsPings)
{
    useRelay(0, 10);
    MainWindow &f = startForm();
    f.user().logIn(QString());
    press("SBGETSTATIONS");
    settle();
    ASSERT_TRUE(f.links().forum().isOpen());
    ASSERT_TRUE(f.links().catalogue().isOpen());

    // The ticks are the test's own.
    control<QTimer>("TPING")->stop();

    // Long enough that the ticks below end inside it on a busy machine, and
    // within the read time-out, so that the read ends without a report.
    lockTable("tab_stacje_numery", 8);
    press("SBGETSTATIONS");
    ASSERT_TRUE(runUntil([this] { return entries("CBSONL").size() == 1; })) << "the forum's lists are in";
    ASSERT_TRUE(untilWaitingOnLock("tab_stacje_numery")) << "the catalogue's read waits on the lock";
    // Pings as the server counts them: the catalogue's read, should its link
    // be given up meanwhile, reconnects with none.
    const auto pings = [this] {
        return rootSql("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'COM_ADMIN_COMMANDS'")
            .value(0)
            .toInt();
    };
    const int before = pings();
    for (int tick = 1; tick <= 3; ++tick) {
        // A tick that finds the forum's last ping still running adds none; the next one pings.
        EXPECT_TRUE(runUntil(
            [&] {
                if (pings() - before < tick)
                    f.pingLinks();
                return pings() - before >= tick;
            },
            2000))
            << "ping " << tick << " of the forum's link";
        // The read behind the lock cannot have ended while the lock is held (its
        // link may be between a given-up link and the next, so the lock is asked).
        ASSERT_TRUE(lockStillHeld()) << "while the catalogue's read still waits";
    }
    EXPECT_EQ(pings() - before, 3) << "the forum's pings alone, none on the busy link";
    settle();
    EXPECT_TRUE(m_messages.isEmpty());
}

} // namespace
