#include "db/presence.h"

namespace db {

namespace {

constexpr qsizetype kMaxText = 255;

// Every fresh row, newest first, read backwards along the last_seen key. A
// limit that no table of INT ids can reach cuts nothing, but makes the
// optimiser cost the key's order against a sort: without it a table where
// most rows are fresh is scanned whole and sorted.
#define FERRIK_FRESH_ROWS " WHERE last_seen > NOW() - INTERVAL ? MINUTE ORDER BY last_seen DESC LIMIT 2147483647"

QString ownerOf(const QString &station)
{
    const qsizetype colon = station.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : station.left(colon);
}

} // namespace

int lastCharPos(QChar c, const QString &t)
{
    return int(t.lastIndexOf(c)) + 1;
}

StationText parseStationText(const QString &s)
{
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    const QString rest = (colon < 0 ? s : s.mid(colon + 1)).left(kMaxText);
    const int p = lastCharPos(QLatin1Char(' '), rest);
    StationText parsed;
    parsed.owner = ownerOf(s);
    parsed.name = p > 1 ? rest.left(p - 1) : QString();
    parsed.file = rest.mid(p).left(kMaxText);
    return parsed;
}

QString stationListEntry(const QString &owner, const QString &name, const QString &file)
{
    return QLatin1Char('[') + owner + QStringLiteral("] : ") + name + QStringLiteral(" : ") + file;
}

QString trainListEntry(const QString &train)
{
    const qsizetype at = train.indexOf(QLatin1Char('@'));
    return (at < 0 ? train : train.mid(at)).left(kMaxText);
}

void loadOnlineStations(const Source &forum, int minutes, FixedTable<TStations> &stations, const ListEntryCallback &onEntry)
{
    forum.selectDatabase();
    forum.yieldControl();
    stations.beginLoad();
    Query &q = forum.query;
    {
        QueryCloser closer(q);
        q.prepare(QStringLiteral("SELECT station, last_seen FROM smf_stations" FERRIK_FRESH_ROWS), {minutes});
        for (q.open(); !q.eof(); q.next()) {
            const StationText t = parseStationText(q.field(QStringLiteral("station")));
            if (onEntry)
                onEntry(stationListEntry(t.owner, t.name, t.file));
            stations.append({t.name, t.file, t.owner});
        }
    }
    forum.yieldControl();
}

void loadOnlineTrains(const Source &forum, int minutes, FixedTable<TTrains> &trains, const ListEntryCallback &onEntry)
{
    forum.selectDatabase();
    forum.yieldControl();
    trains.beginLoad();
    Query &q = forum.query;
    {
        QueryCloser closer(q);
        q.prepare(QStringLiteral("SELECT train, last_seen FROM smf_trains" FERRIK_FRESH_ROWS), {minutes});
        for (q.open(); !q.eof(); q.next()) {
            const QString train = q.field(QStringLiteral("train"));
            trains.append({train, q.field(QStringLiteral("last_seen"))});
            if (onEntry)
                onEntry(trainListEntry(train));
        }
    }
    forum.yieldControl();
}

std::optional<QString> findStationOwner(Query &forum, const QString &name, const QString &number, int minutes)
{
    QueryCloser closer(forum);
    forum.prepare(QStringLiteral("SELECT station FROM smf_stations" FERRIK_FRESH_ROWS), {minutes});
    std::optional<QString> owner;
    for (forum.open(); !forum.eof(); forum.next()) {
        const QString station = forum.field(QStringLiteral("station"));
        // QString::contains("") is true; an empty key must not pick a station.
        if (name.isEmpty() || number.isEmpty())
            continue;
        // Newest first, so the last match is the oldest station.
        if (station.contains(name) && station.contains(number))
            owner = ownerOf(station);
    }
    return owner;
}

} // namespace db
