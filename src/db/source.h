#pragma once

#include "db/query.h"

#include <QString>

#include <functional>

namespace db {

// What a catalogue or presence read runs on: the connection's one query, the
// database it names first, and how it gives control back to the message loop
// (the window passes its yieldToLoop, which also stops a handler once the
// window has closed; empty: never yields).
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
