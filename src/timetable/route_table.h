#pragma once

#include <QList>
#include <QString>

// One station of the train's route, in the column order of the route list.
struct RouteRow
{
    QString lp = QStringLiteral("-");
    QString stacja; // station name
    QString wjazd;  // entry route symbol
    QString wyjazd; // exit route symbol
    QString fI;     // entry route flags, e.g. "2E"
    QString fO;     // exit route flags
    QString uwagi;  // player who staffs the station
    QString id;     // scenery number
    QString check = QStringLiteral("?");

    // Column i of the row (0 = lp … 8 = check).
    QString column(int i) const;
    static constexpr int ColumnCount = 9;

    bool operator==(const RouteRow &) const = default;
};

// The ordered stations of the train: appended at the end, removed anywhere.
class RouteTable
{
public:
    static constexpr int MaxRows = 9;

    int size() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    bool isFull() const { return size() >= MaxRows; }
    const RouteRow &row(int i) const { return m_rows.at(i); }
    const QList<RouteRow> &rows() const { return m_rows; }

    // False (and nothing added) when the table is full.
    bool append(const RouteRow &row);
    // False (and nothing removed) when i names no row.
    bool removeAt(int i);
    void setCheck(int i, const QString &value) { m_rows[i].check = value; }

private:
    QList<RouteRow> m_rows;
};

// Result of comparing the exit flags of each station with the entry flags of the next.
struct ContinuityPair
{
    QString out; // exit flags of the earlier station
    QString in;  // entry flags of the later station
    bool ok;
    // Connected when the flags are equal, compared exactly (letter case counts).
    static ContinuityPair of(const QString &out, const QString &in) { return {out, in, out == in}; }
    QString logLine() const { return out + QStringLiteral("->") + in; }
};

// Pairs (i, i+1) for every neighbour pair, in order; exact comparison.
QList<ContinuityPair> compareRouteFlags(const QList<QString> &exitFlags, const QList<QString> &entryFlags);
// Compares fO of each row with fI of the next and writes "ok"/"fail" into check of
// rows 1..n-1; returns the pairs, the one ending in row i+1 at index i.
QList<ContinuityPair> applyContinuity(RouteTable &table);
int failingPairs(const QList<ContinuityPair> &pairs);

// "/tt " + target + " " + one segment per row.
QString buildTimetableLine(const QString &target, const QList<RouteRow> &rows);
