#include "web/qt_translations.h"
#include "web/web_engine_setup.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <vector>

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
    prepareWebEngine();
    // The engine reads its options from the program's arguments after
    // "--webEngineArgs", unless QTWEBENGINE_CHROMIUM_FLAGS is set (which splits
    // them at spaces).
    std::vector<char *> args(argv, argv + argc);
    char engineArgs[] = "--webEngineArgs";
    args.push_back(engineArgs);
    // Pages may ask for a camera and a microphone the test machine lacks: fake
    // ones let the request reach the program, which must refuse it.
    char fakeDevices[] = "--use-fake-device-for-media-stream";
    // Public names for pages of the local stand-in, for this process alone.
    char publicNames[] = "--host-resolver-rules=MAP *.ferrik.example 127.0.0.1";
    args.push_back(fakeDevices);
    args.push_back(publicNames);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) {
        fprintf(stderr, "unset QTWEBENGINE_CHROMIUM_FLAGS: it hides the tests' own engine options\n");
        return 1;
    }
    QApplication app(count, args.data());
    const QStringList missing = installQtTranslations();
    if (!missing.isEmpty()) {
        fprintf(stderr, "Qt's Polish translations are missing (%s): install qt6-translations-l10n\n",
                qPrintable(missing.join(", ")));
        return 1;
    }
    return RUN_ALL_TESTS();
}
