#pragma once

#include "account/credential_store.h"
#include "account/credentials.h"
#include "core/worker.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class AnsiCodec;
class CurrentUser;
class HandlerGuard;
class PageControl;
struct Settings;
namespace db {
class Links;
}

namespace Ui {
class TabSheet6;
}

// Page "SETTS": the login (user, password, autologin) and the window's
// transparency. The password lives in the system's password store, the name
// and the autologin in data/config.txt; the login asks the web service, and a
// login records a usage row in the catalogue.
class AccountPage : public QObject
{
    Q_OBJECT

public:
    AccountPage(QWidget *sheet, const Settings &settings, const AnsiCodec &codec, const QString &appDir, db::Links &links,
                HandlerGuard &guard, CurrentUser &user, PageControl &pages);
    ~AccountPage() override;

    // Start-up: the file is read first (its faults end start-up there); the
    // password store is asked later, after the steps that do not need it, and
    // the autologin follows.
    CredentialsLine readCredentialsFile();
    QCoro::Task<> loadCredentials(const CredentialsLine &line);
    // What the usage row says of this run.
    void setRun(const QString &startTime, const QString &runCounter);

    // "zaloguj": saves the name (and the password in the store), logs in, records the run.
    QCoro::Task<> onLoginClicked();
    // Logs in with these values, whatever the boxes hold by now. A success shows
    // the generator page if the page shown is still fromPage (-1: the page shown now).
    QCoro::Task<bool> authorize(const QString &user, const QString &password, int fromPage = -1);
    QCoro::Task<> recordUsage();

    // No login call is queued or running.
    bool idle() const;
    // Waits up to ms for the login's thread; false when a call had to be left running.
    bool finishCalls(int ms);

Q_SIGNALS:
    // A line for the status line.
    void hint(const QString &text);
    // The transparency switch or its value changed (the value as typed).
    void transparencyChanged(bool on, const QString &alphaText);

private:
    // The login of a press on fromPage (start-up's autologin: the page shown when it began).
    QCoro::Task<> logIn(int fromPage);
    // The password store's read (password null) or write, with the busy cursor;
    // a failure is reported and the caller goes on with what is typed.
    QCoro::Task<CredentialStore::Result> askStore(const QString &user, const QString *password);
    void reportStoreFailure(const QString &error);
    void emitTransparency();

    std::unique_ptr<Ui::TabSheet6> m_ui;
    QWidget *m_sheet;
    const Settings &m_settings;
    const AnsiCodec &m_codec;
    QString m_appDir;
    db::Links &m_links;
    HandlerGuard &m_guard;
    CurrentUser &m_user;
    PageControl &m_pages;
    std::unique_ptr<CredentialStore> m_credentialStore;
    // The web login's own thread.
    std::unique_ptr<db::Worker> m_loginThread;
    bool m_abandoned = false;
    QString m_startTime;
    QString m_runCounter;
    bool m_storeFailureShown = false;
    // Outlives the page: a login's password-store wait can end after it.
    std::shared_ptr<bool> m_loginBusy = std::make_shared<bool>(false);
};
