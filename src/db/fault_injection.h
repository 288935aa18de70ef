#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace db {

// What a test or a benchmark may change in a connection: refuse a statement
// as a server would, or turn off a path the connection takes where the server
// allows it. Handed to the connection by the test; the program never sets one.
// Asked on the connection's thread.
class FaultInjection
{
public:
    virtual ~FaultInjection() = default;

    struct Refusal
    {
        unsigned int code = 0; // the server error number; 0: the statement is sent
        QString message;       // empty: one naming the test and the statement
    };
    // Asked with the text of every statement about to be sent once the link is
    // open, a compound statement as one text; a refusal fails the statement
    // as the server's error would, without sending it.
    virtual Refusal refusal(const QString &sql) = 0;

    // A statement not yet prepared on the link goes with its execution in one
    // go (MariaDB; a MySQL server gets prepare, then execute). Asked at each prepare.
    virtual bool directExecute() const { return true; }
    // A transaction may go as one compound statement (MariaDB 10.3 on).
    virtual bool compoundStatements() const { return true; }
    // Statements stay prepared for the next query of the same text; off, each
    // is prepared and closed again.
    virtual bool statementCache() const { return true; }
    // Further variables for the session set-up, as name and value, treated as
    // ones a server may not know.
    virtual std::vector<std::pair<QByteArray, QByteArray>> extraSessionSettings() const { return {}; }
    // The session's wait_timeout in seconds; 0: the program's own.
    virtual int idleLinkTimeoutSec() const { return 0; }

protected:
    FaultInjection() = default;
    FaultInjection(const FaultInjection &) = default;
    FaultInjection &operator=(const FaultInjection &) = default;
};

} // namespace db
