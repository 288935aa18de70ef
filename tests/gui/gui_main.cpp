#include "web/web_engine_setup.h"

#include <QApplication>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // The offscreen screen is 800 x 600 by default, smaller than the window: give it a
    // desktop's size, so that every control and some desktop around the window lie on it.
    // FERRIK_TEST_SCREEN=WIDTHxHEIGHT gives another (a laptop's, for the window's fit).
    QTemporaryDir screenDir;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screenDir.isValid()) {
        const QList<QByteArray> size = qgetenv("FERRIK_TEST_SCREEN").split('x');
        const int width = size.size() == 2 ? size[0].toInt() : 1920;
        const int height = size.size() == 2 ? size[1].toInt() : 1200;
        QFile config(screenDir.filePath("screen.json"));
        if (config.open(QIODevice::WriteOnly)) {
            config.write(QStringLiteral(
                             R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96}]})")
                             .arg(width)
                             .arg(height)
                             .toUtf8());
            config.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
        }
    }
#ifdef FERRIK_NO_SECRET_SERVICE
    // A session bus that is not there: no Secret Service for the password store.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ferrik-no-bus");
#endif
    prepareWebEngine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
