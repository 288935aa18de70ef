// How long the window's thread stops answering while the picker works against
// a distant server: a 10 ms heartbeat timer runs beside the actions, and its
// worst lateness is the longest stall a player would feel.
//
//   window_stall [DELAY_MS]   (default 15: a relay adds 15 ms each way, 30 ms per round trip)
//
// Needs the throwaway server of `scripts/testdb.sh start DIR` (its env file
// sourced). Runs the window offscreen, without the browser views. Prints one
// line per action: its name, the worst lateness and the mean, in ms.
#include "app/main_window.h"
#include "bench_server.h"
#include "bench_window.h"
#include "counting_relay.h"
#include "db/links.h"
#include "timetable/generator_page.h"
#include "web/browser_views.h"
#include "window/error_report.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

namespace {

// The heartbeat: how late each 10 ms tick came, while it runs.
class Heartbeat : public QObject
{
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const double late = (now - m_last) / 1e6 - 10.0;
            m_worst = std::max(m_worst, late);
            m_sum += std::max(0.0, late);
            ++m_ticks;
            m_last = now;
        });
    }
    void start()
    {
        m_worst = m_sum = 0;
        m_ticks = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double worst() const { return m_worst; }
    double mean() const { return m_ticks ? m_sum / m_ticks : 0; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_worst = 0, m_sum = 0;
    int m_ticks = 0;
};

// Lets the loop run for ms: a blocked thread shows up as a late heartbeat.
void runFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString delay = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("15");

    PickerData data(QStringLiteral("ferrik_sbench"));
    QTemporaryDir dir;
    const CountingRelay relay(benchEnv("FERRIK_TEST_DB_PORT").toInt(), delay.toInt());

    writeBenchInstallation(dir.path(), data, relay.port());

    auto form = std::make_unique<MainWindow>(dir.filePath(QStringLiteral("ferrik")), benchWindowOptions(false));
    form->user().logIn(QString());
    runFor(500);
    auto *refresh = form->findChild<QToolButton *>(QStringLiteral("SBGETSTATIONS"));
    auto *cbs = form->findChild<QComboBox *>(QStringLiteral("CBS"));
    Heartbeat beat;

    // A warm-up refresh opens both links; then the measured actions.
    QTest::mouseClick(refresh, Qt::LeftButton);
    runFor(3000);

    std::printf("action                              worst_ms  mean_late_ms  (relay %s ms each way)\n", qPrintable(delay));
    for (int run = 0; run < 3; ++run) {
        beat.start();
        QTest::mouseClick(refresh, Qt::LeftButton);
        runFor(3000);
        beat.stop();
        std::printf("refresh with its first pick          %8.1f  %12.2f\n", beat.worst(), beat.mean());

        // Typed at about 12 keys a second, as a player types.
        beat.start();
        cbs->lineEdit()->clear();
        for (const QChar ch : QStringLiteral("Stacja 64:s64")) {
            QTest::keyClick(cbs->lineEdit(), ch.toLatin1());
            runFor(80);
        }
        runFor(2000);
        beat.stop();
        std::printf("typed pick (13 keys)                 %8.1f  %12.2f\n", beat.worst(), beat.mean());
    }
    if (cbs->currentText() != QStringLiteral("Stacja 64:s64") || form->generator().selectedStationId() != 64)
        std::fprintf(stderr, "unexpected end state: %s / %d\n", qPrintable(cbs->currentText()),
                     form->generator().selectedStationId());

    form.reset();
    return 0;
}
