#include "form_fixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

class PickerTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        useServices();
        // Catalogue names are the code page's bytes in latin1 columns.
        rootSql(QString::fromUtf8(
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
                    " ('p3:Gorna G9.sc', NOW()),"           // the file's case differs from the number
                    " ('p4:Nowhere orphan.sc', NOW());"      // a number without its station row
                    "INSERT INTO %1.smf_trains (train, last_seen) VALUES ('12345@p1', NOW());")
                   .arg(forumDb(), catalogueDb()));
    }

    QString text(const char *name) const
    {
        if (auto *cb = m_form->findChild<QComboBox *>(name))
            return cb->currentText();
        if (auto *e = m_form->findChild<QLineEdit *>(name))
            return e->text();
        return control<QLabel>(name)->text();
    }
    void pressGetStations() { QTest::mouseClick(control<QToolButton>("SBGETSTATIONS"), Qt::LeftButton); }
    void chooseExitRoute(const QString &route)
    {
        auto *cb = control<QComboBox>("cbRO");
        cb->setCurrentIndex(cb->findText(route));
        Q_EMIT cb->textActivated(route);
    }
};

TEST_F(PickerTest, NothingWithoutLogin)
{
    TForm1 &f = startForm();
    pressGetStations();
    EXPECT_TRUE(entries("CBS").isEmpty());
    EXPECT_FALSE(f.ZConnection1->isOpen());
}

TEST_F(PickerTest, RefreshFillsThePickerAndTakesTheFirstStation)
{
    TForm1 &f = startForm();
    f.LoggedIn = true;
    pressGetStations();
    EXPECT_EQ(entries("CBSONL").size(), 4);
    EXPECT_EQ(entries("LBT"), QStringList{"@p1"});
    EXPECT_EQ(entries("CBS"), (QStringList{"Dolna Wies:4a7c", QString::fromUtf8("Łódź Kaliska:lk1")}))
        << "newest online first; case-different files and numbers without a station give no entry";

    // The first entry is taken into the picker.
    EXPECT_EQ(text("CBS"), "Dolna Wies:4a7c");
    EXPECT_EQ(text("edSTNUMB"), "4a7c");
    EXPECT_EQ(f.SelectedStationId, 7);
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
    EXPECT_EQ(text("edRFLAGSO"), "1D");
    QTest::mouseClick(control<QToolButton>("FlatSpeedButton4"), Qt::LeftButton);
    EXPECT_EQ(text("cbRI"), "B");
    EXPECT_EQ(text("edRFLAGSI"), "1D");
    EXPECT_EQ(text("cbRO"), "A");
    EXPECT_EQ(text("edRFLAGSO"), "2E");
}

TEST_F(PickerTest, FromPickToTheLineOnTheClipboard)
{
    TForm1 &f = startForm();
    f.LoggedIn = true;
    pressGetStations();
    chooseExitRoute("B");
    QTest::mouseClick(control<QToolButton>("FlatSpeedButton1"), Qt::LeftButton);

    auto *cbs = control<QComboBox>("CBS");
    cbs->setCurrentIndex(1);
    Q_EMIT cbs->textActivated(cbs->itemText(1));
    EXPECT_EQ(text("LSTOWNER"), "obsada: p2");
    EXPECT_EQ(text("edRFLAGSI"), "1D");
    QTest::mouseClick(control<QToolButton>("FlatSpeedButton1"), Qt::LeftButton);

    const QString line = QString::fromUtf8("/tt p1 ,Dolna Wies 4a7c.sc,B;A,Łódź Kaliska lk1.sc,A;");
    EXPECT_EQ(text("EDTT"), line);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), line);
    EXPECT_EQ(text("LERRORS"), "Bledow polaczen szlakow: 0") << "1D leaves, 1D enters";
}

TEST_F(PickerTest, TypedTextWithoutAColonFindsNoStation)
{
    TForm1 &f = startForm();
    f.LoggedIn = true;
    pressGetStations();
    auto *cbs = control<QComboBox>("CBS");
    cbs->lineEdit()->clear();
    QTest::keyClicks(cbs->lineEdit(), "Dol");
    EXPECT_EQ(f.SelectedStationId, 0);
    EXPECT_TRUE(entries("cbRI").isEmpty());
    EXPECT_EQ(text("edRFLAGSI"), "");
    EXPECT_EQ(text("edSTNUMB"), "Dol");
    EXPECT_EQ(text("LSTOWNER"), "obsada: p1") << "no match keeps the owner";
}

TEST_F(PickerTest, UserPageChangeToTheGeneratorRefreshes)
{
    TForm1 &f = startForm();
    f.LoggedIn = true;
    auto *tabs = control<QTabWidget>("PC1")->tabBar();
    tabs->setCurrentIndex(5);
    EXPECT_TRUE(entries("CBS").isEmpty());
    tabs->setCurrentIndex(1);
    EXPECT_EQ(entries("CBS").size(), 2);

    // Zero minutes: nothing is fresh.
    control<QSpinBox>("SELS")->setValue(0);
    pressGetStations();
    EXPECT_TRUE(entries("CBS").isEmpty());
    EXPECT_TRUE(entries("CBSONL").isEmpty());
}

} // namespace
