#pragma once

#include "db/connection.h"
#include "db/source.h"

#include <QHash>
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
// its writes (db::CommitOutcomeUnknown), and no server answered the question
// whether it was written: the user is told to look before adding it again.
using db::CommitOutcomeUnknown;

// The widths of the catalogue's text columns ("table.column", in characters),
// read from the server once per link: whatever the tables say, not what the
// program was built for.
struct ColumnWidths
{
    QHash<QString, int> widths;
    quint64 linkSetups = 0; // the connection's set-up count when they were read
    bool read = false;
};

// What an add came to.
struct InsertOutcome
{
    enum class Result {
        Written,     // id: the new station's
        NumberTaken, // id: the station that has the number; nothing written
        TooLong,     // field (tab_stacje's or a route's column) longer than limit; nothing written
        NotWritten,  // the link went during the write, and a new link found nothing of it
    };
    Result result = Result::Written;
    int id = 0;
    QString field; // "nazwa", "numer", "szlak", "dodal" or "data"
    int limit = 0;
    int route = -1; // the route's row for "szlak"
    // Written, but the write's answer went with its link: found out afterwards.
    bool foundAfterLoss = false;
};

// Adds the station: its row, its number row and its route rows in one
// transaction, all or none, and gives the new id (the highest id + 1).
//
// The write itself makes sure of what it relies on: once it holds the gate
// (an exclusive lock on the catalogue's first station row, which orders the
// adders of one server), it reads the highest id and whether any number row
// matches the number as the number check compares it (stored form, a-z folded
// to A-Z, nothing else); a taken number writes nothing and gives the station
// that has it. It runs under READ COMMITTED, so the reads after the gate see
// what the adder before it committed, and no gap lock makes two adders wait on
// each other. On a cluster the new id is the key every adder at the same
// moment writes, so the check and the insert are certified together: the
// loser's transaction is aborted and runs again, and then finds the number.
//
// A conflict the server reports (deadlock, a cluster's certification
// failure, the new id taken, a lock wait time-out once) runs again after a
// short, growing, random pause, within a budget of a few seconds. Where the
// server refuses the locking read to the account (MySQL 8.0), a share-mode
// read and then no gate stand in: the clashes then end in a duplicate id and
// run again.
//
// With widths, texts longer than their columns write nothing (TooLong); the
// widths are read once per link. Never yields: the transaction must not stay
// open across the message loop.
//
// Where the server takes it (Connection::compoundStatements), the transaction
// goes as one compound statement with bound values whose answer carries the
// new id: one round trip. Elsewhere the statements go one by one.
//
// On tables that are not transactional (MyISAM) a failure midway leaves the
// rows written before it; the error is then thrown, never run again. A link
// lost under a write or with COMMIT on its way is followed by a read on a new
// link, within the link's deadline, of what the write would have left (its
// number, name, author and time): Written (foundAfterLoss) or NotWritten.
// Only when that read fails too is CommitOutcomeUnknown thrown.
InsertOutcome insertStation(const db::Source &catalogue, const NewStation &station, ColumnWidths *widths = nullptr);

// What of text the catalogue cannot hold, each character once in the order
// met: letters the code page of the connection lacks (they would be stored as
// '?'), and control characters (Tab, line breaks).
struct UnfitText
{
    QString missingLetters;
    bool controlCharacters = false;

    bool fits() const { return missingLetters.isEmpty() && !controlCharacters; }
};
UnfitText unfitText(const db::Connection &connection, const QString &text);

// The station that this very add would have written, read on the link as it
// is: its id, or 0 when there is none.
int findWrittenStation(db::Query &q, const NewStation &station);
