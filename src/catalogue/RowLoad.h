#pragma once

#include "CatalogueSql.h"
#include "DbError.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sqlext {

// Declared only, so that the window includes no ODBC headers through this one.
class Connection;
struct LoadedResult;

// Reads the whole result of one query on a thread of its own, so that the caller's thread
// stays free while a large table arrives. The caller must not use the connection until the
// load has ended (wait() or the done callback). cancel() may be called from any thread: it
// asks the server to stop the statement and ends the load at the next block at the latest.
class RowLoad
{
public:
    enum class Outcome { Running, Loaded, Failed, Cancelled };

    // Starts at once. done, when given, is called once on the loading thread after the
    // outcome is set; it must not touch this object beyond queuing work for its owner.
    RowLoad(Connection &connection, std::string sql, std::vector<ColumnFacts> facts,
            std::function<void()> done = {});
    // Cancels a running load and waits for its thread.
    ~RowLoad();
    RowLoad(const RowLoad &) = delete;
    RowLoad &operator=(const RowLoad &) = delete;

    void cancel();
    void wait();
    bool finished() const { return outcome() != Outcome::Running; }
    Outcome outcome() const { return m_outcome.load(std::memory_order_acquire); }
    // Rows read so far; exact once finished.
    std::size_t rowsSoFar() const { return m_rows.load(std::memory_order_relaxed); }

    // After a Loaded outcome: the fields and rows, moved out.
    LoadedResult takeResult();
    // After a Failed outcome: the driver's or server's failure.
    const std::optional<DbError> &error() const { return m_error; }

private:
    void run(Connection &connection, const std::string &sql,
             const std::vector<ColumnFacts> &facts);
    Outcome load(Connection &connection, const std::string &sql,
                 const std::vector<ColumnFacts> &facts);
    void finish(Outcome outcome);

    std::atomic<Outcome> m_outcome{Outcome::Running};
    std::atomic<std::size_t> m_rows{0};
    std::atomic<bool> m_cancelRequested{false};
    // Guards the statement handle between the loading thread and cancel().
    std::mutex m_mutex;
    std::condition_variable m_finished;
    void *m_statement = nullptr;
    std::unique_ptr<LoadedResult> m_result;
    std::optional<DbError> m_error;
    std::function<void()> m_done;
    std::thread m_thread;
};

} // namespace sqlext
