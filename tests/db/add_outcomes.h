#pragma once

#include "catalogue_editor/station_insert.h"

#include <gtest/gtest.h>

#include <QList>
#include <QSet>

#include <exception>
#include <future>
#include <vector>

// What the adds of one round at once ended in: the ids written, and for each
// add that found its number taken the station it was told has it. An add
// reported to the player as an error, or neither written nor taken, fails the test.
struct AddOutcomes
{
    QList<int> written;
    QList<int> takenBy;

    template <typename T>
    static AddOutcomes of(std::vector<std::future<T>> &adds)
    {
        AddOutcomes tally;
        for (auto &add : adds) {
            try {
                tally.count(add.get());
            } catch (const std::exception &e) {
                ADD_FAILURE() << "reported to the player: " << e.what();
            }
        }
        return tally;
    }

    // adds players pressed "+" for one number: one station written, the others told it is that one.
    ::testing::AssertionResult oneWrittenTheOthersTold(int adds) const
    {
        if (written.size() != 1)
            return ::testing::AssertionFailure() << written.size() << " stations written for one number";
        if (takenBy != QList<int>(adds - 1, written.first()))
            return ::testing::AssertionFailure() << "the others were not all told who has it";
        return ::testing::AssertionSuccess();
    }

    // adds different stations: every one written, each with an id of its own.
    ::testing::AssertionResult eachWrittenWithItsOwnId(int adds) const
    {
        if (written.size() != adds)
            return ::testing::AssertionFailure() << written.size() << " of " << adds << " written";
        if (QSet<int>(written.begin(), written.end()).size() != written.size())
            return ::testing::AssertionFailure() << "an id given twice";
        return ::testing::AssertionSuccess();
    }

private:
    void count(const InsertOutcome &o)
    {
        if (o.result == InsertOutcome::Result::Written)
            written << o.id;
        else if (o.result == InsertOutcome::Result::NumberTaken)
            takenBy << o.id;
        else
            ADD_FAILURE() << "neither written nor taken: " << int(o.result);
    }
    void count(const std::vector<InsertOutcome> &outcomes)
    {
        for (const InsertOutcome &o : outcomes)
            count(o);
    }
};
