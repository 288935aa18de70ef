#include "app/main_window.h"
#include "web/qt_translations.h"
#include "web/web_engine_setup.h"
#include "window/error_report.h"

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char *argv[])
{
    // The web engine's report of its graphics set-up (two dozen lines at every
    // start) is for whoever asks: QT_LOGGING_RULES="qt.webenginecontext.info=true".
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ferrik"));
    // The menu entry's icon, and its name, so a dock groups the window with the entry.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ferrik.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("ferrik"));
    // Without them Qt's dialogs speak English, nothing worse.
    installQtTranslations();

    // The window cannot be built without its browser views.
    if (const QString problem = webEngineProblem(); !problem.isEmpty()) {
        showMessageBox(nullptr, MessageKind::Error, problem);
        return 1;
    }

    auto form = std::make_unique<MainWindow>();
    // The first start installed the banner font and asked to be started again.
    int rc = 0;
    if (!form->quitRequested()) {
        form->show();
        rc = app.exec();
    } else {
        // The remaining start-up steps still run to their end, without a window.
        // A time limit would make processEvents drop WaitForMoreEvents and spin:
        // the timer wakes the loop instead, for what ends without an event here.
        QTimer wake;
        wake.start(50);
        while (!form->idle())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    // A call stuck on a dead link is not waited for: the program ends now.
    if (!form->finishCalls(1500)) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    form.reset();
    return rc;
}
