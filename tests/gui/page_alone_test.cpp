// A page built alone, on a sheet of its own, with the services it is given:
// what it tells the shell, and what it does without the rest of the window.
#include "app/connection_settings.h"
#include "core/settings.h"
#include "db/links.h"
#include "timetable/generator_page.h"
#include "window/current_user.h"
#include "window/error_report.h"
#include "window/handler_guard.h"
#include "window/widgets.h"
#include "window/window_log.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The services a generator page takes, and the page on a sheet named like no window of the program.
struct GeneratorAlone
{
    // The copy in settings is what links is later built from, so a caller's server data must be
    // complete before this object is made. The default suits a test that needs no database.
    explicit GeneratorAlone(const Settings &server = Settings())
        : settings(server)
    {
        sheet.setObjectName(QStringLiteral("Sheet"));
        // Made in the body because links, guard, user and log are declared after sheet and must
        // exist before they are handed over.
        page = new GeneratorPage(&sheet, links, guard, user, log);
    }

    // Searches the sheet's whole tree by type and object name. A name or type that does not match
    // gives null, and the tests use the result unchecked.
    template <typename T>
    T *control(const char *name) const
    {
        return sheet.findChild<T *>(QLatin1String(name));
    }

    // The order of these members matters: links takes settings, codec and closing while it is
    // constructed, and guard takes sheet, closing and a handler that fills reports. Destruction
    // runs backwards, so the sheet goes before the links.
    Settings settings;
    AnsiCodec codec;
    ClosingFlag closing;
    db::Links links{forumConnectionSettings(settings), catalogueConnectionSettings(settings), codec, closing.stopper()};
    QWidget sheet;
    // The page's messages, answered at once.
    QStringList reports;
    HandlerGuard guard{&sheet, [this](MessageKind, const QString &text) { reports.append(text); }, closing};
    CurrentUser user;
    QPlainTextEdit linksLog, stationsLog, lookupsLog;
    WindowLog log{&linksLog, &stationsLog, &lookupsLog};
    GeneratorPage *page = nullptr;
};

// The button is pressed in three states: neither logged in nor started, logged in only, and both.
// One count after the second press covers the first two.
TEST(PageAloneTest, GeneratorRefreshesOnlyOnceStartedAndLoggedIn)
{
    ASSERT_FALSE(qEnvironmentVariable("FERRIK_TEST_DB_PORT").isEmpty()) << "run the tests through scripts/test.sh";
    Settings server;
    server.dbHost = qEnvironmentVariable("FERRIK_TEST_DB_HOST");
    server.dbPort = qEnvironmentVariableIntValue("FERRIK_TEST_DB_PORT");
    server.dbUser = qEnvironmentVariable("FERRIK_TEST_DB_USER");
    server.dbPassword = qEnvironmentVariable("FERRIK_TEST_DB_PASSWORD");
    server.forumDatabase = qEnvironmentVariable("FERRIK_TEST_DB_FORUM");
    server.catalogueDatabase = qEnvironmentVariable("FERRIK_TEST_DB_CATALOGUE");
    GeneratorAlone g(server);
    // The click only begins the work, so the event loop is turned until no handler runs and both
    // connections are idle, for ten seconds at most.
    const auto pressAndWait = [&g] {
        QTest::mouseClick(g.control<QToolButton>("SBGETSTATIONS"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(g.guard.running() == 0 && g.links.idle(), 10000);
    };
    const auto statements = [&g] { return g.links.forum().counts().statements + g.links.catalogue().counts().statements; };
    pressAndWait();
    g.user.logIn(QStringLiteral("gracz"));
    pressAndWait();
    EXPECT_EQ(statements(), 0u) << "before start-up's end nothing is read, logged in or not";

    g.page->setStarted();
    pressAndWait();
    EXPECT_GT(statements(), 0u) << "started and logged in: the lists are read";
    EXPECT_EQ(g.reports, QStringList());
}

// Runs without login or setStarted: adding rows and building the line need only the text in the
// boxes.
TEST(PageAloneTest, GeneratorHandsOnTheOnlineEntryAndBuildsTheLineOnItsOwnSheet)
{
    GeneratorAlone g;
    g.page->prepareRoutes();
    // A spy records only what is emitted after it is made, so it precedes the press.
    QSignalSpy toCatalogue(g.page, &GeneratorPage::addToCatalogueRequested);
    g.control<QComboBox>("CBSONL")->setEditText(QStringLiteral("[p1] : Alpha : 17a.sc"));
    QTest::mouseClick(g.control<QToolButton>("FSBADDSTATION"), Qt::LeftButton);
    ASSERT_EQ(toCatalogue.count(), 1);
    EXPECT_EQ(toCatalogue.first().first().toString(), "[p1] : Alpha : 17a.sc") << "the entry shown at the press";

    // The strip's slots are found on the page's own window, whatever it is named.
    const struct
    {
        const char *pick, *ri, *ro, *fI, *fO, *number;
    } rows[] = {{"Alpha:17a", "X", "B", "", "2E", "17a"}, {"Beta:2c", "A", "D", "1E", "1D", "2c"}};
    for (const auto &r : rows) {
        g.control<QComboBox>("CBS")->setEditText(QLatin1String(r.pick));
        g.control<QComboBox>("cbRI")->setEditText(QLatin1String(r.ri));
        g.control<QComboBox>("cbRO")->setEditText(QLatin1String(r.ro));
        g.control<QLineEdit>("edRFLAGSI")->setText(QLatin1String(r.fI));
        g.control<QLineEdit>("edRFLAGSO")->setText(QLatin1String(r.fO));
        g.control<QLineEdit>("edSTNUMB")->setText(QLatin1String(r.number));
        QTest::mouseClick(g.control<QToolButton>("FlatSpeedButton1"), Qt::LeftButton);
    }
    // The first row's entry route X is left out, while A stands before Beta. With no receiver, two
    // blanks follow "/tt".
    EXPECT_EQ(g.control<QLineEdit>("EDTT")->text(), "/tt  ,Alpha 17a.sc,B;A,Beta 2c.sc,D;");
    EXPECT_EQ(g.control<QLabel>("LSTNAME1")->text(), "Beta");
    // Strip labels count from 0: the failing pair is marked on the exit of row 0, and LSTNAME1 is
    // the second row.
    EXPECT_EQ(textColor(g.control<QLabel>("LROUTEO0")), QColor(255, 0, 0)) << "2E against 1E fails";
    EXPECT_EQ(g.linksLog.toPlainText(), "2E->1E");
}

} // namespace
