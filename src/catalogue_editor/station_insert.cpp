#include "catalogue_editor/station_insert.h"

#include "catalogue_editor/station_entry.h"
#include "db/catalogue.h"

#include <chrono>
#include <optional>
#include <random>
#include <thread>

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

using Clock = std::chrono::steady_clock;

// Conflicts run again within this budget, after pauses that grow from about
// 10 ms; a lock wait time-out has already cost the server's whole wait, so a
// second one is reported rather than waited out again.
constexpr auto kRetryBudget = std::chrono::milliseconds(4000);
constexpr int kLockWaitTimeouts = 2;

// What orders the adders of one server: an exclusive lock on the first
// station row, taken before anything is read. MySQL 8.0 refuses FOR UPDATE to
// an account without UPDATE (before 8.0.22 the share mode too); the share
// mode orders nothing but waits for a writer of that row, and without any
// gate the duplicate id is what makes the second adder run again.
enum class Gate { Exclusive, Shared, None };

const QString kIsolation = QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
const QString kGateExclusive = QStringLiteral("SELECT id FROM tab_stacje ORDER BY id LIMIT 1 FOR UPDATE");
const QString kGateShared = QStringLiteral("SELECT id FROM tab_stacje ORDER BY id LIMIT 1 LOCK IN SHARE MODE");
const QString kNextId = QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1 AS id FROM tab_stacje");
const QString kStationInsert = QStringLiteral("INSERT INTO tab_stacje (id, nazwa, dodal, data) VALUES (?, ?, ?, ?)");
const QString kNumberInsert = QStringLiteral("INSERT INTO tab_stacje_numery (id_stacja, numer) VALUES (?, ?)");
const QString kRouteInsert = QStringLiteral("INSERT INTO tab_stacje_szlaki (id_stacja, szlak, tory, trakcja, dodal)"
                                            " VALUES (?, ?, ?, ?, ?)");

// The column's bytes with a-z folded to A-Z and nothing else, as
// foldNumberCase folds: the server's own case rules (and its collation, which
// also ignores trailing spaces) would fold more.
QString foldedBytes(const QString &column)
{
    QString sql = QStringLiteral("CAST(%1 AS BINARY)").arg(column);
    for (char c = 'a'; c <= 'z'; ++c)
        sql = QStringLiteral("REPLACE(%1, '%2', '%3')").arg(sql, QChar(c), QChar(c - 'a' + 'A'));
    return sql;
}

// The key finds the number's rows (its collation can only widen the match:
// case, trailing spaces); the folded bytes keep the exact ones. Values: the
// number as stored, then folded (takenByValues).
const QString &takenByCondition()
{
    static const QString condition =
        QStringLiteral("numer = ? AND ") + foldedBytes(QStringLiteral("numer")) + QStringLiteral(" = CAST(? AS BINARY)");
    return condition;
}

QString takenByRead()
{
    return QStringLiteral("SELECT MAX(id_stacja) AS id FROM tab_stacje_numery WHERE ") + takenByCondition();
}

// The number as its row would hold it, folded: what the check compares.
QString foldedNumber(const db::Connection &connection, const QString &number)
{
    return foldNumberCase(connection.readBack(number));
}

QVariantList takenByValues(const db::Connection &connection, const QString &number)
{
    return {connection.readBack(number), foldedNumber(connection, number)};
}

const QString &gateRead(Gate gate)
{
    return gate == Gate::Exclusive ? kGateExclusive : kGateShared;
}

// A refused gate gives way to the next one down.
bool gateRefused(unsigned int code, Gate &gate)
{
    if (code != db::server_error::TableAccessDenied || gate == Gate::None)
        return false;
    gate = gate == Gate::Exclusive ? Gate::Shared : Gate::None;
    return true;
}

int readInt(db::Query &q, const QString &sql, const QVariantList &values = {})
{
    db::QueryCloser closer(q);
    q.prepare(sql, values);
    int value = 0;
    for (q.open(); !q.eof(); q.next())
        value = int(q.fieldInt(QStringLiteral("id")));
    return value;
}

InsertOutcome written(int id)
{
    InsertOutcome outcome;
    outcome.id = id;
    return outcome;
}

InsertOutcome numberTaken(int id)
{
    InsertOutcome outcome;
    outcome.result = InsertOutcome::Result::NumberTaken;
    outcome.id = id;
    return outcome;
}

// One transaction, statement by statement; any error rolls it back and is
// thrown. undone tells whether the rollback undid everything the attempt wrote.
InsertOutcome insertOnce(db::Query &q, const NewStation &station, Gate &gate, bool &undone)
{
    db::Connection &connection = q.connection();
    q.prepare(kIsolation);
    q.exec();
    connection.beginTransaction();
    int id = 0;
    bool writing = false;
    try {
        while (gate != Gate::None) {
            try {
                readInt(q, gateRead(gate));
                break;
            } catch (const db::Error &e) {
                if (!gateRefused(e.code(), gate))
                    throw;
            }
        }
        id = readInt(q, kNextId);
        const int taken = readInt(q, takenByRead(), takenByValues(connection, station.numer));
        if (taken > 0) {
            undone = connection.rollback();
            return numberTaken(taken);
        }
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
    return written(id);
}

// The server refused the compound statement itself (an older server, a
// proxy): the add goes statement by statement.
struct CompoundRefused
{
};

// The whole transaction in one compound statement, so that the server runs it
// from START TRANSACTION to COMMIT without waiting on the network: the locks
// are held for no round trip, and its answer carries the new id, or the
// station that has the number. On any error its handler rolls back at once
// and keeps the first condition the rollback raised, 1196 where tables
// without transactions kept their rows.
QString compoundInsert(const NewStation &station, Gate gate)
{
    QString sql = QStringLiteral("BEGIN NOT ATOMIC"
                                 " DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;"
                                 " DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN"
                                 " ROLLBACK; GET DIAGNOSTICS CONDITION 1 @ferrik_rollback = MYSQL_ERRNO; RESIGNAL; END;"
                                 " SET @ferrik_rollback = 0, @ferrik_id = NULL, @ferrik_taken = NULL;"
                                 " SET TRANSACTION ISOLATION LEVEL READ COMMITTED;"
                                 " START TRANSACTION;");
    if (gate != Gate::None)
        sql += QStringLiteral(" SELECT id INTO @ferrik_gate FROM tab_stacje ORDER BY id LIMIT 1 ") +
            (gate == Gate::Exclusive ? QStringLiteral("FOR UPDATE;") : QStringLiteral("LOCK IN SHARE MODE;"));
    sql += QStringLiteral(" SELECT COALESCE(MAX(id), 0) + 1 INTO @ferrik_id FROM tab_stacje;");
    sql += QStringLiteral(" SELECT MAX(id_stacja) INTO @ferrik_taken FROM tab_stacje_numery WHERE ") + takenByCondition() +
        QLatin1Char(';');
    sql += QStringLiteral(" IF @ferrik_taken IS NULL THEN");
    const auto withId = [](QString insert) {
        return QLatin1Char(' ') + insert.replace(QStringLiteral("(?,"), QStringLiteral("(@ferrik_id,")) + QLatin1Char(';');
    };
    sql += withId(kStationInsert) + withId(kNumberInsert);
    for (qsizetype i = 0; i < station.routes.size(); ++i)
        sql += withId(kRouteInsert);
    sql += QStringLiteral(" END IF; COMMIT; SELECT @ferrik_id AS id, @ferrik_taken AS taken; END");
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
    return code == db::server_error::Deadlock || code == db::server_error::DuplicateKey ||
        code == db::server_error::LockWaitTimeout;
}

InsertOutcome insertCompound(db::Query &q, const NewStation &station, Gate &gate, bool &undone)
{
    db::Connection &connection = q.connection();
    for (;;) {
        QVariantList values = takenByValues(connection, station.numer);
        values << station.nazwa << station.dodal << station.data << station.numer;
        for (const NewRoute &route : station.routes)
            values << route.szlak << route.tory << route.trakcja << station.dodal;
        db::QueryCloser closer(q);
        q.prepare(compoundInsert(station, gate), values);
        try {
            q.open();
        } catch (const db::Error &e) {
            // The COMMIT went with the rest: a link lost now may have taken its answer.
            if (db::errorKind(e.code()) == db::ErrorKind::Link)
                throw CommitOutcomeUnknown(e);
            if (compoundRefused(e.code())) {
                connection.noteCompoundRefused();
                throw CompoundRefused{};
            }
            // The locking read refused (MySQL 8.0 words it so).
            if (e.code() == db::server_error::TableAccessDenied && e.message().startsWith(QLatin1String("SELECT")) &&
                gateRefused(e.code(), gate))
                continue;
            // Asked only where the answer decides a further try.
            if (isClash(e.code())) {
                db::QueryCloser again(q);
                q.prepare(QStringLiteral("SELECT @ferrik_rollback AS v"));
                q.open();
                undone = q.fieldInt(QStringLiteral("v")) != 1196; // ER_WARNING_NOT_COMPLETE_ROLLBACK
            }
            throw;
        }
        const int taken = int(q.fieldInt(QStringLiteral("taken")));
        if (taken > 0)
            return numberTaken(taken);
        return written(int(q.fieldInt(QStringLiteral("id"))));
    }
}

// A short pause before the next try, growing with each one and random, so
// that adders that clashed do not meet again at once.
Clock::duration pauseBefore(int attempt, std::mt19937 &random)
{
    const int top = 10 << std::min(attempt - 1, 6); // 10 ms .. 640 ms
    std::uniform_int_distribution<int> ms(top / 2, top);
    return std::chrono::milliseconds(ms(random));
}

const QStringList kCatalogueTables{QStringLiteral("tab_stacje"), QStringLiteral("tab_stacje_numery"),
                                   QStringLiteral("tab_stacje_szlaki")};

std::optional<InsertOutcome> tooLong(db::Query &q, const NewStation &station, ColumnWidths &widths)
{
    db::Connection &connection = q.connection();
    if (!widths.read || !connection.isOpen() || widths.linkSetups != connection.counts().setups) {
        widths.widths = connection.repeatable([&q] { return db::readColumnWidths(q, kCatalogueTables); });
        widths.linkSetups = connection.counts().setups;
        widths.read = true;
    }
    const auto over = [&](const char *column, const QString &text, int route = -1) -> std::optional<InsertOutcome> {
        const QString key = QLatin1String(column);
        const int width = widths.widths.value(key, -1);
        // One character of the code page is one character of the column.
        if (width < 0 || connection.encode(text).size() <= width)
            return std::nullopt;
        InsertOutcome outcome;
        outcome.result = InsertOutcome::Result::TooLong;
        outcome.field = key.section(QLatin1Char('.'), 1);
        outcome.limit = width;
        outcome.route = route;
        return outcome;
    };
    for (const auto &[column, text] : {std::pair{"tab_stacje.nazwa", station.nazwa},
                                       {"tab_stacje_numery.numer", station.numer},
                                       {"tab_stacje.dodal", station.dodal},
                                       {"tab_stacje_szlaki.dodal", station.dodal},
                                       {"tab_stacje.data", station.data}})
        if (auto outcome = over(column, text))
            return outcome;
    for (int i = 0; i < station.routes.size(); ++i)
        if (auto outcome = over("tab_stacje_szlaki.szlak", station.routes[i].szlak, i))
            return outcome;
    return std::nullopt;
}

// The write's answer went with its link: a new link reads what it would have
// left, within the link's deadline. Only when no server answers that either
// is the outcome unknown.
InsertOutcome findOutAfterLoss(db::Query &q, const NewStation &station, const CommitOutcomeUnknown &lost)
{
    int id = 0;
    try {
        id = q.connection().repeatable([&q, &station] { return findWrittenStation(q, station); });
    } catch (const db::Error &) {
        throw lost;
    }
    InsertOutcome outcome;
    if (id > 0) {
        outcome.id = id;
        outcome.foundAfterLoss = true;
    } else {
        outcome.result = InsertOutcome::Result::NotWritten;
    }
    return outcome;
}

} // namespace

UnfitText unfitText(const db::Connection &connection, const QString &text)
{
    UnfitText unfit;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString character = text.mid(i, n);
        i += n;
        const char32_t code = character.toUcs4().value(0);
        if (code < 0x20 || (code >= 0x7f && code < 0xa0) || code == 0x2028 || code == 0x2029) {
            unfit.controlCharacters = true;
            continue;
        }
        if (connection.readBack(character) != character && !unfit.missingLetters.contains(character))
            unfit.missingLetters += character;
    }
    return unfit;
}

int findWrittenStation(db::Query &q, const NewStation &station)
{
    // Through the number's key, then byte for byte.
    QVariantList values = takenByValues(q.connection(), station.numer);
    values << station.nazwa << station.dodal << station.data;
    return readInt(q,
                   QStringLiteral("SELECT MAX(s.id) AS id FROM tab_stacje_numery n JOIN tab_stacje s ON s.id = n.id_stacja"
                                  " WHERE ") +
                       takenByCondition() +
                       QStringLiteral(" AND CAST(s.nazwa AS BINARY) = CAST(? AS BINARY)"
                                      " AND CAST(s.dodal AS BINARY) = CAST(? AS BINARY)"
                                      " AND CAST(s.data AS BINARY) = CAST(? AS BINARY)"),
                   values);
}

InsertOutcome insertStation(const db::Source &catalogue, const NewStation &station, ColumnWidths *widths)
{
    catalogue.selectDatabase();
    db::Query &q = catalogue.query;
    if (widths)
        if (std::optional<InsertOutcome> outcome = tooLong(q, station, *widths))
            return *outcome;
    bool compound = q.connection().compoundStatements();
    Gate gate = Gate::Exclusive;
    int timeouts = 0;
    const Clock::time_point start = Clock::now();
    std::mt19937 random(std::random_device{}());
    for (int attempt = 1;; ++attempt) {
        bool undone = true;
        try {
            return compound ? insertCompound(q, station, gate, undone) : insertOnce(q, station, gate, undone);
        } catch (const CompoundRefused &) {
            compound = false;
            continue;
        } catch (const CommitOutcomeUnknown &lost) {
            return findOutAfterLoss(q, station, lost);
        } catch (const db::Error &e) {
            // Two adders meet in one of these: the same id written twice (a
            // duplicate key, or a cluster's certification failure, which the
            // server gives as a deadlock), a deadlock, or a lock wait time-out.
            // The loser, rolled back, reads again.
            bool clash = false;
            switch (e.code()) {
            case db::server_error::Deadlock:
            case db::server_error::DuplicateKey:
            // A cluster node that aborts a statement-by-statement add for
            // another node's write may lose the statement it was running;
            // the transaction is gone with it, and never reached COMMIT.
            case db::server_error::UnknownStatement:
                clash = true;
                break;
            case db::server_error::LockWaitTimeout:
                clash = ++timeouts < kLockWaitTimeouts;
                break;
            default:
                break;
            }
            // Where the rollback left rows behind, another try would add a second station.
            if (!clash || !undone)
                throw;
            // A lock wait time-out has its own limit: it says nothing of how
            // long the next wait takes once the holder is gone.
            const Clock::duration pause = pauseBefore(attempt, random);
            if (e.code() != db::server_error::LockWaitTimeout && Clock::now() + pause - start > kRetryBudget)
                throw;
            std::this_thread::sleep_for(pause);
        }
    }
}
