/*
 * Closes the main window while one of its handlers waits, and checks what the handler leaves
 * behind; a second test checks the order in which the window's parts are destroyed. Each case of
 * the first test runs on a fresh form: it is brought to a starting state, a close is queued, the
 * handler is started, and connections, log, messages and fields are then compared with the state
 * before.
 */
#include "waiting_form_test.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

class WindowCloseTest : public WaitingFormTest
{
protected:
    void pressAndSettle(const char *button)
    {
        press(button);
        settle();
    }
};

// The window closes while a handler waits in the message loop: the handler
// stops there, reopens no connection and reports nothing.
TEST_F(WindowCloseTest, HandlerStopsWhenTheWindowClosesDuringItsYield)
{
    // The text names the case in a failure's trace; before brings the form to its starting state,
    // and action starts the handler under test.
    struct Case
    {
        const char *what;
        std::function<void(MainWindow &)> before;
        std::function<void(MainWindow &)> action;
    };
    const Case cases[] = {
        {"refresh",
         [this](MainWindow &f) {
             f.user().logIn(QString());
             pressAndSettle("SBGETSTATIONS");
         },
         [this](MainWindow &) { pressAndSettle("SBGETSTATIONS"); }},
        {"pick",
         [this](MainWindow &f) {
             f.user().logIn(QString());
             pressAndSettle("SBGETSTATIONS");
         },
         [this](MainWindow &) { QTest::keyClick(control<QComboBox>("CBS")->lineEdit(), Qt::Key_X); }},
        {"login (the password store's wait)",
         [this](MainWindow &) {
             control<QLineEdit>("edUSER")->setText(env("FERRIK_TEST_WEB_USER"));
             control<QLineEdit>("edPASS")->setText(env("FERRIK_TEST_WEB_PASSWORD"));
         },
         [this](MainWindow &) { pressAndSettle("SBLOGIN"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The former case's form and messages go first, as the checks below expect an empty
        // message list.
        m_form.reset();
        m_messages.clear();
        MainWindow &f = startForm();
        f.show();
        c.before(f);
        settle();
        // Read after the preparation has settled, so that only changes made by the action count as
        // differences.
        const QString numberBefore = control<QLineEdit>("edSTNUMB")->text();
        const bool loggedInBefore = f.user().isLoggedIn();

        // Runs at the handler's first yield.
        QTimer::singleShot(0, &f, [&f] { f.close(); });
        // The close is queued already, so it runs as soon as this handler lets the message loop
        // turn.
        c.action(f);
        settle();

        EXPECT_TRUE(f.windowClosed());
        EXPECT_FALSE(f.links().forum().isOpen());
        EXPECT_FALSE(f.links().catalogue().isOpen());
        const QString log = control<QPlainTextEdit>("Memo1")->toPlainText();
        // Only the log from the last disconnect line on counts, since the preparation may connect
        // too. Without such a line lastIndexOf gives -1 and mid takes the whole log.
        EXPECT_FALSE(log.mid(log.lastIndexOf("Rozlaczono.")).contains("laczenie")) << log.toStdString();
        EXPECT_TRUE(m_messages.isEmpty()) << (m_messages.isEmpty() ? "" : m_messages[0].second.toStdString());
        EXPECT_EQ(control<QLineEdit>("edSTNUMB")->text(), numberBefore) << "the picker wrote nothing";
        EXPECT_EQ(f.user().isLoggedIn(), loggedInBefore) << "the login went no further";
        EXPECT_TRUE(rootSql("SELECT id FROM " + catalogueDb() + ".tab_ferrik").isEmpty()) << "no usage row";
    }
}

// The pages and the status line hold the window's services by reference
// (here who is logged in): they go before them.
TEST_F(WindowCloseTest, PagesGoBeforeTheServicesTheyUse)
{
    MainWindow &f = startForm();
    QStringList gone;
    // The list is held by reference, so the form has to be destroyed inside the test, while the
    // list still exists; the name is copied.
    const auto note = [&gone](QObject *object, const QString &name) {
        QObject::connect(object, &QObject::destroyed, [&gone, name] { gone << name; });
    };
    note(&f.generator(), "generator");
    note(&f.account(), "account");
    note(&f.editor(), "editor");
    note(&f.statusLine(), "status line");
    note(&f.user(), "user");
    m_form.reset();
    // All five must have gone with the form; this also keeps last() off an empty list.
    ASSERT_EQ(gone.size(), 5) << gone.join(", ").toStdString();
    // The order among the other four is left free.
    EXPECT_EQ(gone.last(), "user") << gone.join(", ").toStdString();
}

} // namespace
