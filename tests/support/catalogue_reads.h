#pragma once

#include "db/catalogue.h"
#include "db/fixed_tables.h"
#include "db/source.h"

#include <QList>
#include <QString>
#include <QStringList>

// Reads of the station catalogue one by one, as the picker made them before
// its reads were joined: the tests hold the program's joined reads against
// them, and the benchmarks measure both. Database errors propagate as db::Error.
namespace catalogue_reads {

// The highest station id, 0 on an empty table. Yields once after the query is closed.
int lastStationId(const db::Source &catalogue);

// The id of the last row named exactly so (by the server's collation); 0 if none.
int findStationIdByName(const db::Source &catalogue, const QString &name);

// Sets name to the station's name when a row's id reads as the decimal text of
// id, and gives the log lines ("7 = Name") of every match; on no match the name
// is left as it is and no line is given. Yields once after the query is closed.
QStringList findStationNameById(const db::Source &catalogue, int id, QString &name);

// The station's route symbols (szlak) in the server's order.
QStringList loadStationRoutes(const db::Source &catalogue, int stationId);

// The rows of tab_stacje whose id is one of ids, in the server's order: one
// statement for all of them (none when ids is empty), its list of ids padded to
// a power of two as the program pads its lists. Yields once after the query is closed.
QList<db::StationNameRow> loadStationNames(const db::Source &catalogue, const QList<int> &ids);

// The station ids of the number rows stored by the last load (rows 1 to
// nextRow() - 1) whose number, with ".sc", is the scenery file of a stored
// online station, each once, in the picker's order: online rows in order and,
// within one, number rows in order.
QList<int> matchedStationIds(const FixedTable<TStations> &online, const FixedTable<TStations> &numbers);

} // namespace catalogue_reads
