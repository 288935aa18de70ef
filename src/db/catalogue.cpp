#include "db/catalogue.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace db {

namespace {

// The name of idText's station from rows read once for many ids: every row whose
// id reads as idText is logged ("7 = Name") and the last one names it.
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

// A list of placeholders for values, padded with the last value to a power of
// two: a few texts serve every count, and the link keeps them prepared.
QString paddedPlaceholders(const QVariantList &values, QVariantList &params)
{
    qsizetype slots = 1;
    while (slots < values.size())
        slots *= 2;
    QString placeholders = QStringLiteral("?");
    for (qsizetype i = 1; i < slots; ++i)
        placeholders += QStringLiteral(",?");
    for (qsizetype i = 0; i < slots; ++i)
        params.append(values[std::min(i, values.size() - 1)]);
    return placeholders;
}

const QString kSceneryExtension = QStringLiteral(".sc");

} // namespace

QList<StationNameRow> loadOnlineCatalogue(const Source &catalogue, const FixedTable<TStations> &online,
                                          FixedTable<TStations> &numbers)
{
    numbers.beginLoad();
    QSet<QString> files;
    QVariantList wanted;
    for (int o = 1; o < online.nextRow(); ++o) {
        const QString &file = online[o].field2;
        // numer + ".sc" can only be a file that ends so.
        if (!file.endsWith(kSceneryExtension) || files.contains(file))
            continue;
        files.insert(file);
        wanted.append(file.chopped(kSceneryExtension.size()));
    }
    QList<StationNameRow> names;
    if (wanted.isEmpty())
        return names;
    catalogue.selectDatabase();
    QVariantList params;
    const QString list = paddedPlaceholders(wanted, params);
    // Each number row with the rows of its station: one list of values, one
    // walk along the numer key and the station's id.
    const QString sql =
        QStringLiteral("SELECT tab_stacje_numery.id_stacja, tab_stacje_numery.numer, tab_stacje.id, tab_stacje.nazwa"
                       " FROM tab_stacje_numery LEFT JOIN tab_stacje ON tab_stacje.id = tab_stacje_numery.id_stacja"
                       " WHERE tab_stacje_numery.numer IN (%1)")
            .arg(list);
    // A station's rows come once for each of its number rows, one after the
    // other; those of its first number row count. Its first row again starts
    // the next number row.
    QSet<QString> named;
    QString groupStation;
    StationNameRow groupFirst;
    bool inGroup = false;
    Query &q = catalogue.query;
    {
        QueryCloser closer(q);
        q.prepare(sql, params);
        for (q.open(); !q.eof(); q.next()) {
            const QString stationId = q.field(QStringLiteral("id_stacja"));
            const StationNameRow station{q.field(QStringLiteral("id")), q.field(QStringLiteral("nazwa"))};
            if (!station.id.isEmpty()) {
                if (inGroup && stationId == groupStation && !(station == groupFirst)) {
                    names.append(station);
                } else if (!named.contains(stationId)) {
                    named.insert(stationId);
                    groupStation = stationId;
                    groupFirst = station;
                    inGroup = true;
                    names.append(station);
                } else {
                    inGroup = false;
                }
            }
            // The collation's wider matches ("AB" for "ab", "ab " for "ab") stay out.
            const QString numer = q.field(QStringLiteral("numer"));
            if (files.contains(numer + kSceneryExtension))
                numbers.append({stationId, numer, QString()});
        }
    }
    catalogue.yieldControl();
    return names;
}

QList<NumberRow> loadNumberRows(const Source &catalogue, const QString &number)
{
    catalogue.selectDatabase();
    QList<NumberRow> rows;
    Query &q = catalogue.query;
    {
        QueryCloser closer(q);
        q.prepare(QStringLiteral("SELECT id_stacja, numer FROM tab_stacje_numery WHERE numer = ?"), {number});
        for (q.open(); !q.eof(); q.next())
            rows.append({q.field(QStringLiteral("id_stacja")), q.field(QStringLiteral("numer"))});
    }
    catalogue.yieldControl();
    return rows;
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
            rows.append({q.field(QStringLiteral("szlak")), q.field(QStringLiteral("tory")), q.field(QStringLiteral("trakcja"))});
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

StationLookup lookUpStation(const Source &catalogue, const QString &name)
{
    catalogue.selectDatabase();
    // The name lookup's own statement first, so that its rows come in its
    // order and the last one wins as there; then the route rows of every
    // station so named, of which the chosen one's are kept.
    const QString sql =
        QStringLiteral("SELECT 0 AS route, id, NULL AS szlak, NULL AS tory, NULL AS trakcja FROM tab_stacje WHERE nazwa = ?"
                       " UNION ALL SELECT 1, id_stacja, szlak, tory, trakcja FROM tab_stacje_szlaki"
                       " WHERE id_stacja IN (SELECT id FROM tab_stacje WHERE nazwa = ?)");
    StationLookup found;
    QList<std::pair<int, RouteFlagRow>> routes;
    Query &q = catalogue.query;
    {
        QueryCloser closer(q);
        q.prepare(sql, {name, name});
        for (q.open(); !q.eof(); q.next()) {
            const int id = int(q.fieldInt(QStringLiteral("id")));
            if (q.fieldInt(QStringLiteral("route")) == 0)
                found.id = id;
            else
                routes.append(
                    {id,
                     {q.field(QStringLiteral("szlak")), q.field(QStringLiteral("tory")), q.field(QStringLiteral("trakcja"))}});
        }
    }
    catalogue.yieldControl();
    for (const auto &[id, row] : routes)
        if (id == found.id)
            found.routes.append(row);
    return found;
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

QHash<QString, int> readColumnWidths(Query &q, const QStringList &tables)
{
    QHash<QString, int> widths;
    QStringList marks;
    QVariantList names;
    for (const QString &table : tables) {
        marks << QStringLiteral("?");
        names << table;
    }
    QueryCloser closer(q);
    q.prepare(QStringLiteral("SELECT TABLE_NAME AS t, COLUMN_NAME AS name, CHARACTER_MAXIMUM_LENGTH AS width"
                             " FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN (%1)")
                  .arg(marks.join(QLatin1Char(','))),
              names);
    for (q.open(); !q.eof(); q.next()) {
        const int width = int(q.fieldInt(QStringLiteral("width")));
        if (width > 0)
            widths.insert(q.field(QStringLiteral("t")).toLower() + QLatin1Char('.') + q.field(QStringLiteral("name")).toLower(),
                          width);
    }
    return widths;
}

void insertUsageRow(const Source &catalogue, const UsageRow &row)
{
    static const QString insert = QStringLiteral("INSERT INTO tab_ferrik (lp, `user`, data, runctr) VALUES (?, ?, ?, ?)");
    catalogue.selectDatabase();
    Query &q = catalogue.query;
    q.close();
    try {
        q.prepare(insert, {row.lp, row.user, row.data, row.runctr});
        q.exec();
        return;
    } catch (const Error &e) {
        if (e.code() != server_error::DataTooLong)
            throw;
    }
    const QHash<QString, int> widths = readColumnWidths(q, {QStringLiteral("tab_ferrik")});
    // Cut as the server counts: characters of the column's character set, one
    // per character of the code page on the catalogue link.
    const auto cut = [&](const QString &text, const char *column) {
        const int width = widths.value(QStringLiteral("tab_ferrik.") + QLatin1String(column), -1);
        return width > 0 ? text.left(width) : text;
    };
    q.prepare(insert, {row.lp, cut(row.user, "user"), cut(row.data, "data"), cut(row.runctr, "runctr")});
    q.exec();
}

} // namespace db
