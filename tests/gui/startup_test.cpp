/*
 * Opens the main window on a program folder prepared by each test and checks what start-up leaves:
 * the frame, timers, messages, the run counter's file and the font marker. Files are written or
 * removed before startForm, because start-up reads them. The counter comes first, the font step
 * after it, and a bad counter ends the sequence with one message while the window stays usable.
 * The last tests look at the finished window: which page changes set its height, and what lies at
 * the bottom of its stacking order.
 */
#include "form_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

using StartupTest = FormTest;

TEST_F(StartupTest, WindowFrameAndPages)
{
    MainWindow &f = startForm();
    EXPECT_EQ(f.objectName(), "Form1");
    EXPECT_EQ(f.windowTitle(), "Ferrik - ZADod");
    EXPECT_EQ(f.size(), QSize(1272, 799));
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "not resizable";

    auto *pc1 = control<QTabWidget>("PC1");
    const QStringList captions{"ST++", "ZADod", "CHAT", "", "", "SETTS", "About"};
    ASSERT_EQ(pc1->count(), captions.size());
    for (int i = 0; i < pc1->count(); ++i) {
        EXPECT_EQ(pc1->tabText(i), captions[i]);
        EXPECT_EQ(pc1->widget(i)->objectName(), QString("TabSheet%1").arg(i + 1));
    }
    EXPECT_EQ(pc1->currentIndex(), 1);
    EXPECT_EQ(control<QLabel>("LUSERSTATUS")->text(), "niezalogowany");
    EXPECT_EQ(textColor(control<QLabel>("LUSERSTATUS")), QColor(202, 0, 0));
    // The timers are found by object name; they must already be running when start-up is over, at
    // these intervals in milliseconds.
    for (const auto &[name, interval] : {std::pair{"Timer1", 500}, std::pair{"TPING", 3000}, std::pair{"TAFTIMER", 1000}}) {
        auto *t = f.findChild<QTimer *>(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_TRUE(t->isActive()) << name;
        EXPECT_EQ(t->interval(), interval) << name;
    }
    EXPECT_TRUE(f.startupDone());
    // The bare "/tt" is written by start-up; the test of a bad counter relies on its absence.
    EXPECT_EQ(control<QLineEdit>("EDTT")->text(), "/tt");
    EXPECT_TRUE(m_messages.isEmpty());
}

// A file's content before the start, and the counter, its padded text and the file's bytes after
// it.
struct CounterCase
{
    const char *name;
    QByteArray file;
    qint64 counter;
    const char *text;
    QByteArray written;
};

TEST_F(StartupTest, RunCounterIsBumpedAndRewritten)
{
    // Only the first line is read, and one is added. The text is padded to five digits with the
    // sign outside them, so -4 gives "-00004", and 100000 is not cut. The file gets the plain
    // number and CR LF, whatever line end it had.
    const CounterCase cases[] = {
        {"plain", "41\r\n", 42, "00042", "42\r\n"},
        {"six digits, second line dropped", "99999\r\nextra\r\n", 100000, "100000", "100000\r\n"},
        {"blanks and sign", "  +7\n", 8, "00008", "8\r\n"},
        {"negative", "-5", -4, "-00004", "-4\r\n"},
    };
    for (const auto &c : cases) {
        writeFile("data/runcounter.txt", c.file);
        MainWindow &f = startForm();
        EXPECT_EQ(f.runCounter(), c.counter) << c.name;
        EXPECT_EQ(f.runCounterText(), c.text) << c.name;
        EXPECT_EQ(readFile("data/runcounter.txt"), c.written) << c.name;
        EXPECT_TRUE(f.startupDone()) << c.name;
    }
}

TEST_F(StartupTest, BadRunCounterStopsStartupButTheWindowOpens)
{
    // A null pointer stands for a missing file. The list's type is spelled out because nullptr
    // beside string literals would prevent its deduction.
    for (const char *content : std::initializer_list<const char *>{"", "abc", "12x", nullptr}) {
        m_messages.clear();
        if (content)
            writeFile("data/runcounter.txt", content);
        else
            QFile::remove(installPath("data/runcounter.txt"));
        // Without this, a marker already there would look like a font step that ran after the bad
        // counter.
        QFile::remove(installPath("FONTS/installed.txt"));

        MainWindow &f = startForm();
        // A std::string must not be built from a null pointer, hence the replacement text.
        const std::string what = content ? content : "missing file";
        ASSERT_EQ(m_messages.size(), 1) << what;
        EXPECT_EQ(m_messages[0].first, MessageKind::Error) << what;
        EXPECT_FALSE(f.startupDone()) << what;
        EXPECT_FALSE(QFileInfo::exists(installPath("FONTS/installed.txt"))) << "no font step after a bad counter: " << what;
        EXPECT_EQ(findFormComponent("Form1.PSTATION0"), nullptr) << "no strip: " << what;
        EXPECT_NE(control<QLineEdit>("EDTT")->text(), "/tt") << what;
        f.show();
        EXPECT_TRUE(f.isVisible());

        // Without a strip the generator still works on its table: the rows, their check
        // and the count, and the line; no control that is missing is touched.
        const auto add = [&](const char *pick, const char *fI, const char *fO) {
            control<QComboBox>("CBS")->setEditText(pick);
            control<QLineEdit>("edRFLAGSI")->setText(fI);
            control<QLineEdit>("edRFLAGSO")->setText(fO);
            QTest::mouseClick(control<QToolButton>("FlatSpeedButton1"), Qt::LeftButton);
            settle();
        };
        // Alpha is left by 1D and Beta entered by 2E, so the second row's check fails. No number
        // or route was filled in, which leaves "Alpha .sc" and empty places in the line.
        add("Alpha:1", "", "1D");
        add("Beta:2", "2E", "");
        EXPECT_EQ(m_messages.size(), 1) << "no error from the adds: " << what;
        ASSERT_EQ(f.generator().routeTable().size(), 2) << what;
        EXPECT_EQ(f.generator().routeTable().row(1).check, "fail") << what;
        EXPECT_EQ(control<QLabel>("LERRORS")->text(), "Bledow polaczen szlakow: 1") << what;
        EXPECT_EQ(control<QPlainTextEdit>("Memo1")->toPlainText(), "1D->2E") << what;
        EXPECT_EQ(control<QLineEdit>("EDTT")->text(), "/tt  ,Alpha .sc,;,Beta .sc,;") << what;
    }
}

TEST_F(StartupTest, FontFlowOnFirstStart)
{
    const QString dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(QFileInfo::exists(dejavu));
    // The first pass has a font file to copy, the second has none. The message, the marker and the
    // request to quit must come in both.
    for (const bool withFontFile : {true, false}) {
        m_messages.clear();
        QFile::remove(installPath("FONTS/installed.txt"));
        QFile::remove(installPath("FONTS/BERNHC.TTF"));
        if (withFontFile) {
            ASSERT_TRUE(QFile::copy(dejavu, installPath("FONTS/BERNHC.TTF")));
        }
        writeFile("data/runcounter.txt", "6\r\n");

        MainWindow &f = startForm();
        ASSERT_EQ(m_messages.size(), 1);
        EXPECT_EQ(m_messages[0].first, MessageKind::Information);
        EXPECT_EQ(m_messages[0].second, "Zainstalowano czcionki - uruchom program ponownie.");
        // The marker holds the counter already bumped from 6 to 7, so the counter step has to run
        // before the font step.
        EXPECT_EQ(readFile("FONTS/installed.txt"), "7\r\n");
        EXPECT_TRUE(f.quitRequested());
        EXPECT_TRUE(f.startupDone()) << "the remaining steps still run";
        // Only a pass that had a file can show its copy in the user's font folder.
        if (withFontFile) {
            const QString userFonts = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/fonts/BERNHC.TTF";
            EXPECT_TRUE(QFileInfo::exists(userFonts));
        }
    }
    // The next start finds the marker.
    m_messages.clear();
    MainWindow &f = startForm();
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_FALSE(f.quitRequested());
}

// Two counters are laid out: 500 under the working directory and 9 in the program folder. A result
// of 10 with the 500 untouched shows which one was used.
TEST_F(StartupTest, FilesComeFromTheProgramFolderNotTheWorkingDirectory)
{
    QTemporaryDir elsewhere;
    QDir(elsewhere.path()).mkpath("data");
    QFile other(elsewhere.filePath("data/runcounter.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("500\r\n");
    other.close();
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    writeFile("data/runcounter.txt", "9\r\n");

    MainWindow &f = startForm();
    // The working directory belongs to the whole process, so it is put back before a check can end
    // the test.
    QDir::setCurrent(cwd);
    EXPECT_EQ(f.appDir(), m_dir.path() + "/");
    EXPECT_EQ(f.runCounter(), 10);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "500\r\n");
}

TEST_F(StartupTest, OnlyUserPageChangesResizeTheWindow)
{
    MainWindow &f = startForm();
    f.show();
    auto *pc1 = control<QTabWidget>("PC1");

    // A program switch runs none of the page-change handling.
    pc1->resize(pc1->width(), 700);
    showPageByProgram(f, 0);
    EXPECT_EQ(pc1->height(), 700);

    // The user picks "CHAT": heights untouched.
    showPageByProgram(f, 1);
    const int outerHeight = f.frameGeometry().height();
    // A change on the tab bar counts as the user's, unlike the program switch just before it.
    pc1->tabBar()->setCurrentIndex(2);
    settle();
    EXPECT_EQ(pc1->height(), 700);
    EXPECT_EQ(f.frameGeometry().height(), outerHeight);

    // The user picks "ST++" from "CHAT".
    pc1->tabBar()->setCurrentIndex(0);
    settle();
    // The handling now sets both heights, the pages' and the window's, replacing the 700.
    EXPECT_EQ(pc1->height(), 761);
    EXPECT_EQ(f.frameGeometry().height(), 826);
}

TEST_F(StartupTest, EfocusLiesBehindEverything)
{
    MainWindow &f = startForm();
    // children() is the stacking order, bottom first.
    QList<QWidget *> widgets;
    // Children that are not widgets are skipped; the rest keep their order, so the first is the
    // lowest.
    for (QObject *o : f.children())
        if (auto *w = qobject_cast<QWidget *>(o))
            widgets.append(w);
    ASSERT_FALSE(widgets.isEmpty());
    EXPECT_EQ(widgets.first()->objectName(), "EFOCUS");
}

} // namespace
