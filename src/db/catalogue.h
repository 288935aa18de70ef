#pragma once

#include "db/fixed_tables.h"
#include "db/source.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Reads of the station catalogue (tab_stacje, tab_stacje_numery,
// tab_stacje_szlaki) on the catalogue connection. Each names the catalogue
// database first; database errors propagate as db::Error.
namespace db {

struct RouteFlagRow
{
    QString szlak;
    QString tory;
    QString trakcja;

    friend bool operator==(const RouteFlagRow &, const RouteFlagRow &) = default;
};

// The station's route rows in the server's order. Yields once after the query is closed.
QList<RouteFlagRow> loadRouteFlagRows(const Source &catalogue, int stationId);

// The flags of a route: tory and traction letter of every row bearing exactly
// that symbol, in the rows' order ("2E", "2E1D"); empty when none does.
QString routeFlags(const QList<RouteFlagRow> &rows, const QString &route);

// A row of tab_stacje as the picker's name lookup reads it: the id as text.
struct StationNameRow
{
    QString id;
    QString nazwa;

    friend bool operator==(const StationNameRow &, const StationNameRow &) = default;
};

// What the refresh reads of the catalogue for the stored online stations, in
// one statement: refills numbers from row 1 with (id_stacja, numer, "") of
// every number row whose numer, with ".sc", is exactly the file of one of
// them, in the server's order (namesakes of a number in the order of a read of
// the whole table), and gives the rows of tab_stacje of those rows' stations.
// Rows past the last one stored keep their old values; nothing goes past row
// 128. The server is asked on the numer key, its collation finding the same
// numbers and perhaps more (case, trailing spaces), and the program keeps the
// exact ones. No statement when no stored station has a ".sc" file. Yields
// once after the query is closed.
QList<StationNameRow> loadOnlineCatalogue(const Source &catalogue, const FixedTable<TStations> &online,
                                          FixedTable<TStations> &numbers);

// A row of tab_stacje_numery.
struct NumberRow
{
    QString stationId;
    QString numer;

    friend bool operator==(const NumberRow &, const NumberRow &) = default;
};

// The number rows whose numer the server's collation finds equal to number,
// in the server's order (namesakes in the order of a read of the whole
// table): a point read on the numer key. With a collation that ignores letter
// case (every character set's default) that is every row a comparison with
// a-z folded to A-Z finds, and perhaps more: the caller compares exactly.
// Yields once after the query is closed.
QList<NumberRow> loadNumberRows(const Source &catalogue, const QString &number);

// What a pick reads of a station, in one statement: the id of the last row
// named exactly so (by the server's collation; 0 when no row bears it) and that
// station's route rows as loadRouteFlagRows gives them. Yields once after the query is closed.
struct StationLookup
{
    int id = 0;
    QList<RouteFlagRow> routes;

    friend bool operator==(const StationLookup &, const StationLookup &) = default;
};
StationLookup lookUpStation(const Source &catalogue, const QString &name);

struct PickerEntries
{
    QStringList entries; // "name:number", in the picker's order
    QStringList log;     // "7 = name", one per name found, in lookup order
};

// The picker's entries: online stations newest first, and for each the number
// rows in the catalogue's order whose number with ".sc" is its file (exact,
// case-sensitive). The name is that of the last row of names whose id reads as
// the decimal text of the number row's station, and each such row gives a log
// line; a number without a named station gives no entry.
PickerEntries pickerEntries(const FixedTable<TStations> &online, const FixedTable<TStations> &numbers,
                            const QList<StationNameRow> &names);

// The widths of the tables' text columns, from information_schema (INSERT or
// SELECT on a table is enough to see its columns), as "table.column" (lower
// case) to characters; columns without a width are left out.
QHash<QString, int> readColumnWidths(Query &q, const QStringList &tables);

// A usage row of tab_ferrik, as the login writes it.
struct UsageRow
{
    QString lp;
    QString user;
    QString data;
    QString runctr;
};

// Adds the usage row. A text longer than its column is stored cut to the
// column, as a lax server would: the link's strict mode refuses it (nothing
// written), and the row goes again with its texts cut to the column widths
// that information_schema gives (INSERT on the table is enough to read them).
// Any other refusal is thrown; a statement that may have reached the server is
// never sent twice.
void insertUsageRow(const Source &catalogue, const UsageRow &row);

// "E" (electrified) only for exactly "1"; "D" for anything else.
QString tractionLetter(const QString &trakcja);
QString boolToFlagText(bool flag);

} // namespace db
