#include "db/catalogue.h"

namespace db {

void loadCatalogueNumbers(const Source &catalogue, FixedTable<TStations> &numbers)
{
    catalogue.selectDatabase();
    numbers.beginLoad();
    Query &q = catalogue.query;
    {
        QueryCloser closer(q);
        q.prepare(QStringLiteral("SELECT id_stacja, numer FROM tab_stacje_numery"));
        for (q.open(); !q.eof() && !numbers.isFull(); q.next())
            numbers.append({q.field(QStringLiteral("id_stacja")), q.field(QStringLiteral("numer")), QString()});
    }
    catalogue.yieldControl();
}

int findStationIdByName(const Source &catalogue, const QString &name)
{
    catalogue.selectDatabase();
    Query &q = catalogue.query;
    QueryCloser closer(q);
    q.prepare(QStringLiteral("SELECT id FROM tab_stacje WHERE nazwa = ?"), {name});
    int id = 0;
    for (q.open(); !q.eof(); q.next())
        id = int(q.fieldInt(QStringLiteral("id")));
    return id;
}

QStringList findStationNameById(const Source &catalogue, int id, QString &name)
{
    catalogue.selectDatabase();
    const QString idText = QString::number(id);
    QStringList log;
    Query &q = catalogue.query;
    {
        QueryCloser closer(q);
        // The server narrows the rows; the match itself is on the id's text, so
        // an id column holding "07" would still not name station 7.
        q.prepare(QStringLiteral("SELECT id, nazwa FROM tab_stacje WHERE id = ?"), {id});
        for (q.open(); !q.eof(); q.next()) {
            if (q.field(QStringLiteral("id")) != idText)
                continue;
            const QString rowName = q.field(QStringLiteral("nazwa"));
            log.append(idText + QStringLiteral(" = ") + rowName);
            name = rowName;
        }
    }
    catalogue.yieldControl();
    return log;
}

int lastStationId(const Source &catalogue)
{
    catalogue.selectDatabase();
    Query &q = catalogue.query;
    int id = 0;
    {
        QueryCloser closer(q);
        // Rows come in no fixed order (an index on nazwa may serve a plain
        // SELECT id), so "the last row read" need not be the highest id.
        q.prepare(QStringLiteral("SELECT MAX(id) AS id FROM tab_stacje"));
        for (q.open(); !q.eof(); q.next())
            id = int(q.fieldInt(QStringLiteral("id")));
    }
    catalogue.yieldControl();
    return id;
}

QStringList loadStationRoutes(const Source &catalogue, int stationId)
{
    catalogue.selectDatabase();
    Query &q = catalogue.query;
    QueryCloser closer(q);
    q.prepare(QStringLiteral("SELECT szlak FROM tab_stacje_szlaki WHERE id_stacja = ?"), {stationId});
    QStringList routes;
    for (q.open(); !q.eof(); q.next())
        routes.append(q.field(QStringLiteral("szlak")));
    return routes;
}

QList<RouteFlagRow> loadRouteFlagRows(const Source &catalogue, int stationId)
{
    catalogue.selectDatabase();
    Query &q = catalogue.query;
    QList<RouteFlagRow> rows;
    {
        QueryCloser closer(q);
        q.prepare(QStringLiteral("SELECT * FROM tab_stacje_szlaki WHERE id_stacja = ?"), {stationId});
        for (q.open(); !q.eof(); q.next())
            rows.append({q.field(QStringLiteral("szlak")), q.field(QStringLiteral("tory")),
                         q.field(QStringLiteral("trakcja"))});
    }
    catalogue.yieldControl();
    return rows;
}

QString tractionLetter(const QString &trakcja)
{
    return trakcja == QLatin1String("1") ? QStringLiteral("E") : QStringLiteral("D");
}

QString boolToFlagText(bool flag)
{
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace db
