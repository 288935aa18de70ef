#include "web/web_engine_setup.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS(); // the build lists the tests without a display
    // The display that scripts/with-services.sh started; the rest of the session runs without one.
    const QByteArray display = qgetenv("FERRIK_TEST_DISPLAY");
    if (display.isEmpty()) {
        fprintf(stderr, "FERRIK_TEST_DISPLAY is not set: run the tests through scripts/test.sh\n");
        return 1;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Pages may ask for a camera and a microphone the test machine lacks: fake
    // ones let the request reach the program, which must refuse it.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --use-fake-device-for-media-stream");
    prepareWebEngine();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
