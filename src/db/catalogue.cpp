#include "db/catalogue.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace db {

namespace {

// What findStationNameById does with the rows it reads, for rows read once for many ids.
QStringList nameFromRows(const QList<const StationNameRow *> &rows, const QString &idText, QString &name)
{
    QStringList log;
    for (const StationNameRow *row : rows) {
        if (row->id != idText)
            continue;
        log.append(idText + QStringLiteral(" = ") + row->nazwa);
        name = row->nazwa;
    }
    return log;
}

// Calls fn(numberRow) for every pair of a stored online station and a stored
// number row that the picker matches, in the picker's order: online rows in
// order and, within one, number rows in order. The numbers are indexed by the
// file name they match, so the 128 x 128 pairs cost no string building.
template <typename Fn>
void forEachMatch(const FixedTable<TStations> &online, const FixedTable<TStations> &numbers, Fn fn)
{
    QHash<QString, QList<int>> rowsByFile;
    for (int c = 1; c < numbers.nextRow(); ++c)
        if (!numbers[c].field2.isEmpty())
            rowsByFile[numbers[c].field2 + QStringLiteral(".sc")].append(c);
    for (int o = 1; o < online.nextRow(); ++o) {
        const QString &file = online[o].field2;
        if (file.isEmpty())
            continue;
        const auto found = rowsByFile.constFind(file);
        if (found == rowsByFile.cend())
            continue;
        for (int c : *found)
            fn(numbers[c]);
    }
}

} // namespace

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
    QList<StationNameRow> rows;
    Query &q = catalogue.query;
    {
        QueryCloser closer(q);
        // The server narrows the rows; the match itself is on the id's text, so
        // an id column holding "07" would still not name station 7.
        q.prepare(QStringLiteral("SELECT id, nazwa FROM tab_stacje WHERE id = ?"), {id});
        for (q.open(); !q.eof(); q.next())
            rows.append({q.field(QStringLiteral("id")), q.field(QStringLiteral("nazwa"))});
    }
    catalogue.yieldControl();
    QList<const StationNameRow *> pointers;
    for (const StationNameRow &row : rows)
        pointers.append(&row);
    return nameFromRows(pointers, QString::number(id), name);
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
        q.prepare(QStringLiteral("SELECT szlak, tory, trakcja FROM tab_stacje_szlaki WHERE id_stacja = ?"), {stationId});
        for (q.open(); !q.eof(); q.next())
            rows.append({q.field(QStringLiteral("szlak")), q.field(QStringLiteral("tory")),
                         q.field(QStringLiteral("trakcja"))});
    }
    catalogue.yieldControl();
    return rows;
}

QString routeFlags(const QList<RouteFlagRow> &rows, const QString &route)
{
    QString flags;
    for (const RouteFlagRow &row : rows)
        if (row.szlak == route)
            flags += row.tory + tractionLetter(row.trakcja);
    return flags;
}

PickerRows loadPickerRows(const Source &catalogue, const QList<int> &ids)
{
    PickerRows rows;
    if (ids.isEmpty())
        return rows;
    catalogue.selectDatabase();
    // The list is padded with its last id to a power of two, so that a few
    // texts serve every refresh and the connection keeps them prepared.
    qsizetype slots = 1;
    while (slots < ids.size())
        slots *= 2;
    QString placeholders = QStringLiteral("?");
    for (qsizetype i = 1; i < slots; ++i)
        placeholders += QStringLiteral(",?");
    QVariantList params;
    for (qsizetype i = 0; i < slots; ++i)
        params.append(ids[std::min(i, ids.size() - 1)]);
    // A row per route (one without a route for a station that has none), each
    // with the count of rows named like the station: what the name lookup finds.
    const QString sql =
        QStringLiteral("SELECT s.id, s.nazwa, (SELECT COUNT(*) FROM tab_stacje t WHERE t.nazwa = s.nazwa) AS namesakes,"
                       " r.id_stacja IS NOT NULL AS has_route, r.szlak, r.tory, r.trakcja"
                       " FROM tab_stacje s LEFT JOIN tab_stacje_szlaki r ON r.id_stacja = s.id WHERE s.id IN (%1)")
            .arg(placeholders);
    Query &q = catalogue.query;
    {
        QueryCloser closer(q);
        q.prepare(sql, params);
        for (q.open(); !q.eof(); q.next()) {
            const QString idText = q.field(QStringLiteral("id"));
            const int id = int(q.fieldInt(QStringLiteral("id")));
            if (!rows.namesakes.contains(id)) {
                rows.names.append({idText, q.field(QStringLiteral("nazwa"))});
                rows.namesakes.insert(id, int(q.fieldInt(QStringLiteral("namesakes"))));
            }
            if (q.fieldInt(QStringLiteral("has_route")) == 1)
                rows.routes[id].append(
                    {q.field(QStringLiteral("szlak")), q.field(QStringLiteral("tory")), q.field(QStringLiteral("trakcja"))});
        }
    }
    catalogue.yieldControl();
    return rows;
}

std::optional<int> listedStationId(const PickerRows &rows, const QString &name)
{
    std::optional<int> found;
    for (const StationNameRow &row : rows.names) {
        if (row.nazwa != name)
            continue;
        bool ok = false;
        const int id = row.id.toInt(&ok);
        // A second row so named, or an id that does not read back as itself: ask the server.
        if (found || !ok || QString::number(id) != row.id)
            return std::nullopt;
        found = id;
    }
    if (!found || rows.namesakes.value(*found) != 1)
        return std::nullopt;
    return found;
}

QList<StationNameRow> loadStationNames(const Source &catalogue, const QList<int> &ids)
{
    QList<StationNameRow> rows;
    if (ids.isEmpty())
        return rows;
    catalogue.selectDatabase();
    QString placeholders = QStringLiteral("?");
    QVariantList params{ids.first()};
    for (qsizetype i = 1; i < ids.size(); ++i) {
        placeholders += QStringLiteral(",?");
        params.append(ids[i]);
    }
    Query &q = catalogue.query;
    {
        QueryCloser closer(q);
        q.prepare(QStringLiteral("SELECT id, nazwa FROM tab_stacje WHERE id IN (") + placeholders + QLatin1Char(')'),
                  params);
        for (q.open(); !q.eof(); q.next())
            rows.append({q.field(QStringLiteral("id")), q.field(QStringLiteral("nazwa"))});
    }
    catalogue.yieldControl();
    return rows;
}

QList<int> matchedStationIds(const FixedTable<TStations> &online, const FixedTable<TStations> &numbers)
{
    QList<int> ids;
    QSet<int> seen;
    forEachMatch(online, numbers, [&](const TStations &numberRow) {
        const int id = numberRow.field1.toInt();
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    });
    return ids;
}

PickerEntries pickerEntries(const FixedTable<TStations> &online, const FixedTable<TStations> &numbers,
                            const QList<StationNameRow> &names)
{
    QHash<QString, QList<const StationNameRow *>> byId;
    for (const StationNameRow &row : names)
        byId[row.id].append(&row);

    PickerEntries result;
    forEachMatch(online, numbers, [&](const TStations &numberRow) {
        const QString idText = QString::number(numberRow.field1.toInt());
        QString name;
        result.log += nameFromRows(byId.value(idText), idText, name);
        // A number whose station row is missing names no station to pick.
        if (!name.isEmpty())
            result.entries.append(name + QLatin1Char(':') + numberRow.field2);
    });
    return result;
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
