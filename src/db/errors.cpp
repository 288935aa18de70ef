// The database layer's errors, and what an error's number says to the player.
#include "db/connection.h"

#include <errmsg.h>
#include <mysqld_error.h>

namespace db {

// Client-library (CR_) and server (ER_) numbers share one switch. A number not listed falls to
// Other, as does the 0 that Query gives its own errors, such as a wrong count of values.
ErrorKind errorKind(unsigned int code)
{
    switch (code) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_UNKNOWN_HOST:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_ERR_NET_READ:
    case CR_ERR_NET_WRITE:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
    case ER_NET_READ_ERROR:
    case ER_NET_READ_INTERRUPTED:
    case ER_NET_ERROR_ON_WRITE:
    case ER_NET_WRITE_INTERRUPTED:
    case server_error::ClientInteractionTimeout:
        return ErrorKind::Link;
    // A deadlock has rolled back the whole transaction, a lock wait timeout by default only the
    // statement: Busy alone does not tell which.
    case ER_LOCK_WAIT_TIMEOUT:
    case ER_LOCK_DEADLOCK:
        return ErrorKind::Busy;
    case ER_CON_COUNT_ERROR:
    case ER_TOO_MANY_USER_CONNECTIONS:
    case ER_USER_LIMIT_REACHED:
        return ErrorKind::Overloaded;
    default:
        return ErrorKind::Other;
    }
}

Error::Error(const QString &message, unsigned int code)
    : std::runtime_error(message.toStdString())
    , m_code(code)
{
}

// what() carries message alone, as UTF-8; the lead is kept apart.
Error::Error(const QString &lead, const QString &message, unsigned int code)
    : std::runtime_error(message.toStdString())
    , m_code(code)
    , m_lead(lead)
{
}

// Keeps the cause's number, so errorKind() sorts this error as it would the cause.
CommitOutcomeUnknown::CommitOutcomeUnknown(const Error &cause, bool atCommit)
    : Error(cause.lead(), cause.message(), cause.code())
    , m_atCommit(atCommit)
{
}

} // namespace db
