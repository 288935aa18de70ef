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
    struct Case
    {
        const char *what;
        std::function<void(TForm1 &)> before;
        std::function<void(TForm1 &)> action;
    };
    const Case cases[] = {
        {"refresh", [this](TForm1 &f) { f.LoggedIn = true; pressAndSettle("SBGETSTATIONS"); },
         [this](TForm1 &) { pressAndSettle("SBGETSTATIONS"); }},
        {"pick", [this](TForm1 &f) { f.LoggedIn = true; pressAndSettle("SBGETSTATIONS"); },
         [this](TForm1 &) { QTest::keyClick(control<QComboBox>("CBS")->lineEdit(), Qt::Key_X); }},
        {"login (the password store's wait)",
         [this](TForm1 &) {
             control<QLineEdit>("edUSER")->setText(env("FERRIK_TEST_WEB_USER"));
             control<QLineEdit>("edPASS")->setText(env("FERRIK_TEST_WEB_PASSWORD"));
         },
         [this](TForm1 &) { pressAndSettle("SBLOGIN"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_form.reset();
        m_messages.clear();
        TForm1 &f = startForm();
        f.show();
        c.before(f);
        settle();
        const QString numberBefore = control<QLineEdit>("edSTNUMB")->text();
        const bool loggedInBefore = f.LoggedIn;

        // Runs at the handler's first yield.
        QTimer::singleShot(0, &f, [&f] { f.close(); });
        c.action(f);
        settle();

        EXPECT_TRUE(f.windowClosed());
        EXPECT_FALSE(f.ZConnection1->isOpen());
        EXPECT_FALSE(f.ZConnection2->isOpen());
        const QString log = control<QPlainTextEdit>("Memo1")->toPlainText();
        EXPECT_FALSE(log.mid(log.lastIndexOf("Rozlaczono.")).contains("laczenie")) << log.toStdString();
        EXPECT_TRUE(m_messages.isEmpty()) << (m_messages.isEmpty() ? "" : m_messages[0].second.toStdString());
        EXPECT_EQ(control<QLineEdit>("edSTNUMB")->text(), numberBefore) << "the picker wrote nothing";
        EXPECT_EQ(f.LoggedIn, loggedInBefore) << "the login went no further";
        EXPECT_TRUE(rootSql("SELECT id FROM " + catalogueDb() + ".tab_ferrik").isEmpty()) << "no usage row";
    }
}

} // namespace
