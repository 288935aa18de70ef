#include "account/credentials.h"
#include "account/http_get.h"
#include "account/login_check.h"
#include "app/busy_cursor.h"
#include "app/form1.h"
#include "db/catalogue.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace {
const char *const kCredentialsFile = "data/config.txt";
const QColor kLoginOk(0, 128, 0);
const QColor kLoginFailed(202, 0, 0);
} // namespace

void TForm1::setUpAccountPage()
{
    m_credentialStore = std::make_unique<KeychainStore>(m_settings.keychainService, m_settings.keychainTimeoutSec * 1000);
    // config.txt cannot hold a ':' or a line break in the name: refuse them as they are typed or pasted.
    setts.edUSER->setValidator(new QRegularExpressionValidator(QRegularExpression(QLatin1String(kUserNamePattern)), setts.edUSER));
    connect(setts.SBLOGIN, &QToolButton::clicked, this, guarded(&TForm1::SBLOGINClick));
}

void TForm1::reportStoreFailure(const QString &error)
{
    // The login goes on with the typed password; the user hears of the store once a run.
    const QString text = QStringLiteral("Magazyn hasel systemu jest niedostepny - haslo nie zostalo zapamietane. ") + error;
    setCaption(ui.STHINT, text);
    if (!m_storeFailureShown) {
        m_storeFailureShown = true;
        showMessage(this, MessageKind::Information, text);
    }
}

CredentialsLine TForm1::ReadCredentialsFile()
{
    // Only the first line counts.
    CredentialLines = {readFirstLine(AppDir + QLatin1String(kCredentialsFile), codec())};
    const CredentialsLine line = parseCredentialsLine(CredentialLines.first());
    setts.edUSER->setText(line.user);
    if (!line.password.isEmpty())
        setts.edPASS->setText(line.password);
    else if (line.user.isEmpty())
        setts.edPASS->clear();
    if (line.autologin())
        setts.CBAUTOLOG->setChecked(true);
    return line;
}

QCoro::Task<> TForm1::LoadCredentials(const CredentialsLine &line)
{
    // The autologin's "press": a page the user turns to meanwhile stays in front.
    const int page = ui.PC1->currentIndex();
    // Nobody to look up (a fresh installation) asks no store, so there is no word
    // about a missing store before anyone typed a name; a hand-written password needs none.
    if (line.password.isEmpty() && !line.user.isEmpty()) {
        const QString passwordBefore = setts.edPASS->text();
        CredentialStore::Result stored;
        {
            QPointer<TForm1> self(this);
            BusyCursor busy;
            stored = co_await m_credentialStore->readAsync(line.user);
            if (!self)
                throw HandlerStopped();
        }
        stopIfClosed();
        if (!stored.ok)
            reportStoreFailure(stored.error);
        // The report's box runs the message loop: the window may have closed.
        stopIfClosed();
        // The user typed meanwhile: the boxes are the user's, and a login from
        // here would pair another name with this password.
        if (setts.edUSER->text() != line.user || setts.edPASS->text() != passwordBefore)
            co_return;
        setts.edPASS->setText(stored.ok ? stored.password : QString());
    }
    if (line.autologin() && setts.CBAUTOLOG->isChecked())
        co_await logIn(page);
}

QCoro::Task<> TForm1::SBLOGINClick()
{
    co_await logIn(ui.PC1->currentIndex());
}

QCoro::Task<> TForm1::logIn(int fromPage)
{
    // One login at a time: a second press while one runs is ignored.
    if (*m_loginBusy)
        co_return;
    RunningFlag running(m_loginBusy);
    // Read once: what is saved is what logs in, whatever the boxes hold after the waits.
    const QString user = setts.edUSER->text();
    const QString password = setts.edPASS->text();
    // The file never receives the password: that goes to the system's store.
    CredentialLines = {formatCredentialsLine(user, setts.CBAUTOLOG->isChecked())};
    writeCredentialsFile(AppDir + QLatin1String(kCredentialsFile), CredentialLines.first(), codec());

    // An empty box never replaces a stored password (nor is kept under no name);
    // the login below still runs with what is typed.
    if (!user.isEmpty() && !password.isEmpty()) {
        CredentialStore::Result stored;
        {
            QPointer<TForm1> self(this);
            BusyCursor busy;
            stored = co_await m_credentialStore->writeAsync(user, password);
            if (!self)
                throw HandlerStopped();
        }
        stopIfClosed();
        if (!stored.ok)
            reportStoreFailure(stored.error);
    }
    // The report's box runs the message loop: the window may have closed.
    stopIfClosed();

    co_await Authorize(user, password, fromPage);
    BusyCursor busy;
    co_await RecordUsage();
}

QCoro::Task<bool> TForm1::Authorize(const QString &user, const QString &password, int fromPage)
{
    // The generator page follows a login only if the user stayed on the page of the press.
    const int page = fromPage < 0 ? ui.PC1->currentIndex() : fromPage;
    // A login in the clear fails here, before anything is sent.
    const QString refused = loginAddressRefusal(m_settings.webBaseAddress);
    if (!refused.isEmpty()) {
        showErrorReport(this, refused);
        stopIfClosed();
    }
    const QByteArray url = buildLoginUrl(m_settings.webBaseAddress, user, password, codec());
    QByteArray body;
    {
        BusyCursor busy;
        // Only the body's content decides: a failed transfer leaves no success text.
        if (refused.isEmpty()) {
            HttpOptions options;
            options.connectTimeoutSec = m_settings.httpConnectTimeoutSec;
            options.totalTimeoutSec = m_settings.httpTimeoutSec;
            options.caFile = m_settings.httpCaFile;
            auto call = onLoginThread([url, options] {
                QByteArray received;
                HttpGetToStream(url, received, options);
                return received;
            });
            body = co_await call;
        }
    }

    if (isLoginSuccess(body)) {
        LoggedInUser = user;
        setCaption(ui.LUSERSTATUS, QStringLiteral("uzytkownik ") + LoggedInUser);
        if (ui.PC1->currentIndex() == page)
            setPageByProgram(1);
        LoggedIn = true;
        setTextColor(ui.LUSERSTATUS, kLoginOk);
    } else {
        setCaption(ui.LUSERSTATUS, QStringLiteral("authorization fail."));
        LoggedInUser = QStringLiteral("0");
        LoggedIn = false;
        setTextColor(ui.LUSERSTATUS, kLoginFailed);
    }
    co_return LoggedIn;
}

QCoro::Task<> TForm1::RecordUsage()
{
    if (!LoggedIn)
        co_return;
    const db::UsageRow row{QStringLiteral("0"), LoggedInUser, StartTime, RunCounterText};
    auto call1 = onCatalogue([src = catalogueSource(), row] { db::insertUsageRow(src, row); });
    co_await call1;
}
