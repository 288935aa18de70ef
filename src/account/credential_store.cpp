#include "account/credential_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace {

QString describeFailure(const QKeychain::Job &job, const QString &secret)
{
    QString text;
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        text = QStringLiteral("No password store is available");
        break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        text = QStringLiteral("The password store refused access (is it locked?)");
        break;
    default:
        text = QStringLiteral("The password store failed");
        break;
    }
    // The backend's own words help ("cannot connect to the session bus"), but only
    // when short and free of the secret.
    const QString detail = job.errorString().simplified();
    if (!detail.isEmpty() && detail.size() <= 160 && (secret.isEmpty() || !detail.contains(secret)))
        text += QLatin1String(": ") + detail;
    return text + QLatin1Char('.');
}

// Runs the job to its end or to the time-out. Returns false on time-out; the job
// then stays alive and deletes itself should it ever finish.
bool runJob(QKeychain::Job *job, int timeoutMs)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire up to 5% early: wait the whole time-out.
    timer.setTimerType(Qt::PreciseTimer);
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    job->start();
    // A backend may finish before start() returns.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
    }
    return finished;
}

QString timeoutText(int timeoutMs)
{
    return QStringLiteral("The password store did not answer within %1 s.")
        .arg(QString::number(timeoutMs / 1000.0, 'g', 3));
}

} // namespace

KeychainStore::KeychainStore(const QString &service, int timeoutMs)
    : m_service(service), m_timeoutMs(timeoutMs)
{
}

CredentialStore::Result KeychainStore::read(const QString &user)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(user);
    if (!runJob(job, m_timeoutMs))
        return {false, {}, timeoutText(m_timeoutMs)};

    Result result;
    if (job->error() == QKeychain::NoError) {
        result = {true, job->textData(), {}};
    } else if (job->error() == QKeychain::EntryNotFound) {
        result = {true, {}, {}};
    } else {
        result = {false, {}, describeFailure(*job, {})};
    }
    delete job;
    return result;
}

CredentialStore::Result KeychainStore::write(const QString &user, const QString &password)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(user);
    job->setTextData(password);
    if (!runJob(job, m_timeoutMs))
        return {false, {}, timeoutText(m_timeoutMs)};

    Result result;
    if (job->error() == QKeychain::NoError)
        result = {true, {}, {}};
    else
        result = {false, {}, describeFailure(*job, password)};
    delete job;
    return result;
}
