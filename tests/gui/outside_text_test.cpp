#include "form_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

namespace {

using OutsideTextTest = FormTest;

// Names from the catalogue and owners from the forum tables that look like markup
// reach the strip, the owner label, the status line and the menu as the letters they are.
TEST_F(OutsideTextTest, MarkupFromTheDatabasesIsShownAsText)
{
    useServices();
    const QString station = "<b>Gorna</b> &Dolna";
    const QString owner = "<i>p1</i>";
    rootSql(QString("DELETE FROM %1.smf_stations; DELETE FROM %1.smf_trains;"
                    "DELETE FROM %2.tab_stacje; DELETE FROM %2.tab_stacje_numery; DELETE FROM %2.tab_stacje_szlaki;"
                    "INSERT INTO %2.tab_stacje (id, nazwa) VALUES (9, '%3');"
                    "INSERT INTO %2.tab_stacje_numery (id_stacja, numer) VALUES (9, 'g9');"
                    "INSERT INTO %2.tab_stacje_szlaki (id_stacja, szlak, tory, trakcja) VALUES (9, '<u>A</u>', 2, 1);"
                    "INSERT INTO %1.smf_stations (station, last_seen) VALUES ('%4:%3 g9.sc', NOW());")
                .arg(forumDb(), catalogueDb(), station, owner));
    MainWindow &f = startForm();
    f.user().logIn(QString());
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    QTest::mouseClick(control<QToolButton>("SBGETSTATIONS"), Qt::LeftButton);
    settle();
    ASSERT_EQ(entries("CBS"), QStringList{station + ":g9"});
    EXPECT_EQ(control<QLabel>("LSTOWNER")->text(), "obsada: " + owner);
    QTest::mouseClick(control<QToolButton>("FlatSpeedButton1"), Qt::LeftButton);
    settle();
    QTest::mouseClick(control<QToolButton>("FlatSpeedButton1"), Qt::LeftButton);
    settle();

    // The mouse over the first slot: hover labels, menu caption and status line.
    auto *panel = control<QLabel>("PSTATION0");
    QTest::mouseMove(panel, QPoint(60, 30));
    QCursor::setPos(panel->mapToGlobal(QPoint(60, 30)));
    f.statusLine().tick();
    EXPECT_EQ(control<QLabel>("LSELSTNAME")->text(), station);
    EXPECT_EQ(control<QLabel>("STHINT")->text(), station);
    EXPECT_EQ(control<QLabel>("LSTNAME0")->text(), station);
    EXPECT_EQ(control<QLabel>("LSTOWNER0")->text(), "[" + owner + "]");
    EXPECT_EQ(control<QLabel>("LROUTEso0")->text(), "<u>A</u>");

    QAction *remove = f.findChild<QAction *>("Usun1");
    EXPECT_EQ(remove->text(), "Usun <b>Gorna</b> &&Dolna");
    EXPECT_TRUE(QKeySequence::mnemonic(remove->text()).isEmpty()) << "no Alt+D shortcut from the name";

    // No label anywhere in the window guesses rich text from what it shows now.
    for (QLabel *label : f.findChildren<QLabel *>()) {
        if (label->textFormat() == Qt::AutoText) {
            EXPECT_FALSE(Qt::mightBeRichText(label->text()))
                << label->objectName().toStdString() << ": " << label->text().toStdString();
        }
    }
}

// The error report shows the server's text (a table's name, a value) as the
// letters it is, in a real message box.
TEST_F(OutsideTextTest, ErrorReportShowsMarkupAsText)
{
    const QString text = "Table 'katalog.<b>x</b>' doesn't exist & <i>more</i>";
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        format = box->textFormat();
        shown = box->text();
        box->accept();
    });
    showMessageBox(nullptr, MessageKind::Error, text);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, text);
}

} // namespace
