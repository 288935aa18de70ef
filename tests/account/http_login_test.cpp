/*
 * Sends login requests to a test web server and checks both the transfer and what the answer
 * means. The fixture takes the server's address and account from the environment, and a path
 * segment in the URL picks how the server behaves. A case builds its URL, fetches it through get()
 * into a target that already holds text, then judges the result, the target and the failure
 * reason. A failed transfer must leave the target as it was and give a reason that does not reveal
 * the URL or password.
 */
#include "account/http_get.h"
#include "account/login_check.h"
#include "core/url_encode.h"
#include "test_env.h"

#include <optional>

namespace {

// Not empty on purpose: it shows whether a body was appended, replaced the old content, or was
// never stored.
const QByteArray kUntouched = "kept:";

// Outcome of one transfer: the verdict, the target including its kUntouched prefix, and the
// failure reason.
struct Attempt
{
    bool transferOk;
    QByteArray target;
    QString why;
};

Attempt get(const QByteArray &url, const HttpOptions &options)
{
    Attempt a{false, kUntouched, {}};
    a.transferOk = HttpGetToStream(url, a.target, options, &a.why);
    return a;
}

// Short limits, so that a server that hangs fails a case in seconds instead of stalling the run.
HttpOptions quickOptions()
{
    HttpOptions o;
    o.connectTimeoutSec = 3;
    o.totalTimeoutSec = 10;
    return o;
}

// The failure reason is for the status line or a log: it must not carry the
// URL or the password in any spelling.
void expectNoSecret(const Attempt &a, const QByteArray &url, const QString &password, const char *name)
{
    const AnsiCodec codec;
    EXPECT_FALSE(a.why.contains(QString::fromLatin1(url))) << name;
    EXPECT_FALSE(a.why.contains(password)) << name;
    EXPECT_FALSE(a.why.contains(QString::fromLatin1(UrlEncode(password, codec)))) << name;
    EXPECT_FALSE(a.why.contains(QLatin1String("call.php"))) << name;
    EXPECT_FALSE(a.why.contains(QLatin1String("with="))) << name;
}

class HttpLogin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base = requiredEnv("FERRIK_TEST_WEB");
        user = requiredEnv("FERRIK_TEST_WEB_USER");
        password = requiredEnv("FERRIK_TEST_WEB_PASSWORD");
        // requiredEnv() records a missing variable but returns normally; this fatal assertion is
        // what keeps the test body from running without a server.
        ASSERT_FALSE(base.isEmpty() || user.isEmpty() || password.isEmpty());
    }

    QByteArray loginUrl(const QString &mode, const QString &pw) const
    {
        // The mode becomes a path segment after the base, so "strict" gives base/strict. An empty
        // mode adds no slash.
        const QString b = mode.isEmpty() ? base : base + QLatin1Char('/') + mode;
        return buildLoginUrl(b, user, pw, AnsiCodec());
    }

    QString base, user, password;
};

// One row of the table. transferOk and loggedIn are separate because a wrong password is a
// successful transfer whose body says no.
struct LoginCase
{
    const char *name;
    const char *mode; // path prefix that picks the stand-in's behaviour
    bool rightPassword;
    bool transferOk;              // what HttpGetToStream reports
    bool loggedIn;                // what the body says
    const char *reason = nullptr; // part of the failure reason, where it tells causes apart
    // Left empty, the row keeps the default limit of HttpOptions.
    std::optional<qint64> maxBody = {};
};

// The error status rows expect loggedIn to be false although the server sends the success text,
// because a failed transfer must not store its body. The last two rows pin the limit as inclusive:
// with the same 47-byte answer, a maxBody of 47 passes and 46 fails.
const LoginCase kLoginCases[] = {
    {"right login", "", true, true, true},
    {"wrong password", "", false, true, false},
    {"agent and no-cache headers sent", "strict", true, true, true},
    {"redirect over http followed", "redirect-http", true, true, true},
    {"redirect over http, wrong password", "redirect-http", false, true, false},
    {"success text inside other text", "embedded", false, true, true},
    {"garbage", "garbage", true, true, false},
    {"success content with other spacing", "spaced", true, true, false},
    {"success content in other key order", "reordered", true, true, false},
    {"error status 500 with the success text", "status-500", true, false, false, "status 500"},
    {"error status 403 with the success text", "status-403", true, false, false, "status 403"},
    {"unknown call (404)", "no-such-mode", true, false, false},
    {"oversized body, length announced", "huge", true, false, false, "larger than 1048576"},
    {"oversized body, streamed", "huge-stream", true, false, false, "larger than 1048576"},
    {"connection dropped mid-body", "dropped", true, false, false},
    {"redirect to ftp refused", "redirect-ftp", true, false, false, "protocol"},
    {"redirect to file refused", "redirect-file", true, false, false, "protocol"},
    {"endless redirects", "redirect-loop", true, false, false, "redirect"},
    {"body exactly at the cap", "", true, true, true, nullptr, 47},
    {"body one byte past the cap", "", true, false, false, "larger than 46", 46},
};

TEST_F(HttpLogin, StandInAnswersMatchTable)
{
    // The wrong password contains the right one, so the search for the right one in
    // expectNoSecret() also catches a leak of the wrong one.
    const QString wrong = password + QLatin1String("x");
    for (const auto &c : kLoginCases) {
        HttpOptions options = quickOptions();
        if (c.maxBody)
            options.maxBody = *c.maxBody;
        const QByteArray url = loginUrl(QString::fromLatin1(c.mode), c.rightPassword ? password : wrong);
        const Attempt a = get(url, options);

        EXPECT_EQ(a.transferOk, c.transferOk) << c.name << ": " << a.why.toStdString();
        // The target still begins with kUntouched here, so the success text has to be recognised
        // after other text.
        EXPECT_EQ(isLoginSuccess(a.target), c.loggedIn) << c.name;
        EXPECT_TRUE(a.target.startsWith(kUntouched)) << c.name << ": the body must be appended";
        if (!c.transferOk) {
            EXPECT_EQ(a.target, kUntouched) << c.name << ": a failed transfer must not leave a partial body";
            EXPECT_FALSE(a.why.isEmpty()) << c.name;
            if (c.reason) {
                EXPECT_TRUE(a.why.contains(QLatin1String(c.reason))) << c.name << ": " << a.why.toStdString();
            }
        }
        expectNoSecret(a, url, password, c.name);
    }
}

TEST_F(HttpLogin, SlowAnswerEndsAtTheTimeOut)
{
    HttpOptions options = quickOptions();
    // Below the 3 s connect limit of quickOptions(), so the total limit is the one that runs out
    // first.
    options.totalTimeoutSec = 1;
    const QByteArray url = loginUrl(QStringLiteral("slow-6"), password);
    const Attempt a = get(url, options);
    EXPECT_FALSE(a.transferOk);
    EXPECT_EQ(a.target, kUntouched);
    EXPECT_EQ(a.why, "Timeout was reached") << "the total time-out ended it, not the server";
    expectNoSecret(a, url, password, "slow");

    // A slow answer within the time-out still counts.
    const Attempt inTime = get(loginUrl(QStringLiteral("slow-0.3"), password), quickOptions());
    EXPECT_TRUE(inTime.transferOk) << inTime.why.toStdString();
    EXPECT_TRUE(isLoginSuccess(inTime.target));
}

TEST_F(HttpLogin, NothingListeningFailsCleanly)
{
    // Port 1 on the loopback: refused at once.
    const QByteArray url = buildLoginUrl(QStringLiteral("http://127.0.0.1:1"), user, password, AnsiCodec());
    const Attempt a = get(url, quickOptions());
    EXPECT_FALSE(a.transferOk);
    EXPECT_EQ(a.target, kUntouched);
    EXPECT_FALSE(a.why.isEmpty());
    expectNoSecret(a, url, password, "refused");
}

// Needs no web server, hence no fixture: the refusal must come from the scheme itself, as the
// "protocol" reason shows, and not from a failed connection.
TEST(HttpGet, OnlyHttpAndHttpsSchemes)
{
    for (const char *url : {"file:///etc/hostname", "ftp://127.0.0.1:1/x", "dict://127.0.0.1:1/x"}) {
        QByteArray target = kUntouched;
        QString why;
        EXPECT_FALSE(HttpGetToStream(url, target, quickOptions(), &why)) << url;
        EXPECT_EQ(target, kUntouched) << url;
        EXPECT_TRUE(why.contains(QLatin1String("protocol"))) << url << ": " << why.toStdString();
        EXPECT_FALSE(why.contains(QLatin1String(url))) << url;
    }
}

// Certificates and host names are checked; the CA file is how a test (or an
// installation with its own CA) makes a certificate trusted.
TEST_F(HttpLogin, HttpsChecksCertificateAndHost)
{
    const QString tlsBase = requiredEnv("FERRIK_TEST_WEB_TLS");
    const QString caFile = requiredEnv("FERRIK_TEST_CA_FILE");
    ASSERT_FALSE(tlsBase.isEmpty() || caFile.isEmpty());
    // Only the host name in the URL changes; the CA file stays the trusted one, so a failure comes
    // from the name check and not from the issuer.
    QString otherName = tlsBase;
    otherName.replace(QLatin1String("127.0.0.1"), QLatin1String("localhost")); // not in the certificate

    // Rows that fail for another cause than the certificate override the default reason. In the
    // last row replace() edits its string in place, so it works on a copy and tlsBase stays
    // intact.
    const struct
    {
        const char *name;
        QString base;
        QString caFile;
        bool transferOk;
        const char *reason = "certificate";
    } cases[] = {
        {"trusted certificate", tlsBase, caFile, true},
        {"unknown issuer", tlsBase, QString(), false},
        {"host name not in the certificate", otherName, caFile, false},
        {"redirect from https to https followed", tlsBase + QStringLiteral("/redirect-https"), caFile, true},
        // The password would travel in the clear to the redirect target.
        {"redirect from https to http refused", tlsBase + QStringLiteral("/redirect-http"), caFile, false, "protocol"},
        // One slash after the scheme is still https to curl, and to the login check.
        {"https:/ redirected to http refused", QString(tlsBase).replace("https://", "https:/") + QStringLiteral("/redirect-http"),
         caFile, false, "protocol"},
    };
    for (const auto &c : cases) {
        HttpOptions options = quickOptions();
        options.caFile = c.caFile;
        const QByteArray url = buildLoginUrl(c.base, user, password, AnsiCodec());
        const Attempt a = get(url, options);
        EXPECT_EQ(a.transferOk, c.transferOk) << c.name << ": " << a.why.toStdString();
        // The right password is used throughout, so a completed transfer must also be a successful
        // login.
        EXPECT_EQ(isLoginSuccess(a.target), c.transferOk) << c.name;
        if (!c.transferOk) {
            EXPECT_TRUE(a.why.contains(QLatin1String(c.reason))) << c.name << ": " << a.why.toStdString();
        }
        expectNoSecret(a, url, password, c.name);
    }
}

} // namespace
