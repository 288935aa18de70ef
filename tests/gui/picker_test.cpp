/*
 * Drives the generator's station picker through a whole window against seeded forum and catalogue
 * tables, then compares the boxes, route flags, owner and route table with what the seed implies.
 * The usual course is to start the form, log in, press the refresh button and settle, because the
 * reads finish only while the event loop turns. One fixture seeds a few stations with near misses
 * among them, the other a large catalogue for counting statements. Where timing matters, input is
 * queued in the event loop or a read is held back by a fault hook, so that two actions overlap in
 * a known order.
 */
#include "faults_by_function.h"
#include "form_fixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// What a combo box, an edit box or a label shows.
QString shownText(const MainWindow &form, const char *name)
{
    // Combo box, then edit box, then label: the first type that has a child of this name decides.
    // An unknown name is reported as a failure and reads as empty text, so the test can go on.
    if (auto *cb = form.findChild<QComboBox *>(name))
        return cb->currentText();
    if (auto *e = form.findChild<QLineEdit *>(name))
        return e->text();
    auto *label = form.findChild<QLabel *>(name);
    EXPECT_NE(label, nullptr) << name;
    return label ? label->text() : QString();
}

class PickerTest : public FormTest
{
protected:
    // The route rows determine the flags expected below: tory gives the digit, and trakcja gives E
    // for 1 or D for 0. Station 7 therefore has A as 2E and B as 1D, station 8 has A as 1D and C
    // as 2E. Of the four online rows only those of p1 and p2 match a number and a station.
    void SetUp() override
    {
        // The base fixture comes first, then the services, then the seed. The tables are emptied
        // before they are filled, so the exact list sizes in the tests hold.
        FormTest::SetUp();
        useServices();
        // Catalogue names are the code page's bytes in latin1 columns.
        rootSql(
            QString::fromUtf8(
                "DELETE FROM %1.smf_stations; DELETE FROM %1.smf_trains;"
                "DELETE FROM %2.tab_stacje; DELETE FROM %2.tab_stacje_numery; DELETE FROM %2.tab_stacje_szlaki;"
                "INSERT INTO %2.tab_stacje (id, nazwa) VALUES (7, 'Dolna Wies'),"
                " (8, CAST(CONVERT('Łódź Kaliska' USING cp1250) AS BINARY)), (9, 'Gorna');"
                "INSERT INTO %2.tab_stacje_numery (id_stacja, numer) VALUES (7, '4a7c'), (8, 'lk1'), (9, 'g9'), (42, 'orphan');"
                "INSERT INTO %2.tab_stacje_szlaki (id_stacja, szlak, tory, trakcja) VALUES"
                " (7, 'A', 2, 1), (7, 'B', 1, 0), (8, 'A', 1, 0), (8, 'C', 2, 1);"
                "INSERT INTO %1.smf_stations (station, last_seen) VALUES"
                " ('p1:Dolna Wies 4a7c.sc', NOW() - INTERVAL 30 SECOND),"
                " ('p2:Łódź Kaliska lk1.sc', NOW() - INTERVAL 40 SECOND),"
                " ('p3:Gorna G9.sc', NOW()),"       // the file's case differs from the number
                " ('p4:Nowhere orphan.sc', NOW());" // a number without its station row
                "INSERT INTO %1.smf_trains (train, last_seen) VALUES ('12345@p1', NOW());")
                .arg(forumDb(), catalogueDb()));
    }

    // Reads from the current form, so startForm must have run.
    QString text(const char *name) const { return shownText(*m_form, name); }
    void pressGetStations()
    {
        QTest::mouseClick(control<QToolButton>("SBGETSTATIONS"), Qt::LeftButton);
        settle();
    }
    // As the user types: the box emptied first, then one key at a time.
    void typeInto(const char *box, const QString &keys)
    {
        // Clearing from code is not a user's edit in Qt, so the first key makes the first one.
        // Each key is an edit of its own: "Gorna:g9" passes through seven shorter texts, and each
        // may start a pick that the next key overtakes.
        auto *edit = control<QComboBox>(box)->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, keys);
    }
    // A choice from the drop-down list.
    void choose(const char *box, const QString &entry)
    {
        auto *cb = control<QComboBox>(box);
        // findText compares the whole entry, case included, and gives -1 for a missing one. The
        // assertion then leaves this helper before the box is deselected.
        const int index = cb->findText(entry);
        ASSERT_GE(index, 0) << box << " has no " << entry.toStdString();
        cb->setCurrentIndex(index);
        // setCurrentIndex from code does not emit textActivated, so it is emitted by hand. It
        // comes after the index change, so that a handler reading the box finds the new text.
        Q_EMIT cb->textActivated(entry);
    }
    // The route must be listed for the picked station; for a missing one findText gives -1, which
    // deselects the box.
    void chooseExitRoute(const QString &route)
    {
        auto *cb = control<QComboBox>("cbRO");
        cb->setCurrentIndex(cb->findText(route));
        Q_EMIT cb->textActivated(route);
    }
};

// Without a login the press must not even open the forum connection, which is more than leaving
// the lists empty.
TEST_F(PickerTest, NothingWithoutLogin)
{
    MainWindow &f = startForm();
    pressGetStations();
    settle();
    EXPECT_TRUE(entries("CBS").isEmpty());
    EXPECT_FALSE(f.links().forum().isOpen());
}

TEST_F(PickerTest, RefreshFillsThePickerAndTakesTheFirstStation)
{
    MainWindow &f = startForm();
    f.user().logIn(QString());
    pressGetStations();
    settle();
    // The online list keeps all four rows because it needs no match in the catalogue; CBS below
    // keeps two of them.
    EXPECT_EQ(entries("CBSONL").size(), 4);
    // Train '12345@p1' is listed by its part from the @ on.
    EXPECT_EQ(entries("LBT"), QStringList{"@p1"});
    EXPECT_EQ(entries("CBS"), (QStringList{"Dolna Wies:4a7c", QString::fromUtf8("Łódź Kaliska:lk1")}))
        << "newest online first; case-different files and numbers without a station give no entry";

    // The first entry is taken into the picker.
    EXPECT_EQ(text("CBS"), "Dolna Wies:4a7c");
    EXPECT_EQ(text("edSTNUMB"), "4a7c");
    // Id 7 comes from the catalogue row named Dolna Wies. Both route boxes start on its first
    // route A, with two tracks and traction, hence 2E on both sides.
    EXPECT_EQ(f.generator().selectedStationId(), 7);
    EXPECT_EQ(entries("cbRI"), (QStringList{"A", "B"}));
    EXPECT_EQ(entries("cbRO"), (QStringList{"A", "B"}));
    EXPECT_EQ(text("cbRI"), "A");
    EXPECT_EQ(text("edRFLAGSI"), "2E");
    EXPECT_EQ(text("edRFLAGSO"), "2E");
    EXPECT_EQ(text("LSTOWNER"), "obsada: p1");
    EXPECT_TRUE(control<QComboBox>("cbRI")->isEnabled());
    EXPECT_TRUE(control<QComboBox>("cbRO")->isEnabled());

    // Another exit route, then swap: the flags follow the routes.
    chooseExitRoute("B");
    settle();
    EXPECT_EQ(text("edRFLAGSO"), "1D");
    QTest::mouseClick(control<QToolButton>("FlatSpeedButton4"), Qt::LeftButton);
    settle();
    EXPECT_EQ(text("cbRI"), "B");
    EXPECT_EQ(text("edRFLAGSI"), "1D");
    EXPECT_EQ(text("cbRO"), "A");
    EXPECT_EQ(text("edRFLAGSO"), "2E");
}

// Adds two rows and follows them into the finished line. Dolna Wies is entered by A and left by B,
// Łódź Kaliska is entered and left by A. The line omits the first row's entry route, and its
// receiver stays p1, the first row's owner, although the picker shows p2 by then.
TEST_F(PickerTest, FromPickToTheLineOnTheClipboard)
{
    MainWindow &f = startForm();
    f.user().logIn(QString());
    pressGetStations();
    settle();
    chooseExitRoute("B");
    settle();
    QTest::mouseClick(control<QToolButton>("FlatSpeedButton1"), Qt::LeftButton);
    settle();

    auto *cbs = control<QComboBox>("CBS");
    // Index 1 is Łódź Kaliska: its online row is 40 seconds old against 30 for Dolna Wies, and
    // newer rows come first.
    cbs->setCurrentIndex(1);
    settle();
    Q_EMIT cbs->textActivated(cbs->itemText(1));
    settle();
    EXPECT_EQ(text("LSTOWNER"), "obsada: p2");
    EXPECT_EQ(text("edRFLAGSI"), "1D");
    QTest::mouseClick(control<QToolButton>("FlatSpeedButton1"), Qt::LeftButton);
    settle();

    const QString line = QString::fromUtf8("/tt p1 ,Dolna Wies 4a7c.sc,B;A,Łódź Kaliska lk1.sc,A;");
    EXPECT_EQ(text("EDTT"), line);
    // The adds alone put the line on the clipboard; no copy button is pressed.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), line);
    EXPECT_EQ(text("LERRORS"), "Bledow polaczen szlakow: 0") << "1D leaves, 1D enters";
}

// The text before the colon is the station's name and the text after it the number. Without a
// colon there is no name to look up, so the id is 0 and the routes are empty, while the number box
// takes the whole text.
TEST_F(PickerTest, TypedTextWithoutAColonFindsNoStation)
{
    MainWindow &f = startForm();
    f.user().logIn(QString());
    pressGetStations();
    settle();
    auto *cbs = control<QComboBox>("CBS");
    cbs->lineEdit()->clear();
    QTest::keyClicks(cbs->lineEdit(), "Dol");
    settle();
    EXPECT_EQ(f.generator().selectedStationId(), 0);
    EXPECT_TRUE(entries("cbRI").isEmpty());
    EXPECT_EQ(text("edRFLAGSI"), "");
    EXPECT_EQ(text("edSTNUMB"), "Dol");
    EXPECT_EQ(text("LSTOWNER"), "obsada:") << "no fresh row names an owner";
    EXPECT_EQ(f.generator().stationOwner(), "");
}

// The owner of the station picked before must not become the receiver.
TEST_F(PickerTest, StationWithoutAFreshRowClearsTheOwner)
{
    MainWindow &f = startForm();
    f.user().logIn(QString());
    pressGetStations();
    settle();
    ASSERT_EQ(text("LSTOWNER"), "obsada: p1");
    // In the catalogue, but its online row names the file G9.sc, not g9.sc.
    typeInto("CBS", "Gorna:g9");
    settle();
    // The id is found by the name alone, so Gorna gives 9 even though it is no entry of CBS. The
    // owner needs an online row that holds the number too, in the same case, and there is none.
    EXPECT_EQ(f.generator().selectedStationId(), 9);
    EXPECT_EQ(f.generator().stationOwner(), "");
    EXPECT_EQ(text("LSTOWNER"), "obsada:");

    QTest::mouseClick(control<QToolButton>("FlatSpeedButton1"), Qt::LeftButton);
    settle();
    // An assertion, because row(0) below needs a row to exist. Its uwagi field carries the owner
    // at the time of the add.
    ASSERT_EQ(f.generator().routeTable().size(), 1);
    EXPECT_EQ(f.generator().routeTable().row(0).uwagi, "");
    EXPECT_EQ(text("edTTTARGET"), "") << "the first row's owner is the receiver";
}

// An editable QComboBox by default inserts its text into the list on Return, so each of these
// boxes has to have that turned off or undone.
TEST_F(PickerTest, EnterNeverAddsTypedTextToAList)
{
    MainWindow &f = startForm();
    f.user().logIn(QString());
    pressGetStations();
    settle();
    for (const char *box : {"CBS", "cbRI", "cbRO", "CBSONL", "LBT"}) {
        const QStringList before = entries(box);
        // The route lists are taken afresh for each box. CBS is left out of their comparison below
        // because typing there changes the pick, and with it the routes; typing in the other boxes
        // must leave them alone.
        const QStringList ri = entries("cbRI"), ro = entries("cbRO");
        typeInto(box, "Zzz");
        settle();
        QTest::keyClick(control<QComboBox>(box)->lineEdit(), Qt::Key_Return);
        settle();
        EXPECT_EQ(entries(box), before) << box;
        if (QLatin1String(box) != QLatin1String("CBS")) {
            EXPECT_EQ(entries("cbRI"), ri) << box;
            EXPECT_EQ(entries("cbRO"), ro) << box;
        }
    }
    EXPECT_EQ(text("edRFLAGSO"), "") << "no route is named Zzz";
}

// Input that arrives while a pick waits for the server: the picker ends on the
// newest text, and "+" takes that pick, not the one that was running.
TEST_F(PickerTest, InputDuringAPickEndsOnTheNewestText)
{
    enum Kind { Type, ChooseStation, ChooseEntryRoute, Add };
    // One piece of queued input. The text is the keys to type or the entry to choose; Add leaves
    // it empty.
    struct Step
    {
        Kind kind;
        QString text;
    };
    // The queued input and the state expected once all is quiet. An id of 7 or 8 also decides
    // which route lists are expected, and rows is the number of adds that went through.
    struct Case
    {
        const char *what;
        QList<Step> queued; // posted before the first key's pick yields
        QString cbs, number;
        int id;
        QString ri, ro, fI, fO, owner;
        int rows;
    };
    const QString lodz = QString::fromUtf8("Łódź Kaliska:lk1");
    // The first key is always D, so "olna Wies:4a7c" completes the entry of station 7. In the
    // third case the x lands behind the chosen entry: the name still finds station 8, but no
    // online row holds "lk1x", so the owner is empty. In the fourth the entry route B belongs to
    // the station typed just before it, so it must be applied after that pick has filled the
    // routes.
    const Case cases[] = {
        {"keys", {{Type, "olna Wies:4a7c"}}, "Dolna Wies:4a7c", "4a7c", 7, "A", "A", "2E", "2E", "p1", 0},
        {"keys, then a choice", {{Type, "ol"}, {ChooseStation, lodz}}, lodz, "lk1", 8, "A", "A", "1D", "1D", "p2", 0},
        {"a choice, then keys", {{ChooseStation, lodz}, {Type, "x"}}, lodz + "x", "lk1x", 8, "A", "A", "1D", "1D", "", 0},
        {"keys, then a route",
         {{Type, "olna Wies:4a7c"}, {ChooseEntryRoute, "B"}},
         "Dolna Wies:4a7c",
         "4a7c",
         7,
         "B",
         "A",
         "1D",
         "2E",
         "p1",
         0},
        {"keys, then +", {{Type, "ol"}, {ChooseStation, lodz}, {Add, {}}}, lodz, "lk1", 8, "A", "A", "1D", "1D", "p2", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's window goes first, so that neither its picks nor its table reach
        // into this one.
        m_form.reset();
        MainWindow &f = startForm();
        f.user().logIn(QString());
        pressGetStations();
        settle();
        auto *cbs = control<QComboBox>("CBS");
        cbs->lineEdit()->clear();

        // Nothing queued here runs yet: it waits until the event loop turns, which happens when
        // the pick begun by D below waits for its reads. Sending the steps directly would finish
        // them before that pick had begun.
        for (const Step &step : c.queued) {
            switch (step.kind) {
            case Type:
                // One event for each character, as from a keyboard. The key code is 0 because the
                // edit box inserts the event's text. The queue owns the posted events, so they are
                // not deleted here.
                for (const QChar ch : step.text)
                    QCoreApplication::postEvent(cbs->lineEdit(), new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch)));
                break;
            case ChooseStation:
                // A queued call joins the same event queue as the posted keys, so steps arrive in
                // the order of the list. The step is captured by value because the call runs after
                // this loop has ended.
                QMetaObject::invokeMethod(
                    cbs, [this, step] { choose("CBS", step.text); }, Qt::QueuedConnection);
                break;
            case ChooseEntryRoute:
                QMetaObject::invokeMethod(
                    cbs, [this, step] { choose("cbRI", step.text); }, Qt::QueuedConnection);
                break;
            case Add:
                // The click is queued like the rest, so it finds the newest choice still being
                // read. It must wait for that pick: a row taken from the unfinished one would hold
                // the wrong number or owner.
                QMetaObject::invokeMethod(
                    cbs, [this] { QTest::mouseClick(control<QToolButton>("FlatSpeedButton1"), Qt::LeftButton); },
                    Qt::QueuedConnection);
                break;
            }
        }
        // Sent at once, unlike the steps: this edit starts the pick that the queued input then
        // overtakes.
        QTest::keyClick(cbs->lineEdit(), 'D');
        settle();

        EXPECT_EQ(text("CBS"), c.cbs);
        EXPECT_EQ(text("edSTNUMB"), c.number);
        EXPECT_EQ(f.generator().selectedStationId(), c.id);
        // Station 7 has routes A and B, station 8 has A and C. A list left from the overtaken
        // pick, or a mixture of both, shows here.
        EXPECT_EQ(entries("cbRI"), c.id == 7 ? QStringList({"A", "B"}) : QStringList({"A", "C"}));
        EXPECT_EQ(entries("cbRO"), entries("cbRI"));
        EXPECT_EQ(text("cbRI"), c.ri);
        EXPECT_EQ(text("cbRO"), c.ro);
        EXPECT_EQ(text("edRFLAGSI"), c.fI);
        EXPECT_EQ(text("edRFLAGSO"), c.fO);
        EXPECT_EQ(f.generator().stationOwner(), c.owner);
        // With no owner the label ends at the colon, without the blank that otherwise precedes the
        // name.
        EXPECT_EQ(text("LSTOWNER"), c.owner.isEmpty() ? QString("obsada:") : "obsada: " + c.owner);
        // An assertion, since row(0) is read next. In the other cases it shows that no row was
        // added.
        ASSERT_EQ(f.generator().routeTable().size(), c.rows);
        if (c.rows) {
            EXPECT_EQ(f.generator().routeTable().row(0).id, c.number);
            EXPECT_EQ(f.generator().routeTable().row(0).uwagi, c.owner);
            EXPECT_EQ(f.generator().routeTable().row(0).fO, c.fO);
        }
    }
}

// A route change that arrives while another one is being shown: the flags
// describe the routes now in the boxes.
TEST_F(PickerTest, RouteChangeOvertakenByAnother)
{
    MainWindow &f = startForm();
    f.user().logIn(QString());
    pressGetStations();
    settle();
    ASSERT_EQ(f.generator().selectedStationId(), 7);
    auto *cbs = control<QComboBox>("CBS");
    // All three are queued before the loop turns, so each can arrive while the one before it is
    // still being handled.
    QMetaObject::invokeMethod(
        cbs, [this] { choose("cbRI", "B"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        cbs, [this] { choose("cbRO", "B"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        cbs, [this] { choose("cbRI", "A"); }, Qt::QueuedConnection);
    settle();
    EXPECT_EQ(text("cbRI"), "A");
    EXPECT_EQ(text("edRFLAGSI"), "2E");
    EXPECT_EQ(text("cbRO"), "B");
    EXPECT_EQ(text("edRFLAGSO"), "1D");
}

// The refresh and its first pick take three rounds of reads, as each read
// leaves as soon as what it needs is in, while the other connection's read is
// still out: the stations, then the numbers and names of their files beside
// the trains, then the first entry's station beside its owner. A forum read
// here waits (5 s at most) until its catalogue partner has been sent.
TEST_F(PickerTest, EachReadLeavesBesideTheOtherConnectionsRead)
{
    // Two reads that must be under way together, each known by a piece of its SQL, and the text
    // reported when the second is not sent in time.
    struct Partner
    {
        const char *forum;
        const char *catalogue;
        const char *what;
    };
    // Static, so the forum hook can use it without a capture.
    static const Partner partners[] = {
        {"FROM smf_trains", "FROM tab_stacje_numery", "numbers and names beside the trains"},
        {"SELECT station FROM smf_stations", "UNION ALL", "the station beside its owner"},
    };
    // Shared by the two hooks. One waits while the other must still run, so both lists are touched
    // only with the mutex held.
    struct Sent
    {
        std::mutex mutex;
        std::condition_variable changed;
        QStringList catalogue;
        QStringList late;
    };
    // Each hook keeps its own share of the record, so it lives as long as either of them.
    const auto sent = std::make_shared<Sent>();
    MainWindow &f = startForm();
    f.user().logIn(QString());
    // Notes each catalogue statement and wakes the forum hook. The return value 0 lets the
    // statement go on; the lists expected at the end depend on that.
    FaultsByFunction catalogueFaults([sent](const QString &sql) -> unsigned int {
        const std::lock_guard lock(sent->mutex);
        sent->catalogue.append(sql);
        sent->changed.notify_all();
        return 0;
    });
    FaultsByFunction forumFaults([sent](const QString &sql) -> unsigned int {
        // A forum statement that contains neither fragment passes without a wait.
        for (const Partner &p : partners) {
            if (!sql.contains(QLatin1String(p.forum)))
                continue;
            // The wait gives up the mutex while it sleeps; otherwise the catalogue hook could not
            // record the statement waited for.
            std::unique_lock lock(sent->mutex);
            // Looks through everything recorded so far, so a partner that was sent first counts as
            // well and the wait ends at once.
            const auto partnerSent = [&] {
                return std::any_of(sent->catalogue.cbegin(), sent->catalogue.cend(),
                                   [&](const QString &c) { return c.contains(QLatin1String(p.catalogue)); });
            };
            // False only if the partner is still absent after five seconds. The miss is noted and
            // the read let go, so the refresh finishes and the check is left to the test's end.
            if (!sent->changed.wait_for(lock, std::chrono::seconds(5), partnerSent))
                sent->late.append(QLatin1String(p.what));
        }
        return 0;
    });
    // Set after the login and before the press, so the reads of the refresh and of its first pick
    // pass through the hooks.
    f.links().catalogue().setFaultInjection(&catalogueFaults);
    f.links().forum().setFaultInjection(&forumFaults);
    pressGetStations();
    settle();
    // The connections hold plain pointers to hooks that are local to this test. They are detached
    // once the window has settled, before the hooks go out of scope.
    f.links().forum().setFaultInjection(nullptr);
    f.links().catalogue().setFaultInjection(nullptr);
    EXPECT_TRUE(sent->late.isEmpty()) << "not sent beside: " << sent->late.join(", ").toStdString();
    EXPECT_EQ(entries("CBS").size(), 2);
    EXPECT_EQ(entries("LBT"), QStringList{"@p1"});
    EXPECT_EQ(f.generator().selectedStationId(), 7);
    EXPECT_EQ(text("edRFLAGSO"), "2E");
    EXPECT_EQ(text("LSTOWNER"), "obsada: p1");
}

// A pick of a listed entry reads the catalogue as a lookup does: a station of
// the same name that another player added since the refresh is the one picked.
TEST_F(PickerTest, ListedPickSeesAStationAddedSinceTheRefresh)
{
    MainWindow &f = startForm();
    f.user().logIn(QString());
    pressGetStations();
    settle();
    // Moves off Dolna Wies first, so that choosing it later is a real change of the pick.
    choose("CBS", QString::fromUtf8("Łódź Kaliska:lk1"));
    settle();
    ASSERT_EQ(f.generator().selectedStationId(), 8);
    // The new station bears the name of station 7 but has one route of its own, D with one track
    // and traction. Its id, the single route and the flags 1E each tell it from the old one.
    rootSql(QString("INSERT INTO %1.tab_stacje (id, nazwa) VALUES (10, 'Dolna Wies');"
                    "INSERT INTO %1.tab_stacje_szlaki (id_stacja, szlak, tory, trakcja) VALUES (10, 'D', 1, 1);")
                .arg(catalogueDb()));
    choose("CBS", "Dolna Wies:4a7c");
    settle();
    // Asks by the ordinary lookup which of the two stations the name means now, so the pick is
    // compared with that answer and not just with a fixed id.
    const int lookedUp = finish(stationIdByName("Dolna Wies"));
    ASSERT_EQ(lookedUp, 10) << "the fixture: a lookup now finds the new station";
    EXPECT_EQ(f.generator().selectedStationId(), lookedUp);
    EXPECT_EQ(entries("cbRI"), QStringList{"D"});
    EXPECT_EQ(text("edRFLAGSI"), "1E");
    // The owner is unchanged, because the online row still holds the same name and number.
    EXPECT_EQ(text("LSTOWNER"), "obsada: p1");
}

// The picker's fill matches only what the last catalogue load stored, not rows
// an earlier, longer load left behind.
TEST_F(PickerTest, FillIgnoresRowsOfAnEarlierLongerLoad)
{
    MainWindow &f = startForm();
    f.user().logIn(QString());
    pressGetStations();
    settle();
    ASSERT_EQ(entries("CBS").size(), 2);
    // Leaves one number in the catalogue, while the forum still has all four online rows. Only the
    // numbers shrink, so a second entry could come only from what the first load stored.
    rootSql(QString("DELETE FROM %1.tab_stacje_numery WHERE id_stacja <> 7").arg(catalogueDb()));
    pressGetStations();
    settle();
    // nextRow is the limit of the fill: with one number loaded it is 2, and what lies from row 2
    // on must not be matched.
    EXPECT_EQ(f.generator().catalogueNumbers().nextRow(), 2);
    EXPECT_EQ(entries("CBS"), QStringList{"Dolna Wies:4a7c"});
}

TEST_F(PickerTest, UserPageChangeToTheGeneratorRefreshes)
{
    MainWindow &f = startForm();
    f.user().logIn(QString());
    auto *tabs = control<QTabWidget>("PC1")->tabBar();
    // Goes to another page first, since the window starts on page 1 and setting the current index
    // again signals no change. The tab bar is used because a change made there is handled as the
    // user's.
    tabs->setCurrentIndex(5);
    settle();
    EXPECT_TRUE(entries("CBS").isEmpty());
    tabs->setCurrentIndex(1);
    settle();
    EXPECT_EQ(entries("CBS").size(), 2);

    // Zero minutes: nothing is fresh.
    control<QSpinBox>("SELS")->setValue(0);
    settle();
    pressGetStations();
    settle();
    EXPECT_TRUE(entries("CBS").isEmpty());
    EXPECT_TRUE(entries("CBSONL").isEmpty());
}

} // namespace

namespace {

// Every statement is a round trip to a server that may be far away.
class PickerStatementsTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        useServices();
        // 128 online stations whose numbers all match, in a catalogue of 1,000.
        QStringList online, stations, numbers, routes;
        // Only the first 128 stations are online and have numbers and routes; the other 872 make
        // the catalogue large. The age i / 4 is in whole seconds, so stations 1 to 3 are 0 seconds
        // old and station 128 alone is 32.
        for (int i = 1; i <= 1000; ++i) {
            stations << QString("(%1, 'Stacja %1')").arg(i);
            if (i > 128)
                continue;
            online << QString("('g%1:Stacja %1 s%1.sc', NOW() - INTERVAL %2 SECOND)").arg(i).arg(i / 4);
            numbers << QString("(%1, 's%1')").arg(i);
            routes << QString("(%1, 'A', 2, 1), (%1, 'B', 1, 0)").arg(i);
        }
        rootSql(QString("DELETE FROM %1.smf_stations; DELETE FROM %1.smf_trains;"
                        "DELETE FROM %2.tab_stacje; DELETE FROM %2.tab_stacje_numery; DELETE FROM %2.tab_stacje_szlaki;"
                        "INSERT INTO %1.smf_stations (station, last_seen) VALUES %3;"
                        "INSERT INTO %1.smf_trains (train, last_seen) VALUES ('1@g1', NOW());"
                        "INSERT INTO %2.tab_stacje (id, nazwa) VALUES %4;"
                        "INSERT INTO %2.tab_stacje_numery (id_stacja, numer) VALUES %5;"
                        "INSERT INTO %2.tab_stacje_szlaki (id_stacja, szlak, tory, trakcja) VALUES %6;")
                    .arg(forumDb(), catalogueDb(), online.join(','), stations.join(','), numbers.join(','), routes.join(',')));
    }

    QString text(const char *name) const { return shownText(*m_form, name); }
    // Both connections together, as a pick reads from each.
    quint64 statements() const
    {
        return m_form->links().forum().counts().statements + m_form->links().catalogue().counts().statements;
    }
    // The statements an action sends, until the window has settled.
    quint64 counted(const std::function<void()> &action)
    {
        // The window has to be idle here, or the reads of an earlier action are counted as this
        // one's. Each call settles before it returns and so prepares the next.
        const quint64 before = statements();
        action();
        settle();
        return statements() - before;
    }
    // An entry of the picker chosen as the user chooses it.
    void choose(int index) const
    {
        // The index change alone is not a user's choice to Qt, so the activation signal follows
        // it, once the box shows the entry.
        auto *cbs = control<QComboBox>("CBS");
        cbs->setCurrentIndex(index);
        Q_EMIT cbs->textActivated(cbs->itemText(index));
    }
};

// The expected counts are exact and do not grow with the 128 entries or the 1,000 stations. A read
// added for each entry, or a lookup made twice, changes them.
TEST_F(PickerStatementsTest, FewStatementsPerAction)
{
    MainWindow &f = startForm();
    f.user().logIn(QString());
    auto *cbs = control<QComboBox>("CBS");
    auto *ri = control<QComboBox>("cbRI");

    // The two loads, and the numbers with every name in one read; the pick of
    // the first entry reads its owner beside its station (id and route rows).
    EXPECT_EQ(counted([&] { QTest::mouseClick(control<QToolButton>("SBGETSTATIONS"), Qt::LeftButton); }), 3u + 2u);
    ASSERT_EQ(cbs->count(), 128);
    EXPECT_EQ(cbs->itemText(0), "Stacja 1:s1");
    EXPECT_EQ(cbs->itemText(127), "Stacja 128:s128");
    EXPECT_EQ(f.generator().selectedStationId(), 1);
    // The match is by substring: "g128:Stacja 128 s128.sc" contains both texts, as do the rows of
    // 10 to 19 and 100 to 127. At 32 seconds row 128 is the oldest of them.
    EXPECT_EQ(text("LSTOWNER"), "obsada: g128") << "the oldest row holding both \"Stacja 1\" and \"s1\"";
    EXPECT_EQ(ri->count(), 2);

    // Any pick, chosen, typed, or a name no entry bears (a prefix on the way): the same two reads.
    EXPECT_EQ(counted([&] { choose(63); }), 2u);
    EXPECT_EQ(f.generator().selectedStationId(), 64);
    EXPECT_EQ(text("LSTOWNER"), "obsada: g64");
    EXPECT_EQ(text("edRFLAGSI"), "2E");
    // Sets the whole text and signals one edit, so one pick is counted. Real keys would start one
    // for each character.
    const auto typed = [&](const QString &t) {
        cbs->setEditText(t);
        Q_EMIT cbs->lineEdit()->textEdited(t);
    };
    // Finding nothing costs the same two reads; the answer is simply empty, with id 0 and no
    // routes.
    EXPECT_EQ(counted([&] { typed("Stacja 6"); }), 2u);
    EXPECT_EQ(f.generator().selectedStationId(), 0);
    EXPECT_EQ(ri->count(), 0);
    EXPECT_EQ(counted([&] { typed("Stacja 65:s65"); }), 2u);
    EXPECT_EQ(f.generator().selectedStationId(), 65);
    EXPECT_EQ(text("LSTOWNER"), "obsada: g65");
    EXPECT_EQ(text("edRFLAGSO"), "2E");
    // Back to station 64, so that the route changes below start from A on both sides.
    EXPECT_EQ(counted([&] { choose(63); }), 2u);

    // Route changes and the swap use the pick's rows.
    EXPECT_EQ(counted([&] {
                  ri->setCurrentIndex(1);
                  Q_EMIT ri->textActivated("B");
              }),
              0u);
    EXPECT_EQ(text("edRFLAGSI"), "1D");
    // Entry B and exit A change places, so the flags 1D and 2E do too, without a read.
    EXPECT_EQ(counted([&] { QTest::mouseClick(control<QToolButton>("FlatSpeedButton4"), Qt::LeftButton); }), 0u);
    EXPECT_EQ(text("edRFLAGSI"), "2E");
    EXPECT_EQ(text("edRFLAGSO"), "1D");
}

} // namespace
