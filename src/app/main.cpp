#include "app/form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ferrik"));

    TForm1 form;
    // The first start installed the banner font and asked to be started again.
    if (form.quitRequested()) {
        form.close();
        return 0;
    }
    form.show();
    return app.exec();
}
