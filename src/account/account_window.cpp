#include "account/credentials.h"
#include "account/http_get.h"
#include "account/login_check.h"
#include "app/busy_cursor.h"
#include "app/form1.h"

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

void TForm1::LoadCredentials()
{
    // Only the first line counts.
    CredentialLines = {readFirstLine(AppDir + QLatin1String(kCredentialsFile), codec())};
    const CredentialsLine line = parseCredentialsLine(CredentialLines.first());

    setts.edUSER->setText(line.user);
    if (!line.password.isEmpty()) {
        setts.edPASS->setText(line.password);
    } else if (line.user.isEmpty()) {
        // Nobody to look up (a fresh installation): no store call, so no word
        // about a missing store before anyone typed a name.
        setts.edPASS->clear();
    } else {
        CredentialStore::Result stored;
        {
            BusyCursor busy;
            stored = m_credentialStore->read(line.user);
        }
        // The store's wait runs the message loop: the window may have closed.
        stopIfClosed();
        if (!stored.ok)
            reportStoreFailure(stored.error);
        setts.edPASS->setText(stored.ok ? stored.password : QString());
    }
    if (line.autologin()) {
        setts.CBAUTOLOG->setChecked(true);
        SBLOGINClick();
    }
}

void TForm1::SBLOGINClick()
{
    // The file never receives the password: that goes to the system's store.
    CredentialLines = {formatCredentialsLine(setts.edUSER->text(), setts.CBAUTOLOG->isChecked())};
    writeCredentialsFile(AppDir + QLatin1String(kCredentialsFile), CredentialLines.first(), codec());

    // An empty box never replaces a stored password (nor is kept under no name);
    // the login below still runs with what is typed.
    if (!setts.edUSER->text().isEmpty() && !setts.edPASS->text().isEmpty()) {
        CredentialStore::Result stored;
        {
            BusyCursor busy;
            stored = m_credentialStore->write(setts.edUSER->text(), setts.edPASS->text());
        }
        if (!stored.ok)
            reportStoreFailure(stored.error);
    }
    // The store's wait and the report's box run the message loop: the window may have closed.
    stopIfClosed();

    Authorize();
    BusyCursor busy;
    RecordUsage();
}

bool TForm1::Authorize()
{
    // A login in the clear fails here, before anything is sent.
    const QString refused = loginAddressRefusal(m_settings.webBaseAddress);
    if (!refused.isEmpty()) {
        showErrorReport(this, refused);
        stopIfClosed();
    }
    const QByteArray url = buildLoginUrl(m_settings.webBaseAddress, setts.edUSER->text(), setts.edPASS->text(), codec());
    QByteArray body;
    {
        BusyCursor busy;
        // Only the body's content decides: a failed transfer leaves no success text.
        if (refused.isEmpty())
            HttpGetToStream(url, body, {m_settings.httpConnectTimeoutSec, m_settings.httpTimeoutSec, m_settings.httpCaFile});
    }

    if (isLoginSuccess(body)) {
        LoggedInUser = setts.edUSER->text();
        setCaption(ui.LUSERSTATUS, QStringLiteral("uzytkownik ") + LoggedInUser);
        setPageByProgram(1);
        LoggedIn = true;
        setTextColor(ui.LUSERSTATUS, kLoginOk);
    } else {
        setCaption(ui.LUSERSTATUS, QStringLiteral("authorization fail."));
        LoggedInUser = QStringLiteral("0");
        LoggedIn = false;
        setTextColor(ui.LUSERSTATUS, kLoginFailed);
    }
    return LoggedIn;
}

void TForm1::RecordUsage()
{
    if (!LoggedIn)
        return;
    ZQuery2->close();
    ZConnection2->selectDatabase(m_settings.catalogueDatabase);
    ZQuery2->prepare(QStringLiteral("INSERT INTO tab_ferrik (lp, `user`, data, runctr) VALUES (?, ?, ?, ?)"),
                     {QStringLiteral("0"), LoggedInUser, StartTime, RunCounterText});
    ZQuery2->exec();
}
