#pragma once

#include "db/query.h"

#include <QString>

#include <functional>

namespace db {

// What a catalogue or presence read runs on: the connection's one query, the
// database it names first, and an optional step run where a read would let
// other work in (the window's reads run on the connection's own thread and
// pass none).
struct Source
{
    Query &query;
    QString database;
    std::function<void()> yield = {};

    void selectDatabase() const { query.connection().selectDatabase(database); }
    void yieldControl() const
    {
        if (yield)
            yield();
    }
};

} // namespace db
