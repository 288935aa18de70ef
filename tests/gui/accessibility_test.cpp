#include "form_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

namespace {

using AccessibilityTest = FormTest;

bool isOwnControl(const QWidget *w)
{
    return !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"));
}

// What a user can reach and operate: an editable or choosable control of the
// window's own (not an inner part of a composite) that takes the focus.
bool isOperable(const QWidget *w)
{
    const bool kind = qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w) ||
        qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QAbstractButton *>(w) ||
        qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const QPlainTextEdit *>(w);
    return kind && isOwnControl(w) && w->focusPolicy() != Qt::NoFocus;
}

// Shown when its page is at the front: pages behind the front one are hidden by
// the page control, not by the design.
bool shownOnItsPage(const QWidget *w, const QTabWidget *pages)
{
    for (const QWidget *p = w; p && p != w->window(); p = p->parentWidget()) {
        if (p->isHidden() && pages->indexOf(const_cast<QWidget *>(p)) < 0)
            return false;
    }
    return true;
}

// The control that has the focus, seen as the user sees it (a spin box, not its line edit).
QString focusedControl()
{
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (isOwnControl(w))
            return w->objectName();
    }
    return {};
}

TEST_F(AccessibilityTest, EveryOperableControlHasANameAndItsHintAsDescription)
{
    MainWindow &f = startForm();
    const auto *pages = control<QTabWidget>("PC1");
    int walked = 0;
    for (QWidget *w : f.findChildren<QWidget *>()) {
        if (!isOperable(w) || !shownOnItsPage(w, pages))
            continue;
        ++walked;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr) << w->objectName().toStdString();
        EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
            << w->objectName().toStdString() << " (" << w->metaObject()->className() << ") has no accessible name";
        if (!w->statusTip().isEmpty()) {
            EXPECT_EQ(a->text(QAccessible::Description), w->statusTip()) << w->objectName().toStdString();
        }
    }
    EXPECT_GT(walked, 20) << "the walk reached the pages' controls";

    // A list one can type in holds a text field of its own, where a screen reader
    // lands too: it bears the list's name.
    for (QComboBox *box : f.findChildren<QComboBox *>()) {
        if (!isOperable(box) || !shownOnItsPage(box, pages) || !box->lineEdit())
            continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(box->lineEdit());
        ASSERT_NE(a, nullptr) << box->objectName().toStdString();
        EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
            << "the text field of " << box->objectName().toStdString() << " has no accessible name";
    }
    const struct
    {
        const char *list;
        const char *name;
    } fields[] = {
        {"CBS", "stacja"},           {"LBT", "Numer"}, {"CBSONL", "lista stacji znalezionych"}, {"cbRI", "szlak wjazdowy"},
        {"cbRO", "szlak wyjazdowy"},
    };
    for (const auto &c : fields) {
        QLineEdit *field = control<QComboBox>(c.list)->lineEdit();
        ASSERT_NE(field, nullptr) << c.list;
        EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), c.name) << c.list;
    }

    // Names come from the labels beside the controls, as the design captions them.
    const struct
    {
        const char *control;
        const char *name;
    } named[] = {
        {"edsNAZWA", "nazwa:"}, {"edsNUMER", "Numer scenerii:"}, {"LBT", "Numer"},
        {"edPASS", "password"}, {"cbRO", "szlak wyjazdowy"},     {"EFOCUS", "pole pomocnicze"},
    };
    for (const auto &c : named)
        EXPECT_EQ(QAccessible::queryAccessibleInterface(control<QWidget>(c.control))->text(QAccessible::Name), c.name);
}

// Tab follows the design's reading order: rows top to bottom, left to right;
// the station editor's two columns (station, route) one after the other.
TEST_F(AccessibilityTest, TabReadsEachPageInOrder)
{
    const struct
    {
        int page;
        QStringList order;
    } pages[] = {
        {1,
         {"SELS", "FlatComboBox1", "SBGETSTATIONS", "CBSONL", "FSBADDSTATION", "LBT", "CBS", "edSTNUMB", "edTTTARGET", "cbRI",
          "cbRO", "FlatSpeedButton4", "FlatSpeedButton1", "LV", "EDTT"}},
        {5, {"CBAUTOLOG", "edUSER", "edPASS", "SBLOGIN", "CheckBox5", "SEAB"}},
        {0, {"edsNAZWA", "edsNUMER", "edRID", "edRTRACKS", "edRELE", "SpeedButton6", "SpeedButton8", "LVROUTES", "SpeedButton7"}},
    };
    MainWindow &f = startForm();
    f.show();
    QApplication::setActiveWindow(&f);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    const auto *tabs = control<QTabWidget>("PC1");
    for (const auto &p : pages) {
        showPageByProgram(f, p.page);
        // Everything the user can reach once a station is picked and the user logged in.
        for (QWidget *w : tabs->widget(p.page)->findChildren<QWidget *>())
            w->setEnabled(w->objectName() != "edRFLAGSI" && w->objectName() != "edRFLAGSO");
        control<QWidget>(p.order.first())->setFocus(Qt::TabFocusReason);
        QStringList visited{focusedControl()};
        while (visited.size() < p.order.size()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << focusedControl();
        }
        EXPECT_EQ(visited, p.order) << "page " << p.page;
    }
}

} // namespace
