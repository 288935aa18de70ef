// Time from the program's start to its window on the screen, with and without the
// browser views, and to the trains page loaded. One measurement per process: the
// web engine starts once per process. bench/startup_time.sh runs it repeatedly.
//
//   startup_time [--no-views] [TRAINS_PAGE_ADDRESS]
//
// Prints "shown_ms=N loaded_ms=M" (M is -1 without the views).
#include "app/main_window.h"
#include "bench_window.h"
#include "web/browser_views.h"
#include "web/web_engine_setup.h"
#include "window/error_report.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>
#include <cstring>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

class FirstPaint : public QObject
{
public:
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && onPaint)
            QTimer::singleShot(0, this, std::exchange(onPaint, {})); // after the frame went out
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer clock;
    clock.start();
    bool views = true;
    QString trains = QStringLiteral("about:blank");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-views") == 0)
            views = false;
        else
            trains = QString::fromLocal8Bit(argv[i]);
    }

    prepareWebEngine();
    QApplication app(argc, argv);

    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    QDir(dir.path()).mkpath(QStringLiteral("FONTS"));
    writeFile(dir.filePath(QStringLiteral("data/runcounter.txt")), "0\r\n");
    writeFile(dir.filePath(QStringLiteral("data/config.txt")), "::0\r\n");
    writeFile(dir.filePath(QStringLiteral("FONTS/installed.txt")), "1\r\n");
    writeFile(dir.filePath(QStringLiteral("ferrik.ini")), "[web]\nTrainsPageAddress=" + trains.toUtf8() + "\n");

    qint64 shown = -1;
    qint64 loaded = -1;
    MainWindow form(dir.filePath(QStringLiteral("ferrik")), benchWindowOptions(views));
    FirstPaint watch;
    form.installEventFilter(&watch);
    watch.onPaint = [&] {
        shown = clock.elapsed();
        if (!views)
            app.quit();
    };
    if (views)
        QObject::connect(form.browserViews().trainsView(), &QWebEngineView::loadFinished, &app, [&] {
            loaded = clock.elapsed();
            if (shown >= 0)
                app.quit();
        });
    QTimer::singleShot(60000, &app, [&] { app.exit(1); });
    form.show();
    const int rc = app.exec();
    std::printf("shown_ms=%lld loaded_ms=%lld\n", static_cast<long long>(shown), static_cast<long long>(loaded));
    return rc;
}
