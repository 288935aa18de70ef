/*
 * Drives the main window with a simulated mouse and keyboard and checks what it shows: the hint
 * label, the clock, tooltips and the window's opacity. Hint checks mostly put the cursor at a
 * screen point, run one tick by hand and read STHINT; one test leaves the ticks to the running
 * timer. They depend on what lies on the screen, so the window must be exposed, and the control's
 * page turned to, before a point is mapped. The later tests work the transparency check box and
 * its number box, which act on the opacity together, and the click that leads to the login page.
 */
#include "form_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

namespace {

const char *const kDesignText = "podpowiedzi - najedz na element aby wyswietlic opis";
const char *const kLineHint = "wpis TT - automatycznie kopiuje sie do schowka";
// In screen coordinates. SetUp stops the test if the window's frame covers this point, since the
// off-the-window checks would then prove nothing.
const QPoint kOffTheWindow(5, 5);

// The window shown on the (offscreen) desktop, with one station on the strip. The mouse
// is placed through the platform's cursor, and the tick finds what lies under it.
class StatusLineTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        MainWindow &f = startForm();
        // The strip's slot 0 takes this station, so PSTATION0 carries the hint "Alpha" while
        // PSTATION4 stays empty; the hint and tooltip cases count on both.
        control<QComboBox>("CBS")->setEditText("Alpha:17a");
        QTest::mouseClick(control<QToolButton>("FlatSpeedButton1"), Qt::LeftButton);
        settle();
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        ASSERT_FALSE(f.frameGeometry().contains(kOffTheWindow)) << "the desktop must show around the window";
    }

    QWidget *widget(const QString &name) const { return control<QWidget>(name); }
    QString statusLine() const { return control<QLabel>("STHINT")->text(); }

    // The status line after one tick with the mouse at a point of the screen; it held
    // "(before)" until then, so that an unchanged line shows.
    QString tickAt(const QPoint &global)
    {
        control<QLabel>("STHINT")->setText("(before)");
        QCursor::setPos(global);
        // Called directly, so the result can be read on return without waiting for the timer.
        m_form->statusLine().tick();
        return statusLine();
    }
    QString tickOver(QWidget *w, QPoint local = {-1, -1})
    {
        // Only x is looked at: the default {-1, -1} gives the centre, while {2, 2} is taken as a
        // point within the widget.
        if (local.x() < 0)
            local = w->rect().center();
        return tickAt(w->mapToGlobal(local));
    }
    void showPage(int index) { showPageByProgram(*m_form, index); }
};

struct HintCase
{
    const char *name;
    int page;
    const char *control;
    QPoint at; // within the control; its centre when negative
    const char *expected;
};

TEST_F(StatusLineTest, TheLineShowsTheHintOfTheControlUnderTheMouse)
{
    // An expected "" is a real result and not a missing one: tickAt first writes "(before)", so
    // the tick must have emptied the line.
    const HintCase cases[] = {
        {"the picker has no hint", 1, "CBS", {-1, -1}, ""},
        {"line box", 1, "EDTT", {-1, -1}, kLineHint},
        {"filled slot panel", 1, "PSTATION0", {60, 30}, "Alpha"},
        {"label on a filled slot", 1, "LSTNAME0", {2, 2}, "Alpha"},
        {"empty slot: the scroll box, which has no hint", 1, "PSTATION4", {60, 30}, ""},
        {"label with a hint of its own: the panel's empty hint", 1, "LLASTROUTEO", {2, 2}, ""},
        {"disabled combo box: its parent's hint", 1, "cbRI", {-1, -1}, ""},
        {"flat button with a hint: its page's", 1, "FSBADDSTATION", {-1, -1}, ""},
        {"spin box's editor", 1, "SELS", {5, 5}, "wyswietla stacje nie starsze niz  z podanego zakresu"},
        {"combo box's editor", 1, "FlatComboBox1", {5, 5}, "serwer z ktorego wczytywane beda dostepne stacje"},
        {"the top bar's login label", 1, "LUSERSTATUS", {2, 2}, ""},
        {"check box",
         5,
         "CheckBox5",
         {-1, -1},
         "przezroczystosc formularza aplikacji - im wartosc mniejsza tym bardziej przezroczysty"},
        {"login box", 5, "edUSER", {-1, -1}, "login i haslo wprowadzic do pliku config.txt"},
        {"transparency box has no hint", 5, "SEAB", {5, 5}, ""},
    };
    for (const auto &c : cases) {
        // Comes before the tick because a control on a hidden page cannot be found under the
        // mouse.
        showPage(c.page);
        QWidget *w = widget(c.control);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(tickOver(w, c.at), c.expected) << c.name;
    }
}

TEST_F(StatusLineTest, InnerPartsOfCompositesCountAsTheComposite)
{
    // A popup list is a window of its own, above the page.
    auto *trains = control<QComboBox>("LBT");
    trains->addItems({"12345@p1", "678@p2"});
    trains->showPopup();
    QAbstractItemView *popup = trains->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup->window()));
    // The mouse is over a viewport in another window, yet the tick must come up with the hint of
    // the combo box that owns the popup.
    EXPECT_EQ(tickOver(popup->viewport()), trains->statusTip()) << "combo box popup";
    trains->hidePopup();

    // A list view and a scroll area on the empty page: viewport and header belong to them.
    QWidget *page = widget("TabSheet5");
    // The page becomes the parent of this list and of the scroll area below, and so deletes them
    // with the window.
    auto *list = new QTreeWidget(page);
    list->setObjectName("TestList");
    list->setStatusTip("lista");
    list->setGeometry(10, 10, 300, 200);
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName("TestScroll");
    scroll->setStatusTip("przewijanie");
    scroll->setGeometry(400, 10, 300, 200);
    showPage(4);
    // Qt leaves a child hidden when it is added to a parent already on screen, so both are shown
    // explicitly, whichever page was up before.
    list->show();
    scroll->show();
    EXPECT_EQ(tickOver(list->viewport()), "lista");
    EXPECT_EQ(tickOver(list->header()), "lista");
    EXPECT_EQ(tickOver(scroll->viewport()), "przewijanie");
}

TEST_F(StatusLineTest, OffTheWindowTheLineKeepsItsText)
{
    showPage(1);
    tickOver(widget("EDTT"));
    EXPECT_EQ(statusLine(), kLineHint);
    // Not done through tickAt, which would overwrite the hint that has to survive this tick.
    QCursor::setPos(kOffTheWindow);
    m_form->statusLine().tick();
    EXPECT_EQ(statusLine(), kLineHint);
}

TEST_F(StatusLineTest, OverTheStripsPopupMenuTheLineKeepsItsText)
{
    showPage(1);
    QWidget *slot = widget("PSTATION0");
    const QPoint at(60, 30);
    EXPECT_EQ(tickOver(slot, at), "Alpha");
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, slot->mapToGlobal(at));
    // Delivered synchronously, and the test goes on with the menu open: the handler has to return
    // while the menu is still up.
    QApplication::sendEvent(slot, &request);
    auto *menu = m_form->findChild<QMenu *>("PopupMenu1");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QPoint overItem = menu->mapToGlobal(menu->actionGeometry(menu->actions().first()).center());
    // Makes sure the menu itself is what lies under the point; otherwise the unchanged line below
    // could have some other cause.
    ASSERT_EQ(QApplication::widgetAt(overItem), menu);
    EXPECT_EQ(tickAt(overItem), "(before)");
    menu->hide();
}

TEST_F(StatusLineTest, TheDesignTextStaysUntilTheFirstTickOverTheWindow)
{
    // The running timer, not a direct call; its tick shows on the clock, set to
    // a time that only a tick from now on can show.
    QCursor::setPos(kOffTheWindow);
    m_form->statusLine().setClock([] { return QTime(12, 34, 56); });
    const auto clock = [this] { return control<QLabel>("LCTIME")->text(); };
    // Without this wait the next check could pass merely because no tick had come yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock() == "12:34:56"; }, 10000)) << "a tick off the window";
    EXPECT_EQ(statusLine(), kDesignText);
    QWidget *edtt = widget("EDTT");
    QCursor::setPos(edtt->mapToGlobal(edtt->rect().center()));
    QTRY_COMPARE_WITH_TIMEOUT(statusLine(), QString(kLineHint), 10000);
}

TEST_F(StatusLineTest, TheClockShowsTheLocalTime)
{
    for (const auto &[time, text] : {std::pair{QTime(9, 5, 3), "09:05:03"}, std::pair{QTime(21, 0, 59), "21:00:59"}}) {
        // The time is copied into the lambda, because the clock stays set after this round of the
        // loop has ended. The two times check the leading zeros (09:05:03) and the 24-hour form
        // (21:00:59).
        m_form->statusLine().setClock([t = time] { return t; });
        m_form->statusLine().tick();
        EXPECT_EQ(control<QLabel>("LCTIME")->text(), text);
    }
}

TEST_F(StatusLineTest, TooltipsOnlyWhereAControlSwitchesThemOn)
{
    const auto tooltipOver = [this](const char *name) {
        QWidget *target = widget(name);
        const QPoint global = target->mapToGlobal(QPoint(2, 2));
        // The event goes to the widget really under the point, as a hovering mouse would bring it,
        // which may be a child of the named one; hence the point is mapped anew for it.
        QWidget *under = QApplication::widgetAt(global);
        QHelpEvent help(QEvent::ToolTip, under->mapFromGlobal(global), global);
        QApplication::sendEvent(under, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    showPage(1);
    // The station name label last: its tip stays up for a moment once shown.
    for (const char *name : {"CBS", "EDTT", "LLASTROUTEO", "cbRI", "PSTATION0", "FSBADDSTATION", "Panel2"})
        EXPECT_EQ(tooltipOver(name), "") << name;
    EXPECT_EQ(tooltipOver("LSTNAME0"), "Alpha");
}

TEST_F(StatusLineTest, TransparencyFollowsTheCheckBoxAndTheValue)
{
    showPage(5);
    auto *blend = control<QCheckBox>("CheckBox5");
    auto *alpha = control<QSpinBox>("SEAB");
    EXPECT_EQ(m_form->windowOpacity(), 1.0) << "every start is opaque";
    EXPECT_FALSE(blend->isChecked());
    EXPECT_EQ(alpha->value(), 250);
    EXPECT_EQ(alpha->minimum(), 230);
    EXPECT_EQ(alpha->maximum(), 255);

    QTest::mouseClick(blend, Qt::LeftButton);
    settle();
    // Opacity is the box's value over 255, so 250 gives about 0.98.
    EXPECT_DOUBLE_EQ(m_form->windowOpacity(), 250 / 255.0);
    // From 250, 20 presses reach 230; the other 5 push against the limit, and without it the value
    // would end at 225.
    for (int i = 0; i < 25; ++i)
        QTest::keyClick(alpha, Qt::Key_Down); // the arrows stop at 230
    EXPECT_EQ(alpha->value(), 230);
    EXPECT_DOUBLE_EQ(m_form->windowOpacity(), 230 / 255.0);
    QTest::mouseClick(blend, Qt::LeftButton);
    settle();
    EXPECT_EQ(m_form->windowOpacity(), 1.0);
    // Moves the value from 230 to 231 while blending is off; the opacity takes it up only when the
    // box is checked again.
    QTest::keyClick(alpha, Qt::Key_Up);
    settle();
    EXPECT_EQ(m_form->windowOpacity(), 1.0) << "the value waits while blending is off";
    QTest::mouseClick(blend, Qt::LeftButton);
    settle();
    EXPECT_DOUBLE_EQ(m_form->windowOpacity(), 231 / 255.0);
}

struct TypingCase
{
    const char *typed;
    // One entry for each character of typed, as the whole list is compared: "2555" needs four.
    QList<int> alphaAfterEachKey;
    const char *textAfterFocusLoss;
};

TEST_F(StatusLineTest, TypingIntoTheTransparencyBox)
{
    // A number outside 230 to 255 counts as the nearer limit while it is typed. For "240", "2" and
    // "24" both give 230 and only the full number gives 240; "300" goes from 230 to 255 with its
    // last digit. The text itself is corrected only when the focus leaves.
    const TypingCase cases[] = {
        {"240", {230, 230, 240}, "240"},
        {"300", {230, 230, 255}, "255"},
        {"260", {230, 230, 255}, "255"},
        {"2555", {230, 230, 255, 255}, "255"},
        {"12", {230, 230}, "230"},
        {"-5", {230, 230}, "230"},
        {"", {}, "230"},
    };
    showPage(5);
    m_form->activateWindow();
    // Focus changes reach the widgets only in an active window, and each case ends with one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    control<QCheckBox>("CheckBox5")->setChecked(true);
    auto *alpha = control<QSpinBox>("SEAB");
    QLineEdit *editor = alpha->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    for (const auto &c : cases) {
        alpha->setFocus();
        // Every case starts from 250, so that the drop to 230 on emptying the box shows even if
        // the case before ended at 230.
        alpha->setValue(250);
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
        settle();
        EXPECT_EQ(editor->text(), "") << c.typed;
        EXPECT_DOUBLE_EQ(m_form->windowOpacity(), 230 / 255.0) << "an empty box counts as 230";
        QList<int> seen;
        for (const char ch : std::string(c.typed)) {
            QTest::keyClick(editor, ch);
            settle();
            // Turns the opacity back into the box's scale; rounding absorbs the floating-point
            // error of dividing by 255 and multiplying again.
            seen << qRound(m_form->windowOpacity() * 255);
        }
        EXPECT_EQ(seen, c.alphaAfterEachKey) << c.typed;
        EXPECT_EQ(editor->text(), c.typed) << "no keystroke is refused";

        // Leaving the box ends the editing, which puts the value in force into the text: "12"
        // becomes "230", "260" becomes "255".
        control<QLineEdit>("edUSER")->setFocus();
        EXPECT_EQ(editor->text(), c.textAfterFocusLoss) << c.typed;
        EXPECT_EQ(qRound(m_form->windowOpacity() * 255), QString(c.textAfterFocusLoss).toInt()) << c.typed;
    }
    // Letters are no number: the box refuses them.
    alpha->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, "2x4");
    settle();
    EXPECT_EQ(editor->text(), "24");
}

TEST_F(StatusLineTest, ClickOnTheLoginStatusShowsTheLoginPage)
{
    auto *pc1 = control<QTabWidget>("PC1");
    // A height set as a marker before the click; it must still be there after the page has
    // changed.
    pc1->resize(pc1->width(), 700);
    QTest::mouseClick(widget("LUSERSTATUS"), Qt::LeftButton);
    settle();
    // Pages count from 0, so index 5 is TabSheet6.
    EXPECT_EQ(pc1->currentIndex(), 5);
    EXPECT_EQ(pc1->currentWidget()->objectName(), "TabSheet6");
    EXPECT_EQ(pc1->height(), 700) << "a switch by the program: no page-change handling";
}

} // namespace
