#include "app/form1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ferrik"));
    // The menu entry's icon, and its name, so a dock groups the window with the entry.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ferrik.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("ferrik"));

    TForm1 form;
    // The first start installed the banner font and asked to be started again.
    if (form.quitRequested()) {
        form.close();
        return 0;
    }
    form.show();
    return app.exec();
}
