#include "form_fixture.h"

#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

namespace {

// The window on the screen it opens on. ctest runs this on a 1366 x 768 screen
// and on 1920 x 1080 at 150 % (1280 x 720), besides the group's large one.
class ScreenFitTest : public FormTest
{
};

// The window lies within the screen's free area with its status line, and
// where the design is taller than the screen, every control of every page can
// be scrolled into sight.
TEST_F(ScreenFitTest, WindowFitsTheScreenAndThePagesScroll)
{
    MainWindow &f = startForm();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    auto *pages = control<QTabWidget>("PC1");
    // A page change sets the window's height again.
    pages->setCurrentIndex(0);
    settle();
    const QRect screen = f.screen()->availableGeometry();
    SCOPED_TRACE(QString("screen %1 x %2").arg(screen.width()).arg(screen.height()).toStdString());
    EXPECT_TRUE(screen.contains(f.frameGeometry()))
        << "window " << f.frameGeometry().width() << " x " << f.frameGeometry().height();

    auto *status = control<QWidget>("Panel5");
    const QRect statusInWindow(status->mapTo(&f, QPoint(0, 0)), status->size());
    EXPECT_TRUE(f.rect().contains(statusInWindow)) << "the status line is in sight";
    EXPECT_TRUE(control<QWidget>("STHINT")->isVisible());

    auto *area = f.findChild<QScrollArea *>();
    ASSERT_NE(area, nullptr);
    for (int index = 0; index < pages->count(); ++index) {
        pages->setCurrentIndex(index);
        settle();
        // The page's lowest and rightmost controls.
        QWidget *lowest = nullptr;
        QWidget *rightmost = nullptr;
        for (QWidget *w : pages->widget(index)->findChildren<QWidget *>()) {
            if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
                continue;
            const QRect r(w->mapTo(pages, QPoint(0, 0)), w->size());
            if (!lowest || r.bottom() > QRect(lowest->mapTo(pages, QPoint(0, 0)), lowest->size()).bottom())
                lowest = w;
            if (!rightmost || r.right() > QRect(rightmost->mapTo(pages, QPoint(0, 0)), rightmost->size()).right())
                rightmost = w;
        }
        for (QWidget *w : {lowest, rightmost}) {
            if (!w || w->width() > area->viewport()->width() || w->height() > area->viewport()->height())
                continue;
            area->ensureWidgetVisible(w, 0, 0);
            const QRect inView(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(area->viewport()->rect().contains(inView))
                << "page " << index << ": " << w->objectName().toStdString() << " scrolls into sight";
        }
    }
}

} // namespace
