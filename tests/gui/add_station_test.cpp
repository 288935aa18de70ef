/*
 * These tests drive the station editor, page 0 of the window, through its controls and check both
 * the page and the catalogue tables it writes. A change of the number starts a check against the
 * catalogue, routes are gathered in a list on the page, and one press writes station, number and
 * routes together. The handlers give control to the event loop while they wait, so the helpers
 * settle after each change, and several tests use a zero timer to act in the middle of a running
 * handler. A successful insert starts a pause during which further inserts are refused.
 */
#include "faults_by_function.h"
#include "form_fixture.h"

#include "child_process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <chrono>
#include <future>

namespace {

// kRed and kBlack are text colours of the status line; kEmpty and kWhite are background colours of
// the input fields. kEmpty marks a field that was refused for its content as well as one left
// blank.
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);
const QColor kEmpty(202, 0, 0);
const QColor kWhite(255, 255, 255);

// Page "ST++" driven by its controls.
class EditorPageTest : public FormTest
{
protected:
    // Logs in on the user object directly, so no web service is needed. The insert demands a
    // login, and the name given here is what ends up in the dodal columns.
    MainWindow &startLoggedIn()
    {
        MainWindow &f = startForm();
        f.user().logIn(QStringLiteral("gracz"));
        return f;
    }

    QLineEdit *edit(const char *name) const { return control<QLineEdit>(name); }
    QLabel *status() const { return control<QLabel>("LADDSTATIONSTATUS"); }
    void press(const char *name)
    {
        QTest::mouseClick(control<QToolButton>(name), Qt::LeftButton);
        settle();
    }
    // Sends real key events, so the number changes, and is checked, once for each character;
    // fill() sets the whole text in one change.
    void typeNumber(const QString &text)
    {
        edit("edsNUMER")->clear();
        QTest::keyClicks(edit("edsNUMER"), text);
        settle();
    }
    // Sets the three route fields and presses the button that adds them to the list. Nothing
    // reaches the database until the station itself is inserted.
    void addRoute(const QString &symbol, int tracks, bool electric)
    {
        edit("edRID")->setText(symbol);
        settle();
        control<QSpinBox>("edRTRACKS")->setValue(tracks);
        settle();
        control<QCheckBox>("edRELE")->setChecked(electric);
        press("SpeedButton6");
    }
    // Shows each list row as its four columns joined by '|', for example "-|A|2|1" for symbol A
    // with two tracks and traction. The first column is a dash for rows that have been added on
    // the page.
    QStringList routeRows() const
    {
        QStringList rows;
        auto *lv = control<QTreeWidget>("LVROUTES");
        for (int i = 0; i < lv->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = lv->topLevelItem(i);
            rows << QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}.join('|');
        }
        return rows;
    }
    // Settles after the number so that its check against the catalogue is over before the test
    // goes on.
    void fill(const QString &name, const QString &number)
    {
        edit("edsNAZWA")->setText(name);
        settle();
        edit("edsNUMER")->setText(number);
        settle();
    }
    QStringList stations() const
    {
        return rootSqlAnsi(QStringLiteral("SELECT CONCAT_WS('|', id, nazwa) FROM %1.tab_stacje ORDER BY id").arg(catalogueDb()));
    }
    // The first string is the station as name|user|number, and the rest are its routes as
    // symbol|tracks|traction|user. CONCAT_WS leaves out NULL but keeps empty strings, so a route
    // with an empty symbol reads "|1|0|gracz". UNION ALL keeps routes that are equal.
    QStringList stationRows(int id) const
    {
        return rootSqlAnsi(QStringLiteral("SELECT CONCAT_WS('|', s.nazwa, s.dodal, n.numer) FROM %1.tab_stacje s"
                                          " JOIN %1.tab_stacje_numery n ON n.id_stacja = s.id WHERE s.id = %2"
                                          " UNION ALL SELECT CONCAT_WS('|', szlak, tory, trakcja, dodal)"
                                          " FROM %1.tab_stacje_szlaki WHERE id_stacja = %2")
                               .arg(catalogueDb())
                               .arg(id));
    }
    // The entry is put into the text field as well as the list; with an empty entry, both end up
    // empty.
    void setOnlineEntry(const QString &entry)
    {
        auto *cb = control<QComboBox>("CBSONL");
        cb->clear();
        if (!entry.isEmpty())
            cb->addItem(entry);
        cb->setEditText(entry);
    }
};

// The same against the test server, with a small catalogue.
class AddStationTest : public EditorPageTest
{
protected:
    void SetUp() override
    {
        EditorPageTest::SetUp();
        useServices();
        // The constraint is dropped here too, in case a test that added it ended before removing
        // it. The highest id is 40, so the tests expect 41 for the first station they insert. The
        // two numbers differ in case to exercise a check that ignores it.
        rootSql(QString::fromUtf8("ALTER TABLE %1.tab_stacje_szlaki DROP CONSTRAINT IF EXISTS no_route_c;"
                                  "DELETE FROM %1.tab_stacje; DELETE FROM %1.tab_stacje_numery; DELETE FROM %1.tab_stacje_szlaki;"
                                  "INSERT INTO %1.tab_stacje (id, nazwa) VALUES (5, 'Kutno'), (40, 'Zgierz');"
                                  "INSERT INTO %1.tab_stacje_numery (id_stacja, numer) VALUES (5, 'AB12'), (40, 'zg40');")
                    .arg(catalogueDb()));
    }
};

TEST_F(AddStationTest, PageAsDesigned)
{
    MainWindow &f = startForm();
    auto *pages = control<QTabWidget>("PC1");
    EXPECT_EQ(pages->widget(0)->objectName(), "TabSheet1");
    EXPECT_EQ(pages->tabText(0), "ST++");
    EXPECT_EQ(control<QWidget>("Panel1")->geometry(), QRect(8, 4, 1233, 405));
    EXPECT_EQ(control<QWidget>("LVROUTES")->parentWidget()->objectName(), "Panel10");
    auto *lv = control<QTreeWidget>("LVROUTES");
    EXPECT_EQ(lv->headerItem()->text(0) + lv->headerItem()->text(1) + lv->headerItem()->text(2) + lv->headerItem()->text(3),
              "lpsymboltorowelectr.");
    EXPECT_EQ(lv->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(lv->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(status()->text(), "Status: 0");
    // The status line quotes what the user typed, so it has to be plain text; otherwise markup in
    // a station name would be rendered.
    EXPECT_EQ(status()->textFormat(), Qt::PlainText);
    EXPECT_EQ(edit("edRID")->text(), "A");
    EXPECT_EQ(control<QSpinBox>("edRTRACKS")->minimum(), 1);
    EXPECT_EQ(control<QSpinBox>("edRTRACKS")->maximum(), 10);
    // The label and the field for the new id are hidden, but an insert still fills them, and the
    // end-to-end test reads the id there.
    EXPECT_TRUE(control<QWidget>("Label36")->isHidden());
    EXPECT_TRUE(edit("edRSTID")->isHidden());
    EXPECT_FALSE(edit("edRSTID")->isEnabled());
    EXPECT_EQ(f.editor().addPause(), 0);
}

// The whole number has to match, with case ignored: ab12 finds AB12, while "AB12 " with a trailing
// space and the prefix zg4 are free.
TEST_F(AddStationTest, NumberCheckOnEveryChange)
{
    MainWindow &f = startForm(); // logged in or not, the check runs
    struct Case
    {
        const char *typed;
        bool taken;
    };
    const Case cases[] = {{"ab12", true}, {"AB12 ", false}, {"zg40", true}, {"ZG40", true}, {"zg4", false}};
    for (const auto &c : cases) {
        // Put back before each case, because a free number changes only the colour and leaves the
        // text alone. Without this, the message of the previous case would still stand there.
        status()->setText(QStringLiteral("Status: 0"));
        edit("edsNUMER")->setText(QString::fromUtf8(c.typed));
        settle();
        EXPECT_EQ(f.editor().numberTaken(), c.taken) << c.typed;
        if (c.taken) {
            EXPECT_EQ(textColor(status()), kRed) << c.typed;
            EXPECT_TRUE(status()->text().startsWith("Status: STACJA O PODANYM NUMERZE JUZ ISTNIEJE W BAZIE (")) << c.typed;
        } else {
            EXPECT_EQ(textColor(status()), kBlack) << c.typed;
            EXPECT_EQ(status()->text(), "Status: 0") << "a free number leaves the text: " << c.typed;
        }
    }
    typeNumber("ab12"); // typed by the user
    EXPECT_EQ(status()->text(), "Status: STACJA O PODANYM NUMERZE JUZ ISTNIEJE W BAZIE (5)");
    EXPECT_EQ(textColor(status()), kRed);
    EXPECT_EQ(f.editor().takenStationId(), "5");
    edit("edsNUMER")->setText("wolny");
    settle();
    // The id of the last match outlives the match, so it says nothing about the current number;
    // numberTaken() does.
    EXPECT_EQ(f.editor().takenStationId(), "5") << "kept when nothing matches";
    EXPECT_EQ(textColor(status()), kBlack);
}

// The list accepts an empty symbol and the same symbol twice. Removal works on the selected row
// and does nothing without a selection.
TEST_F(AddStationTest, RouteListAddAndRemove)
{
    startForm();
    addRoute("A", 2, true);
    addRoute("", 1, false);
    addRoute("A", 10, false);
    EXPECT_EQ(routeRows(), (QStringList{"-|A|2|1", "-||1|0", "-|A|10|0"}));
    EXPECT_EQ(edit("edRID")->text(), "A") << "the fields keep their values";

    press("SpeedButton8");
    EXPECT_EQ(routeRows().size(), 3) << "nothing selected: nothing removed";
    auto *lv = control<QTreeWidget>("LVROUTES");
    lv->topLevelItem(1)->setSelected(true);
    press("SpeedButton8");
    EXPECT_EQ(routeRows(), (QStringList{"-|A|2|1", "-|A|10|0"}));
}

// Follows one insert from the refusal without a login to the pause after success. The first press
// leaves the two stations of the fixture as they are.
TEST_F(AddStationTest, InsertEndToEndAndCooldown)
{
    MainWindow &f = startForm();
    fill("Lipno", "1234");
    press("SpeedButton7");
    EXPECT_EQ(status()->text(), "brak autoryzacji.");
    EXPECT_EQ(stations().size(), 2);

    f.user().logIn("gracz");
    addRoute("A", 2, true);
    addRoute("", 1, false);
    // B with three tracks stays in the input fields and is not added to the list. Only listed
    // routes are written, so it must not show up among the rows of station 41.
    edit("edRID")->setText("B");
    settle();
    control<QCheckBox>("edRELE")->setChecked(true);
    control<QSpinBox>("edRTRACKS")->setValue(3);
    settle();
    status()->setText("Status: poprzedni");
    press("SpeedButton7");

    EXPECT_EQ(stationRows(41), (QStringList{"Lipno|gracz|1234", "A|2|1|gracz", "|1|0|gracz"}));
    EXPECT_TRUE(QRegularExpression("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(rootSql(QString("SELECT data FROM %1.tab_stacje WHERE id = 41").arg(catalogueDb())).value(0))
                    .hasMatch());
    EXPECT_EQ(control<QLabel>("Label36")->text(), "stacja otrzymala id (41)");
    EXPECT_EQ(edit("edRSTID")->text(), "41");
    EXPECT_EQ(status()->text(), QString::fromUtf8("Status: stacja zapisana w bazie (id 41)"));
    EXPECT_EQ(textColor(status()), kBlack);
    EXPECT_TRUE(routeRows().isEmpty());
    EXPECT_TRUE(edit("edsNAZWA")->text().isEmpty());
    EXPECT_TRUE(edit("edsNUMER")->text().isEmpty());
    // A success empties the list, the name and the number and sets the tracks back to 1. The
    // symbol and the traction box keep their values for the next station.
    EXPECT_EQ(control<QSpinBox>("edRTRACKS")->value(), 1);
    EXPECT_EQ(edit("edRID")->text(), "B");
    EXPECT_TRUE(control<QCheckBox>("edRELE")->isChecked());
    EXPECT_EQ(f.editor().addPause(), 60);
    EXPECT_TRUE(m_messages.isEmpty());

    // The cooldown counts down by the tick; the next insert is taken after 58 ticks.
    control<QTimer>("TAFTIMER")->stop();
    fill("Nowa", "n1");
    // The pause goes from 60 to 30 and then to 3, and the press is refused both times with the
    // remaining seconds in the status. One more tick makes it 2, and the press is accepted.
    for (int ticks : {30, 27}) {
        for (int i = 0; i < ticks; ++i)
            f.editor().countDownAddPause();
        press("SpeedButton7");
        EXPECT_EQ(stations().size(), 3) << "still cooling down";
        EXPECT_EQ(edit("edsNAZWA")->text(), "Nowa");
        EXPECT_EQ(status()->text(), QString::fromUtf8("Status: następną stację można dodać za %1 s").arg(f.editor().addPause()));
    }
    f.editor().countDownAddPause(); // 58
    press("SpeedButton7");
    EXPECT_EQ(stations().size(), 4);
    EXPECT_EQ(stations().last(), "42|Nowa");
}

// Two things stop an insert before it writes: a number that is already in the catalogue, reported
// in the status, and an empty field, reported by its background alone.
TEST_F(AddStationTest, TakenNumberAndEmptyFieldsStop)
{
    MainWindow &f = startLoggedIn();
    fill("Lipno", "ab12");
    status()->setText("Status: 0");
    press("SpeedButton7");
    EXPECT_EQ(status()->text(), "Status: STACJA O PODANYM NUMERZE JUZ ISTNIEJE W BAZIE (5)");
    EXPECT_EQ(textColor(status()), kRed);

    for (const char *field : {"edsNAZWA", "edsNUMER", "edRID", "edRTRACKS"}) {
        fill("Lipno", "1234");
        edit("edRID")->setText("A");
        settle();
        control<QSpinBox>("edRTRACKS")->setValue(2);
        settle();
        // All four start out white, so a coloured field can only come from the press that follows,
        // and only the emptied one may change.
        for (const char *other : {"edsNAZWA", "edsNUMER", "edRID", "edRTRACKS"})
            setBaseColor(control<QWidget>(other), kWhite);
        // A spin box always has a value, so blank is only possible in the text of its inner line
        // edit.
        if (QString(field) == "edRTRACKS")
            control<QSpinBox>(field)->findChild<QLineEdit *>()->clear();
        else
            edit(field)->clear();
        status()->setText("Status: x");
        press("SpeedButton7");
        for (const char *other : {"edsNAZWA", "edsNUMER", "edRID", "edRTRACKS"})
            EXPECT_EQ(baseColor(control<QWidget>(other)), QString(other) == field ? kEmpty : kWhite) << field << " " << other;
        EXPECT_EQ(status()->text(), "Status: x") << field;
    }
    EXPECT_EQ(stations().size(), 2);
    EXPECT_EQ(f.editor().addPause(), 0);

    // All four filled: all white again, even those left red by an earlier press.
    fill("Lipno", "1234");
    edit("edRID")->setText("A");
    settle();
    control<QSpinBox>("edRTRACKS")->setValue(3);
    settle();
    // The last round left the tracks field coloured. This press has to clear that mark and also
    // insert, even though the route list is empty.
    press("SpeedButton7");
    for (const char *field : {"edsNAZWA", "edsNUMER", "edRID", "edRTRACKS"})
        EXPECT_EQ(baseColor(control<QWidget>(field)), kWhite) << field;
    EXPECT_EQ(stations().size(), 3);
}

// The write is all or nothing: the server takes routes A and B and refuses C, and then neither the
// station nor the first two routes may remain. The page keeps its contents and no pause starts, so
// the user can press again at once.
TEST_F(AddStationTest, FailureKeepsThePageAndASecondPressSucceeds)
{
    MainWindow &f = startLoggedIn();
    // The third route is refused by the server.
    rootSql(QString("ALTER TABLE %1.tab_stacje_szlaki ADD CONSTRAINT no_route_c CHECK (szlak <> 'C')").arg(catalogueDb()));
    fill(QString::fromUtf8("Żółw"), "1234");
    addRoute("A", 1, false);
    addRoute("B", 1, false);
    addRoute("C", 2, true);
    press("SpeedButton7");

    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0].first, MessageKind::Error);
    EXPECT_TRUE(m_messages[0].second.contains("no_route_c")) << m_messages[0].second.toStdString();
    EXPECT_EQ(stations().size(), 2);
    EXPECT_TRUE(rootSql(QString("SELECT id_stacja FROM %1.tab_stacje_szlaki").arg(catalogueDb())).isEmpty());
    EXPECT_EQ(routeRows().size(), 3) << "the page is kept";
    EXPECT_EQ(edit("edsNAZWA")->text(), QString::fromUtf8("Żółw"));
    EXPECT_EQ(f.editor().addPause(), 0);

    rootSql(QString("ALTER TABLE %1.tab_stacje_szlaki DROP CONSTRAINT no_route_c").arg(catalogueDb()));
    press("SpeedButton7");
    // Four strings are one station and three routes. The id is 41 again, so the failed attempt
    // used none up.
    EXPECT_EQ(stationRows(41).size(), 4);
    // Polish letters reach the column as the code page's bytes.
    EXPECT_EQ(rootSql(QString("SELECT HEX(nazwa) FROM %1.tab_stacje WHERE id = 41").arg(catalogueDb())),
              QStringList{QString::fromLatin1(AnsiCodec().encode(QString::fromUtf8("Żółw")).toHex().toUpper())});
}

// An administrator holds a table the add writes (LOCK TABLES, as an ALTER
// would): the add ends in the server's lock-wait error before the read
// time-out, and the report says the table is busy, not that the link is lost.
TEST_F(AddStationTest, AHeldTableIsReportedAsBusy)
{
    addIniLines("[database]\nReadTimeout=3\n");
    MainWindow &f = startLoggedIn();
    fill("Lipno", "1234");
    addRoute("A", 1, false);
    // A second client takes the lock and sleeps for 8 seconds, well past the 3-second read
    // time-out of the program. If an ASSERT leaves the test early, the destructor of a future from
    // std::async still waits for the task, so the lambda does not outlive the fixture it captures.
    auto holder = std::async(std::launch::async, [this] {
        int exitCode = -1;
        ChildProcess::run("mariadb",
                          {"--no-defaults", "--socket=" + env("FERRIK_TEST_DB_SOCKET"), "-uroot", "-e",
                           QString("LOCK TABLES %1.tab_stacje_szlaki WRITE; SELECT SLEEP(8)").arg(catalogueDb())},
                          20000, &exitCode, nullptr, nullptr);
        return exitCode;
    });
    bool held = false;
    for (int i = 0; i < 500 && !held; ++i) {
        // The client begins its sleep only after LOCK TABLES has succeeded, so a connection in the
        // state 'User sleep' shows that the lock is held. Pressing before that could let the
        // insert through.
        held = rootSql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep'") != QStringList{"0"};
        if (!held)
            QThread::msleep(10);
    }
    ASSERT_TRUE(held);
    press("SpeedButton7");
    // The client is still running, so the insert ended by an error of its own and did not simply
    // wait until the lock was released.
    EXPECT_EQ(holder.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "ended before the table was let go";
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].second.startsWith(QString::fromUtf8("Tabela w bazie danych jest teraz zajęta")))
        << m_messages[0].second.toStdString();
    EXPECT_EQ(f.editor().addPause(), 0) << "nothing written: no pause";
    EXPECT_EQ(edit("edsNAZWA")->text(), "Lipno");
    // Waits for the client to finish. Exit code 0 confirms that its statements ran, so the lock
    // was real.
    EXPECT_EQ(holder.get(), 0);
    EXPECT_EQ(stations().size(), 2) << "only the fixture's stations";
}

// The link went with the COMMIT on its way: the program asks on a new link
// whether the station is there. Nothing there: the page says so, starts no
// pause, and the next press writes it. No server answers that either: the
// report says the outcome is unknown, and the next press's write finds out
// for itself (its own number check), so nothing is written twice.
TEST_F(AddStationTest, ALostAnswerToCommitIsFoundOut)
{
    MainWindow &f = startLoggedIn();
    fill("Lipno", "1234");
    addRoute("A", 1, false);
    // The function gets the text of a statement and returns the error to raise, or 0 to let it
    // through. Here only COMMIT fails, and the follow-up question can still be answered.
    FaultsByFunction faults([](const QString &sql) { return sql == "COMMIT" ? 2013u : 0u; }); // CR_SERVER_LOST
    f.links().catalogue().setFaultInjection(&faults);
    press("SpeedButton7");
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(status()->text(), QString::fromUtf8("Status: połączenie zerwane, stacji nie zapisano"));
    EXPECT_EQ(textColor(status()), kRed);
    EXPECT_EQ(f.editor().addPause(), 0) << "nothing written: no pause";
    EXPECT_EQ(edit("edsNAZWA")->text(), "Lipno");
    EXPECT_EQ(routeRows().size(), 1);

    // Now the query that looks for the station fails too, which leaves the program without an
    // answer about the outcome.
    faults.refuse = [](const QString &sql) { return sql == "COMMIT" || sql.startsWith("SELECT MAX(s.id)") ? 2013u : 0u; };
    press("SpeedButton7");
    // The hook is taken out for the third press, which has to succeed, and the link must not keep
    // a pointer to the local faults object.
    f.links().catalogue().setFaultInjection(nullptr);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0].first, MessageKind::Error);
    EXPECT_TRUE(m_messages[0].second.startsWith(QString::fromUtf8(
        "Połączenie z serwerem zostało przerwane w chwili zatwierdzania zapisu i żaden serwer nie odpowiedział – nie wiadomo,"
        " czy stacja została dodana.")))
        << m_messages[0].second.toStdString();
    EXPECT_TRUE(m_messages[0].second.contains("\n\nKomunikat serwera: ")) << m_messages[0].second.toStdString();
    EXPECT_EQ(f.editor().addPause(), 0);
    EXPECT_EQ(stations().size(), 2);

    press("SpeedButton7");
    EXPECT_EQ(m_messages.size(), 1);
    EXPECT_EQ(stations().size(), 3) << "written once";
    EXPECT_EQ(f.editor().addPause(), 60);
}

TEST_F(AddStationTest, PressesWhileTheInsertRunsAreIgnored)
{
    MainWindow &f = startLoggedIn();
    fill("Lipno", "1234");
    addRoute("A", 1, false);
    // Runs when the press gives control to the loop for its number check.
    QTimer::singleShot(0, &f, [this] {
        addRoute("X", 1, false);
        control<QTreeWidget>("LVROUTES")->topLevelItem(0)->setSelected(true);
        press("SpeedButton8");
        press("SpeedButton7");
    });
    press("SpeedButton7");
    EXPECT_EQ(stations().size(), 3) << "one station";
    EXPECT_EQ(stationRows(41), (QStringList{"Lipno|gracz|1234", "A|1|0|gracz"}));
}

// The add reads the page once, at the press: a number typed while the write
// waits is the next station's, and stays.
TEST_F(AddStationTest, NumberTypedDuringTheWriteIsTheNextStations)
{
    MainWindow &f = startLoggedIn();
    fill("Lipno", "1234");
    addRoute("A", 1, false);
    // AB12 is already taken by station 5. It must neither stop the insert under way nor be cleared
    // with the name afterwards.
    QTimer::singleShot(0, &f, [this] { edit("edsNUMER")->setText("AB12"); });
    press("SpeedButton7");
    EXPECT_EQ(stationRows(41), (QStringList{"Lipno|gracz|1234", "A|1|0|gracz"}));
    EXPECT_EQ(edit("edsNUMER")->text(), "AB12");
    EXPECT_TRUE(edit("edsNAZWA")->text().isEmpty());
}

// What the catalogue cannot hold is refused before anything is sent: the
// field turns red and the status names it and why; no route is added, no row
// written. The widths are the server's (here a name column narrowed to 20).
TEST_F(AddStationTest, WhatTheCatalogueCannotHoldIsRefused)
{
    // Narrowed before the window starts, so the limit of 20 in the messages can only have come
    // from the server's column.
    rootSql(QString("ALTER TABLE %1.tab_stacje MODIFY nazwa VARCHAR(20) NOT NULL DEFAULT ''").arg(catalogueDb()));
    MainWindow &f = startLoggedIn();
    auto *tracksEdit = control<QSpinBox>("edRTRACKS")->findChild<QLineEdit *>();
    struct Case
    {
        const char *name;
        const char *number;
        const char *route;  // nullptr: the add itself; else "dodaj" with this symbol
        const char *tracks; // as typed in the tracks box
        const char *field;
        const char *status;
    };
    // Forbidden characters are listed in the order typed, without the valid ones: "Ж12ж" reports
    // "Жж". The long texts are just past their limits: 23 characters against 20 for the name, 70
    // against 64 for the number and 34 against 32 for the symbol.
    const Case cases[] = {
        {"Москва", "m1", nullptr, "1", "edsNAZWA", "Status: pole „nazwa” zawiera znaki, których baza nie zapisze: Москва"},
        {"Stacja 🚂 Parowa", "m2", nullptr, "1", "edsNAZWA", "Status: pole „nazwa” zawiera znaki, których baza nie zapisze: 🚂"},
        {"Lipno", "Ж12ж", nullptr, "1", "edsNUMER", "Status: pole „Numer scenerii” zawiera znaki, których baza nie zapisze: Жж"},
        {"Lip\tno", "m3", nullptr, "1", "edsNAZWA", "Status: pole „nazwa” zawiera tabulator lub koniec wiersza"},
        {"Lipno", "m4\n", nullptr, "1", "edsNUMER", "Status: pole „Numer scenerii” zawiera tabulator lub koniec wiersza"},
        {"Lipno Wielkie Zachodnie", "m5", nullptr, "1", "edsNAZWA", "Status: pole „nazwa” może mieć najwyżej 20 znaków"},
        {"Lipno", "0123456789012345678901234567890123456789012345678901234567890123456789", nullptr, "1", "edsNUMER",
         "Status: pole „Numer scenerii” może mieć najwyżej 64 znaków"},
        {"Lipno", "m6", "Ж", "1", "edRID", "Status: pole „Oznaczenie” zawiera znaki, których baza nie zapisze: Ж"},
        {"Lipno", "m7", "0123456789012345678901234567890123", "1", "edRID",
         "Status: pole „Oznaczenie” może mieć najwyżej 32 znaków"},
        {"Lipno", "m8", "A", "0", "edRTRACKS", "Status: liczba torów musi być liczbą od 1 do 10"},
        {"Lipno", "m9", "A", "", "edRTRACKS", "Status: liczba torów musi być liczbą od 1 do 10"},
        {"Lipno", "m10", "A", "abc", "edRTRACKS", "Status: liczba torów musi być liczbą od 1 do 10"},
        {"Lipno", "m11", "A", "11", "edRTRACKS", "Status: liczba torów musi być liczbą od 1 do 10"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.status);
        // The case with the overlong symbol leaves its route in the list; carried over, it would
        // make later inserts fail for the wrong reason.
        control<QTreeWidget>("LVROUTES")->clear();
        fill(QString::fromUtf8(k.name), QString::fromUtf8(k.number));
        for (const char *field : {"edsNAZWA", "edsNUMER", "edRID", "edRTRACKS"})
            setBaseColor(control<QWidget>(field), kWhite);
        status()->setText("Status: 0");
        const bool routeCase = k.route != nullptr;
        edit("edRID")->setText(QString::fromUtf8(k.route ? k.route : "A"));
        // setText on the inner line edit is not held back by the spin box's validator, so blank,
        // letters and out-of-range numbers can all be entered.
        tracksEdit->setText(QString::fromUtf8(k.tracks));
        settle();
        if (routeCase) {
            press("SpeedButton6");
            // A symbol is checked in two places: its characters when the route joins the list, its
            // length only at the insert. The length case therefore needs a second press.
            const bool widthCase = QString(k.status).contains(QString::fromUtf8("najwyżej"));
            if (widthCase) {
                // The symbol fits the code page: it joins the list, and the add finds it too long.
                EXPECT_EQ(routeRows().size(), 1);
                press("SpeedButton7");
            } else {
                EXPECT_TRUE(routeRows().isEmpty()) << "no route added";
            }
        } else {
            press("SpeedButton7");
        }
        EXPECT_EQ(status()->text(), QString::fromUtf8(k.status));
        EXPECT_EQ(textColor(status()), kRed);
        for (const char *field : {"edsNAZWA", "edsNUMER", "edRID", "edRTRACKS"})
            EXPECT_EQ(baseColor(control<QWidget>(field)), QString(field) == k.field ? kEmpty : kWhite) << field;
        EXPECT_EQ(stations().size(), 2) << "nothing written";
        EXPECT_EQ(f.editor().addPause(), 0);
    }
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_TRUE(rootSql(QString("SELECT id_stacja FROM %1.tab_stacje_szlaki").arg(catalogueDb())).isEmpty());
}

// An entry has three parts divided by " : ", and the last two become name and number. Every ".sc"
// is cut from the number, not just the one at the end, so 12.sc34.sc gives 1234; the match is
// case-sensitive, so ab12.SC stays whole. A taken number is still filled in and the editor page
// still comes to the front.
TEST_F(AddStationTest, AddFromTheOnlineList)
{
    MainWindow &f = startForm();
    struct Case
    {
        const char *entry;
        const char *name;
        const char *number;
        bool taken;
    };
    const Case cases[] = {
        {"[abc] : Lipno : 1234.sc", "Lipno", "1234", false},
        {"[abc] : Lipno : 12.sc34.sc", "Lipno", "1234", false},
        {"[abc] : Kutno : ab12.SC", "Kutno", "ab12.SC", false},
        {"[p1] : Kutno : ab12.sc", "Kutno", "ab12", true},
    };
    for (const auto &c : cases) {
        showPageByProgram(f, 1);
        fill("", "");
        setOnlineEntry(c.entry);
        press("FSBADDSTATION");
        EXPECT_EQ(edit("edsNAZWA")->text(), c.name) << c.entry;
        EXPECT_EQ(edit("edsNUMER")->text(), c.number) << c.entry;
        EXPECT_EQ(f.editor().numberTaken(), c.taken) << c.entry;
        EXPECT_EQ(control<QTabWidget>("PC1")->currentIndex(), 0) << c.entry;
    }

    // Nothing to take: nothing filled, no message, the page stays.
    for (const char *entry : {"", "[p] : Lipno", "Lipno"}) {
        showPageByProgram(f, 1);
        fill("keep", "k1");
        setOnlineEntry(entry);
        press("FSBADDSTATION");
        EXPECT_EQ(edit("edsNAZWA")->text(), "keep") << entry;
        EXPECT_EQ(edit("edsNUMER")->text(), "k1") << entry;
        EXPECT_EQ(control<QTabWidget>("PC1")->currentIndex(), 1) << entry;
    }
    EXPECT_TRUE(m_messages.isEmpty());
}

// Nothing is expected to answer on port 1, so the number check fails. The number goes into its
// field with the suffix first and is checked as such; the failure ends the handler there, so the
// suffix stays, the page does not change and there is one message, not one per step.
TEST_F(EditorPageTest, ServerDownEndsTheFillWithOneReport)
{
    addIniLines("[database]\nHost=127.0.0.1\nPort=1\nConnectTimeout=2\n");
    MainWindow &f = startForm();
    showPageByProgram(f, 1);
    setOnlineEntry("[abc] : Lipno : 1234.sc");
    press("FSBADDSTATION");
    EXPECT_EQ(m_messages.size(), 1);
    EXPECT_EQ(edit("edsNUMER")->text(), "1234.sc");
    EXPECT_EQ(control<QTabWidget>("PC1")->currentIndex(), 1);
}

// The window closed while a handler gives control to the loop: the handler
// stops and opens nothing, not even the connection the close has just ended.
TEST_F(AddStationTest, ClosedWindowStopsTheFillFromTheList)
{
    MainWindow &f = startLoggedIn();
    showPageByProgram(f, 1);
    setOnlineEntry("[abc] : Lipno : 1234.sc");
    // Fires while the first number check waits, so the handler resumes in a window that is already
    // closed. The suffix still in the field shows how far it got.
    QTimer::singleShot(0, &f, [&f] { f.close(); });
    press("FSBADDSTATION");
    EXPECT_EQ(edit("edsNUMER")->text(), "1234.sc") << "stopped after the first check";
    EXPECT_EQ(control<QTabWidget>("PC1")->currentIndex(), 1) << "no page brought to the front";
    EXPECT_FALSE(f.links().catalogue().isOpen());
}

TEST_F(AddStationTest, ClosedWindowStopsTheInsert)
{
    MainWindow &f = startLoggedIn();
    fill("Lipno", "1234");
    addRoute("A", 1, false);
    // The close lands in the number check that precedes the write. The resumed handler must
    // neither write the station nor start the pause.
    QTimer::singleShot(0, &f, [&f] { f.close(); });
    press("SpeedButton7");
    EXPECT_EQ(stations().size(), 2) << "nothing written after the close";
    EXPECT_FALSE(f.links().catalogue().isOpen());
    EXPECT_EQ(f.editor().addPause(), 0);
}

} // namespace
