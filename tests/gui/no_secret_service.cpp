// Runs with the session bus pointing nowhere: the system's password store is missing.
#include "form_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace {

using NoSecretService = FormTest;

TEST_F(NoSecretService, LoginStillUsesTheTypedPassword)
{
    useServices();
    writeFile("data/config.txt", AnsiCodec().encode(env("FERRIK_TEST_WEB_USER")) + "::0\r\n");
    MainWindow &f = startForm();
    // Reading the stored password failed: a clear word, an empty box, start-up goes on.
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0].first, MessageKind::Information);
    EXPECT_TRUE(m_messages[0].second.startsWith(
        QString::fromUtf8("Magazyn haseł systemu jest niedostępny – hasło nie zostało zapamiętane.\nKomunikat systemu: ")))
        << m_messages[0].second.toStdString();
    EXPECT_TRUE(f.startupDone());
    EXPECT_EQ(control<QLineEdit>("edPASS")->text(), "");

    control<QLineEdit>("edPASS")->setText(env("FERRIK_TEST_WEB_PASSWORD"));
    QTest::mouseClick(control<QToolButton>("SBLOGIN"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(f.user().isLoggedIn());
    EXPECT_EQ(m_messages.size(), 1) << "the box comes once a run";
    const QString statusLine = control<QLabel>("STHINT")->text();
    EXPECT_TRUE(statusLine.startsWith(QString::fromUtf8("Magazyn haseł systemu jest niedostępny"))) << statusLine.toStdString();
    EXPECT_FALSE(statusLine.contains(env("FERRIK_TEST_WEB_PASSWORD")));
}

// A fresh installation has no user name: there is nothing to look up, so a
// desktop without a store shows nothing at start-up.
TEST_F(NoSecretService, FreshInstallationDoesNotAskTheStore)
{
    useServices();
    writeFile("data/config.txt", "::0\r\n");
    MainWindow &f = startForm();
    EXPECT_TRUE(f.startupDone());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.value(0).second.toStdString();
    EXPECT_FALSE(control<QLabel>("STHINT")->text().contains(QString::fromUtf8("Magazyn haseł")))
        << control<QLabel>("STHINT")->text().toStdString();
    EXPECT_EQ(control<QLineEdit>("edPASS")->text(), "");
}

} // namespace
