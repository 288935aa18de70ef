/*
 * Runs the account tests or, when the first argument is the probe flag, makes one credential store
 * call and prints its outcome for a parent process.
 */
#include "account/credential_store.h"
#include "stored_password.h"
#include "test_env.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

// account_tests --store-probe read|write SERVICE USER PASSWORD TIMEOUT_MS
// prints "ok=0|1", "password-empty=0|1" and "error=TEXT", one a line.
int runStoreProbe(int argc, char **argv)
{
    // Program name, flag and five values; a read needs the password argument too, though it
    // ignores it.
    if (argc != 7)
        return 2;
    const QString op = QString::fromLocal8Bit(argv[2]);
    KeychainStore store(QString::fromLocal8Bit(argv[3]), QByteArray(argv[6]).toInt());
    const QString user = QString::fromLocal8Bit(argv[4]);
    const auto result = op == QLatin1String("write") ? writeStoredPassword(store, user, QString::fromLocal8Bit(argv[5]))
                                                     : readStoredPassword(store, user);
    std::printf("ok=%d\npassword-empty=%d\nerror=%s\n", result.ok ? 1 : 0, result.password.isEmpty() ? 1 : 0,
                result.error.toUtf8().constData());
    std::fflush(stdout);
    // A failed store call also exits with 0; the printed ok= line carries the result.
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], kStoreProbeArg) == 0)
        return runStoreProbe(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
