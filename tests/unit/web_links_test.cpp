/*
 * Checks how addresses are sorted, rewritten and refused before a browser view, the user's browser
 * or a caption gets them, and how a web engine that cannot start is reported. The address tests
 * run from tables: each text becomes a QString or QUrl, goes through one function, and is printed
 * if the result differs. The tests of the settings pass a Settings object that the call itself
 * changes, so they look at both the returned message and the fields left behind. The engine test
 * changes environment variables of the whole process and puts them back at its end.
 */
#include "core/settings.h"
#include "web/links.h"
#include "web/web_engine_setup.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

TEST(ShellAddress, QuotesBecomePercent22AndNothingElseChanges)
{
    // Only the quote character is replaced. Blanks stay, and a "%22" already in the address is not
    // escaped a second time, so a%22b does not turn into a%2522b.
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
    // Port, path and query are dropped, blanks around the address are ignored and the host comes
    // out in lower case. A text without a host is its own caption, so a mistyped setting still
    // shows something.
    const struct
    {
        const char *address;
        const char *caption;
    } cases[] = {
        {"http://torvik.example/", "torvik.example"},    {"https://www.ferrik.example:8443/help.txt?x=1", "www.ferrik.example"},
        {"  http://dbhost.example  ", "dbhost.example"}, {"HTTP://Upper.Example/", "upper.example"},
        {"no address at all", "no address at all"},      {"", ""},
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

TEST(OutsideAddress, MailKeepsOnlyRecipientsSubjectAndBody)
{
    // A mail address keeps its query fields by a list of allowed names, which is why in-reply-to
    // goes although it is no attachment. Names are compared decoded and without regard to case:
    // "%61ttach" reads as attach and is dropped, while "Subject" stays as spelled. When no field
    // is left, the question mark goes too. Web addresses pass unchanged, even with attach in their
    // query.
    const struct
    {
        const char *url;
        const char *handed;
    } cases[] = {
        {"https://torvik.example/a?attach=x#y", "https://torvik.example/a?attach=x#y"},
        {"mailto:a@torvik.example", "mailto:a@torvik.example"},
        {"mailto:a@torvik.example?subject=Cze%C5%9B%C4%87&body=hi%26there&cc=b@torvik.example&bcc=c@torvik.example&to=d@torvik."
         "example",
         "mailto:a@torvik.example?subject=Cze%C5%9B%C4%87&body=hi%26there&cc=b@torvik.example&bcc=c@torvik.example&to=d@torvik."
         "example"},
        {"mailto:a@torvik.example?attach=/etc/passwd&subject=x&attachment=~/.ssh/id_rsa", "mailto:a@torvik.example?subject=x"},
        {"mailto:a@torvik.example?ATTACH=/etc/passwd&Subject=x&%61ttach=/x", "mailto:a@torvik.example?Subject=x"},
        {"mailto:a@torvik.example?attach=/etc/passwd", "mailto:a@torvik.example"},
        {"mailto:a@torvik.example?in-reply-to=x&body=y", "mailto:a@torvik.example?body=y"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(outsideAddress(QUrl(QString::fromUtf8(c.url))), QString::fromUtf8(c.handed)) << c.url;
}

TEST(ProgramScheme, OnlyTheBuiltInFiles)
{
    // QUrl turns the scheme into lower case while parsing, so "QRC:" counts as well.
    EXPECT_TRUE(isProgramScheme(QUrl("qrc:/icons/ferrik.png")));
    EXPECT_TRUE(isProgramScheme(QUrl("QRC:///qtwebchannel/qwebchannel.js")));
    // These carry "qrc" in the path or the data, or have another scheme without a host; the scheme
    // alone decides.
    for (const char *url : {"http://torvik.example/qrc:/x", "data:text/plain,qrc", "about:blank"})
        EXPECT_FALSE(isProgramScheme(QUrl(url))) << url;
}

TEST(StaysOnSite, SameSchemeHostAndPort)
{
    const struct
    {
        const char *target;
        const char *site;
        bool stays;
    } cases[] = {
        {"http://torvik.example/chat/login?x=1", "http://torvik.example/chat/", true},
        {"http://TORVIK.example:80/other", "http://torvik.example/chat/", true},
        {"https://torvik.example:443/", "https://torvik.example/chat/", true},
        {"https://torvik.example/chat/", "http://torvik.example/chat/", false},
        {"http://torvik.example:8080/chat/", "http://torvik.example/chat/", false},
        {"http://www.torvik.example/chat/", "http://torvik.example/chat/", false},
        {"http://torvik.example.evil.example/", "http://torvik.example/", false},
        {"http://torvik.example@evil.example/", "http://torvik.example/", false},
        {"file:///etc/passwd", "http://torvik.example/", false},
        {"data:text/html,hi", "http://torvik.example/", false},
        {"ferrik-unknown:hello", "http://torvik.example/", false},
        {"about:blank", "about:blank", true},
        {"http://torvik.example/", "about:blank", false},
        {"http://torvik.example/", "", false}, // a view not sent anywhere yet
    };
    for (const auto &c : cases)
        EXPECT_EQ(staysOnSite(QUrl(QString::fromUtf8(c.target)), QUrl(QString::fromUtf8(c.site))), c.stays)
            << c.target << " from " << c.site;
}

// Decided by the address as written: only loopback, private and link-local
// literals and "localhost" names are local; every other name is public.
TEST(LocalNetwork, PublicSitesNeverReachLocalHosts)
{
    const struct
    {
        const char *target;
        bool local;
    } cases[] = {
        {"http://localhost:3306/", true},
        {"http://LOCALHOST./", true},
        {"ws://db.localhost/", true},
        {"http://127.0.0.1/", true},
        {"http://127.255.1.2:8080/x", true},
        {"http://0x7f.1/", true}, // QUrl and the engine write it as 127.0.0.1
        {"http://0.0.0.0:3306/", true},
        {"http://10.1.2.3/", true},
        {"http://172.16.0.1/", true},
        {"http://172.31.255.255/", true},
        {"http://192.168.1.1/", true},
        {"http://169.254.169.254/latest/", true},
        {"http://[::1]/", true},
        {"http://[::]/", true},
        {"http://[fc00::1]/", true},
        {"http://[fdab::1]/", true},
        {"http://[fe80::1]/", true},
        {"http://[::ffff:192.168.0.1]/", true},
        {"http://[::ffff:7f00:1]/", true},
        {"http://172.32.0.1/", false},
        {"http://172.15.255.255/", false},
        {"http://11.0.0.1/", false},
        {"http://192.169.0.1/", false},
        {"http://[2001:db8::1]/", false},
        {"http://localhost.torvik.example/", false},
        {"http://127.0.0.1.torvik.example/", false},
        {"http://torvik.example/", false}, // even where it resolves to this machine
        {"data:text/plain,x", false},
    };
    for (const auto &c : cases) {
        const QUrl target(QString::fromUtf8(c.target));
        // The same target is asked from three sites. Only the public one can give true; a site
        // that is itself local gets false for each target, so an installation on a LAN can still
        // reach its neighbours.
        EXPECT_EQ(reachesLocalNetworkFromPublicSite(QUrl("https://torvik.example/chat/"), target), c.local) << c.target;
        EXPECT_FALSE(reachesLocalNetworkFromPublicSite(QUrl("http://192.168.1.5/chat/"), target)) << "a LAN site, " << c.target;
        EXPECT_FALSE(reachesLocalNetworkFromPublicSite(QUrl("http://localhost:8080/"), target)) << "a local site, " << c.target;
    }
}

TEST(RefuseUnsafeAddresses, ViewsTakeWebAddressesLinksAlsoMailto)
{
    // The two page addresses and the base address must be web addresses, though the trains page
    // may also be about:blank. The links accept mailto with a recipient and may be empty, whereas
    // an empty trains page address is refused.
    const struct
    {
        const char *key;
        // A pointer to member lets one loop set and read back whichever setting the case names. It
        // has to belong to the same setting as key, since the message is searched for key.
        QString Settings::*field;
        const char *value;
        bool refused;
    } cases[] = {
        {"web/TrainsPageAddress", &Settings::trainsPageAddress, "http://torvik.example/trains/trains.html", false},
        {"web/TrainsPageAddress", &Settings::trainsPageAddress, " https://torvik.example/t ", false},
        {"web/TrainsPageAddress", &Settings::trainsPageAddress, "about:blank", false},
        {"web/TrainsPageAddress", &Settings::trainsPageAddress, "file:///etc/passwd", true},
        {"web/TrainsPageAddress", &Settings::trainsPageAddress, "ftp://torvik.example/", true},
        {"web/TrainsPageAddress", &Settings::trainsPageAddress, "mailto:x@torvik.example", true},
        {"web/TrainsPageAddress", &Settings::trainsPageAddress, "torvik.example/trains.html", true},
        {"web/TrainsPageAddress", &Settings::trainsPageAddress, "", true},
        {"web/ChatPageAddress", &Settings::chatPageAddress, "https://chat.torvik.example/", false},
        {"web/ChatPageAddress", &Settings::chatPageAddress, "javascript:alert(1)", true},
        {"web/WebBaseAddress", &Settings::webBaseAddress, "https://torvik.example", false},
        {"web/WebBaseAddress", &Settings::webBaseAddress, "file://", true}, // the chat comes from it
        {"web/CommunityLink", &Settings::communityLink, "http://torvik.example/", false},
        {"web/CommunityLink", &Settings::communityLink, "file:///etc/passwd", true},
        {"web/MakerLink", &Settings::makerLink, "https://ferrik.example:8443/start", false},
        {"web/MakerLink", &Settings::makerLink, "ferrik-unknown:run", true},
        {"web/DatabaseHostLink", &Settings::databaseHostLink, "mailto:admin@dbhost.example", false},
        {"web/DatabaseHostLink", &Settings::databaseHostLink, "mailto:", true},
        {"web/HelpLink", &Settings::helpLink, "http://x.example/?q=\"a\"", false},
        {"web/HelpLink", &Settings::helpLink, "smb://server/help.txt", true},
        {"web/HelpLink", &Settings::helpLink, "", false}, // no link: goes nowhere
    };
    for (const auto &c : cases) {
        // A fresh object for each case leaves the other settings at their defaults, so whatever
        // the message reports comes from the one field set here.
        Settings s;
        s.*c.field = QString::fromUtf8(c.value);
        // The call returns the message and also replaces the refused values in s, so the checks
        // below read s after it.
        const QString message = refuseUnsafeAddresses(s);
        EXPECT_EQ(message.contains(QLatin1String(c.key)), c.refused)
            << c.key << " = " << c.value << ": " << message.toStdString();
        EXPECT_EQ(message.isEmpty(), !c.refused) << c.key << " = " << c.value;
        if (!c.refused) {
            EXPECT_EQ(s.*c.field, QString::fromUtf8(c.value)) << c.key;
        } else if (c.field == &Settings::trainsPageAddress) {
            EXPECT_EQ(s.trainsPageAddress, "about:blank");
        } else if (c.field == &Settings::chatPageAddress || c.field == &Settings::webBaseAddress) {
            // The chat's address can come from either of these settings, so refusing one of them
            // has to show in the result of chatPage(), not in the field.
            EXPECT_EQ(s.chatPage(), "about:blank") << c.key;
            // The login checks the base address for itself.
            EXPECT_EQ(s.webBaseAddress,
                      c.field == &Settings::webBaseAddress ? QString::fromUtf8(c.value) : Settings().webBaseAddress);
        } else {
            // A refused link becomes empty, which is itself an accepted value meaning no link.
            EXPECT_TRUE((s.*c.field).isEmpty()) << c.key;
        }
    }
}

TEST(RefuseUnsafeAddresses, OneMessageNamesEverySettingRefused)
{
    Settings s;
    s.trainsPageAddress = "file:///etc/passwd";
    s.helpLink = "file:///etc/passwd";
    const QString message = refuseUnsafeAddresses(s);
    // The keys stand in one list joined by a comma and a blank, the trains page before the help
    // link; a changed order would fail here.
    EXPECT_TRUE(message.contains("web/TrainsPageAddress, web/HelpLink")) << message.toStdString();
    EXPECT_FALSE(message.contains("file:")) << "the message names settings, not values";
    // The second call sees what the first one left, about:blank and an empty link, and both are
    // accepted. Running the check again therefore reports nothing new.
    EXPECT_EQ(refuseUnsafeAddresses(s), QString()) << "what is left is fine";
    Settings defaults;
    EXPECT_EQ(refuseUnsafeAddresses(defaults), QString()) << "the defaults are fine";
}

// The engine ends the program without a word when its helper or resources are
// missing; the check has to name what is missing first.
TEST(WebEngineProblem, NamesTheMissingPiece)
{
    // Both variables are saved and cleared first, so that a value set on the machine cannot decide
    // the result. The checks below are EXPECT, not ASSERT, because an early return would skip
    // putting them back.
    const QByteArray helper = qgetenv("QTWEBENGINEPROCESS_PATH");
    const QByteArray resources = qgetenv("QTWEBENGINE_RESOURCES_PATH");
    qunsetenv("QTWEBENGINEPROCESS_PATH");
    qunsetenv("QTWEBENGINE_RESOURCES_PATH");
    EXPECT_EQ(webEngineProblem(), QString()) << "the engine is installed on the test machine";

    qputenv("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess");
    EXPECT_TRUE(webEngineProblem().contains("/nonexistent/QtWebEngineProcess")) << webEngineProblem().toStdString();
    // An existing path is not enough: /etc is a directory, so it has to be reported like a missing
    // helper.
    qputenv("QTWEBENGINEPROCESS_PATH", "/etc"); // there, but no program
    EXPECT_TRUE(webEngineProblem().contains("/etc")) << webEngineProblem().toStdString();
    qunsetenv("QTWEBENGINEPROCESS_PATH");

    // The helper's variable is cleared by now, so the resources are the only thing wrong. The
    // message has to name the file looked for, not just the folder.
    qputenv("QTWEBENGINE_RESOURCES_PATH", "/nonexistent");
    EXPECT_TRUE(webEngineProblem().contains("qtwebengine_resources.pak")) << webEngineProblem().toStdString();

    qunsetenv("QTWEBENGINE_RESOURCES_PATH");
    // qgetenv gives an empty array for an unset variable, so only a value that was there is
    // written back; otherwise the variable stays unset.
    if (!helper.isEmpty())
        qputenv("QTWEBENGINEPROCESS_PATH", helper);
    if (!resources.isEmpty())
        qputenv("QTWEBENGINE_RESOURCES_PATH", resources);
}

} // namespace
