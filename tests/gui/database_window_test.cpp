/*
 * Drives the main window against a real database server and checks when its two links open, close
 * and fail, what the log memo says about it, and how presence rows end up in combo boxes and the
 * owner label. Settings are added before startForm(), because that call writes them to disk.
 * Network routines go through finish(), which turns the event loop until the task ends and
 * rethrows its exception here; pings and key presses give nothing to await, so settle() follows
 * them. Rows are inserted with ages relative to the server's clock, and the expected orders follow
 * from those ages.
 */
#include "form_fixture.h"

#include "db/connection.h"
#include "window/error_report.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace {

class DatabaseWindowTest : public FormTest
{
protected:
    void SetUp() override
    {
        // The presence tables live on the server and outlast a test's folder and window, so they
        // are emptied before each test. rootSql() uses the server's socket and needs no window, so
        // this also works in the test whose window is pointed at a dead port.
        FormTest::SetUp();
        rootSql(QString("DELETE FROM %1.smf_stations; DELETE FROM %1.smf_trains;").arg(forumDb()));
    }
    // Needs a started form, since control() searches m_form.
    QString log() const { return control<QPlainTextEdit>("Memo1")->toPlainText(); }
};

TEST_F(DatabaseWindowTest, ForumConnectionLogsItsOpenAndClose)
{
    useServices();
    MainWindow &f = startForm();
    // Start-up has opened no forum link, so this close has nothing to end and must not log a
    // disconnection.
    f.links().forum().close();
    EXPECT_EQ(log(), "") << "closing before any statement writes nothing";

    // The catalogue connection logs nothing, open or closed.
    finish(lastStationId());
    EXPECT_TRUE(f.links().catalogue().isOpen());
    f.links().catalogue().close();
    EXPECT_FALSE(f.links().catalogue().isOpen());
    EXPECT_EQ(log(), "");

    // The first forum statement opens the link on demand. The whole log is compared, so an extra
    // line or another order fails as well.
    finish(f.generator().loadOnlineStations(5));
    EXPECT_EQ(log(), QString::fromUtf8("laczenie ...\nPołączono z serwerem ..."));
    // The ping must leave an open link open. If it dropped the link, the next load would have to
    // reconnect and "laczenie" would be counted twice.
    f.pingLinks();
    settle();
    EXPECT_TRUE(f.links().forum().isOpen());
    finish(f.generator().loadOnlineTrains(5));
    EXPECT_EQ(log().count("laczenie"), 1) << "an open connection is used as it is";
    // Only the forum link is still open here, as the catalogue was closed by hand above, and its
    // end adds the single last line.
    f.closeWindow();
    settle();
    EXPECT_EQ(log(), QString::fromUtf8("laczenie ...\nPołączono z serwerem ...\nRozlaczono."));
    EXPECT_FALSE(f.links().forum().isOpen());

    // A closed window opens nothing again, and says nothing about it.
    EXPECT_THROW(finish(f.generator().loadOnlineStations(5)), HandlerStopped);
    // The two links are separate, so each needs its own check that a read after closing is
    // refused.
    EXPECT_THROW(finish(lastStationId()), HandlerStopped);
    EXPECT_FALSE(f.links().forum().isOpen());
    EXPECT_FALSE(f.links().catalogue().isOpen());
    // A connection attempt logs this word even when it fails, as the unreachable-server test
    // shows. A count still at 1 therefore means that nothing was attempted, not merely that
    // nothing was opened.
    EXPECT_EQ(log().count("laczenie"), 1);
}

TEST_F(DatabaseWindowTest, TimerPingsOnlyOpenConnections)
{
    useServices();
    MainWindow &f = startForm();
    // No statement has run yet, so a ping that opened links by itself would show up here as an
    // open link or a log line.
    f.pingLinks();
    settle();
    EXPECT_FALSE(f.links().forum().isOpen());
    EXPECT_FALSE(f.links().catalogue().isOpen());
    EXPECT_EQ(log(), "");
}

// Once the window's calls are finished its workers are gone: a timer that still
// fired would start a call on a freed worker, or show what has no window.
TEST_F(DatabaseWindowTest, TimersStopWhenTheCallsAreFinished)
{
    useServices();
    MainWindow &f = startForm();
    const char *const names[] = {"TPING", "Timer1", "TAFTIMER"};
    for (const char *name : names) {
        auto *timer = f.findChild<QTimer *>(name);
        ASSERT_NE(timer, nullptr) << name;
        // Started by hand so that each timer is known to run before the window closes. Otherwise a
        // timer that start-up had left idle would pass the check below without having been
        // stopped.
        timer->start();
    }
    f.close();
    ASSERT_TRUE(f.finishCalls(1500));
    for (const char *name : names)
        EXPECT_FALSE(f.findChild<QTimer *>(name)->isActive()) << name;
}

TEST_F(DatabaseWindowTest, UnreachableServerIsReportedAndTriedAgain)
{
    // Nothing is expected to listen on this port, so opening the link fails without any help from
    // the test server. The lines must be added before startForm(), which writes the ini file.
    addIniLines("[database]\nHost=127.0.0.1\nPort=1\nConnectTimeout=2\n");
    MainWindow &f = startForm();
    // The second round shows that a failed open does not block a later one. The messages are
    // cleared in each round but the log is not, so one message is expected each time while the log
    // count grows from 1 to 2.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        m_messages.clear();
        // A handler's error ends in the error report, not in an exception across the loop.
        runGuarded(windowOptions().showMessage, [this, &f] { finish(f.generator().loadOnlineStations(2)); });
        // finish() rethrows the load's error inside runGuarded, which turns it into a call of the
        // fixture's showMessage, and that appends to m_messages.
        ASSERT_EQ(m_messages.size(), 1);
        EXPECT_EQ(m_messages[0].first, MessageKind::Error);
        // What happened and what to do first, then the library's own text.
        const QStringList report = m_messages[0].second.split("\n\n");
        // ASSERT rather than EXPECT, because both parts are indexed below.
        ASSERT_EQ(report.size(), 2) << m_messages[0].second.toStdString();
        EXPECT_EQ(report[0],
                  QString::fromUtf8("Połączenie z serwerem bazy danych zostało przerwane albo nie udało się go"
                                    " nawiązać. Sprawdź połączenie z siecią i spróbuj ponownie."));
        EXPECT_TRUE(report[1].startsWith("Komunikat serwera: ")) << report[1].toStdString();
        // The wording after the prefix belongs to the client library, so only the address is
        // looked for.
        EXPECT_TRUE(report[1].contains("127.0.0.1")) << report[1].toStdString();
        EXPECT_EQ(log().count("laczenie ..."), attempt);
        EXPECT_FALSE(log().contains(QString::fromUtf8("Połączono")));
    }
}

// The report puts what the player can do before the server's text, by the
// error's number; other errors, and the program's own texts, stay as they are.
TEST_F(DatabaseWindowTest, ReportsSayWhatToDoFirst)
{
    struct Case
    {
        const char *name;
        // An exception_ptr keeps the thrown type, so one table can hold database errors, the
        // commit error and a plain runtime_error.
        std::exception_ptr error;
        // Null means that the report must be what() unchanged, without advice or the server
        // prefix.
        const char *first;
    };
    // The lambda's name does not hide the namespace: before "::" the language looks up only
    // namespaces, types and templates, so db::Error still resolves, here and in the table.
    const auto db = [](unsigned int code) { return std::make_exception_ptr(db::Error(QStringLiteral("server text"), code)); };
    const char *const link = "Połączenie z serwerem bazy danych zostało przerwane albo nie udało się go nawiązać."
                             " Sprawdź połączenie z siecią i spróbuj ponownie.";
    const char *const busy = "Tabela w bazie danych jest teraz zajęta (używa jej administrator albo inny gracz)."
                             " Spróbuj ponownie za chwilę.";
    const char *const full = "Serwer bazy danych jest pełny i nie przyjmuje teraz nowych połączeń."
                             " Spróbuj ponownie za chwilę.";
    // The fallback for a server error number without advice of its own, such as 1064. Number 0
    // does not get it: that text stays as it is.
    const char *const refused = "Serwer bazy danych odrzucił polecenie.";
    // This case wraps error 2013, which alone would give the link text. The exception's type has
    // to win over its number, or the player would not learn that the station may already be
    // stored.
    const char *const unknownAtCommit = "Połączenie z serwerem zostało przerwane w chwili zatwierdzania zapisu i żaden"
                                        " serwer nie odpowiedział – nie wiadomo, czy stacja została dodana. Gdy"
                                        " połączenie wróci, naciśnij „+” jeszcze raz: zapis sam sprawdzi, czy stacja o"
                                        " tym numerze już jest, i nie doda jej drugi raz.";
    const Case cases[] = {
        {"gone away", db(2006), link},
        {"lost during a statement", db(2013), link},
        {"killed", db(1927), link},
        {"idle link ended by MySQL", db(4031), link},
        {"lock wait, a row's or the table's", db(1205), busy},
        {"deadlock", db(1213), busy},
        {"server full", db(1040), full},
        {"the account's links", db(1203), full},
        {"the account's own limit", db(1226), full},
        {"an add's unknown outcome",
         std::make_exception_ptr(db::CommitOutcomeUnknown(db::Error(QStringLiteral("server text"), 2013))), unknownAtCommit},
        {"syntax", db(1064), refused},
        {"duplicate key", db(1062), refused},
        {"the database layer's own check", std::make_exception_ptr(db::Error(QStringLiteral("The statement takes 2 values"), 0)),
         nullptr},
        {"the program's own", std::make_exception_ptr(std::runtime_error("No valid form name given")), nullptr},
    };
    for (const Case &k : cases) {
        try {
            // Rethrowing lets errorReportText receive the error as a std::exception reference with
            // its real type behind it, as a handler's catch would.
            std::rethrow_exception(k.error);
        } catch (const std::exception &e) {
            const QString text = errorReportText(e);
            if (k.first)
                EXPECT_EQ(text, QString::fromUtf8(k.first) + "\n\nKomunikat serwera: server text") << k.name;
            else
                EXPECT_EQ(text, QString::fromUtf8(e.what())) << k.name;
        }
    }
}

TEST_F(DatabaseWindowTest, PresenceListsAndOwner)
{
    useServices();
    // With a limit of 5 minutes, the rows aged 1, 2 and 3 minutes count and the one aged 30 does
    // not. p1 and p3 share a station, which gives the owner lookup two candidates.
    rootSql(QString::fromUtf8(
                "INSERT INTO %1.smf_stations (station, last_seen) VALUES "
                "('p1:Łódź Kaliska 4a7c.sc', NOW() - INTERVAL 3 MINUTE),"
                "('p2:Dolna Wies 9.sc', NOW() - INTERVAL 1 MINUTE),"
                "('p3:Łódź Kaliska 4a7c.sc', NOW() - INTERVAL 2 MINUTE),"
                "('old:Stara 1.sc', NOW() - INTERVAL 30 MINUTE);"
                "INSERT INTO %1.smf_trains (train, last_seen) VALUES ('12345@p2', NOW()), ('777', NOW() - INTERVAL 1 MINUTE);")
                .arg(forumDb()));
    MainWindow &f = startForm();
    f.generator().clearOnlineStations();
    finish(f.generator().loadOnlineStations(5));
    finish(f.generator().loadOnlineTrains(5));
    // Newest first: p2 (1 minute), p3 (2), p1 (3). The player ends at the colon and the number
    // starts after the last space, so "p2:Dolna Wies 9.sc" becomes "[p2] : Dolna Wies : 9.sc"
    // although the name itself holds a space.
    EXPECT_EQ(entries("CBSONL"),
              (QStringList{"[p2] : Dolna Wies : 9.sc", QString::fromUtf8("[p3] : Łódź Kaliska : 4a7c.sc"),
                           QString::fromUtf8("[p1] : Łódź Kaliska : 4a7c.sc")}));
    EXPECT_EQ(control<QComboBox>("CBSONL")->currentText(), "[p2] : Dolna Wies : 9.sc");
    // A train with "@" is listed from that sign on, so "12345@p2" gives "@p2"; one without it is
    // listed whole.
    EXPECT_EQ(entries("LBT"), (QStringList{"@p2", "777"}));
    EXPECT_EQ(control<QComboBox>("LBT")->currentText(), "@p2");
    // Rows are filled from index 1, so three stations leave the next free row at 4 and the newest
    // one at [1].
    EXPECT_EQ(f.generator().onlineStations().nextRow(), 4);
    EXPECT_EQ(f.generator().onlineStations()[1].field1, "Dolna Wies");
    EXPECT_EQ(f.generator().onlineStations()[1].field3, "p2");

    // The oldest matching row gives the owner; no match clears it.
    control<QSpinBox>("SELS")->setValue(5);
    settle();
    struct OwnerCase
    {
        QString name, number, owner, caption;
    };
    // Hits and misses alternate, so each miss has an earlier owner to clear. "Łódź" is only the
    // start of the stored "Łódź Kaliska", so part of a name is enough, and p1 wins over p3 because
    // its row is a minute older.
    const OwnerCase owners[] = {
        {QString::fromUtf8("Łódź"), "4a7c", "p1", "obsada: p1"},
        {"Nowhere", "4a7c", "", "obsada:"},
        {QString::fromUtf8("Łódź"), "4a7c", "p1", "obsada: p1"},
        {"", "", "", "obsada:"},
    };
    for (const OwnerCase &k : owners) {
        finish(f.generator().findStationOwner(k.name, k.number));
        EXPECT_EQ(f.generator().stationOwner(), k.owner) << k.name.toStdString();
        EXPECT_EQ(control<QLabel>("LSTOWNER")->text(), k.caption) << k.name.toStdString();
    }

    // Nothing fresh: the lists are emptied and show an empty text.
    finish(f.generator().loadOnlineStations(0));
    // The station rows are at least a minute old, so a limit of 0 minutes matches none of them.
    EXPECT_TRUE(entries("CBSONL").isEmpty());
    EXPECT_EQ(control<QComboBox>("CBSONL")->currentText(), "");
}

TEST_F(DatabaseWindowTest, ChoosingAnOnlineStationOnlyMovesTheFocus)
{
    useServices();
    rootSql(QString("INSERT INTO %1.smf_stations (station, last_seen) VALUES ('p1:A 1.sc', NOW()), ('p2:B 2.sc', NOW());")
                .arg(forumDb()));
    MainWindow &f = startForm();
    f.show();
    // hasFocus() is true only in the active window, and show() alone does not guarantee
    // activation.
    QApplication::setActiveWindow(&f);
    auto *cbsonl = control<QComboBox>("CBSONL");
    cbsonl->setFocus();
    finish(f.generator().loadOnlineStations(5));
    EXPECT_TRUE(cbsonl->hasFocus()) << "filling the list is no user change";
    cbsonl->setFocus();
    // The key changes the entry as a user would. Filling the list also set a current entry, so the
    // focus check before this line separates the two causes.
    QTest::keyClick(cbsonl, Qt::Key_Down);
    settle();
    EXPECT_TRUE(control<QLineEdit>("EFOCUS")->hasFocus());
}

} // namespace
