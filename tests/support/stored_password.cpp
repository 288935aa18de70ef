/*
 * Turns the credential store's coroutine answers into plain return values, by running each task
 * beside a local event loop that ends when the task does.
 */
#include "stored_password.h"

#include <QEventLoop>

#include <optional>

namespace {

CredentialStore::Result waitFor(QCoro::Task<CredentialStore::Result> &&task)
{
    std::optional<CredentialStore::Result> result;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<> {
        result = co_await task;
        loop.quit();
    };
    // The coroutine uses the locals above by reference, so it has to finish before they go.
    auto running = run();
    // A store may answer before the loop runs.
    if (!result)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return *result;
}

} // namespace

CredentialStore::Result readStoredPassword(CredentialStore &store, const QString &user)
{
    return waitFor(store.readAsync(user));
}

CredentialStore::Result writeStoredPassword(CredentialStore &store, const QString &user, const QString &password)
{
    return waitFor(store.writeAsync(user, password));
}
