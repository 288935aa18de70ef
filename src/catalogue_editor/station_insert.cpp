#include "catalogue_editor/station_insert.h"

#include "catalogue_editor/station_entry.h"
#include "db/catalogue.h"

NumberCheck checkNumberTaken(const db::Source &catalogue, const QString &number)
{
    catalogue.selectDatabase();
    db::Query &q = catalogue.query;
    // The row would hold the number as the code page keeps it ("Ж12" as "?12"),
    // so that is the text to compare, and to fold.
    const QString wanted = foldNumberCase(q.connection().readBack(number));
    NumberCheck check;
    for (const db::NumberRow &row : db::loadNumberRows(catalogue, wanted)) {
        if (foldNumberCase(row.numer) != wanted)
            continue;
        check.taken = true;
        check.stationId = row.stationId;
    }
    return check;
}

namespace {

// Tries in all. A lock wait time-out has already cost the server's whole
// wait, so a second one is reported rather than waited out again.
constexpr int kAttempts = 5;
constexpr int kLockWaitTimeouts = 2;

const QString kLockingRead = QStringLiteral("SELECT MAX(id) AS id FROM tab_stacje LOCK IN SHARE MODE");
const QString kPlainRead = QStringLiteral("SELECT MAX(id) AS id FROM tab_stacje");
const QString kStationInsert = QStringLiteral("INSERT INTO tab_stacje (id, nazwa, dodal, data) VALUES (?, ?, ?, ?)");
const QString kNumberInsert = QStringLiteral("INSERT INTO tab_stacje_numery (id_stacja, numer) VALUES (?, ?)");
const QString kRouteInsert = QStringLiteral("INSERT INTO tab_stacje_szlaki (id_stacja, szlak, tory, trakcja, dodal)"
                                            " VALUES (?, ?, ?, ?, ?)");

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
            return readHighestId(q, kLockingRead);
        } catch (const db::Error &e) {
            if (e.code() != db::server_error::TableAccessDenied)
                throw;
            lockingRead = false;
        }
    }
    return readHighestId(q, kPlainRead);
}

// One transaction; any error rolls it back and is thrown. undone tells
// whether the rollback undid everything the attempt wrote.
int insertOnce(db::Query &q, const NewStation &station, bool &lockingRead, bool &undone)
{
    db::Connection &connection = q.connection();
    connection.beginTransaction();
    int id = 0;
    bool writing = false;
    try {
        id = readHighestId(q, lockingRead) + 1;
        writing = true;
        q.prepare(kStationInsert, {id, station.nazwa, station.dodal, station.data});
        q.exec();
        q.prepare(kNumberInsert, {id, station.numer});
        q.exec();
        for (const NewRoute &route : station.routes) {
            q.prepare(kRouteInsert, {id, route.szlak, route.tory, route.trakcja, station.dodal});
            q.exec();
        }
        q.close();
    } catch (const db::Error &e) {
        q.close();
        undone = connection.rollback();
        // The link went under a write: the server rolls back what it can, but
        // a table without transactions (MyISAM) keeps a row that reached it,
        // and a row still waiting for a lock may land after we gave up.
        if (writing && !undone && db::errorKind(e.code()) == db::ErrorKind::Link)
            throw CommitOutcomeUnknown(e, false);
        throw;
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

// The server refused the compound statement itself (an older server, a
// proxy): the add goes statement by statement.
struct CompoundRefused
{
};

// The compound statement's parts in order, as the statement hook sees them:
// the texts of the statement-by-statement path.
QStringList compoundParts(const NewStation &station, bool lockingRead)
{
    QStringList parts{QStringLiteral("START TRANSACTION"), lockingRead ? kLockingRead : kPlainRead, kStationInsert,
                      kNumberInsert};
    for (qsizetype i = 0; i < station.routes.size(); ++i)
        parts << kRouteInsert;
    parts << QStringLiteral("COMMIT");
    return parts;
}
constexpr qsizetype kFirstWrite = 2;

// The whole transaction in one compound statement, so that the server runs it
// from START TRANSACTION to COMMIT without waiting on the network: the locks
// are held for no round trip. On any error its handler rolls back at once and
// keeps the first condition the rollback raised, 1196 where tables without
// transactions kept their rows. The new id stays in a session variable.
QString compoundInsert(const NewStation &station, bool lockingRead)
{
    QString sql = QStringLiteral(
        "BEGIN NOT ATOMIC"
        " DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN"
        " ROLLBACK; GET DIAGNOSTICS CONDITION 1 @ferrik_rollback = MYSQL_ERRNO; RESIGNAL; END;"
        " SET @ferrik_rollback = 0, @ferrik_id = NULL;"
        " START TRANSACTION;");
    sql += QLatin1Char(' ') + (lockingRead ? kLockingRead : kPlainRead) + QStringLiteral(" INTO @ferrik_id;");
    sql += QStringLiteral(" SET @ferrik_id = COALESCE(@ferrik_id, 0) + 1;");
    const auto withId = [](QString insert) {
        return QLatin1Char(' ') + insert.replace(QStringLiteral("(?,"), QStringLiteral("(@ferrik_id,")) + QLatin1Char(';');
    };
    sql += withId(kStationInsert) + withId(kNumberInsert);
    for (qsizetype i = 0; i < station.routes.size(); ++i)
        sql += withId(kRouteInsert);
    sql += QStringLiteral(" COMMIT; END");
    return sql;
}

bool compoundRefused(unsigned int code)
{
    switch (code) {
    case 1064: // ER_PARSE_ERROR: no compound statements
    case 1295: // ER_UNSUPPORTED_PS: not as a prepared statement
        return true;
    default:
        return false;
    }
}

bool isClash(unsigned int code)
{
    return code == db::server_error::Deadlock || code == db::server_error::DuplicateKey
           || code == db::server_error::LockWaitTimeout;
}

int insertCompound(db::Query &q, const NewStation &station, bool &lockingRead, bool &undone)
{
    db::Connection &connection = q.connection();
    for (;;) {
        // The hook's refusal of a part stands for the server's: the handler
        // would have rolled back what went before it.
        const QStringList parts = compoundParts(station, lockingRead);
        bool readRefused = false;
        for (qsizetype i = 0; i < parts.size() && !readRefused; ++i) {
            const unsigned int code = connection.statementHookCode(parts[i]);
            if (code == 0)
                continue;
            if (i == 1 && lockingRead && code == db::server_error::TableAccessDenied) {
                readRefused = true;
                continue;
            }
            try {
                connection.failByHook(code, parts[i]);
            } catch (const db::Error &e) {
                if (i >= kFirstWrite && db::errorKind(code) == db::ErrorKind::Link)
                    throw CommitOutcomeUnknown(e, i == parts.size() - 1);
                throw;
            }
        }
        if (readRefused) {
            lockingRead = false;
            continue;
        }

        QVariantList values{station.nazwa, station.dodal, station.data, station.numer};
        for (const NewRoute &route : station.routes)
            values << route.szlak << route.tory << route.trakcja << station.dodal;
        q.prepare(compoundInsert(station, lockingRead), values, db::Query::Hook::PartsShownByCaller);
        try {
            q.exec();
        } catch (const db::Error &e) {
            // The COMMIT went with the rest: a link lost now may have taken its answer.
            if (db::errorKind(e.code()) == db::ErrorKind::Link)
                throw CommitOutcomeUnknown(e);
            if (compoundRefused(e.code())) {
                connection.noteCompoundRefused();
                throw CompoundRefused{};
            }
            // The locking read refused (MySQL 8.0 before 8.0.22 words it so).
            if (e.code() == db::server_error::TableAccessDenied && lockingRead
                && e.message().startsWith(QLatin1String("SELECT"))) {
                lockingRead = false;
                continue;
            }
            // Asked only where the answer decides a further try.
            if (isClash(e.code())) {
                db::QueryCloser closer(q);
                q.prepare(QStringLiteral("SELECT @ferrik_rollback AS v"));
                q.open();
                undone = q.fieldInt(QStringLiteral("v")) != 1196; // ER_WARNING_NOT_COMPLETE_ROLLBACK
            }
            throw;
        }
        try {
            db::QueryCloser closer(q);
            q.prepare(QStringLiteral("SELECT @ferrik_id AS id"));
            q.open();
            return int(q.fieldInt(QStringLiteral("id")));
        } catch (const db::Error &e) {
            // Written, but its id went with the link: the user looks, as after a lost COMMIT.
            if (db::errorKind(e.code()) == db::ErrorKind::Link)
                throw CommitOutcomeUnknown(e);
            throw;
        }
    }
}

} // namespace

int insertStation(const db::Source &catalogue, const NewStation &station)
{
    catalogue.selectDatabase();
    bool compound = catalogue.query.connection().compoundStatements();
    bool lockingRead = true;
    int timeouts = 0;
    for (int attempt = 1;; ++attempt) {
        bool undone = true;
        try {
            return compound ? insertCompound(catalogue.query, station, lockingRead, undone)
                            : insertOnce(catalogue.query, station, lockingRead, undone);
        } catch (const CompoundRefused &) {
            compound = false;
            --attempt;
            continue;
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
