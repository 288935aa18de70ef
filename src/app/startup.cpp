// The window's start-up steps, in the order a failing one ends them.
#include "account/account_page.h"
#include "app/font_install.h"
#include "app/main_window.h"
#include "core/local_files.h"
#include "timetable/generator_page.h"
#include "ui_form1.h"
#include "web/browser_views.h"
#include "window/handler_guard.h"
#include "window/page_control.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QWebEngineView>

namespace {
const char *const kRunCounterFile = "data/runcounter.txt";
const char *const kFontFile = "FONTS/BERNHC.TTF";
// Beside the font file; one folder, whatever the letter case it was named with.
const char *const kFontMarker = "FONTS/installed.txt";
} // namespace

QCoro::Task<> MainWindow::start()
{
    // Qt paints double-buffered already.
    m_generator->emptyRouteLists();
    m_pages->showByProgram(Page::Generator);
    m_startTime = QDateTime::currentDateTime().toString(QStringLiteral("yy.MM.dd HH:mm:ss"));
    m_account->setRun(m_startTime, QString());
    bumpRunCounter();
    m_account->setRun(m_startTime, m_runCounterText);
    ensureFontsInstalled();
    const CredentialsLine credentials = m_account->readCredentialsFile();
    // The password store may take long, and the window is usable meanwhile: what
    // the user may touch is ready before its wait, so nothing after it resets it.
    m_generator->prepareRoutes();
    m_ui->EFOCUS->lower();
    co_await m_account->loadCredentials(credentials);
    m_startupDone = true;
    m_generator->setStarted();
    if (QWebEngineView *trains = m_views->trainsView())
        trains->resize(1233, 313);
}

void MainWindow::bumpRunCounter()
{
    const QString path = m_appDir + QLatin1String(kRunCounterFile);
    const QStringList lines = readTextLines(path, codec());
    if (lines.isEmpty())
        throw FileError("'' is not a valid integer value");
    m_runCounter = nextRunCounter(lines.first());
    m_runCounterText = FormatZeroPadded(5, m_runCounter);
    writeTextLines(path, {QString::number(m_runCounter)}, codec());
}

void MainWindow::ensureFontsInstalled()
{
    const QString marker = m_appDir + QLatin1String(kFontMarker);
    if (QFileInfo::exists(marker))
        return;
    registerFontFile(m_appDir + QLatin1String(kFontFile));
    QDir().mkpath(QFileInfo(marker).absolutePath());
    writeTextLines(marker, {QString::number(m_runCounter)}, codec());
    broadcastFontChange();
    m_guard->showMessage(MessageKind::Information, QStringLiteral("Zainstalowano czcionki - uruchom program ponownie."));
    // The remaining start-up steps still run; the program entry ends instead of running the loop.
    m_quitRequested = true;
}
