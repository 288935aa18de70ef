/*
 * Holds the route's rows and derives two things from them: whether neighbouring stations connect,
 * and the text of the timetable line. applyContinuity() gathers the flags in row order, has
 * compareRouteFlags() pair them, and writes the outcome back into the rows.
 */
#include "timetable/route_table.h"

#include <algorithm>

QString RouteRow::column(int i) const
{
    switch (i) {
    case 0:
        return lp;
    case 1:
        return stacja;
    case 2:
        return wjazd;
    case 3:
        return wyjazd;
    case 4:
        return fI;
    case 5:
        return fO;
    case 6:
        return uwagi;
    case 7:
        return id;
    case 8:
        return check;
    }
    // An index outside 0 to 8 gives an empty text.
    return {};
}

bool RouteTable::append(const RouteRow &row)
{
    if (isFull())
        return false;
    m_rows.append(row);
    return true;
}

bool RouteTable::removeAt(int i)
{
    if (i < 0 || i >= size())
        return false;
    m_rows.removeAt(i);
    return true;
}

QList<ContinuityPair> compareRouteFlags(const QList<QString> &exitFlags, const QList<QString> &entryFlags)
{
    QList<ContinuityPair> pairs;
    const qsizetype n = std::min(exitFlags.size(), entryFlags.size());
    // Three stations give two pairs, (0,1) and (1,2); one station or none gives no pairs. If the
    // lists differ in length, the longer one's tail is ignored.
    for (qsizetype i = 0; i + 1 < n; ++i) {
        pairs.append(ContinuityPair::of(exitFlags.at(i), entryFlags.at(i + 1)));
    }
    return pairs;
}

QList<ContinuityPair> applyContinuity(RouteTable &table)
{
    QList<QString> exits, entries;
    for (const RouteRow &r : table.rows()) {
        exits.append(r.fO);
        entries.append(r.fI);
    }
    const auto pairs = compareRouteFlags(exits, entries);
    // Exits "2E", "1N" and entries "1E", "2E" give one pair, "2E" against "2E", so row 1 gets
    // "ok".
    for (qsizetype i = 0; i < pairs.size(); ++i)
        table.setCheck(int(i) + 1, pairs[i].ok ? QStringLiteral("ok") : QStringLiteral("fail"));
    return pairs;
}

int failingPairs(const QList<ContinuityPair> &pairs)
{
    return int(std::count_if(pairs.begin(), pairs.end(), [](const ContinuityPair &p) { return !p.ok; }));
}

QString buildTimetableLine(const QString &target, const QList<RouteRow> &rows)
{
    // For target "Jan" and one row with no entry, station "Abc", id "12" and exit "X" the result
    // is "/tt Jan ,Abc 12.sc,X;". Without rows it is "/tt Jan " with the trailing space.
    QString line = QStringLiteral("/tt ") + target + QLatin1Char(' ');
    for (const RouteRow &r : rows)
        line += r.wjazd + QLatin1Char(',') + r.stacja + QLatin1Char(' ') + r.id + QStringLiteral(".sc,") + r.wyjazd +
            QLatin1Char(';');
    return line;
}
