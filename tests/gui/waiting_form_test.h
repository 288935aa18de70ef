#pragma once

#include "form_fixture.h"

#include "child_process.h"
#include "counting_relay.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <csignal>
#include <functional>
#include <memory>

// The window against the test services with one online station the catalogue
// knows, and the ways to make its calls wait: a table another session holds
// locked, and a relay in front of the server that delays its link or goes silent.
class WaitingFormTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        useServices();
        seed();
    }
    void TearDown() override
    {
        FormTest::TearDown();
        m_locker.stop();
        m_relay.reset();
    }
    void seed()
    {
        rootSql(QString("DELETE FROM %1.smf_stations; DELETE FROM %1.smf_trains; DELETE FROM %2.tab_stacje; DELETE FROM "
                        "%2.tab_stacje_numery; DELETE FROM %2.tab_stacje_szlaki;"
                        "DELETE FROM %2.tab_ferrik;"
                        "INSERT INTO %1.smf_stations (station, last_seen) VALUES ('p1:Dolna Wies 4a7c.sc', NOW());"
                        "INSERT INTO %2.tab_stacje (id, nazwa) VALUES (7, 'Dolna Wies');"
                        "INSERT INTO %2.tab_stacje_numery (id_stacja, numer) VALUES (7, '4a7c');")
                    .arg(forumDb(), catalogueDb()));
    }

    // Another session holds a catalogue table (or one of database) for `seconds`.
    void lockTable(const char *table, int seconds, QString database = QString())
    {
        if (database.isEmpty())
            database = catalogueDb();
        ASSERT_TRUE(m_locker.start(
            "mariadb",
            {"--no-defaults", "--socket=" + env("FERRIK_TEST_DB_SOCKET"), "-uroot", "-e",
             QString("LOCK TABLES %1.%2 WRITE; SELECT SLEEP(%3); UNLOCK TABLES;").arg(database, table).arg(seconds)},
            ChildProcess::Output::Discard));
        // Until the server shows the lock held.
        QDeadlineTimer deadline(10000);
        while (!lockStillHeld() && !deadline.hasExpired())
            QThread::msleep(20);
        ASSERT_TRUE(lockStillHeld()) << "the lock on " << table << " was not taken";
    }
    // The lock of lockTable is still held.
    bool lockStillHeld()
    {
        return rootSql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP%'").value(0) == "1";
    }
    // Runs the loop until the server shows a statement naming table waiting for
    // a lock: the handler has reached its wait. Gives whether it did.
    bool untilWaitingOnLock(const char *table, int ms = 10000)
    {
        const QString sql = QString("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID()"
                                    " AND STATE LIKE 'Waiting for%lock' AND INFO LIKE '%%1%'")
                                .arg(table);
        return runUntil([&] { return rootSql(sql).value(0).toInt() > 0; }, ms);
    }

    // A relay in front of the server, each chunk delayed by delayMs each way;
    // its port replaces the server's in ferrik.ini.
    void useRelay(int delayMs = 0, int timeoutSec = 2)
    {
        m_relay = std::make_unique<CountingRelay>(env("FERRIK_TEST_DB_PORT").toInt(), delayMs, 120);
        addIniLines(
            QString("[database]\nPort=%1\nConnectTimeout=%2\nReadTimeout=%2\n").arg(m_relay->port()).arg(timeoutSec).toUtf8());
    }
    // In effect when these return: the relay answers once it has switched.
    void silenceRelay() { m_relay->silenceLinks(); }
    void flowRelay() { m_relay->flowLinks(); }

    void press(const char *button) { QTest::mouseClick(control<QToolButton>(button), Qt::LeftButton); }
    // Runs the loop for about ms, whatever the window does.
    static void runLoop(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }

    // Runs the loop until cond holds (at most ms); gives whether it held.
    static bool runUntil(const std::function<bool()> &cond, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!cond() && !deadline.hasExpired())
            runLoop(10);
        return cond();
    }

    ChildProcess m_locker;
    std::unique_ptr<CountingRelay> m_relay;
};
