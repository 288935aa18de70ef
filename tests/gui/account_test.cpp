/*
 * These tests drive the login page of the real window: each writes data/config.txt or fills the
 * boxes, starts the form, and then compares the user state, the status label, the password store
 * and the rows of tab_ferrik. Services and settings have to be in place before startForm, because
 * start-up itself reads the credentials and may log in. A login goes through the web service
 * first, and only a success adds a usage row. The fixture empties that table before each test, so
 * row counts start from zero.
 */
#include "form_fixture.h"

#include "account/credential_store.h"
#include "stored_password.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

class AccountTest : public FormTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first; the usage table is then emptied, as the tests compare the
        // whole table and not just the newest row.
        FormTest::SetUp();
        rootSql("DELETE FROM " + catalogueDb() + ".tab_ferrik");
    }

    QString webUser() const { return env("FERRIK_TEST_WEB_USER"); }
    QString webPassword() const { return env("FERRIK_TEST_WEB_PASSWORD"); }
    QByteArray ansi(const QString &s) const { return AnsiCodec().encode(s); }
    // Writes the single line the program expects, user:password:flag, in the ANSI code page and
    // with a CRLF ending.
    void writeConfig(const QString &line) { writeFile("data/config.txt", ansi(line) + "\r\n"); }

    KeychainStore store() const { return KeychainStore("Ferrik", 10000); }

    // Fills both boxes and presses the button as a user would. The closing settle() lets the login
    // run its course, so callers can check the outcome on the next line.
    void login(const QString &user, const QString &password)
    {
        control<QLineEdit>("edUSER")->setText(user);
        control<QLineEdit>("edPASS")->setText(password);
        QTest::mouseClick(control<QToolButton>("SBLOGIN"), Qt::LeftButton);
        settle();
    }

    // Gives one tab-separated string per row, oldest first. The id is only sorted by, not
    // returned, so two logins from the same run yield equal strings.
    QStringList usageRows() const
    {
        return rootSqlAnsi("SELECT lp, `user`, data, runctr FROM " + catalogueDb() + ".tab_ferrik ORDER BY id");
    }
    QString status() const { return control<QLabel>("LUSERSTATUS")->text(); }
    QColor statusColour() const { return textColor(control<QLabel>("LUSERSTATUS")); }
};

// A password written by hand into the file is taken into the box at start-up. The button press
// then moves it: the store gets it and the file is rewritten with an empty middle field. The
// refused login does not undo this, so storing does not depend on success.
TEST_F(AccountTest, HandWrittenPasswordWithAutologinOff)
{
    useServices();
    writeConfig("player1:sekret 1:0");
    MainWindow &f = startForm();
    EXPECT_EQ(control<QLineEdit>("edUSER")->text(), "player1");
    EXPECT_EQ(control<QLineEdit>("edPASS")->text(), "sekret 1");
    EXPECT_FALSE(control<QCheckBox>("CBAUTOLOG")->isChecked());
    EXPECT_FALSE(f.user().isLoggedIn());
    EXPECT_EQ(status(), "niezalogowany");

    QTest::mouseClick(control<QToolButton>("SBLOGIN"), Qt::LeftButton);
    settle();
    EXPECT_EQ(readFile("data/config.txt"), "player1::0\r\n") << "the password never goes to the file";
    const auto stored = readStoredPassword(store(), "player1");
    ASSERT_TRUE(stored.ok) << stored.error.toStdString();
    EXPECT_EQ(stored.password, "sekret 1");
    EXPECT_EQ(status(), "authorization fail.");
    EXPECT_TRUE(m_messages.isEmpty());
}

// With an empty password field in the file, the password comes from the store. Both -1 and 1
// switch the autologin on, and the file is written back with -1 in either case.
TEST_F(AccountTest, AutologinWithThePasswordFromTheStore)
{
    useServices();
    ASSERT_TRUE(writeStoredPassword(store(), webUser(), webPassword()).ok);
    for (const char *flag : {"-1", "1"}) {
        // Each round starts with an empty table; otherwise the second flag would find the first
        // one's row as well.
        rootSql("DELETE FROM " + catalogueDb() + ".tab_ferrik");
        writeConfig(webUser() + "::" + flag);
        MainWindow &f = startForm();
        EXPECT_EQ(control<QLineEdit>("edPASS")->text(), webPassword()) << flag;
        EXPECT_TRUE(control<QCheckBox>("CBAUTOLOG")->isChecked()) << flag;
        EXPECT_TRUE(f.user().isLoggedIn()) << flag;
        EXPECT_TRUE(f.startupDone()) << flag;
        EXPECT_EQ(readFile("data/config.txt"), ansi(webUser()) + "::-1\r\n") << flag;
        EXPECT_EQ(usageRows(), QStringList{QString("0\t%1\t%2\t%3").arg(webUser(), f.startTime(), f.runCounterText())}) << flag;
    }
}

TEST_F(AccountTest, CredentialsFileFaults)
{
    useServices();
    struct Case
    {
        const char *name;
        QByteArray content;
        bool reported;
    };
    // The content tells two cases apart: "" gives an empty but non-null QByteArray, so an empty
    // file is written, while QByteArray() is null and makes the loop delete the file.
    const Case cases[] = {
        {"colon after the password: two pieces", "player1:pw:\r\n", true},
        {"one field", "player1\r\n", true},
        {"empty file", "", true},
        {"missing file", QByteArray(), true},
    };
    for (const auto &c : cases) {
        m_messages.clear();
        if (c.content.isNull())
            QFile::remove(installPath("data/config.txt"));
        else
            writeFile("data/config.txt", c.content);
        MainWindow &f = startForm();
        ASSERT_EQ(m_messages.size(), 1) << c.name;
        EXPECT_EQ(m_messages[0].first, MessageKind::Error) << c.name;
        EXPECT_FALSE(f.startupDone()) << c.name;
        EXPECT_EQ(findFormComponent("Form1.PSTATION0"), nullptr) << "start-up ends at the credentials: " << c.name;
        EXPECT_FALSE(f.user().isLoggedIn()) << c.name;
        EXPECT_EQ(control<QLineEdit>("edUSER")->text(), "gracz") << "nothing filled in: " << c.name;
    }
}

// The line is cut at its first two colons only: player1:pa:ss:0 gives the user "player1", the
// password "pa" and the flag "ss:0". As that flag counts as on, the failed login seen here comes
// from start-up, without a press of the button.
TEST_F(AccountTest, ColonInsideAHandWrittenPasswordCutsIt)
{
    useServices();
    writeConfig("player1:pa:ss:0");
    MainWindow &f = startForm();
    EXPECT_EQ(control<QLineEdit>("edPASS")->text(), "pa");
    EXPECT_TRUE(control<QCheckBox>("CBAUTOLOG")->isChecked()) << "the flag is \"ss:0\", which is on";
    EXPECT_EQ(status(), "authorization fail.");
    EXPECT_EQ(f.user().name(), "0");
}

// A success brings page 1 to the front from page 5, turns the status green and writes one usage
// row. The name "0" is what the user object holds when nobody is logged in.
TEST_F(AccountTest, SuccessfulLogin)
{
    useServices();
    MainWindow &f = startForm();
    showPageByProgram(f, 5);
    login(webUser(), webPassword());
    EXPECT_TRUE(f.user().isLoggedIn());
    EXPECT_EQ(f.user().name(), webUser());
    EXPECT_EQ(status(), "uzytkownik " + webUser());
    EXPECT_EQ(statusColour(), QColor(0, 128, 0));
    EXPECT_EQ(control<QTabWidget>("PC1")->currentIndex(), 1);
    EXPECT_FALSE(f.links().forum().isOpen()) << "a program page switch loads no online data";
    EXPECT_EQ(usageRows(), QStringList{QString("0\t%1\t%2\t%3").arg(webUser(), f.startTime(), f.runCounterText())});

    // A second success records a second row with the same start data; a failure then ends the login.
    login(webUser(), webPassword());
    EXPECT_EQ(usageRows().size(), 2);
    EXPECT_EQ(usageRows().at(0), usageRows().at(1));
    login(webUser(), "wrong");
    EXPECT_FALSE(f.user().isLoggedIn());
    EXPECT_EQ(f.user().name(), "0");
    EXPECT_EQ(statusColour(), QColor(202, 0, 0));
    EXPECT_EQ(usageRows().size(), 2);
}

TEST_F(AccountTest, AnswersThatAreNoLogin)
{
    struct Case
    {
        const char *mode;
        bool success;
    };
    const Case cases[] = {
        {"ok", true}, // with the wrong password below only "ok" checks it
        {"status-500", false},
        {"garbage", false},
        {"spaced", false},
        {"reordered", false},
        {"slow-6", false}, // past the 3 s time-out
        {"huge", false},
        {"huge-stream", false},
        {"redirect-ftp", false},
        {"redirect-file", false},
        {"redirect-loop", false},
        {"embedded", true}, // the success text inside other text counts
        {"redirect-http", true},
    };
    for (const auto &c : cases) {
        rootSql("DELETE FROM " + catalogueDb() + ".tab_ferrik");
        // The collected settings are emptied before useServices is called with the next mode, so
        // each window starts with the settings of its own round.
        m_ini.clear();
        useServices(c.mode);
        MainWindow &f = startForm();
        login(webUser(), webPassword());
        EXPECT_EQ(f.user().isLoggedIn(), c.success) << c.mode;
        EXPECT_EQ(usageRows().size(), c.success ? 1 : 0) << c.mode;
        if (!c.success) {
            EXPECT_EQ(status(), "authorization fail.") << c.mode;
            EXPECT_EQ(statusColour(), QColor(202, 0, 0)) << c.mode;
            EXPECT_EQ(f.user().name(), "0") << c.mode;
        }
    }
    m_ini.clear();
    useServices();
    MainWindow &f = startForm();
    // With the service answering normally, a wrong password is refused, so the success of the "ok"
    // round does depend on the credentials.
    login(webUser(), "wrong password");
    EXPECT_FALSE(f.user().isLoggedIn());
    EXPECT_EQ(status(), "authorization fail.");
}

// On a server whose default is autocommit=0 the usage row would stay
// uncommitted and vanish when the link closes, after a login that succeeded.
TEST_F(AccountTest, UsageRowIsCommittedWhateverTheServerDefault)
{
    // A global value reaches only connections opened after it is set, so this has to come before
    // the window opens its link.
    rootSql("SET GLOBAL autocommit = 0");
    // The destructor puts the server's default back even when an ASSERT leaves the test early;
    // without it, later tests would run with autocommit off.
    struct Finally
    {
        std::function<void()> run;
        ~Finally() { run(); }
    } restore{[this] { rootSql("SET GLOBAL autocommit = 1"); }};
    useServices();
    MainWindow &f = startForm();
    login(webUser(), webPassword());
    ASSERT_TRUE(f.user().isLoggedIn());
    EXPECT_EQ(usageRows().size(), 1) << "not visible from another connection while the window runs";
    // Destroying the window ends its link, and the server would roll back an uncommitted row at
    // that point. The count is therefore taken once before and once after.
    m_form.reset();
    EXPECT_EQ(usageRows().size(), 1) << "gone once the window closed";
}

// A name longer than the usage table's column: after a good login the row is
// stored with the name cut to the column, as before strict mode, and nothing
// is reported.
TEST_F(AccountTest, UsageRowOfALongNameIsCutToItsColumn)
{
    useServices();
    MainWindow &f = startForm();
    // The user is logged in directly, without the web service, under a name of 71 characters: 70
    // times g and one ł. The row is expected to keep the first 64, so the ł falls away with the
    // rest.
    f.user().logIn(QString(70, QLatin1Char('g')) + QStringLiteral("ł"));
    finish(f.account().recordUsage());
    EXPECT_EQ(usageRows(),
              QStringList{QString("0\t%1\t%2\t%3").arg(QString(64, QLatin1Char('g')), f.startTime(), f.runCounterText())});
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.value(0).second.toStdString();
}

// The counterpart of the hand-written password: a filled box is written to the store at the press,
// an empty one is not. The login itself still uses what the box holds, and so fails.
TEST_F(AccountTest, EmptyPasswordBoxKeepsTheStoredPassword)
{
    useServices();
    ASSERT_TRUE(writeStoredPassword(store(), webUser(), webPassword()).ok);
    writeConfig(webUser() + "::0");
    MainWindow &f = startForm();
    ASSERT_EQ(control<QLineEdit>("edPASS")->text(), webPassword());

    login(webUser(), "");
    EXPECT_EQ(status(), "authorization fail.") << "the login runs with the empty box";
    EXPECT_FALSE(f.user().isLoggedIn());
    const auto stored = readStoredPassword(store(), webUser());
    ASSERT_TRUE(stored.ok) << stored.error.toStdString();
    EXPECT_EQ(stored.password, webPassword());
    EXPECT_TRUE(m_messages.isEmpty());
}

// config.txt cannot hold them: "a:b" would read back as user "a", password "b", autologin on.
TEST_F(AccountTest, UserBoxRefusesColonAndLineBreaks)
{
    useServices();
    startForm();
    auto *user = control<QLineEdit>("edUSER");
    user->clear();
    // Typed key by key, only the colon is dropped and the other characters arrive. Inserted as one
    // piece, the whole text is refused, so nothing of "a:b" gets in.
    QTest::keyClicks(user, "pl:ayer1");
    settle();
    EXPECT_EQ(user->text(), "player1");
    user->clear();
    user->insert("a:b");
    EXPECT_EQ(user->text(), "") << "a pasted name with ':' is refused";
}

// Without a logged-in user, recordUsage returns before it opens the catalogue link, so the
// database is not contacted at all.
TEST_F(AccountTest, NoUsageRowWithoutLogin)
{
    useServices();
    MainWindow &f = startForm();
    finish(f.account().recordUsage());
    EXPECT_TRUE(usageRows().isEmpty());
    EXPECT_FALSE(f.links().catalogue().isOpen());
}

// A proxy in the environment leads plain-http requests for other hosts to the
// stand-in, which would take the login: had the program sent it, it would succeed.
TEST_F(AccountTest, LoginInTheClearToAnotherMachineFailsAndSendsNothing)
{
    useServices();
    addIniLines("WebBaseAddress=http://ferrik-login.example\n");
    ASSERT_TRUE(writeStoredPassword(store(), webUser(), webPassword()).ok);
    writeConfig(webUser() + "::-1");
    // Sets the proxy for the length of the test. The old value is read by the member initialiser,
    // which runs before the constructor body overwrites the variable. On the way out, a null value
    // means the variable was not set, so it is removed and not left behind as an empty string.
    struct ProxyToStandIn
    {
        QByteArray before = qgetenv("http_proxy");
        ProxyToStandIn() { qputenv("http_proxy", qgetenv("FERRIK_TEST_WEB")); }
        ~ProxyToStandIn() { before.isNull() ? qunsetenv("http_proxy") : qputenv("http_proxy", before); }
    } proxy;

    MainWindow &f = startForm(); // the autologin
    ASSERT_EQ(f.settings().webBaseAddress, "http://ferrik-login.example");
    EXPECT_TRUE(f.startupDone()) << "start-up goes on";
    EXPECT_NE(findFormComponent("Form1.PSTATION0"), nullptr);
    EXPECT_EQ(status(), "authorization fail.");
    login(webUser(), webPassword()); // and the button

    // One message is from the autologin and one from the button. Unlike a faulty credentials file,
    // this failure does not stop start-up.
    ASSERT_EQ(m_messages.size(), 2);
    for (const auto &m : m_messages) {
        EXPECT_EQ(m.first, MessageKind::Error);
        EXPECT_TRUE(m.second.contains("web/WebBaseAddress")) << m.second.toStdString();
    }
    EXPECT_FALSE(f.user().isLoggedIn());
    EXPECT_EQ(f.user().name(), "0");
    EXPECT_EQ(status(), "authorization fail.");
    EXPECT_TRUE(usageRows().isEmpty());
}

} // namespace
