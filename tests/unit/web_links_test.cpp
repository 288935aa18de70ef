#include "web/links.h"
#include "web/web_engine_setup.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

TEST(ShellAddress, QuotesBecomePercent22AndNothingElseChanges)
{
    const struct
    {
        const char *address;
        const char *expected;
    } cases[] = {
        {"http://torvik.example/", "http://torvik.example/"},
        {"http://x.example/a\"b", "http://x.example/a%22b"},
        {"\"http://x.example/\" -new-window", "%22http://x.example/%22 -new-window"},
        {"http://x.example/a%22b?q=\"\"", "http://x.example/a%22b?q=%22%22"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shellAddress(QString::fromUtf8(c.address)), QString::fromUtf8(c.expected)) << c.address;
}

TEST(LinkCaption, HostNameOfTheAddress)
{
    const struct
    {
        const char *address;
        const char *caption;
    } cases[] = {
        {"http://torvik.example/", "torvik.example"},
        {"https://www.ferrik.example:8443/help.txt?x=1", "www.ferrik.example"},
        {"  http://dbhost.example  ", "dbhost.example"},
        {"HTTP://Upper.Example/", "upper.example"},
        {"no address at all", "no address at all"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(linkCaption(QString::fromUtf8(c.address)), QString::fromUtf8(c.caption)) << c.address;
}

TEST(OpensInBrowser, OnlyWebAddresses)
{
    const struct
    {
        const char *url;
        bool opens;
    } cases[] = {
        {"http://torvik.example/forum", true},
        {"https://torvik.example/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://torvik.example/", false},
        {"mailto:someone@torvik.example", false},
        {"about:blank", false},
        {"http://", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(opensInBrowser(QUrl(QString::fromUtf8(c.url))), c.opens) << c.url;
}

// The engine ends the program without a word when its helper or resources are
// missing; the check has to name what is missing first.
TEST(WebEngineProblem, NamesTheMissingPiece)
{
    const QByteArray helper = qgetenv("QTWEBENGINEPROCESS_PATH");
    const QByteArray resources = qgetenv("QTWEBENGINE_RESOURCES_PATH");
    qunsetenv("QTWEBENGINEPROCESS_PATH");
    qunsetenv("QTWEBENGINE_RESOURCES_PATH");
    EXPECT_EQ(webEngineProblem(), QString()) << "the engine is installed on the test machine";

    qputenv("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess");
    EXPECT_TRUE(webEngineProblem().contains("/nonexistent/QtWebEngineProcess")) << webEngineProblem().toStdString();
    qputenv("QTWEBENGINEPROCESS_PATH", "/etc"); // there, but no program
    EXPECT_TRUE(webEngineProblem().contains("/etc")) << webEngineProblem().toStdString();
    qunsetenv("QTWEBENGINEPROCESS_PATH");

    qputenv("QTWEBENGINE_RESOURCES_PATH", "/nonexistent");
    EXPECT_TRUE(webEngineProblem().contains("qtwebengine_resources.pak")) << webEngineProblem().toStdString();

    qunsetenv("QTWEBENGINE_RESOURCES_PATH");
    if (!helper.isEmpty())
        qputenv("QTWEBENGINEPROCESS_PATH", helper);
    if (!resources.isEmpty())
        qputenv("QTWEBENGINE_RESOURCES_PATH", resources);
}

} // namespace
