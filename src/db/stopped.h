#pragma once

#include "db/connection.h"

#include <QString>

namespace db {

// Ends whatever waited on a link once its owner is closing: thrown by the
// owner's stop check (before a connect, on the link's thread, and after every
// wait) and by an awaited call whose Worker stopped before its result came.
// A database error, so that the layer's own catches see it; it never carries
// a server's number and is never reported.
class Stopped : public Error
{
public:
    Stopped()
        : Error(QStringLiteral("stopped: the owner has closed"), 0)
    {
    }
};

} // namespace db
