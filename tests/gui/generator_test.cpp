/*
 * Checks the generator page's route table through its widgets: a station is typed into the inputs
 * and added by a click, then the slots, list view, continuity check, log, command line and
 * clipboard are read back. An add or a removal redoes these views from the table, which is why
 * tests compare several of them against the same rows. No database settings are given; the owner
 * that a lookup would find is set directly. A removal acts on the slot hovered last, so the mouse
 * move has to precede the menu action.
 */
#include "form_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// One station's input. ri is printed before the station in the command line and ro after it, so
// kBeta gives "A,Beta 2c.sc,D;". The flags are not printed: a row's fO is compared with the next
// row's fI.
struct Pick
{
    QString cbs, ri, ro, fI, fO, number, owner;
};

class GeneratorTest : public FormTest
{
protected:
    void SetUp() override
    {
        // The base must run first, as it creates the folder and the settings that startForm()
        // uses.
        FormTest::SetUp();
        startForm();
    }

    void add(const Pick &p)
    {
        // setEditText() needs no matching entry in the list, so tests can use stations and routes
        // that no list holds.
        control<QComboBox>("CBS")->setEditText(p.cbs);
        control<QComboBox>("cbRI")->setEditText(p.ri);
        control<QComboBox>("cbRO")->setEditText(p.ro);
        control<QLineEdit>("edRFLAGSI")->setText(p.fI);
        control<QLineEdit>("edRFLAGSO")->setText(p.fO);
        control<QLineEdit>("edSTNUMB")->setText(p.number);
        // Set after the edits and right before the click, so the add sees this owner whatever the
        // edits did to it.
        m_form->generator().showStationOwner(p.owner);
        QTest::mouseClick(control<QToolButton>("FlatSpeedButton1"), Qt::LeftButton);
        settle();
    }

    void hoverAndRemove(int slot)
    {
        auto *panel = control<QLabel>(QString("PSTATION%1").arg(slot));
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), panel->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // The event is sent straight to the panel, so this works while the window is not shown. It
        // makes the slot the hovered one, which is what Usun1 removes.
        QCoreApplication::sendEvent(panel, &move);
        m_form->findChild<QAction *>("Usun1")->trigger();
    }

    QString text(const QString &name) const { return control<QLabel>(name)->text(); }
    QColor colour(const QString &name) const { return textColor(control<QLabel>(name)); }
    QString line() const { return control<QLineEdit>("EDTT")->text(); }
    QStringList stations() const
    {
        QStringList s;
        for (const RouteRow &r : m_form->generator().routeTable().rows())
            s << r.stacja;
        return s;
    }
};

// The flags are chosen for the continuity tests. Alpha leaves on 2E and Beta enters on 2E, a
// match; Beta leaves on 1D and Gamma enters on 2E, a mismatch. With Beta removed, Alpha and Gamma
// match.
const Pick kAlpha{"Alpha:17a", "X", "B", "", "2E", "17a", "Player1"};
const Pick kBeta{"Beta:2c", "A", "D", "2E", "1D", "2c", "Player2"};
const Pick kGamma{"Gamma:9", "C", "E", "2E", "", "9", "Player3"};

TEST_F(GeneratorTest, SlotsShowCreationTextsUntilTheFirstRefresh)
{
    for (int i = 0; i < 9; ++i) {
        auto *panel = control<QLabel>(QString("PSTATION%1").arg(i));
        EXPECT_EQ(panel->text(), ".");
        // Slots are 105 apart and 104 wide, which leaves a gap of one pixel: slot 0 starts at x =
        // 2, slot 1 at 107 and slot 8 at 842.
        EXPECT_EQ(panel->geometry(), QRect(2 + 105 * i, 2, 104, 120));
        EXPECT_FALSE(panel->isEnabled());
        EXPECT_EQ(panel->property("Tag").toInt(), i);
        EXPECT_EQ(text(QString("LSTOWNER%1").arg(i)), "[-----]");
        EXPECT_EQ(text(QString("LROUTEI%1").arg(i)), "--");
    }
    add(kAlpha);
    EXPECT_EQ(control<QLabel>("PSTATION0")->text(), "=====>");
    // The first add refreshes the empty slots too: their panel text goes from "." to ".." and
    // their owner from "[-----]" to ".".
    EXPECT_EQ(control<QLabel>("PSTATION1")->text(), "..");
    EXPECT_EQ(text("LSTOWNER1"), ".");
    EXPECT_EQ(text("LSTOWNER0"), "[Player1]");
    EXPECT_EQ(text("LSTNAME0"), "Alpha");
    EXPECT_EQ(control<QLabel>("PSTATION0")->statusTip(), "Alpha");
}

TEST_F(GeneratorTest, TwoStationsGiveTheLineOnTheClipboard)
{
    add(kAlpha);
    add(kBeta);
    // After the head and the target, each station reads "entry,name number.sc,exit;". The first
    // one has no entry, so Alpha's "X" is dropped and only its comma remains.
    const QString expected = "/tt Player1 ,Alpha 17a.sc,B;A,Beta 2c.sc,D;";
    EXPECT_EQ(line(), expected);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    EXPECT_EQ(baseColor(control<QLineEdit>("EDTT")), QColor(198, 219, 225));
    EXPECT_EQ(textColor(control<QLineEdit>("EDTT")), QColor(0, 64, 128));
    EXPECT_EQ(control<QLineEdit>("edTTTARGET")->text(), "Player1");
    // The exit flags of the last row, here Beta's.
    EXPECT_EQ(text("LLASTROUTEO"), "1D");
    EXPECT_EQ(text("LROUTEsi0"), "") << "the first row has no entry route";
    EXPECT_EQ(m_form->generator().routeTable().row(0).fI, "") << "flags copied for the first row too";
    EXPECT_EQ(text("LERRORS"), "Bledow polaczen szlakow: 0");

    // The list view mirrors the table row for row.
    auto *lv = control<QTreeWidget>("LV");
    // ASSERT, because the loop below dereferences the items.
    ASSERT_EQ(lv->topLevelItemCount(), 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < RouteRow::ColumnCount; ++c)
            EXPECT_EQ(lv->topLevelItem(r)->text(c), m_form->generator().routeTable().row(r).column(c)) << r << "," << c;
    EXPECT_EQ(lv->headerItem()->text(8), "check");
}

TEST_F(GeneratorTest, ContinuityColoursLogAndCount)
{
    add(kAlpha);
    add(kBeta);
    add(kGamma); // Beta leaves on 1D, Gamma enters on 2E: the only mismatch
    const QColor green(0, 128, 0), red(255, 0, 0), black(0, 0, 0);
    // The exit label of one slot and the entry label of the next share a colour, since they are
    // the two sides of one comparison. The first entry and the last exit have no partner and stay
    // black.
    EXPECT_EQ(colour("LROUTEO0"), green);
    EXPECT_EQ(colour("LROUTEI1"), green);
    EXPECT_EQ(colour("LROUTEO1"), red);
    EXPECT_EQ(colour("LROUTEI2"), red);
    EXPECT_EQ(colour("LROUTEI0"), black);
    EXPECT_EQ(colour("LROUTEO2"), black);
    // Each row is checked against the one before it: row 0 has none, row 1 compares 2E with 2E,
    // and row 2 compares 1D with 2E.
    EXPECT_EQ(m_form->generator().routeTable().row(0).check, "?");
    EXPECT_EQ(m_form->generator().routeTable().row(1).check, "ok");
    EXPECT_EQ(m_form->generator().routeTable().row(2).check, "fail");
    // One log line per pair of neighbours, so three stations give two.
    EXPECT_EQ(control<QPlainTextEdit>("Memo1")->toPlainText(), "2E->2E\n1D->2E");
    EXPECT_EQ(text("LERRORS"), "Bledow polaczen szlakow: 1");
    EXPECT_EQ(line(), "/tt Player1 ,Alpha 17a.sc,B;A,Beta 2c.sc,D;C,Gamma 9.sc,E;") << "built whatever the check finds";

    // Removing the station that broke the chain: Alpha -> Gamma matches.
    hoverAndRemove(1);
    EXPECT_EQ(text("LERRORS"), "Bledow polaczen szlakow: 0");
    EXPECT_EQ(colour("LROUTEO0"), green);
    EXPECT_EQ(colour("LROUTEI1"), green);
    // This label was red before the removal. Slot 2 is now empty, so the old colour must not
    // linger.
    EXPECT_EQ(colour("LROUTEI2"), black);
    // The log is rewritten rather than appended to, so the pairs from before the removal are gone.
    EXPECT_EQ(control<QPlainTextEdit>("Memo1")->toPlainText(), "2E->2E");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/tt Player1 ,Alpha 17a.sc,B;C,Gamma 9.sc,E;");
}

TEST_F(GeneratorTest, AddRules)
{
    // Empty picker text adds nothing.
    add({"", "A", "B", "1E", "1E", "1", "p"});
    // The other fields are filled, so it is the empty picker text that stops the add.
    EXPECT_EQ(m_form->generator().routeTable().size(), 0);
    EXPECT_EQ(line(), "/tt");

    for (int i = 0; i < 9; ++i)
        add({QString("S%1:%1").arg(i), "A", "B", "1E", "1E", QString::number(i), QString("p%1").arg(i)});
    // The nine adds fill slots 0 to 8. The line is kept to show that a tenth add changes neither
    // the table nor the text.
    const QString full = line();
    add({"Tenth:10", "A", "B", "1E", "1E", "10", "p10"});
    EXPECT_EQ(m_form->generator().routeTable().size(), 9);
    EXPECT_EQ(line(), full);
    EXPECT_EQ(text("LLASTROUTEO"), "1E");

    // A name is cut at the first colon; without a colon the name is empty.
    for (int i = 0; i < 9; ++i)
        hoverAndRemove(0);
    // Removing slot 0 nine times empties the table, because the remaining rows move up after each
    // removal. "Stara:Wies:9" then gives the name "Stara".
    add({"Stara:Wies:9", "A", "B", "", "", "9", "q"});
    add({"NoColon", "A", "B", "", "", "5", "r"});
    EXPECT_EQ(stations(), (QStringList{"Stara", ""}));
    // The number comes from its own field and not from the picker text, so a row with an empty
    // name still has one.
    EXPECT_EQ(m_form->generator().routeTable().row(1).id, "5");
}

TEST_F(GeneratorTest, TargetFollowsTheFirstRowOnly)
{
    add(kAlpha);
    add(kBeta);
    hoverAndRemove(0);
    // Beta, owned by Player2, is now the first row, but moving up does not count as being added
    // first.
    EXPECT_EQ(control<QLineEdit>("edTTTARGET")->text(), "Player1") << "removing the first keeps the target";
    hoverAndRemove(0);
    EXPECT_EQ(line(), "/tt Player1 ") << "empty table: head alone";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/tt Player1 ");

    add(kGamma);
    // The target is taken when a station is added to an empty table, so Gamma's owner replaces
    // Player1.
    EXPECT_EQ(control<QLineEdit>("edTTTARGET")->text(), "Player3") << "a first row again";
    // Gamma was entered with "C", but a first row drops its entry route.
    EXPECT_EQ(m_form->generator().routeTable().row(0).wjazd, "");
}

TEST_F(GeneratorTest, RemovalMovesRowsUp)
{
    add(kAlpha);
    add(kBeta);
    add(kGamma);
    add({"Delta:4", "D", "F", "", "", "4", "p4"});
    hoverAndRemove(1);
    EXPECT_EQ(stations(), (QStringList{"Alpha", "Gamma", "Delta"}));
    EXPECT_EQ(text("LSTNAME1"), "Gamma");
    // Three rows remain, so the slot that Delta left must fall back to the look of an empty one.
    EXPECT_EQ(text("LSTNAME3"), ".");
    EXPECT_FALSE(control<QLabel>("PSTATION3")->isEnabled());
    EXPECT_EQ(control<QLabel>("PSTATION3")->text(), "..");
    EXPECT_EQ(control<QTreeWidget>("LV")->topLevelItemCount(), 3);
    // Gamma keeps its entry "C", as it moved up to the second place and not to the first.
    EXPECT_EQ(line(), "/tt Player1 ,Alpha 17a.sc,B;C,Gamma 9.sc,E;D,Delta 4.sc,F;");
}

TEST_F(GeneratorTest, HoverAndStaleRemoval)
{
    add(kAlpha);
    add(kBeta);
    add(kGamma);
    auto *panel = control<QLabel>("PSTATION2");
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), panel->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &move);
    EXPECT_EQ(m_form->generator().hoveredSlot(), 2);
    // The label counts from 1 while hoveredSlot() counts from 0.
    EXPECT_EQ(text("LSELSTI"), "3");
    EXPECT_EQ(text("LSELSTNAME"), "Gamma");
    EXPECT_EQ(m_form->findChild<QAction *>("Usun1")->text(), "Usun Gamma");

    // A move over a label of the panel does not count as a move over the panel.
    auto *label = control<QLabel>("LSTNAME0");
    QMouseEvent overLabel(QEvent::MouseMove, QPointF(1, 1), label->mapToGlobal(QPointF(1, 1)), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(label, &overLabel);
    // The label belongs to slot 0, so a move counted for its panel would have changed the slot
    // from 2 to 0.
    EXPECT_EQ(m_form->generator().hoveredSlot(), 2);

    // Remove Gamma, then remove again with the same stale slot: nothing removed, all redone.
    m_form->findChild<QAction *>("Usun1")->trigger();
    EXPECT_EQ(stations(), (QStringList{"Alpha", "Beta"}));
    // Both texts are spoiled on purpose: the second removal changes no row, so only their return
    // to the computed values shows that the views were rebuilt. The hovered slot is still 2 while
    // the table holds rows 0 and 1.
    control<QLineEdit>("EDTT")->setText("edited by hand");
    control<QPlainTextEdit>("Memo1")->setPlainText("old");
    m_form->findChild<QAction *>("Usun1")->trigger();
    EXPECT_EQ(stations(), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(line(), "/tt Player1 ,Alpha 17a.sc,B;A,Beta 2c.sc,D;");
    EXPECT_EQ(control<QPlainTextEdit>("Memo1")->toPlainText(), "2E->2E");
    EXPECT_EQ(text("LSELSTI"), "") << "a refresh clears the hover labels";
    EXPECT_EQ(m_form->findChild<QAction *>("Usun1")->text(), "Usun Gamma") << "but not the menu item";
}

TEST_F(GeneratorTest, EmptySlotsIgnoreTheMouse)
{
    add(kAlpha);
    add(kBeta);
    m_form->show();
    // widgetAt() finds only widgets that are on screen, so the window has to be exposed before the
    // menu requests.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
    auto *menu = m_form->findChild<QMenu *>("PopupMenu1");
    // The right button's menu request, as the window system sends it to what lies under the mouse.
    const auto requestMenu = [](QWidget *w) {
        const QPoint global = w->mapToGlobal(QPoint(60, 30));
        QWidget *under = QApplication::widgetAt(global);
        QContextMenuEvent event(QContextMenuEvent::Mouse, under->mapFromGlobal(global), global);
        // QApplication passes a context menu event that a widget does not accept on to its
        // parents. Starting from the widget under the mouse therefore also catches a menu that a
        // parent would open.
        QApplication::sendEvent(under, &event);
    };
    QTest::mouseMove(control<QLabel>("PSTATION1"), QPoint(60, 30));
    // Slot 1 is hovered first, so a move that is ignored can be told from one that resets the
    // hover.
    ASSERT_EQ(m_form->generator().hoveredSlot(), 1);

    // The first empty slot, right after the filled ones, and the last of the nine.
    for (const char *empty : {"PSTATION2", "PSTATION8"}) {
        auto *panel = control<QLabel>(empty);
        ASSERT_FALSE(panel->isEnabled());
        QTest::mouseMove(panel, QPoint(60, 30));
        EXPECT_EQ(m_form->generator().hoveredSlot(), 1) << empty;
        EXPECT_EQ(text("LSELSTI"), "2") << empty;
        EXPECT_EQ(text("LSELSTNAME"), "Beta") << empty;
        EXPECT_EQ(m_form->findChild<QAction *>("Usun1")->text(), "Usun Beta") << empty;
        requestMenu(panel);
        EXPECT_FALSE(menu->isVisible()) << empty;
    }
    // A filled slot still opens its menu.
    requestMenu(control<QLabel>("PSTATION0"));
    // This also proves that requestMenu can open the menu at all; without it the checks for the
    // empty slots could pass for the wrong reason.
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
}

TEST_F(GeneratorTest, FindFormComponent)
{
    // Form and component names are matched without regard to case.
    EXPECT_EQ(findFormComponent("Form1.pstation0"), m_form->findChild<QObject *>("PSTATION0"));
    EXPECT_EQ(findFormComponent("FORM1.LSTOWNER3"), m_form->findChild<QObject *>("LSTOWNER3"));
    // The slots end at 8, so this component does not exist. An unknown component or form gives
    // null, while a name without a dot throws.
    EXPECT_EQ(findFormComponent("Form1.PSTATION9"), nullptr);
    EXPECT_EQ(findFormComponent("Form2.PSTATION0"), nullptr);
    try {
        findFormComponent("PSTATION0");
        // FAIL() returns from the test instead of throwing, so the catch below cannot swallow it.
        FAIL() << "no dot must raise";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "No valid form name given");
    }
}

} // namespace
