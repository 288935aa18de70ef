#include "catalogue_editor/station_insert.h"

#include "catalogue_editor/station_entry.h"

NumberCheck checkNumberTaken(const db::Source &catalogue, const QString &number)
{
    catalogue.selectDatabase();
    db::Query &q = catalogue.query;
    // The row would hold the number as the code page keeps it ("Ж12" as "?12"),
    // so that is the text to compare, and to fold.
    const QString wanted = foldNumberCase(q.connection().readBack(number));
    NumberCheck check;
    {
        db::QueryCloser closer(q);
        q.prepare(QStringLiteral("SELECT id_stacja, numer FROM tab_stacje_numery"));
        for (q.open(); !q.eof(); q.next()) {
            if (foldNumberCase(q.field(QStringLiteral("numer"))) != wanted)
                continue;
            check.taken = true;
            check.stationId = q.field(QStringLiteral("id_stacja"));
        }
    }
    catalogue.yieldControl();
    return check;
}

CommitOutcomeUnknown::CommitOutcomeUnknown(const db::Error &cause)
    : db::Error(QStringLiteral("The link to the database server was lost while the new station was being committed"
                               " (%1). It may or may not have been added: refresh the station list before adding it"
                               " again.")
                    .arg(cause.message()),
                cause.code())
{
}

namespace {

// Tries in all. A lock wait time-out has already cost the server's whole
// wait, so a second one is reported rather than waited out again.
constexpr int kAttempts = 5;
constexpr int kLockWaitTimeouts = 2;

int readHighestId(db::Query &q, const QString &sql)
{
    db::QueryCloser closer(q);
    q.prepare(sql);
    int id = 0;
    for (q.open(); !q.eof(); q.next())
        id = int(q.fieldInt(QStringLiteral("id")));
    return id;
}

// The highest id inside the open transaction. The share-mode read needs no
// more than SELECT on MariaDB, MySQL 5.x and MySQL 8.0.22 on; MySQL 8.0
// before 8.0.22 refuses it without UPDATE, DELETE or LOCK TABLES. There the
// plain read stands in, and lockingRead stays off for the further tries.
int readHighestId(db::Query &q, bool &lockingRead)
{
    if (lockingRead) {
        try {
            return readHighestId(q, QStringLiteral("SELECT MAX(id) AS id FROM tab_stacje LOCK IN SHARE MODE"));
        } catch (const db::Error &e) {
            if (e.code() != db::server_error::TableAccessDenied)
                throw;
            lockingRead = false;
        }
    }
    return readHighestId(q, QStringLiteral("SELECT MAX(id) AS id FROM tab_stacje"));
}

// One transaction; any error rolls it back and is thrown. undone tells
// whether the rollback undid everything the attempt wrote.
int insertOnce(db::Query &q, const NewStation &station, bool &lockingRead, bool &undone)
{
    db::Connection &connection = q.connection();
    connection.beginTransaction();
    int id = 0;
    try {
        id = readHighestId(q, lockingRead) + 1;
        q.prepare(QStringLiteral("INSERT INTO tab_stacje (id, nazwa, dodal, data) VALUES (?, ?, ?, ?)"),
                  {id, station.nazwa, station.dodal, station.data});
        q.exec();
        q.prepare(QStringLiteral("INSERT INTO tab_stacje_numery (id_stacja, numer) VALUES (?, ?)"),
                  {id, station.numer});
        q.exec();
        for (const NewRoute &route : station.routes) {
            q.prepare(QStringLiteral("INSERT INTO tab_stacje_szlaki (id_stacja, szlak, tory, trakcja, dodal)"
                                     " VALUES (?, ?, ?, ?, ?)"),
                      {id, route.szlak, route.tory, route.trakcja, station.dodal});
            q.exec();
        }
        q.close();
    } catch (...) {
        q.close();
        undone = connection.rollback();
        throw;
    }
    try {
        connection.commit();
    } catch (const db::Error &e) {
        // The link is gone with the COMMIT on its way or done: nobody knows.
        if (!connection.isOpen())
            throw CommitOutcomeUnknown(e);
        undone = connection.rollback();
        throw;
    }
    return id;
}

} // namespace

int insertStation(const db::Source &catalogue, const NewStation &station)
{
    catalogue.selectDatabase();
    bool lockingRead = true;
    int timeouts = 0;
    for (int attempt = 1;; ++attempt) {
        bool undone = true;
        try {
            return insertOnce(catalogue.query, station, lockingRead, undone);
        } catch (const CommitOutcomeUnknown &) {
            throw;
        } catch (const db::Error &e) {
            // Two adders that read the same highest id meet in one of these:
            // share locks that both hold (a deadlock, or a time-out when the
            // server does not look for deadlocks), the same id written twice
            // (a duplicate key), or a cluster's conflict found at commit (a
            // deadlock). The loser, rolled back, reads the id again.
            bool clash = false;
            switch (e.code()) {
            case db::server_error::Deadlock:
            case db::server_error::DuplicateKey:
                clash = true;
                break;
            case db::server_error::LockWaitTimeout:
                clash = ++timeouts < kLockWaitTimeouts;
                break;
            default:
                break;
            }
            // Where the rollback left rows behind, another try would add a second station.
            if (!clash || !undone || attempt == kAttempts)
                throw;
        }
    }
}
