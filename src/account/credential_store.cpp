#include "account/credential_store.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>

namespace {

QString describeFailure(const QKeychain::Job &job, const QString &secret)
{
    QString text;
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        text = QStringLiteral("Brak magazynu haseł w systemie");
        break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        text = QStringLiteral("Magazyn haseł odmówił dostępu (czy jest zablokowany?)");
        break;
    default:
        text = QStringLiteral("Błąd magazynu haseł");
        break;
    }
    // The backend's own words help ("cannot connect to the session bus"), but only
    // when short and free of the secret.
    const QString detail = job.errorString().simplified();
    if (!detail.isEmpty() && detail.size() <= 160 && (secret.isEmpty() || !detail.contains(secret)))
        text += QLatin1String(": ") + detail;
    return text + QLatin1Char('.');
}

// Runs the job to its end or to the time-out, the caller's loop going on.
// On time-out the job is left to delete itself should it ever finish.
QCoro::Task<bool> awaitJob(QKeychain::Job *job, int timeoutMs)
{
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, job, [&finished] { finished = true; });
    // The signal's timer is a coarse one, which may fire up to 5% early: the
    // wait goes on until the whole time-out has passed.
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    job->start();
    while (!finished && !deadline.hasExpired()) {
        auto wait =
            qCoro(job, &QKeychain::Job::finished, std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        co_await std::move(wait);
    }
    QObject::disconnect(job, &QKeychain::Job::finished, job, nullptr);
    if (!finished)
        job->setAutoDelete(true);
    co_return finished;
}

QString timeoutText(int timeoutMs)
{
    return QStringLiteral("Magazyn haseł nie odpowiedział w ciągu %1 s.").arg(QString::number(timeoutMs / 1000.0, 'g', 3));
}

} // namespace

KeychainStore::KeychainStore(const QString &service, int timeoutMs)
    : m_service(service)
    , m_timeoutMs(timeoutMs)
{
}

namespace {

QKeychain::ReadPasswordJob *readJob(const QString &service, const QString &user)
{
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(user);
    return job;
}

QKeychain::WritePasswordJob *writeJob(const QString &service, const QString &user, const QString &password)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(user);
    job->setTextData(password);
    return job;
}

// The finished job's outcome; the job is deleted once its signal has returned.
CredentialStore::Result readResult(QKeychain::ReadPasswordJob *job)
{
    CredentialStore::Result result;
    if (job->error() == QKeychain::NoError) {
        result = {true, job->textData(), {}};
    } else if (job->error() == QKeychain::EntryNotFound) {
        result = {true, {}, {}};
    } else {
        result = {false, {}, describeFailure(*job, {})};
    }
    job->deleteLater();
    return result;
}

CredentialStore::Result writeResult(QKeychain::WritePasswordJob *job, const QString &password)
{
    CredentialStore::Result result;
    if (job->error() == QKeychain::NoError)
        result = {true, {}, {}};
    else
        result = {false, {}, describeFailure(*job, password)};
    job->deleteLater();
    return result;
}

} // namespace

QCoro::Task<CredentialStore::Result> KeychainStore::readAsync(const QString &user)
{
    auto *job = readJob(m_service, user);
    const int timeoutMs = m_timeoutMs;
    if (!co_await awaitJob(job, timeoutMs))
        co_return Result{false, {}, timeoutText(timeoutMs)};
    co_return readResult(job);
}

QCoro::Task<CredentialStore::Result> KeychainStore::writeAsync(const QString &user, const QString &password)
{
    auto *job = writeJob(m_service, user, password);
    const int timeoutMs = m_timeoutMs;
    if (!co_await awaitJob(job, timeoutMs))
        co_return Result{false, {}, timeoutText(timeoutMs)};
    co_return writeResult(job, password);
}
