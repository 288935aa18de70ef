#pragma once

#include "app/ansi_codec.h"
#include "app/error_report.h"
#include "account/credential_store.h"
#include "account/credentials.h"
#include "app/settings.h"
#include "db/catalogue.h"
#include "db/connection.h"
#include "db/fixed_tables.h"
#include "db/query.h"
#include "db/source.h"
#include "db/worker.h"
#include "timetable/route_table.h"

#include "ui_about_page.h"
#include "ui_chat_page.h"
#include "ui_form1.h"
#include "ui_setts_page.h"
#include "ui_st_page.h"
#include "ui_zadod_page.h"

#include <QPointer>
#include <QStringList>
#include <QTime>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class LinkLabel;

// The one window of the program. Its members are defined in the folder of the
// subsystem they belong to; logic that needs no window lives in plain functions.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // programFile: the program's own path; its folder is AppDir (tests pass a temporary one).
    explicit TForm1(const QString &programFile = QString(), QWidget *parent = nullptr);
    ~TForm1() override;

    // Program state.
    QString AppDir;
    qint64 RunCounter = 0;
    QString RunCounterText;
    QString StartTime;
    bool StartupDone = false;
    bool LoggedIn = false;
    QString LoggedInUser;
    QString StationOwner;
    int SelectedStationId = 0;
    int HoveredSlot = 0;
    int AddCooldown = 0;
    QStringList CredentialLines;

    const Settings &settings() const { return m_settings; }
    const AnsiCodec &codec() const { return *m_codec; }
    const RouteTable &routeTable() const { return m_routeTable; }
    bool quitRequested() const { return m_quitRequested; }

    // Brings a page to the front without the user's page-change handling.
    void setPageByProgram(int index);

    // Start-up and the window frame.
    QCoro::Task<> FormCreate();
    QCoro::Task<> PC1Change();
    void FormClose();
    // Pings each open link on its own (pingLink).
    void TPINGTimer();
    void BumpRunCounter();
    void EnsureFontsInstalled();

    // Closing while a handler waits: FormClose marks the window closed, and a
    // handler stops at its next step.
    bool windowClosed() const { return m_closed; }
    // HandlerStopped (ended silently by guarded) if the window has closed; after every wait.
    void stopIfClosed() const;
    // Closes the window's links and waits up to ms for their threads; false when a
    // call stuck on a dead link had to be left running (the process must then end
    // without freeing it). Idempotent; the destructor calls it too.
    bool finishCalls(int ms);
    // No handler is running and no call is queued on the network threads (tests wait for this).
    bool idle() const;
    // Calls on the forum connection's, the catalogue connection's and the login's
    // own threads; each awaits its result on the window's thread and then stops
    // the handler if the window has closed meanwhile.
    template <typename Fn>
    auto onForum(Fn fn);
    template <typename Fn>
    auto onCatalogue(Fn fn);
    template <typename Fn>
    auto onLoginThread(Fn fn);
    // The same for reads that are safe to repeat: a lost link, or one that
    // gives no answer within its deadline, is replaced and the read runs once
    // more (db::Connection::repeatable).
    template <typename Fn>
    auto readOnForum(Fn fn);
    template <typename Fn>
    auto readOnCatalogue(Fn fn);

    // Account. The file is read first (its faults end start-up there), the
    // password store is asked after the steps that do not need it.
    CredentialsLine ReadCredentialsFile();
    QCoro::Task<> LoadCredentials(const CredentialsLine &line);
    QCoro::Task<> SBLOGINClick();
    // Logs in with the values the login started with, whatever the boxes hold by now.
    // A success shows the generator page if the page shown is still fromPage (-1:
    // the page shown when Authorize starts).
    QCoro::Task<bool> Authorize(const QString &user, const QString &password, int fromPage = -1);
    QCoro::Task<> RecordUsage();

    // Route table and station strip.
    void CreateStationStrip();
    void RefreshStationStrip();
    void StationPanelMouseMove(QWidget *panel);
    void Usun1Click();
    void FlatSpeedButton1Click();
    QObject *FindFormComponent(const QString &text) const;
    void CheckRouteContinuity();
    void BuildTimetableLine();

    // Database: the forum connection (presence) and the catalogue connection.
    std::unique_ptr<db::Connection> ZConnection1;
    std::unique_ptr<db::Query> ZQuery1;
    std::unique_ptr<db::Connection> ZConnection2;
    std::unique_ptr<db::Query> ZQuery2;
    // Each connection's own thread, and the login's; destroyed before the connections.
    std::unique_ptr<db::Worker> m_forumWorker;
    std::unique_ptr<db::Worker> m_catalogueWorker;
    std::unique_ptr<db::Worker> m_loginWorker;

    // Station catalogue.
    FixedTable<TStations> CatalogueNumbers;
    QCoro::Task<> LoadCatalogueNumbers();
    QCoro::Task<int> FindStationIdByName(const QString &name);
    QCoro::Task<> FindStationNameById(int id, QString &name);
    QCoro::Task<int> LastStationId(const QString &database);
    static QString TractionLetter(const QString &trakcja);
    static QString BoolToFlagText(bool flag);

    // Online presence.
    FixedTable<TStations> OnlineStations;
    FixedTable<TTrains> OnlineTrains;
    void ClearOnlineStations();
    QCoro::Task<> LoadOnlineStations(int minutes);
    QCoro::Task<> LoadOnlineTrains(int minutes);
    QCoro::Task<> FindStationOwner(const QString &name, const QString &number);
    static int LastCharPos(const QString &c, const QString &text);
    void CBSONLChange();

    // The station picker.
    QCoro::Task<> RefreshOnlineData();
    QCoro::Task<> SBGETSTATIONSClick();
    QCoro::Task<> CBSChange();
    QCoro::Task<> cbRIChange();
    QCoro::Task<> cbROChange();
    QCoro::Task<> FlatSpeedButton4Click();

    // Catalogue editor.
    bool NumberTaken = false;
    QString TakenStationId;
    QCoro::Task<> CheckNumberTaken();
    QCoro::Task<> edsNUMERChange();
    void SpeedButton6Click();
    void SpeedButton8Click();
    QCoro::Task<> SpeedButton7Click();
    void TAFTIMERTimer();
    void startAddCooldown();
    QCoro::Task<> FSBADDSTATIONClick();
    // Status line, clock and transparency.
    void Timer1Timer();
    void CheckBox5Click();
    void SpinEdit4Change();
    void LUSERSTATUSClick();
    // The clock's source of the local time (tests set a fixed one).
    void setClock(std::function<QTime()> clock);
    // Web pages and links.
    QWebEngineView *Chromium1 = nullptr;
    QWebEngineView *Chromium2 = nullptr;
    void CreateBrowserViews();
    void LoadInView(QWebEngineView *view, const QString &address);
    void FlatSpeedButton5Click();
    void NetLabel1Click(LinkLabel *link);
    void RTFAUTHOREMAILClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Wraps a handler so that an exception ends it with the error report; a
    // coroutine handler is caught inside itself, at whichever wait it fails.
    template <typename Handler>
    auto guarded(Handler handler)
    {
        return [this, handler]() {
            if constexpr (std::is_void_v<std::invoke_result_t<Handler, TForm1 *>>)
                runGuarded(this, [this, handler] { (this->*handler)(); });
            else
                runGuardedTask(new QCoro::Task<>((this->*handler)()));
        };
    }
    // Runs a started handler to its end under the one error report, counts it
    // as running meanwhile, and deletes it. A pointer: g++ 12 mishandles a
    // coroutine's by-value argument.
    QCoro::Task<> runGuardedTask(QCoro::Task<> *task);
    // The error report for a handler's failure (nothing for HandlerStopped or after
    // the close). One outage, one report: a lost link is not reported again by a
    // handler that began before a lost link's report was shown (linkReportsBefore,
    // m_linkReports when it began), nor while that report is on screen.
    void reportFailure(const std::exception_ptr &error, int linkReportsBefore);
    // The login of a press on fromPage (start-up's autologin: the page shown when it began).
    QCoro::Task<> logIn(int fromPage);
    QCoro::Task<> pingLink(db::Worker &worker, db::Connection &connection, bool &running);
    template <typename Fn>
    auto onWorker(db::Worker &worker, Fn fn);
    void requestQuit();
    void setUpTimers();
    void setUpGeneratorPage();
    void setUpConnections();
    void setUpPicker();
    // Station picker: a change that arrives while a refresh or pick yields is
    // noted and run once the running one ends, newest text only; "+" waits too.
    enum PickerWork : unsigned { RefreshWork = 1, PickWork = 2, FlagsWork = 4 };
    QCoro::Task<> runPickerWork(unsigned work);
    QCoro::Task<> refreshNow();
    // The names of the matched stations; started at once, awaited later.
    QCoro::Task<QList<db::StationNameRow>> readStationNames(const QList<int> &ids);
    // Refills CBS from the loaded tables and names; a text the user gave it
    // after since is kept, otherwise the first entry is shown.
    void showPickerEntries(quint64 since, const QList<db::StationNameRow> &names);
    QCoro::Task<> pickNow();
    QCoro::Task<> flagsNow();
    bool pickOvertaken() const { return m_pickerWork & (RefreshWork | PickWork); }
    void showRouteFlags();
    void addPickedStation();
    int minutesSetting() const;
    QCoro::Task<std::optional<QString>> readStationOwner(const QString &name, const QString &number);
    void showStationOwner(const std::optional<QString> &owner);
    void setUpAccountPage();
    void reportStoreFailure(const QString &error);
    // What the reads run on, on the connection's own thread (they never yield there).
    db::Source forumSource();
    db::Source catalogueSource();
    void syncListViewFromTable();
    template <typename T>
    T *slotControl(const QString &name, int slot) const;
    // Catalogue editor.
    void setUpCatalogueEditor();
    QCoro::Task<> setNumberByProgram(const QString &text);
    // Status line, clock and transparency.
    void setUpStatusLine();
    void setUpAccessibility();
    void applyOpacity();
    // Web pages and links.
    void setUpWebPages();
    void setUpAboutPage();
    QWebEngineProfile *webProfile(QWebEngineView *view);
    QWebEnginePage *browserFor(QWebEngineView *view);

    Ui::Form1 ui;
    Ui::TabSheet2 zadod;
    Ui::TabSheet6 setts;
    Ui::TabSheet1 stpage;
    Ui::TabSheet3 chat;
    Ui::TabSheet7 about;
    QTimer *Timer1 = nullptr;
    QTimer *TPING = nullptr;
    QTimer *TAFTIMER = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Usun1 = nullptr;

    QString m_programFile;
    Settings m_settings;
    std::unique_ptr<AnsiCodec> m_codec;
    RouteTable m_routeTable;
    std::unique_ptr<CredentialStore> m_credentialStore;
    // Lost-link reports shown so far, and whether one is on screen.
    int m_linkReports = 0;
    bool m_linkReportOnScreen = false;
    bool m_storeFailureShown = false;
    bool m_programPageSwitch = false;
    bool m_pickerBusy = false;
    // Outlives the window: a login's password-store wait can end after it.
    std::shared_ptr<bool> m_loginBusy = std::make_shared<bool>(false);
    // Station picker: pending work, and the order of the user's picker inputs.
    unsigned m_pickerWork = 0;
    bool m_addPending = false;
    quint64 m_inputSeq = 0;
    quint64 m_cbsSeq = 0;
    quint64 m_routeSeq[2] = {0, 0};
    // The last typing in the online lists, and where the running (or last) refresh began.
    quint64 m_cbsonlSeq = 0;
    quint64 m_lbtSeq = 0;
    quint64 m_refreshSince = 0;
    // The picked station's route rows: its flags need no second read.
    QList<db::RouteFlagRow> m_routeRows;
    int m_routeRowsStation = 0;
    bool m_routeRowsValid = false;
    // Closing while a handler waits; the flag's twin is read on the network threads.
    bool m_closed = false;
    std::shared_ptr<std::atomic<bool>> m_closedFlag = std::make_shared<std::atomic<bool>>(false);
    int m_handlersRunning = 0;
    bool m_forumPingRunning = false;
    bool m_cataloguePingRunning = false;
    // Calls stuck on a dead link when the window went: their threads are left to end with the process.
    bool m_abandoned = false;
    bool m_quitRequested = false;
    int m_stripPanelsCreated = 0;
    int m_stripNextLeft = 2;
    // Catalogue editor.
    bool m_addBusy = false;
    bool m_numberCheckRunning = false;
    bool m_numberCheckPending = false;
    bool m_fillFromListRunning = false;
    // Status line, clock and transparency.
    std::function<QTime()> m_clock;
    int m_alphaValue = 250;
    QWebEngineProfile *m_webProfile = nullptr;
    QWebEngineProfile *m_trainsProfile = nullptr;
};

// Awaiters, not coroutines: g++ 12 destroys a coroutine's by-value argument
// twice, and the calls' closures carry the values they need.
template <typename Fn>
auto TForm1::onWorker(db::Worker &worker, Fn fn)
{
    return worker.call(std::move(fn), [this] { stopIfClosed(); });
}

template <typename Fn>
auto TForm1::onForum(Fn fn)
{
    return onWorker(*m_forumWorker, std::move(fn));
}

template <typename Fn>
auto TForm1::onCatalogue(Fn fn)
{
    return onWorker(*m_catalogueWorker, std::move(fn));
}

template <typename Fn>
auto TForm1::readOnForum(Fn fn)
{
    return onForum([c = ZConnection1.get(), fn = std::move(fn)] { return c->repeatable(fn); });
}

template <typename Fn>
auto TForm1::readOnCatalogue(Fn fn)
{
    return onCatalogue([c = ZConnection2.get(), fn = std::move(fn)] { return c->repeatable(fn); });
}

template <typename Fn>
auto TForm1::onLoginThread(Fn fn)
{
    return onWorker(*m_loginWorker, std::move(fn));
}

template <typename T>
T *TForm1::slotControl(const QString &name, int slot) const
{
    return qobject_cast<T *>(FindFormComponent(QStringLiteral("Form1.") + name + QString::number(slot)));
}

// A label's caption; the label grows or shrinks to fit it.
void setCaption(QLabel *label, const QString &text);

// A list box emptied of its entries and its text, and a list box showing its
// first entry (or nothing). Text the program sets is no change by the user.
void emptyList(QComboBox *box);
void showFirstEntry(QComboBox *box);

// A label that stands for a panel: the status line shows its own hint, as for any panel.
void markAsPanel(QWidget *w);

// Widgets' text and background colours, set through the palette so that
// they can change at run time and be read back.
void setTextColor(QWidget *w, const QColor &c);
QColor textColor(const QWidget *w);
void setBaseColor(QWidget *w, const QColor &c);
QColor baseColor(const QWidget *w);
