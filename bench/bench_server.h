#pragma once

#include "db/connection.h"

#include <QByteArray>
#include <QString>

struct st_mysql;

// The FERRIK_TEST_DB_* value of the server from `scripts/testdb.sh start DIR`.
QString benchEnv(const char *name);

// Root over the server's socket: a forum and a catalogue database of the
// bench's own, made from the fixture schema with the program's grants, and
// dropped again when the object goes.
class BenchDatabases
{
public:
    explicit BenchDatabases(const QString &tag);
    ~BenchDatabases();
    BenchDatabases(const BenchDatabases &) = delete;
    BenchDatabases &operator=(const BenchDatabases &) = delete;

    // One or more statements as root; throws std::runtime_error on failure.
    void exec(const QString &sql);
    // The program's account on one of the two databases; port 0 means the server's own.
    db::ConnectionSettings settings(const QString &database, int port = 0) const;

    QString forumDb;
    QString catalogueDb;

private:
    [[noreturn]] void fail(const char *what);
    void execBytes(const QByteArray &sql);

    st_mysql *m_mysql = nullptr;
};

// An installation folder in dir for the window: its data files, and a
// ferrik.ini that reaches both databases through port (a relay's or the server's).
void writeBenchInstallation(const QString &dir, const BenchDatabases &databases, int port);

// The picker's data on the bench's own databases: a catalogue of 1,000
// stations, 128 of them online with their numbers and three routes each.
class PickerData : public BenchDatabases
{
public:
    static constexpr int kOnline = 128;
    static constexpr int kCatalogue = 1000;

    explicit PickerData(const QString &tag);
};
