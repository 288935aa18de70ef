#include "app/form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ferrik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ferrik"));

    TForm1 form;
    form.show();
    return app.exec();
}
