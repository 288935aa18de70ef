#pragma once

#include "db/fixed_tables.h"
#include "db/source.h"

#include <QChar>
#include <QString>

#include <functional>
#include <optional>

// Online presence: the stations and trains that the forum's tables saw in the
// last N minutes, by the server's clock, newest first.
namespace db {

struct StationText
{
    QString owner;
    QString name;
    QString file;

    friend bool operator==(const StationText &, const StationText &) = default;
};

// Position (from 1) of the last c in t; 0 when there is none.
int lastCharPos(QChar c, const QString &t);
// Splits "owner:name file": the owner ends at the first ':', the file starts
// after the last ' ' of the rest; the rest and the file are cut to 255 characters.
StationText parseStationText(const QString &s);
// "[owner] : name : file"; the catalogue editor splits it again at " : ".
QString stationListEntry(const QString &owner, const QString &name, const QString &file);
// The text from the first '@' on ("@login"), or the whole text when it has
// none; at most 255 characters.
QString trainListEntry(const QString &train);

using ListEntryCallback = std::function<void(const QString &entry)>;

// Refills the table from row 1 with (name, file, owner) of every fresh station
// and gives each one's list entry to onEntry. The table stops at row 128, the
// entries do not: the window lists every fresh station. Yields after naming
// the database and after closing the query.
void loadOnlineStations(const Source &forum, int minutes, FixedTable<TStations> &stations, const ListEntryCallback &onEntry);
// Likewise for trains: (train, last_seen as text) and trainListEntry().
void loadOnlineTrains(const Source &forum, int minutes, FixedTable<TTrains> &trains, const ListEntryCallback &onEntry);

// The owner of the oldest fresh station whose text holds both name and number
// (plain, case-sensitive); nothing when none does. An empty name or number
// never matches. Runs on whatever database the loads named.
std::optional<QString> findStationOwner(Query &forum, const QString &name, const QString &number, int minutes);

// Empties every row; the next-row number stays.
inline void clearOnlineStations(FixedTable<TStations> &stations)
{
    stations.clearRows();
}

} // namespace db
