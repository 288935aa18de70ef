#include "catalogue_editor/station_insert.h"

#include "catalogue_editor/station_entry.h"

NumberCheck checkNumberTaken(const db::Source &catalogue, const QString &number)
{
    catalogue.selectDatabase();
    const QString wanted = foldNumberCase(number);
    NumberCheck check;
    db::Query &q = catalogue.query;
    {
        db::QueryCloser closer(q);
        q.prepare(QStringLiteral("SELECT id_stacja, numer FROM tab_stacje_numery"));
        for (q.open(); !q.eof(); q.next()) {
            if (foldNumberCase(q.field(QStringLiteral("numer"))) != wanted)
                continue;
            check.taken = true;
            check.stationId = q.field(QStringLiteral("id_stacja"));
        }
    }
    catalogue.yieldControl();
    return check;
}

int insertStation(const db::Source &catalogue, const NewStation &station)
{
    catalogue.selectDatabase();
    db::Query &q = catalogue.query;
    db::Connection &connection = q.connection();
    connection.beginTransaction();
    try {
        int id = 0;
        {
            db::QueryCloser closer(q);
            // The locking read holds back another adder's read until we commit.
            q.prepare(QStringLiteral("SELECT MAX(id) AS id FROM tab_stacje FOR UPDATE"));
            for (q.open(); !q.eof(); q.next())
                id = int(q.fieldInt(QStringLiteral("id")));
        }
        ++id;

        q.prepare(QStringLiteral("INSERT INTO tab_stacje (id, nazwa, dodal, data) VALUES (?, ?, ?, ?)"),
                  {id, station.nazwa, station.dodal, station.data});
        q.exec();
        q.prepare(QStringLiteral("INSERT INTO tab_stacje_numery (id_stacja, numer) VALUES (?, ?)"),
                  {id, station.numer});
        q.exec();
        for (const NewRoute &route : station.routes) {
            q.prepare(QStringLiteral("INSERT INTO tab_stacje_szlaki (id_stacja, szlak, tory, trakcja, dodal)"
                                     " VALUES (?, ?, ?, ?, ?)"),
                      {id, route.szlak, route.tory, route.trakcja, station.dodal});
            q.exec();
        }
        q.close();
        connection.commit();
        return id;
    } catch (...) {
        q.close();
        connection.rollback();
        throw;
    }
}
