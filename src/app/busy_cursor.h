#pragma once

#include <QApplication>

#include <memory>

// A call to the server or the password store is under way: say so with the cursor
// (the window keeps answering meanwhile).
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// Set for the life of a handler that waits on a call, so
// that input arriving meanwhile can tell a run is under way.
class RunningFlag
{
public:
    explicit RunningFlag(bool &flag) : m_flag(flag) { m_flag = true; }
    // A flag shared with the handler, for one whose wait can outlive the window.
    explicit RunningFlag(std::shared_ptr<bool> flag) : m_shared(std::move(flag)), m_flag(*m_shared) { m_flag = true; }
    ~RunningFlag() { m_flag = false; }
    RunningFlag(const RunningFlag &) = delete;
    RunningFlag &operator=(const RunningFlag &) = delete;

private:
    std::shared_ptr<bool> m_shared;
    bool &m_flag;
};
