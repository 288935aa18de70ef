#include "waiting_form_test.h"

#include "account/credential_store.h"
#include "stored_password.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <csignal>
#include <functional>
#include <optional>

namespace {

// What the user does while a handler waits wins over what the handler does
// after its wait. The waits: the password store (its daemon paused), a table
// another session holds locked, a link that has gone silent.
class UserActsDuringWaitTest : public WaitingFormTest
{
protected:
    void SetUp() override
    {
        WaitingFormTest::SetUp();
        m_keyring = static_cast<pid_t>(env("FERRIK_TEST_KEYRING_PID").toLongLong());
        ASSERT_GT(m_keyring, 0) << "FERRIK_TEST_KEYRING_PID is not set: run the tests through scripts/test.sh";
    }
    void TearDown() override
    {
        resumeStore();
        WaitingFormTest::TearDown();
    }

    // The window without waiting for its start-up, once that waits on the
    // store: its read holds the busy cursor up.
    MainWindow &openForm()
    {
        writeFile("ferrik.ini", m_ini);
        m_form = std::make_unique<MainWindow>(m_dir.filePath("ferrik"), windowOptions());
        EXPECT_TRUE(runUntil([this] { return !m_form->startupDone() && QApplication::overrideCursor(); }))
            << "start-up waits on the store";
        return *m_form;
    }
    MainWindow &loggedIn()
    {
        MainWindow &f = startForm();
        type("edUSER", webUser());
        type("edPASS", webPassword());
        press("SBLOGIN");
        settle();
        EXPECT_TRUE(f.user().isLoggedIn());
        return f;
    }

    // "Dodaj do bazy" for the listed "Lipno" (1234), its number check held up
    // by another session's lock for a while.
    MainWindow &fillHeldByItsNumberCheck()
    {
        MainWindow &f = startForm();
        auto *online = control<QComboBox>("CBSONL");
        online->addItems({"[a] : Lipno : 1234.sc"});
        online->setCurrentIndex(0);
        lockTable("tab_stacje_numery", 2);
        press("FSBADDSTATION");
        EXPECT_TRUE(untilWaitingOnLock("tab_stacje_numery")) << "the number check waits";
        return f;
    }

    // Logged in as far as the picker asks, "pobierz stacje" pressed: the
    // stations are in, the names' read waits on another session's lock.
    MainWindow &refreshHeldByTheNames()
    {
        MainWindow &f = startForm();
        f.user().logIn(QString());
        lockTable("tab_stacje", 2);
        press("SBGETSTATIONS");
        EXPECT_TRUE(runUntil([this] { return entries("CBSONL").size() == 1; })) << "the stations are in";
        EXPECT_TRUE(untilWaitingOnLock("tab_stacje")) << "the names' read waits";
        return f;
    }

    // Logged in, station "Lipno" (1234, route A) on its way in, held up by
    // another session's lock on table for a while.
    MainWindow &insertHeldBy(const char *table)
    {
        MainWindow &f = loggedIn();
        control<QLineEdit>("edsNAZWA")->setText("Lipno");
        control<QLineEdit>("edsNUMER")->setText("1234");
        control<QLineEdit>("edRID")->setText("A");
        settle();
        lockTable(table, 2);
        press("SpeedButton7");
        EXPECT_TRUE(untilWaitingOnLock(table)) << "the insert waits";
        return f;
    }
    // Until the press's call waits on the store: the busy cursor is its own,
    // no other handler running by then.
    static bool untilStoreWaits()
    {
        return runUntil([] { return QApplication::overrideCursor() != nullptr; });
    }
    // The password store's daemon takes calls and answers none until resumed.
    void pauseStore() { ASSERT_EQ(::kill(m_keyring, SIGSTOP), 0); }
    void resumeStore() { ::kill(m_keyring, SIGCONT); }
    KeychainStore store() const { return KeychainStore("Ferrik", 10000); }
    QString stored(const QString &user) const { return readStoredPassword(store(), user).password; }

    void type(const char *box, const QString &text)
    {
        auto *edit = m_form->findChild<QLineEdit *>(box);
        if (!edit)
            edit = control<QComboBox>(box)->lineEdit();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // Key by key, as typed; keyClicks knows only ASCII.
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    QString text(const char *box) const { return control<QLineEdit>(box)->text(); }
    QStringList usageUsers() const { return rootSqlAnsi("SELECT `user` FROM " + catalogueDb() + ".tab_ferrik ORDER BY id"); }
    QStringList stations() const { return rootSqlAnsi("SELECT nazwa FROM " + catalogueDb() + ".tab_stacje ORDER BY id"); }
    QString webUser() const { return env("FERRIK_TEST_WEB_USER"); }
    QString webPassword() const { return env("FERRIK_TEST_WEB_PASSWORD"); }
    void writeConfig(const QString &line) { writeFile("data/config.txt", AnsiCodec().encode(line) + "\r\n"); }
    int page() const { return control<QTabWidget>("PC1")->currentIndex(); }
    // A page chosen by the user (its tab clicked), with what the window does on that.
    void turnToPage(int index) { control<QTabWidget>("PC1")->setCurrentIndex(index); }
    // "pobierz stacje" on a silent link, until its read has gone down it.
    void pressIntoTheSilence()
    {
        const int dropped = m_relay->droppedChunks();
        press("SBGETSTATIONS");
        EXPECT_TRUE(runUntil([&] { return m_relay->droppedChunks() > dropped; })) << "the refresh's read went out";
    }
    // A second station online, after the first one in the picker's list.
    void addSecondStation()
    {
        rootSql(QString("INSERT INTO %1.smf_stations (station, last_seen) VALUES ('p2:Gorna 5b.sc', NOW());"
                        "INSERT INTO %2.tab_stacje (id, nazwa) VALUES (8, 'Gorna');"
                        "INSERT INTO %2.tab_stacje_numery (id_stacja, numer) VALUES (8, '5b');")
                    .arg(forumDb(), catalogueDb()));
    }
    // "pobierz stacje", and the user's pace: 0.1 s into its first read of 0.2 s
    // (a server 100 ms away). Whether it still reads then the loop checks.
    void actIntoTheRefresh()
    {
        press("SBGETSTATIONS");
        runLoop(100);
    }
    // Logged in as far as the picker asks, with the online data read once.
    MainWindow &refreshed()
    {
        MainWindow &f = startForm();
        f.user().logIn(QString());
        press("SBGETSTATIONS");
        settle();
        return f;
    }

    // A report that notes whether the links had ended every call by then.
    void noteLinksAtReport(MainWindow &f)
    {
        m_linksIdleAtReport.reset();
        m_onMessage = [this, &f](MessageKind kind, const QString &message) {
            m_messages.append({kind, message});
            m_linksIdleAtReport = f.links().idle();
            m_numbersAtReport = numbers(f);
        };
    }
    static QStringList numbers(MainWindow &f)
    {
        QStringList list;
        const auto &table = f.generator().catalogueNumbers();
        for (int row = 1; row < table.nextRow(); ++row)
            list.append(table[row].field2);
        return list;
    }
    // Input as the window system brings it: a click lands on what lies under
    // the point (which takes the focus, as on a click), a key goes to the focus.
    void clickInWindow(QWidget *w)
    {
        QWidget *window = w->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(window, w->rect().center()));
    }
    void keyInWindow(Qt::Key key) { QTest::keyClick(m_form->windowHandle(), key); }
    void renameTable(const QString &database, const char *from, const char *to)
    {
        rootSql(QString("RENAME TABLE %1.%2 TO %1.%3;").arg(database, from, to));
    }

    // Every handler has ended, its busy cursor lifted, silently.
    void expectHandlersUnwound(MainWindow &f)
    {
        EXPECT_TRUE(f.idle()) << "a handler still counted as running";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "a busy cursor left up";
        EXPECT_TRUE(m_messages.isEmpty());
    }

    pid_t m_keyring = 0;
    bool m_busyDuringReport = false;
    std::optional<bool> m_linksIdleAtReport;
    QStringList m_numbersAtReport;
};

TEST_F(UserActsDuringWaitTest, WhatTheUserDidStays)
{
    struct Case
    {
        const char *what;
        // Starts the window and the wait; gives the window.
        std::function<MainWindow &()> startWait;
        // The user, while the handler waits.
        std::function<void(MainWindow &)> act;
        // Ends the wait and lets everything finish.
        std::function<void(MainWindow &)> endWait;
        std::function<void(MainWindow &)> check;
    };
    const auto resumeAndSettle = [this](MainWindow &) {
        resumeStore();
        settle();
    };
    const Case cases[] = {
        {"typing a password while start-up reads the store",
         [this]() -> MainWindow & {
             EXPECT_TRUE(writeStoredPassword(store(), "player1", "stored pw").ok);
             writeConfig("player1::0");
             pauseStore();
             return openForm();
         },
         [this](MainWindow &) { type("edPASS", "typed pw"); }, resumeAndSettle,
         [this](MainWindow &) {
             EXPECT_EQ(text("edPASS"), "typed pw");
             EXPECT_EQ(text("edUSER"), "player1");
         }},
        {"typing a password while the store read times out",
         [this]() -> MainWindow & {
             addIniLines("[keychain]\nTimeout=1\n");
             writeConfig("player1::0");
             pauseStore();
             return openForm();
         },
         [this](MainWindow &) { type("edPASS", "typed pw"); },
         [this](MainWindow &) {
             settle();
             resumeStore();
         },
         [this](MainWindow &) {
             EXPECT_EQ(text("edPASS"), "typed pw") << "a failed read empties nothing the user typed";
             ASSERT_EQ(m_messages.size(), 1);
             EXPECT_EQ(m_messages[0].first, MessageKind::Information);
         }},
        {"logging in by hand while start-up's autologin waits for the store",
         [this]() -> MainWindow & {
             EXPECT_TRUE(writeStoredPassword(store(), "other", "other pw").ok);
             writeConfig("other::1");
             pauseStore();
             return openForm();
         },
         [this](MainWindow &) {
             type("edUSER", webUser());
             type("edPASS", webPassword());
             press("SBLOGIN");
         },
         resumeAndSettle,
         [this](MainWindow &f) {
             EXPECT_TRUE(f.user().isLoggedIn()) << "the login sent the name with the password typed for it";
             EXPECT_EQ(text("edUSER"), webUser());
             EXPECT_EQ(text("edPASS"), webPassword()) << "the stored password is not filled over the typed one";
             EXPECT_EQ(usageUsers(), QStringList{webUser()}) << "one login, the user's";
             EXPECT_EQ(readFile("data/config.txt"), AnsiCodec().encode(webUser()) + "::-1\r\n");
             EXPECT_EQ(stored(webUser()), webPassword());
             EXPECT_EQ(stored("other"), "other pw") << "nothing saved under a name it does not belong to";
         }},
        {"adding a station while start-up waits for the store",
         [this]() -> MainWindow & {
             EXPECT_TRUE(writeStoredPassword(store(), "player1", "stored pw").ok);
             writeConfig("player1::0");
             pauseStore();
             return openForm();
         },
         [this](MainWindow &) {
             control<QComboBox>("CBS")->setEditText("Alpha:1");
             press("FlatSpeedButton1");
         },
         resumeAndSettle,
         [this](MainWindow &f) {
             EXPECT_EQ(f.generator().routeTable().size(), 1);
             EXPECT_EQ(control<QLineEdit>("EDTT")->text(), "/tt  ,Alpha .sc,;");
             ASSERT_NE(findFormComponent("Form1.PSTATION0"), nullptr);
         }},
        {"changing the boxes while the login saves the password",
         [this]() -> MainWindow & {
             MainWindow &f = startForm();
             type("edUSER", webUser());
             type("edPASS", webPassword());
             pauseStore();
             press("SBLOGIN");
             EXPECT_TRUE(untilStoreWaits()) << "the login saves the password";
             return f;
         },
         [this](MainWindow &) {
             type("edUSER", "someone else");
             type("edPASS", "another pw");
         },
         resumeAndSettle,
         [this](MainWindow &f) {
             EXPECT_TRUE(f.user().isLoggedIn()) << "the login used what it saved";
             EXPECT_EQ(f.user().name(), webUser());
             EXPECT_EQ(usageUsers(), QStringList{webUser()});
             EXPECT_EQ(stored(webUser()), webPassword());
         }},
        {"closing while a usage row waits for its connect",
         [this]() -> MainWindow & {
             // A connect of several round trips, each 0.8 s.
             useRelay(400, 15);
             MainWindow &f = startForm();
             type("edUSER", webUser());
             type("edPASS", webPassword());
             const quint64 before = m_relay->roundTrips();
             press("SBLOGIN");
             // The login asks the web site; the usage row's connect is the relay's first round trip.
             EXPECT_TRUE(runUntil([&] { return f.user().isLoggedIn() && m_relay->roundTrips() > before; }))
                 << "the usage row's connect is under way";
             return f;
         },
         [](MainWindow &f) { f.close(); },
         // Until the connect has ended and the statement behind it ran or not.
         [](MainWindow &f) { EXPECT_TRUE(f.finishCalls(15000)); },
         [this](MainWindow &f) {
             EXPECT_TRUE(f.user().isLoggedIn());
             EXPECT_TRUE(usageUsers().isEmpty()) << "nothing written after the close";
             EXPECT_FALSE(f.links().catalogue().isOpen());
         }},
        // Closing ends every waiting handler before the window's services go,
        // with its result already on its way back: finishCalls (as the
        // program's end calls it) without the loop running after the close.
        {"closing while a refresh's read waits", [this]() -> MainWindow & { return refreshHeldByTheNames(); },
         [](MainWindow &f) { f.close(); }, [](MainWindow &f) { EXPECT_TRUE(f.finishCalls(10000)); },
         [this](MainWindow &f) { expectHandlersUnwound(f); }},
        {"closing while the insert writes", [this]() -> MainWindow & { return insertHeldBy("tab_stacje"); },
         [](MainWindow &f) { f.close(); }, [](MainWindow &f) { EXPECT_TRUE(f.finishCalls(10000)); },
         [this](MainWindow &f) { expectHandlersUnwound(f); }},
        {"closing while the login asks the web site",
         [this]() -> MainWindow & {
             addIniLines(("[web]\nWebBaseAddress=" + env("FERRIK_TEST_WEB") + "/slow-1.5\n").toUtf8());
             MainWindow &f = startForm();
             type("edUSER", webUser());
             type("edPASS", webPassword());
             press("SBLOGIN");
             runUntil([&f] { return !f.account().idle(); });
             return f;
         },
         [](MainWindow &f) { f.close(); }, [](MainWindow &f) { EXPECT_TRUE(f.finishCalls(10000)); },
         [this](MainWindow &f) {
             expectHandlersUnwound(f);
             EXPECT_FALSE(f.user().isLoggedIn());
             EXPECT_TRUE(usageUsers().isEmpty());
         }},
        {"pressing \"Dodaj do bazy\" again while its fill checks the number",
         [this]() -> MainWindow & {
             MainWindow &f = startForm();
             auto *online = control<QComboBox>("CBSONL");
             online->addItems({"[a] : Lipno : 1234.sc", "[b] : Kutno : 5678.sc"});
             online->setCurrentIndex(0);
             lockTable("tab_stacje_numery", 2);
             press("FSBADDSTATION");
             EXPECT_TRUE(untilWaitingOnLock("tab_stacje_numery")) << "the number check waits";
             return f;
         },
         [this](MainWindow &) {
             control<QComboBox>("CBSONL")->setCurrentIndex(1);
             press("FSBADDSTATION");
         },
         [this](MainWindow &) { settle(); },
         [this](MainWindow &) {
             EXPECT_EQ(text("edsNAZWA"), "Lipno") << "the second press was ignored";
             EXPECT_EQ(text("edsNUMER"), "1234");
         }},
        {"\"+\" twice while a pick waits",
         [this]() -> MainWindow & {
             MainWindow &f = startForm();
             lockTable("tab_stacje", 2);
             type("CBS", "Dolna Wies:4a7c");
             EXPECT_TRUE(untilWaitingOnLock("tab_stacje")) << "the pick waits";
             return f;
         },
         [this](MainWindow &) {
             press("FlatSpeedButton1");
             press("FlatSpeedButton1");
         },
         [this](MainWindow &) { settle(); }, [](MainWindow &f) { EXPECT_EQ(f.generator().routeTable().size(), 1); }},
        {"logging out while an insert writes", [this]() -> MainWindow & { return insertHeldBy("tab_stacje_numery"); },
         [this](MainWindow &) {
             type("edPASS", "wrong pw");
             press("SBLOGIN");
         },
         [this](MainWindow &) { settle(); },
         [this](MainWindow &f) {
             // The page was read at the press, the user with it: the station of the press is written.
             EXPECT_FALSE(f.user().isLoggedIn());
             EXPECT_EQ(stations(), (QStringList{"Dolna Wies", "Lipno"}));
             EXPECT_EQ(control<QLabel>("LADDSTATIONSTATUS")->text(), QString::fromUtf8("Status: stacja zapisana w bazie (id 8)"));
         }},
        {"pressing the login again while it saves the password",
         [this]() -> MainWindow & {
             MainWindow &f = startForm();
             type("edUSER", webUser());
             type("edPASS", webPassword());
             pauseStore();
             press("SBLOGIN");
             EXPECT_TRUE(untilStoreWaits()) << "the login saves the password";
             return f;
         },
         [this](MainWindow &) { press("SBLOGIN"); }, resumeAndSettle,
         [this](MainWindow &f) {
             EXPECT_TRUE(f.user().isLoggedIn());
             EXPECT_EQ(usageUsers(), QStringList{webUser()}) << "the second press was ignored";
         }},
        {"turning to another page while the login saves the password",
         [this]() -> MainWindow & {
             MainWindow &f = startForm();
             turnToPage(5);
             type("edUSER", webUser());
             type("edPASS", webPassword());
             pauseStore();
             press("SBLOGIN");
             EXPECT_TRUE(untilStoreWaits()) << "the login saves the password";
             return f;
         },
         [this](MainWindow &) { turnToPage(0); }, resumeAndSettle,
         [this](MainWindow &f) {
             EXPECT_TRUE(f.user().isLoggedIn());
             EXPECT_EQ(page(), 0) << "the login does not pull the user to the generator";
         }},
        {"turning to another page while \"Dodaj do bazy\" checks the number",
         [this]() -> MainWindow & { return fillHeldByItsNumberCheck(); }, [this](MainWindow &) { turnToPage(5); },
         [this](MainWindow &) { settle(); },
         [this](MainWindow &) {
             EXPECT_EQ(page(), 5) << "the fill does not pull the user to the editor";
             EXPECT_EQ(text("edsNAZWA"), "Lipno");
             EXPECT_EQ(text("edsNUMER"), "1234");
         }},
        {"typing a number while \"Dodaj do bazy\" checks the listed one",
         [this]() -> MainWindow & { return fillHeldByItsNumberCheck(); }, [this](MainWindow &) { type("edsNUMER", "999"); },
         [this](MainWindow &) { settle(); },
         [this](MainWindow &) {
             EXPECT_EQ(text("edsNUMER"), "999") << "the fill's second step does not write over it";
             EXPECT_EQ(text("edsNAZWA"), "Lipno");
         }},
        {"typing the next station's name while the insert writes",
         // The number check reads another table: the insert itself waits.
         [this]() -> MainWindow & { return insertHeldBy("tab_stacje"); }, [this](MainWindow &) { type("edsNAZWA", "Kutno"); },
         [this](MainWindow &) { settle(); },
         [this](MainWindow &) {
             EXPECT_EQ(stations(), (QStringList{"Dolna Wies", "Lipno"}));
             EXPECT_EQ(text("edsNAZWA"), "Kutno") << "what the user typed stays";
             EXPECT_EQ(text("edsNUMER"), "") << "what the insert wrote is cleared";
         }},
        {"\"+\" while a refresh reads, after choosing the second entry",
         [this]() -> MainWindow & {
             // A server 200 ms away.
             useRelay(100, 10);
             addSecondStation();
             MainWindow &f = refreshed();
             auto *picker = control<QComboBox>("CBS");
             EXPECT_EQ(entries("CBS"), (QStringList{"Gorna:5b", "Dolna Wies:4a7c"}));
             picker->setFocus();
             QTest::keyClick(picker, Qt::Key_Down);
             settle();
             EXPECT_EQ(picker->currentText(), "Dolna Wies:4a7c");
             actIntoTheRefresh();
             return f;
         },
         [this](MainWindow &) { press("FlatSpeedButton1"); }, [this](MainWindow &) { settle(); },
         [this](MainWindow &f) {
             ASSERT_EQ(f.generator().routeTable().size(), 1);
             EXPECT_EQ(f.generator().routeTable().row(0).stacja, "Dolna Wies") << "the station shown at the press";
             EXPECT_EQ(control<QLineEdit>("EDTT")->text(), "/tt p1 ,Dolna Wies 4a7c.sc,;") << "its owner too";
             EXPECT_EQ(control<QComboBox>("CBS")->currentText(), "Dolna Wies:4a7c");
             EXPECT_EQ(f.focusWidget(), control<QWidget>("EFOCUS")) << "the focus left in the list goes to the sink";
         }},
        {"typing on the editor's page while a refresh reads",
         [this]() -> MainWindow & {
             useRelay(100, 10);
             MainWindow &f = refreshed();
             actIntoTheRefresh();
             return f;
         },
         [this](MainWindow &) {
             turnToPage(0);
             control<QLineEdit>("edsNAZWA")->setFocus();
             type("edsNAZWA", "Kut");
         },
         [this](MainWindow &) { settle(); },
         [this](MainWindow &f) {
             EXPECT_EQ(f.focusWidget(), control<QWidget>("edsNAZWA")) << "the refresh leaves the focus where the user put it";
         }},
        {"typing into the online lists while a refresh reads them",
         [this]() -> MainWindow & {
             useRelay(100, 10);
             rootSql(QString("INSERT INTO %1.smf_trains (train, last_seen) VALUES ('12345@p1', NOW());").arg(forumDb()));
             MainWindow &f = refreshed();
             actIntoTheRefresh();
             return f;
         },
         [this](MainWindow &) {
             type("LBT", "777");
             type("CBSONL", "D");
         },
         [this](MainWindow &) { settle(); },
         [this](MainWindow &) {
             EXPECT_EQ(control<QComboBox>("LBT")->currentText(), "777");
             EXPECT_EQ(control<QComboBox>("CBSONL")->currentText(), "D");
             EXPECT_EQ(entries("LBT").size(), 1) << "the lists are refilled all the same";
             EXPECT_EQ(entries("CBSONL").size(), 1);
         }},
        {"changing the minutes while a refresh reads the stations",
         [this]() -> MainWindow & {
             useRelay(100, 10);
             rootSql(QString("INSERT INTO %1.smf_trains (train, last_seen) VALUES ('12345@p1', NOW() - INTERVAL 30 MINUTE);")
                         .arg(forumDb()));
             MainWindow &f = startForm();
             f.user().logIn(QString());
             control<QSpinBox>("SELS")->setValue(5);
             actIntoTheRefresh();
             return f;
         },
         [this](MainWindow &) { control<QSpinBox>("SELS")->setValue(60); }, [this](MainWindow &) { settle(); },
         [this](MainWindow &) {
             EXPECT_EQ(entries("CBSONL").size(), 1);
             EXPECT_TRUE(entries("LBT").isEmpty()) << "the trains of the stations' 5 minutes";
         }},
        {"logging out while a refresh waits behind another", [this]() -> MainWindow & { return refreshHeldByTheNames(); },
         [this](MainWindow &) {
             press("SBGETSTATIONS");
             type("edPASS", "wrong pw");
             press("SBLOGIN");
             // Another refresh would find no station.
             rootSql(QString("DELETE FROM %1.smf_stations;").arg(forumDb()));
         },
         [this](MainWindow &) { settle(); },
         [this](MainWindow &f) {
             EXPECT_FALSE(f.user().isLoggedIn());
             EXPECT_EQ(entries("CBSONL").size(), 1) << "the refresh noted before the logout did not run";
         }},
        {"typing a number while a refresh waits on a dead link",
         [this]() -> MainWindow & {
             useRelay(0, 2);
             MainWindow &f = refreshed();
             silenceRelay();
             pressIntoTheSilence();
             return f;
         },
         // Its check waits on the same dead link.
         [this](MainWindow &) { type("edsNUMER", "99"); }, [this](MainWindow &) { settle(); },
         [this](MainWindow &) {
             ASSERT_EQ(m_messages.size(), 1) << "one outage, one report";
             EXPECT_EQ(m_messages[0].first, MessageKind::Error);
         }},
        {"pressing refresh again while a refresh fails",
         [this]() -> MainWindow & {
             useRelay(0, 2);
             MainWindow &f = startForm();
             f.user().logIn(QString());
             press("SBGETSTATIONS");
             settle();
             // The second refresh has more to show.
             rootSql(QString("INSERT INTO %1.smf_stations (station, last_seen) VALUES ('p2:Gorna 5b.sc', NOW());"
                             "INSERT INTO %2.tab_stacje (id, nazwa) VALUES (8, 'Gorna');"
                             "INSERT INTO %2.tab_stacje_numery (id_stacja, numer) VALUES (8, '5b');")
                         .arg(forumDb(), catalogueDb()));
             // The failure's report lets the link flow again.
             m_onMessage = [this](MessageKind kind, const QString &message) {
                 m_messages.append({kind, message});
                 m_busyDuringReport = QApplication::overrideCursor() != nullptr;
                 flowRelay();
             };
             silenceRelay();
             pressIntoTheSilence();
             return f;
         },
         [this](MainWindow &) { press("SBGETSTATIONS"); }, [this](MainWindow &) { settle(); },
         [this](MainWindow &) {
             EXPECT_EQ(m_messages.size(), 1) << "the failed refresh is reported";
             EXPECT_FALSE(m_busyDuringReport) << "without the busy cursor over its box";
             EXPECT_EQ(entries("CBS").size(), 2) << "and the one pressed during it ran after it";
         }},
        {"a refresh whose stations' read fails while its numbers' read waits",
         [this]() -> MainWindow & {
             MainWindow &f = refreshed();
             // What the numbers' read brings differs from what the window holds.
             rootSql(QString("INSERT INTO %1.tab_stacje_numery (id_stacja, numer) VALUES (7, '4a7d');").arg(catalogueDb()));
             noteLinksAtReport(f);
             lockTable("tab_stacje_numery", 2);
             renameTable(forumDb(), "smf_stations", "smf_stations_gone");
             press("SBGETSTATIONS");
             return f;
         },
         [](MainWindow &) {},
         [this](MainWindow &) {
             settle();
             renameTable(forumDb(), "smf_stations_gone", "smf_stations");
         },
         [this](MainWindow &f) {
             ASSERT_EQ(m_messages.size(), 1) << "the stations' failure is reported";
             EXPECT_EQ(m_linksIdleAtReport, true) << "once the numbers' read started beside it has ended";
             EXPECT_EQ(numbers(f), m_numbersAtReport) << "nothing written after the report";
         }},
        {"a pick whose station lookup fails while its owner's read waits",
         [this]() -> MainWindow & {
             MainWindow &f = refreshed();
             noteLinksAtReport(f);
             lockTable("smf_stations", 2, forumDb());
             renameTable(catalogueDb(), "tab_stacje", "tab_stacje_gone");
             type("CBS", "D");
             return f;
         },
         [](MainWindow &) {},
         [this](MainWindow &) {
             settle();
             renameTable(catalogueDb(), "tab_stacje_gone", "tab_stacje");
         },
         [this](MainWindow &) {
             ASSERT_EQ(m_messages.size(), 1) << "the lookup's failure is reported";
             EXPECT_EQ(m_linksIdleAtReport, true) << "once the owner's read started beside it has ended";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        resumeStore();
        m_form.reset();
        m_relay.reset();
        m_locker.stop();
        m_messages.clear();
        m_onMessage = [this](MessageKind kind, const QString &message) { m_messages.append({kind, message}); };
        m_ini = "[web]\nTrainsPageAddress=about:blank\nChatPageAddress=about:blank\n";
        useServices();
        seed();
        writeConfig("::0");
        // A password-store wait resumes once the store answers, after the
        // window went, and only then lifts its busy cursor: not this case's.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        MainWindow &f = c.startWait();
        // What the case's user does must meet the wait.
        ASSERT_FALSE(f.idle()) << "the handler waits";
        c.act(f);
        c.endWait(f);
        c.check(f);
    }
}

// "+" after choosing a station by key and pressing "pobierz stacje", as the
// user does it: through the window's own input, a server 100 ms away, Polish
// names. The station shown when the user chose it is added, whatever the
// refresh has reached by the press: its reads, its refill (the re-pick waits),
// its end. Down then moves on from the station shown.
TEST_F(UserActsDuringWaitTest, PlusAddsTheStationChosenByKeyWhereverTheRefreshIs)
{
    struct Moment
    {
        const char *what;
        // From the press of "pobierz stacje" to the press of "+".
        std::function<void(QSignalSpy &refilled)> until;
    };
    const Moment moments[] = {
        // The user's pace: the refresh's reads take two round trips at least.
        {"0.15 s into its reads",
         [this](QSignalSpy &refilled) {
             runLoop(150);
             EXPECT_FALSE(m_form->idle());
             EXPECT_EQ(refilled.count(), 0) << "the refresh still reads";
         }},
        {"just after its refill, while the re-pick reads",
         [](QSignalSpy &refilled) { ASSERT_TRUE(runUntil([&] { return refilled.count() > 0; })); }},
        {"after it ended", [this](QSignalSpy &) { settle(); }},
    };
    const QString lodz = QString::fromUtf8("Łódź Kaliska:LK01");
    for (const Moment &m : moments) {
        SCOPED_TRACE(m.what);
        m_form.reset();
        m_relay.reset();
        m_ini = "[web]\nTrainsPageAddress=about:blank\nChatPageAddress=about:blank\n";
        useServices();
        useRelay(50, 10);
        rootSql(QString("DELETE FROM %1.tab_stacje; DELETE FROM %1.tab_stacje_numery;"
                        "INSERT INTO %1.tab_stacje (id, nazwa) VALUES"
                        " (7, CAST(CONVERT('Dolna Wieś' USING cp1250) AS BINARY)),"
                        " (8, CAST(CONVERT('Łódź Kaliska' USING cp1250) AS BINARY)),"
                        " (9, CAST(CONVERT('Żółkiewka' USING cp1250) AS BINARY));"
                        "INSERT INTO %1.tab_stacje_numery (id_stacja, numer) VALUES (7, 'DW1'), (8, 'LK01'), (9, 'ZK3');")
                    .arg(catalogueDb()));
        rootSql(QString("DELETE FROM %1.smf_stations;"
                        "INSERT INTO %1.smf_stations (station, last_seen) VALUES"
                        " ('p1:Dolna Wieś DW1.sc', NOW()),"
                        " ('p2:Łódź Kaliska LK01.sc', NOW() - INTERVAL 10 SECOND),"
                        " ('p3:Żółkiewka ZK3.sc', NOW() - INTERVAL 20 SECOND);")
                    .arg(forumDb()));
        MainWindow &f = startForm();
        f.user().logIn(QString());
        f.show();
        QApplication::setActiveWindow(&f);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        ASSERT_EQ(page(), 1) << "the generator is the page shown";
        auto *picker = control<QComboBox>("CBS");
        clickInWindow(control<QWidget>("SBGETSTATIONS"));
        settle();
        ASSERT_EQ(entries("CBS"), (QStringList{QString::fromUtf8("Dolna Wieś:DW1"), lodz, QString::fromUtf8("Żółkiewka:ZK3")}));

        // Into the picker with the mouse, one entry down with the key.
        clickInWindow(picker->lineEdit());
        keyInWindow(Qt::Key_Down);
        settle();
        ASSERT_EQ(picker->currentText(), lodz);
        QSignalSpy refilled(picker->model(), &QAbstractItemModel::rowsInserted);
        clickInWindow(control<QWidget>("SBGETSTATIONS"));
        m.until(refilled);
        clickInWindow(control<QWidget>("FlatSpeedButton1"));
        settle();

        ASSERT_EQ(f.generator().routeTable().size(), 1);
        EXPECT_EQ(f.generator().routeTable().row(0).stacja, QString::fromUtf8("Łódź Kaliska"));
        EXPECT_EQ(control<QLineEdit>("EDTT")->text(), QString::fromUtf8("/tt p2 ,Łódź Kaliska LK01.sc,;"));
        EXPECT_EQ(picker->currentText(), lodz);
        // The refresh gave the keys to the focus sink: into the picker again.
        clickInWindow(picker->lineEdit());
        keyInWindow(Qt::Key_Down);
        settle();
        EXPECT_EQ(picker->currentText(), QString::fromUtf8("Żółkiewka:ZK3")) << "Down moves on from the station shown";
    }
}

// A handler that resumes once the window is gone touches nothing of it and
// does nothing more: here start-up, whose store read ends after the window.
TEST_F(UserActsDuringWaitTest, StartupAfterTheWindowIsGoneDoesNothing)
{
    ASSERT_TRUE(writeStoredPassword(store(), webUser(), webPassword()).ok);
    writeConfig(webUser() + "::1");
    pauseStore();
    openForm();
    m_form.reset();
    resumeStore();
    // The store answers the read left behind, which lifts its busy cursor.
    ASSERT_TRUE(runUntil([] { return QApplication::overrideCursor() == nullptr; }));
    // What would follow it has no condition to wait for: an autologin would
    // rewrite the file and ask the site at once (the stand-in answers at once),
    // so a second's look shows it.
    runLoop(1000);
    EXPECT_EQ(readFile("data/config.txt"), AnsiCodec().encode(webUser()) + "::1\r\n") << "no autologin";
    EXPECT_TRUE(usageUsers().isEmpty());
    EXPECT_TRUE(m_messages.isEmpty());
}

} // namespace
