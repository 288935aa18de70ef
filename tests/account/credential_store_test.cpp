#include "account/credential_store.h"
#include "stored_password.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <sys/types.h>

namespace {

const QString kService = QStringLiteral("FerrikAccountTests");
constexpr int kTimeoutMs = 1500;

// Needs the unlocked gnome-keyring of scripts/with-services.sh on the session bus.
class SecretService : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(requiredEnv("DBUS_SESSION_BUS_ADDRESS").isEmpty()); }
    KeychainStore store{kService, 10000};
};

TEST_F(SecretService, WriteThenReadBack)
{
    const QString user = QString::fromUtf8("Świstak-roundtrip");
    const QString first = QString::fromUtf8("Łódź hasło 1");
    const QString second = QString::fromUtf8("zażółć:2");

    const auto w1 = writeStoredPassword(store, user, first);
    ASSERT_TRUE(w1.ok) << w1.error.toStdString();
    EXPECT_EQ(readStoredPassword(store, user).password, first);

    // A second login replaces the stored password.
    ASSERT_TRUE(writeStoredPassword(store, user, second).ok);
    const auto r = readStoredPassword(store, user);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.password, second);

    // Entries belong to the user and to the service name.
    EXPECT_EQ(readStoredPassword(store, user + QLatin1String("-other")).password, QString());
    KeychainStore otherService(kService + QLatin1String("-other"), 10000);
    EXPECT_EQ(readStoredPassword(otherService, user).password, QString());
}

TEST_F(SecretService, UnknownUserReadsEmpty)
{
    const auto r = readStoredPassword(store, QStringLiteral("nobody-has-stored-this-user"));
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.password.isEmpty());
    EXPECT_TRUE(r.error.isEmpty());
}

struct ProbeResult
{
    bool finished = false;
    bool ok = true;
    bool passwordEmpty = false;
    QString error;
    qint64 elapsedMs = 0;
};

// Runs one store call in a child process: a broken bus stays out of this process,
// whose D-Bus connection libsecret keeps for its lifetime.
ProbeResult probe(const QString &op, const QString &user, const QString &password, const QProcessEnvironment &env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kStoreProbeArg), op, kService, user, password, QString::number(kTimeoutMs)});
    ProbeResult r;
    // A wait, not a bound on speed: the store's own time-out ends a call in
    // kTimeoutMs, while one left to D-Bus's default would wait 25 s.
    r.finished = child.waitForFinished(kTimeoutMs + 15000);
    r.elapsedMs = clock.elapsed();
    if (!r.finished) {
        child.kill();
        child.waitForFinished();
        return r;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("ok="))
            r.ok = line.mid(3) == "1";
        else if (line.startsWith("password-empty="))
            r.passwordEmpty = line.mid(15) == "1";
        else if (line.startsWith("error="))
            r.error = QString::fromUtf8(line.mid(6));
    }
    return r;
}

void expectClearFailure(const ProbeResult &r, const QString &password, const char *name)
{
    ASSERT_TRUE(r.finished) << name << ": the store call never returned";
    EXPECT_FALSE(r.ok) << name;
    EXPECT_TRUE(r.passwordEmpty) << name;
    EXPECT_TRUE(r.error.contains(QStringLiteral("magazyn"), Qt::CaseInsensitive)) << name << ": " << r.error.toStdString();
    EXPECT_LE(r.error.size(), 240) << name << ": too long for the status line";
    EXPECT_FALSE(r.error.contains(password)) << name;
}

TEST(NoSecretService, FailsQuicklyWithAClearMessage)
{
    const QString password = QString::fromUtf8("Tajne hasło-77");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/ferrik-bus"));
    env.remove(QStringLiteral("DISPLAY"));

    for (const char *op : {"read", "write"}) {
        const ProbeResult r = probe(QString::fromLatin1(op), QStringLiteral("player1"), password, env);
        expectClearFailure(r, password, op);
    }
}

// A service that takes the call and never answers (the same as a prompt that
// nobody sees): the time-out ends the wait. The test's own keyring daemon is
// paused for the duration and always resumed.
TEST(StalledSecretService, TimesOut)
{
    const QString pidText = requiredEnv("FERRIK_TEST_KEYRING_PID");
    ASSERT_FALSE(pidText.isEmpty());
    const auto pid = static_cast<pid_t>(pidText.toLongLong());
    ASSERT_GT(pid, 0);

    struct Resume
    {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    };
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const Resume resume{pid};

    const QString password = QString::fromUtf8("Tajne hasło-78");
    const ProbeResult r =
        probe(QStringLiteral("write"), QStringLiteral("player1"), password, QProcessEnvironment::systemEnvironment());
    expectClearFailure(r, password, "stalled");
    EXPECT_TRUE(r.error.contains(QStringLiteral("nie odpowiedział"))) << r.error.toStdString();
    EXPECT_GE(r.elapsedMs, kTimeoutMs);
}

} // namespace
