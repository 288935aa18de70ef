#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The operating system's protected store for the login password, keyed by user name.
class CredentialStore
{
public:
    struct Result
    {
        bool ok = false;
        QString password; // read: empty when nothing is stored for the user
        QString error;    // when !ok: short English text for the status line, never the password
    };

    virtual ~CredentialStore() = default;
    // Awaited: the caller's event loop runs on, input included.
    virtual QCoro::Task<Result> readAsync(const QString &user) = 0;
    virtual QCoro::Task<Result> writeAsync(const QString &user, const QString &password) = 0;
};

// QtKeychain (Secret Service on Linux, Credential Manager on Windows). A
// QCoreApplication must exist. A store that does not answer within timeoutMs (a prompt
// nobody sees, a hung service) counts as failed. The timed-out job is left to
// finish on its own; QtKeychain runs jobs one after another, so calls made while
// it hangs wait behind it and time out as well.
class KeychainStore final : public CredentialStore
{
public:
    KeychainStore(const QString &service, int timeoutMs);

    QCoro::Task<Result> readAsync(const QString &user) override;
    QCoro::Task<Result> writeAsync(const QString &user, const QString &password) override;

private:
    QString m_service;
    int m_timeoutMs;
};
