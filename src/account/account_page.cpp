#include "account/account_page.h"

#include "account/http_get.h"
#include "account/login_check.h"
#include "core/settings.h"
#include "db/catalogue.h"
#include "db/links.h"
#include "ui_setts_page.h"
#include "window/current_user.h"
#include "window/error_report.h"
#include "window/handler_guard.h"
#include "window/page_control.h"
#include "window/widgets.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include <algorithm>

namespace {
const char *const kCredentialsFile = "data/config.txt";
} // namespace

AccountPage::AccountPage(QWidget *sheet, const Settings &settings, const AnsiCodec &codec, const QString &appDir,
                         db::Links &links, HandlerGuard &guard, CurrentUser &user, PageControl &pages)
    : QObject(sheet)
    , m_ui(std::make_unique<Ui::TabSheet6>())
    , m_sheet(sheet)
    , m_settings(settings)
    , m_codec(codec)
    , m_appDir(appDir)
    , m_links(links)
    , m_guard(guard)
    , m_user(user)
    , m_pages(pages)
    , m_credentialStore(std::make_unique<KeychainStore>(settings.keychainService, settings.keychainTimeoutSec * 1000))
    , m_loginThread(std::make_unique<db::Worker>())
{
    m_ui->setupUi(sheet);
    // config.txt cannot hold a ':' or a line break in the name: refuse them as they are typed or pasted.
    m_ui->edUSER->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QLatin1String(kUserNamePattern)), m_ui->edUSER));
    connect(m_ui->SBLOGIN, &QToolButton::clicked, this, m_guard.guarded(this, &AccountPage::onLoginClicked));

    // The caption fits whatever face stands in for the design's; the box beside it starts at 160.
    QCheckBox *blend = m_ui->CheckBox5;
    blend->resize(std::clamp(blend->sizeHint().width(), blend->width(), m_ui->SEAB->x() - blend->x()), blend->height());
    m_ui->SEAB->setFrame(false);
    setBaseColor(m_ui->SEAB, QColor(154, 154, 154));
    setTextColor(m_ui->SEAB, QColor(225, 225, 225));
    connect(m_ui->CheckBox5, &QCheckBox::toggled, this, &AccountPage::emitTransparency);
    // Typing changes the text, the arrows the value (the box then sets its text silently).
    connect(m_ui->SEAB->editor(), &QLineEdit::textChanged, this, &AccountPage::emitTransparency);
    connect(m_ui->SEAB, &QSpinBox::valueChanged, this, &AccountPage::emitTransparency);
}

AccountPage::~AccountPage()
{
    finishCalls(1500);
}

void AccountPage::emitTransparency()
{
    Q_EMIT transparencyChanged(m_ui->CheckBox5->isChecked(), m_ui->SEAB->text());
}

void AccountPage::setRun(const QString &startTime, const QString &runCounter)
{
    m_startTime = startTime;
    m_runCounter = runCounter;
}

bool AccountPage::idle() const
{
    return !m_loginThread || m_loginThread->idle();
}

bool AccountPage::finishCalls(int ms)
{
    if (!m_loginThread)
        return !m_abandoned;
    // A transfer has its own time-outs; one that outlasts the wait is left to
    // end with the process, never freed under it.
    if (!m_loginThread->waitIdle(ms)) {
        m_abandoned = true;
        m_loginThread->abandon();
        (void)m_loginThread.release();
    } else {
        m_loginThread.reset();
    }
    return !m_abandoned;
}

void AccountPage::reportStoreFailure(const QString &error)
{
    // The login goes on with the typed password; the user hears of the store once a run.
    const QString text =
        QStringLiteral("Magazyn haseł systemu jest niedostępny – hasło nie zostało zapamiętane.\nKomunikat systemu: ") + error;
    // The status line has one line.
    Q_EMIT hint(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    if (!m_storeFailureShown) {
        m_storeFailureShown = true;
        m_guard.showMessage(MessageKind::Information, text);
    }
}

CredentialsLine AccountPage::readCredentialsFile()
{
    // Only the first line counts.
    const CredentialsLine line = parseCredentialsLine(readFirstLine(m_appDir + QLatin1String(kCredentialsFile), m_codec));
    m_ui->edUSER->setText(line.user);
    if (!line.password.isEmpty())
        m_ui->edPASS->setText(line.password);
    else if (line.user.isEmpty())
        m_ui->edPASS->clear();
    if (line.autologin())
        m_ui->CBAUTOLOG->setChecked(true);
    return line;
}

QCoro::Task<> AccountPage::loadCredentials(const CredentialsLine &line)
{
    // The autologin's "press": a page the user turns to meanwhile stays in front.
    const int page = m_pages.current();
    // Nobody to look up (a fresh installation) asks no store, so there is no word
    // about a missing store before anyone typed a name; a hand-written password needs none.
    if (line.password.isEmpty() && !line.user.isEmpty()) {
        const QString passwordBefore = m_ui->edPASS->text();
        const CredentialStore::Result stored = co_await askStore(line.user, nullptr);
        // The user typed meanwhile: the boxes are the user's, and a login from
        // here would pair another name with this password.
        if (m_ui->edUSER->text() != line.user || m_ui->edPASS->text() != passwordBefore)
            co_return;
        m_ui->edPASS->setText(stored.ok ? stored.password : QString());
    }
    if (line.autologin() && m_ui->CBAUTOLOG->isChecked())
        co_await logIn(page);
}

QCoro::Task<CredentialStore::Result> AccountPage::askStore(const QString &user, const QString *password)
{
    CredentialStore::Result stored;
    {
        QPointer<AccountPage> self(this);
        BusyCursor busy;
        if (password)
            stored = co_await m_credentialStore->writeAsync(user, *password);
        else
            stored = co_await m_credentialStore->readAsync(user);
        if (!self)
            throw HandlerStopped();
    }
    m_guard.stopIfClosed();
    if (!stored.ok)
        reportStoreFailure(stored.error);
    // The report's box runs the message loop: the window may have closed.
    m_guard.stopIfClosed();
    co_return stored;
}

QCoro::Task<> AccountPage::onLoginClicked()
{
    co_await logIn(m_pages.current());
}

QCoro::Task<> AccountPage::logIn(int fromPage)
{
    // One login at a time: a second press while one runs is ignored.
    if (*m_loginBusy)
        co_return;
    RunningFlag running(m_loginBusy);
    // Read once: what is saved is what logs in, whatever the boxes hold after the waits.
    const QString user = m_ui->edUSER->text();
    const QString password = m_ui->edPASS->text();
    // The file never receives the password: that goes to the system's store.
    writeCredentialsFile(m_appDir + QLatin1String(kCredentialsFile), formatCredentialsLine(user, m_ui->CBAUTOLOG->isChecked()),
                         m_codec);

    // An empty box never replaces a stored password (nor is kept under no name);
    // the login below still runs with what is typed.
    if (!user.isEmpty() && !password.isEmpty())
        co_await askStore(user, &password);

    co_await authorize(user, password, fromPage);
    BusyCursor busy;
    co_await recordUsage();
}

QCoro::Task<bool> AccountPage::authorize(const QString &user, const QString &password, int fromPage)
{
    // The generator page follows a login only if the user stayed on the page of the press.
    const int page = fromPage < 0 ? m_pages.current() : fromPage;
    // A login in the clear fails here, before anything is sent.
    const QString refused = loginAddressRefusal(m_settings.webBaseAddress);
    if (!refused.isEmpty()) {
        m_guard.showMessage(MessageKind::Error, refused);
        m_guard.stopIfClosed();
    }
    const QByteArray url = buildLoginUrl(m_settings.webBaseAddress, user, password, m_codec);
    QByteArray body;
    {
        BusyCursor busy;
        // Only the body's content decides: a failed transfer leaves no success text.
        if (refused.isEmpty()) {
            HttpOptions options;
            options.connectTimeoutSec = m_settings.httpConnectTimeoutSec;
            options.totalTimeoutSec = m_settings.httpTimeoutSec;
            options.caFile = m_settings.httpCaFile;
            auto call = m_loginThread->call(
                [url, options] {
                    QByteArray received;
                    HttpGetToStream(url, received, options);
                    return received;
                },
                m_guard.closing().stopper());
            body = co_await call;
        }
    }

    if (isLoginSuccess(body)) {
        m_pages.showIfStillOn(page, Page::Generator);
        m_user.logIn(user);
    } else {
        m_user.refuse();
    }
    co_return m_user.isLoggedIn();
}

QCoro::Task<> AccountPage::recordUsage()
{
    if (!m_user.isLoggedIn())
        co_return;
    const db::UsageRow row{QStringLiteral("0"), m_user.name(), m_startTime, m_runCounter};
    auto call = m_links.onCatalogue([src = m_links.catalogueSource(), row] { db::insertUsageRow(src, row); });
    co_await call;
}
