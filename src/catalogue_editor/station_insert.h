#pragma once

#include "db/connection.h"
#include "db/source.h"

#include <QList>
#include <QString>

// Writes of the catalogue editor on the catalogue connection. Each names the
// catalogue database first; database errors propagate as db::Error.
// The result of one walk over the number rows.
struct NumberCheck
{
    bool taken = false;
    QString stationId; // id_stacja of the last matching row; empty when none matched
};

// Compares number, as the catalogue would store it (through the code page),
// with the numer of the rows that db::loadNumberRows finds for it, after
// foldNumberCase on both sides; the last match, in the order of a read of the
// whole table, gives the id. One read; yields once after the query is closed.
NumberCheck checkNumberTaken(const db::Source &catalogue, const QString &number);

// One route of the new station, as the window's route list holds it.
struct NewRoute
{
    QString szlak;
    QString tory;    // the track count as typed
    QString trakcja; // "1" or "0"
};

struct NewStation
{
    QString nazwa;
    QString numer;
    QString dodal;
    QString data; // "yyyy.mm.dd hh:mm:ss"
    QList<NewRoute> routes;
};

// The link went while the server was committing the station, or under one of
// its writes (db::CommitOutcomeUnknown): the caller treats it as written for
// its pause, and the user is told to look before adding it again.
using db::CommitOutcomeUnknown;

// Writes the station row, its number row and its route rows in one
// transaction and gives the new id: the highest id + 1, read inside the
// transaction with a share-mode read (the plain read where the server refuses
// that to the account). Two users adding at once clash in a deadlock, a lock
// wait time-out or a duplicate key; the loser's transaction is tried again, a
// few times at most, so the caller sees one id or one error. Any other error
// rolls everything back and is thrown. Never yields: the transaction must not
// stay open across the message loop.
//
// Where the server takes it (Connection::compoundStatements), the transaction
// goes as one compound statement with bound values, so that its locks wait on
// no round trip, and the new id is read after it: two round trips. Where the
// server refuses that, the statements go one by one.
//
// On tables that are not transactional (MyISAM) the rows are written all the
// same, but a failure midway leaves the rows written before it; the rollback
// then undoes nothing, and the error is thrown rather than tried again (a
// second station would be written). A lost answer to COMMIT, or a link lost
// under a write, throws CommitOutcomeUnknown.
int insertStation(const db::Source &catalogue, const NewStation &station);
