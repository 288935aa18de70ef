#include "app/error_report.h"
#include "app/form1.h"
#include "web/web_engine_setup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ferrik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ferrik"));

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
