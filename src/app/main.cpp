#include "app/error_report.h"
#include "app/form1.h"
#include "web/web_engine_setup.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ferrik"));
    // The menu entry's icon, and its name, so a dock groups the window with the entry.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ferrik.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("ferrik"));

    // The window cannot be built without its browser views.
    if (const QString problem = webEngineProblem(); !problem.isEmpty()) {
        showErrorReport(nullptr, problem);
        return 1;
    }

    TForm1 form;
    // The first start installed the banner font and asked to be started again.
    if (form.quitRequested()) {
        form.close();
        return 0;
    }
    form.show();
    return app.exec();
}
