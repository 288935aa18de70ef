#include "app/error_report.h"
#include "app/font_install.h"
#include "app/form1.h"
#include "app/local_files.h"
#include "catalogue_editor/station_insert.h"
#include "db/connection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWebEngineView>

namespace {
const char *const kRunCounterFile = "data/runcounter.txt";
const char *const kFontFile = "FONTS/BERNHC.TTF";
// Beside the font file; one folder, whatever the letter case it was named with.
const char *const kFontMarker = "FONTS/installed.txt";

// The link to the server went (or never came): every call waiting on it fails alike.
bool linkLost(const std::exception &e)
{
    // Whether the station was written is news of its own, whatever was said before.
    if (dynamic_cast<const CommitOutcomeUnknown *>(&e))
        return false;
    const auto *error = dynamic_cast<const db::Error *>(&e);
    return error && db::errorKind(error->code()) == db::ErrorKind::Link;
}
} // namespace

QCoro::Task<> TForm1::FormCreate()
{
    AppDir = QFileInfo(m_programFile).absolutePath() + QLatin1Char('/');
    CredentialLines.clear();
    // Qt paints double-buffered already.
    emptyList(zadod.cbRI);
    emptyList(zadod.cbRO);
    emptyList(zadod.LBT);
    setPageByProgram(1);
    LoggedIn = false;
    m_stripPanelsCreated = 0;
    m_stripNextLeft = 2;
    StartTime = QDateTime::currentDateTime().toString(QStringLiteral("yy.MM.dd HH:mm:ss"));
    BumpRunCounter();
    EnsureFontsInstalled();
    const CredentialsLine credentials = ReadCredentialsFile();
    // The password store may take long, and the window is usable meanwhile: what
    // the user may touch is ready before its wait, so nothing after it resets it.
    CreateStationStrip();
    ui.EFOCUS->lower();
    zadod.EDTT->setText(QStringLiteral("/tt"));
    AddCooldown = 0;
    co_await LoadCredentials(credentials);
    StartupDone = true;
    if (Chromium2)
        Chromium2->resize(1233, 313);
}

void TForm1::BumpRunCounter()
{
    const QString path = AppDir + QLatin1String(kRunCounterFile);
    const QStringList lines = readTextLines(path, codec());
    if (lines.isEmpty())
        throw FileError("'' is not a valid integer value");
    RunCounter = nextRunCounter(lines.first());
    RunCounterText = FormatZeroPadded(5, RunCounter);
    writeTextLines(path, {QString::number(RunCounter)}, codec());
}

void TForm1::EnsureFontsInstalled()
{
    const QString marker = AppDir + QLatin1String(kFontMarker);
    if (QFileInfo::exists(marker))
        return;
    registerFontFile(AppDir + QLatin1String(kFontFile));
    QDir().mkpath(QFileInfo(marker).absolutePath());
    writeTextLines(marker, {QString::number(RunCounter)}, codec());
    broadcastFontChange();
    showMessage(this, MessageKind::Information, QStringLiteral("Zainstalowano czcionki - uruchom program ponownie."));
    requestQuit();
}

void TForm1::FormClose()
{
    m_closed = true;
    *m_closedFlag = true;
    // Nothing starts after the close: the ping would post to workers that
    // finishCalls() frees, and the clock and the pause have no window to show.
    for (QTimer *timer : {Timer1, TPING, TAFTIMER})
        if (timer)
            timer->stop();
    // A call waiting on a dead link returns at once; its handler then stops silently.
    ZConnection1->abort();
    ZConnection2->abort();
    m_forumWorker->post([c = ZConnection1.get()] { c->close(); });
    m_catalogueWorker->post([c = ZConnection2.get()] { c->close(); });
}

void TForm1::stopIfClosed() const
{
    if (m_closed)
        throw HandlerStopped();
}

bool TForm1::idle() const
{
    return m_handlersRunning == 0 && m_forumWorker->idle() && m_catalogueWorker->idle() && m_loginWorker->idle();
}

QCoro::Task<> TForm1::runGuardedTask(QCoro::Task<> *task)
{
    ++m_handlersRunning;
    // The handler has run up to its first wait only: no report came meanwhile.
    const int linkReportsBefore = m_linkReports;
    QPointer<TForm1> self(this);
    std::exception_ptr error;
    try {
        co_await *task;
    } catch (...) {
        error = std::current_exception();
    }
    delete task;
    // Only a password-store wait can outlive the window.
    if (!self)
        co_return;
    --m_handlersRunning;
    if (error)
        reportFailure(error, linkReportsBefore);
}

void TForm1::reportFailure(const std::exception_ptr &error, int linkReportsBefore)
{
    QString text;
    bool lost = false;
    try {
        std::rethrow_exception(error);
    } catch (const HandlerStopped &) {
        return;
    } catch (const std::exception &e) {
        text = errorReportText(e);
        lost = linkLost(e);
    } catch (...) {
    }
    if (text.isEmpty())
        text = QStringLiteral("Unknown error");
    // What a call broken by the close says is no news to anyone.
    if (m_closed)
        return;
    if (!lost) {
        showErrorReport(this, text);
        return;
    }
    // A dead link fails every call waiting on it: the first report speaks for all of them.
    if (m_linkReportOnScreen || m_linkReports != linkReportsBefore)
        return;
    ++m_linkReports;
    m_linkReportOnScreen = true;
    QPointer<TForm1> self(this);
    showErrorReport(this, text);
    if (self)
        m_linkReportOnScreen = false;
}
