/*
 * Reads stations, their names and their routes through the one query object that the catalogue
 * source carries, and matches online stations to catalogue numbers in memory. Each database read
 * selects the database, opens the query under a closer and copies the rows into plain values.
 * Where a read yields, it does so after the closer's block, so that code running meanwhile finds
 * the shared query closed.
 */
#include "catalogue_reads.h"

#include "db/query.h"

#include <QVariantList>

#include <algorithm>

namespace catalogue_reads {

int lastStationId(const db::Source &catalogue)
{
    catalogue.selectDatabase();
    db::Query &q = catalogue.query;
    int id = 0;
    {
        db::QueryCloser closer(q);
        // Rows come in no fixed order (an index on nazwa may serve a plain
        // SELECT id), so "the last row read" need not be the highest id.
        q.prepare(QStringLiteral("SELECT MAX(id) AS id FROM tab_stacje"));
        for (q.open(); !q.eof(); q.next())
            id = int(q.fieldInt(QStringLiteral("id")));
    }
    catalogue.yieldControl();
    return id;
}

// Several rows may match; each overwrites the one before, so the last read wins. There is no yield
// here, so the closer may last to the end of the function.
int findStationIdByName(const db::Source &catalogue, const QString &name)
{
    catalogue.selectDatabase();
    db::Query &q = catalogue.query;
    db::QueryCloser closer(q);
    q.prepare(QStringLiteral("SELECT id FROM tab_stacje WHERE nazwa = ?"), {name});
    int id = 0;
    for (q.open(); !q.eof(); q.next())
        id = int(q.fieldInt(QStringLiteral("id")));
    return id;
}

QStringList findStationNameById(const db::Source &catalogue, int id, QString &name)
{
    catalogue.selectDatabase();
    const QString idText = QString::number(id);
    QStringList log;
    db::Query &q = catalogue.query;
    {
        db::QueryCloser closer(q);
        // The server narrows the rows; the match itself is on the id's text, so
        // an id column holding "07" would still not name station 7.
        q.prepare(QStringLiteral("SELECT id, nazwa FROM tab_stacje WHERE id = ?"), {id});
        for (q.open(); !q.eof(); q.next()) {
            if (q.field(QStringLiteral("id")) != idText)
                continue;
            // With several matches the name of the last one stays, while the log keeps a line for
            // each.
            name = q.field(QStringLiteral("nazwa"));
            log.append(idText + QStringLiteral(" = ") + name);
        }
    }
    catalogue.yieldControl();
    return log;
}

QStringList loadStationRoutes(const db::Source &catalogue, int stationId)
{
    catalogue.selectDatabase();
    db::Query &q = catalogue.query;
    db::QueryCloser closer(q);
    q.prepare(QStringLiteral("SELECT szlak FROM tab_stacje_szlaki WHERE id_stacja = ?"), {stationId});
    QStringList routes;
    for (q.open(); !q.eof(); q.next())
        routes.append(q.field(QStringLiteral("szlak")));
    return routes;
}

QList<db::StationNameRow> loadStationNames(const db::Source &catalogue, const QList<int> &ids)
{
    QList<db::StationNameRow> rows;
    // An empty list returns before the database is touched, and without a yield.
    if (ids.isEmpty())
        return rows;
    catalogue.selectDatabase();
    // The count is rounded up to a power of two: 5 ids give 8 slots, and the last id fills the
    // three spare ones. A repeated value in an IN list adds no rows.
    qsizetype slots = 1;
    while (slots < ids.size())
        slots *= 2;
    QVariantList params;
    for (qsizetype i = 0; i < slots; ++i)
        params.append(ids[std::min(i, ids.size() - 1)]);
    // For 4 slots the repeated text is ",?,?,?,?", and mid(1) drops the leading comma.
    const QString placeholders = QStringLiteral(",?").repeated(slots).mid(1);
    db::Query &q = catalogue.query;
    {
        db::QueryCloser closer(q);
        q.prepare(QStringLiteral("SELECT id, nazwa FROM tab_stacje WHERE id IN (") + placeholders + QLatin1Char(')'), params);
        for (q.open(); !q.eof(); q.next())
            rows.append({q.field(QStringLiteral("id")), q.field(QStringLiteral("nazwa"))});
    }
    catalogue.yieldControl();
    return rows;
}

QList<int> matchedStationIds(const FixedTable<TStations> &online, const FixedTable<TStations> &numbers)
{
    QList<int> ids;
    // Rows count from 1, and nextRow() is one past the last stored row.
    for (int o = 1; o < online.nextRow(); ++o) {
        const QString &file = online[o].field2;
        // An empty file name ends the inner loop at once, so that online row matches nothing.
        for (int c = 1; c < numbers.nextRow() && !file.isEmpty(); ++c) {
            const int id = numbers[c].field1.toInt();
            // A number "ab" matches the file "ab.sc". An empty number is passed over, or it would
            // match a file called just ".sc"; the contains check keeps the first place of an id
            // met twice.
            if (!numbers[c].field2.isEmpty() && numbers[c].field2 + QStringLiteral(".sc") == file && !ids.contains(id))
                ids.append(id);
        }
    }
    return ids;
}

} // namespace catalogue_reads
