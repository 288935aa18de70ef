/*
 * Checks the text rules behind the login: splitting, percent-encoding in the ANSI code page, the
 * credentials line, the user names it can hold, the reply that counts as success and the addresses
 * a password may go to. Most tests walk a table and put the failing row's name or input in the
 * message. The credentials line is tested both ways: what is formatted is parsed again and must
 * give the same user and autologin choice.
 */
#include "account/credentials.h"
#include "account/login_check.h"
#include "core/split_text.h"
#include "core/url_encode.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A positive limit is the highest number of pieces, the last one taking the rest uncut; 0 sets no
// limit and a negative one gives nothing.
struct SplitCase
{
    const char *name;
    QString separator;
    QString text;
    int limit;
    QStringList expected;
};

// With limit 3, "a:b:c:d" is cut twice and "c:d" stays whole. Text that ends in a separator gets
// no empty piece after it, so "player1:secret:" gives two pieces even though three are allowed; a
// lone ":" still gives the empty piece before it.
const SplitCase kSplitCases[] = {
    {"limit keeps the rest with its separators", ":", "a:b:c:d", 3, {"a", "b", "c:d"}},
    {"no limit", ":", "a:b:c:d", 0, {"a", "b", "c", "d"}},
    {"two separators in a row give an empty piece", ":", "a::b", 0, {"a", "", "b"}},
    {"separator at the start gives an empty piece", ":", ":a", 0, {"", "a"}},
    {"separator at the end gives no empty last piece", ":", "a:b:", 0, {"a", "b"}},
    {"only a separator", ":", ":", 0, {""}},
    {"multi-character separator", " : ", "[p1] : Dolna Wies : 4a7c.sc", 3, {"[p1]", "Dolna Wies", "4a7c.sc"}},
    {"multi-character separator, rest kept", " : ", "a : b : c : d", 3, {"a", "b", "c : d"}},
    {"limit 1 is the whole text", ":", "a:b", 1, {"a:b"}},
    {"limit above the pieces", ":", "a:b", 5, {"a", "b"}},
    {"no separator in the text", ":", "abc", 3, {"abc"}},
    {"empty separator gives the whole text", "", "a:b", 0, {"a:b"}},
    {"empty text gives no piece", ":", "", 0, {}},
    {"negative limit gives no piece", ":", "a:b", -1, {}},
    {"credentials line ending after the password", ":", "player1:secret:", 3, {"player1", "secret"}},
    {"empty password field", ":", "player1::-1", 3, {"player1", "", "-1"}},
};

TEST(SplitText, MatchesTable)
{
    for (const auto &c : kSplitCases)
        EXPECT_EQ(SplitText(c.separator, c.text, c.limit), c.expected) << c.name;
}

struct EncodeCase
{
    QString text;
    QByteArray expected;
};

TEST(UrlEncode, MatchesTable)
{
    // Letters, digits, '-', '.' and '_' pass unchanged; the other bytes here become '%' and two
    // upper-case hex digits. A space is "%20", not '+', and '~' is encoded too.
    const EncodeCase cases[] = {
        {"a b&c", "a%20b%26c"},
        {"x~y", "x%7Ey"},
        {"Ab-9._", "Ab-9._"},
        {"", ""},
        {"a+b/c?d=e#f%", "a%2Bb%2Fc%3Fd%3De%23f%25"},
        {"\t\r\n", "%09%0D%0A"},
        // windows-1250: one byte per Polish letter
        {QString::fromUtf8("Ł"), "%A3"},
        {QString::fromUtf8("Świstak"), "%8Cwistak"},
        {QString::fromUtf8("zażółć"), "za%BF%F3%B3%E6"},
    };
    const AnsiCodec codec;
    for (const auto &c : cases)
        EXPECT_EQ(UrlEncode(c.text, codec), c.expected) << c.text.toStdString();
}

TEST(LoginUrl, EncodesBothValuesAfterTheBase)
{
    const AnsiCodec codec;
    // In windows-1250 "Ł" is A3 and "ś" is 9C, so "Łoś 1" becomes "%A3o%9C%201". The '&' and '='
    // of the password must be encoded: left as they are, '&' would end the value and start another
    // query field.
    EXPECT_EQ(buildLoginUrl("https://torvik.example", QString::fromUtf8("Łoś 1"), "p&w=d", codec),
              QByteArray("https://torvik.example/api/call.php?for=%A3o%9C%201&with=p%26w%3Dd"));
}

struct ParseCase
{
    const char *name;
    QString line;
    CredentialsLine expected;
    bool autologin;
};

TEST(CredentialsLine, ParsesThreeFields)
{
    // At most three pieces are made, so a further colon stays in the flag: "player1:pa:ss:0" gives
    // the password "pa" and the flag "ss:0". Autologin is off for the exact text "0" alone, which
    // is why "00" and "ss:0" are on.
    const ParseCase cases[] = {
        {"hand-written password, off", "player1:secret:0", {"player1", "secret", "0"}, false},
        {"written by the program, on", "player1::-1", {"player1", "", "-1"}, true},
        {"1 is on too", "player1::1", {"player1", "", "1"}, true},
        {"any text but 0 is on", "player1::00", {"player1", "", "00"}, true},
        {"flag takes the rest of the line", "player1:secret:: ", {"player1", "secret", ": "}, true},
        {"colon inside the password cuts it", "player1:pa:ss:0", {"player1", "pa", "ss:0"}, true},
        {"colon cut leaves exactly 0", "player1:pa:0", {"player1", "pa", "0"}, false},
        {"empty user", "::0", {"", "", "0"}, false},
    };
    for (const auto &c : cases) {
        const CredentialsLine got = parseCredentialsLine(c.line);
        EXPECT_EQ(got.user, c.expected.user) << c.name;
        EXPECT_EQ(got.password, c.expected.password) << c.name;
        EXPECT_EQ(got.flag, c.expected.flag) << c.name;
        EXPECT_EQ(got.autologin(), c.autologin) << c.name;
    }
}

TEST(CredentialsLine, TooShortThrowsWithoutQuotingTheLine)
{
    // None of these reaches a third field. "player1:Tajne-Haslo9:" has two colons, but nothing
    // follows the second, and an empty last piece is not counted.
    const QString tooShort[] = {"", "player1", "player1:Tajne-Haslo9", "player1:Tajne-Haslo9:", "player1:"};
    for (const QString &line : tooShort) {
        // Caught by hand, as the message is checked as well as the type: it has to say that three
        // fields are needed and must not repeat the password, which could otherwise end up in a
        // log or on the screen.
        try {
            parseCredentialsLine(line);
            ADD_FAILURE() << "no error for " << line.toStdString();
        } catch (const std::runtime_error &e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("trzy pola"), std::string::npos) << what;
            EXPECT_EQ(what.find("Tajne-Haslo9"), std::string::npos) << "the password leaks: " << what;
        }
    }
}

TEST(CredentialsLine, FormatsWhatTheProgramWrites)
{
    // The choice is written as -1 for on and 0 for off. The password field between the two colons
    // stays empty, so the line never carries a password.
    EXPECT_EQ(formatCredentialsLine("player1", true), "player1::-1");
    EXPECT_EQ(formatCredentialsLine("player1", false), "player1::0");
    // What it writes reads back with an empty password and the same choice.
    const CredentialsLine back = parseCredentialsLine(formatCredentialsLine("player1", false));
    EXPECT_EQ(back.user, "player1");
    EXPECT_TRUE(back.password.isEmpty());
    EXPECT_FALSE(back.autologin());
}

// A name with ':' would come back as another name, a password and autologin on.
TEST(CredentialsLine, UserNamesTheFileCanHold)
{
    struct Case
    {
        const char *user;
        bool acceptable;
    };
    // The hex escapes are the UTF-8 bytes of "Ś" and "Ł", turned into text by fromUtf8 below. Line
    // ends are refused because the credentials are a single line: a name with one would break it
    // in two.
    const Case cases[] = {
        {"player1", true}, {"", true},      {"\xc5\x9awistak z \xc5\x81odzi", true}, {"a:b", false}, {":", false},
        {"a\r\nb", false}, {"a\rb", false},
    };
    // Anchored, so that the whole name has to match; otherwise a match on a part of the name, such
    // as the "a" of "a:b", could be enough.
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(QLatin1String(kUserNamePattern)));
    for (const auto &c : cases) {
        const QString user = QString::fromUtf8(c.user);
        EXPECT_EQ(pattern.match(user).hasMatch(), c.acceptable) << c.user;
        // Only an accepted name has to survive the round trip. "a:b" would not: it is written as
        // "a:b::0" and read back as user "a", password "b" and flag ":0", which is on.
        if (c.acceptable) {
            const CredentialsLine back = parseCredentialsLine(formatCredentialsLine(user, false));
            EXPECT_EQ(back.user, user);
            EXPECT_FALSE(back.autologin()) << c.user;
        }
    }
}

TEST(LoginSuccess, OnlyTheExactTextAnywhere)
{
    // The bytes are compared as they stand, not as JSON: other spacing, key order or letter case
    // is no success, though a JSON parser would accept some of them. The row with "\0\xff" passes
    // its length, since the literal would otherwise end at the zero byte, and shows that bytes
    // before the text do not stop the search.
    const struct
    {
        QByteArray body;
        bool success;
    } cases[] = {
        {R"({"ResultCode":1,"Message":"You are connected!"})", true},
        {R"(<p>hello {"ResultCode":1,"Message":"You are connected!"} bye</p>)", true},
        {QByteArray("\0\xff", 2) + R"({"ResultCode":1,"Message":"You are connected!"})", true},
        {R"({ "ResultCode": 1, "Message": "You are connected!" })", false},
        {R"({"Message":"You are connected!","ResultCode":1})", false},
        {R"({"ResultCode":1,"Message":"You are connected"})", false},
        {R"({"resultcode":1,"message":"you are connected!"})", false},
        {R"({"ResultCode":0,"Message":"Wrong user name or password"})", false},
        {R"({"ResultCode":1,"Message":"You are connected!")", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isLoginSuccess(c.body), c.success) << c.body.toStdString();
}

// The login carries the password: https anywhere, plain http only to this machine.
TEST(LoginAddress, PlainHttpOnlyToThisMachine)
{
    const struct
    {
        const char *base;
        bool allowed;
    } cases[] = {
        {"https://torvik.example", true},
        {"HTTPS://torvik.example:8443/forum", true},
        {"https:/torvik.example", true}, // https to the client too: the transfer keeps it there
        {"http://127.0.0.1:8080", true},
        {"http://127.1.2.3", true},
        {"http://127.1", true}, // the client reads it as 127.0.0.1
        {"http://localhost:8080/x", true},
        {"http://LocalHost", true},
        {"http://[::1]:8080", true},
        {"http://torvik.example", false},
        {"http://192.168.1.10", false},
        {"http://128.0.0.1", false},
        {"http://127.0.0.1.evil.example", false},
        {"http://localhost.evil.example", false},
        {"http://127.0.0.1@torvik.example", false},
        {"http://torvik.example#@127.0.0.1", false},
        {"http://[::ffff:c0a8:10a]", false},
        {"torvik.example", false}, // the client would guess plain http
        {"ftp://127.0.0.1", false},
        {"file:///etc", false},
        {"", false},
    };
    for (const auto &c : cases) {
        // An empty message means the address is allowed. A refusal has to name the settings key
        // that holds the address.
        const QString message = loginAddressRefusal(QString::fromUtf8(c.base));
        EXPECT_EQ(message.isEmpty(), c.allowed) << c.base;
        if (!c.allowed) {
            EXPECT_TRUE(message.contains("web/WebBaseAddress")) << c.base << ": " << message.toStdString();
        }
    }
}

} // namespace
