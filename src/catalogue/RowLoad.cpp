#include "RowLoad.h"

#include "Loader.h"
#include "Odbc.h"

namespace sqlext {

RowLoad::RowLoad(Connection &connection, std::string sql, std::vector<ColumnFacts> facts,
                 std::function<void()> done)
    : m_result(std::make_unique<LoadedResult>())
    , m_done(std::move(done))
{
    m_thread = std::thread([this, &connection, sql = std::move(sql), facts = std::move(facts)] {
        run(connection, sql, facts);
    });
}

RowLoad::~RowLoad()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void RowLoad::cancel()
{
    m_cancelRequested.store(true);
    const std::lock_guard lock(m_mutex);
    // ODBC allows SQLCancel on a statement that another thread is executing; the driver
    // sends the server an attention and the blocked call returns.
    if (m_statement)
        SQLCancel(static_cast<SQLHSTMT>(m_statement));
}

void RowLoad::wait()
{
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [this] { return finished(); });
}

LoadedResult RowLoad::takeResult()
{
    wait();
    return std::move(*m_result);
}

void RowLoad::run(Connection &connection, const std::string &sql,
                  const std::vector<ColumnFacts> &facts)
{
    Outcome outcome = Outcome::Failed;
    try {
        outcome = load(connection, sql, facts);
    } catch (const DbError &error) {
        m_error = error;
    } catch (const std::exception &error) {
        m_error = DbError(error.what());
    }
    // A cancelled statement fails with the driver's "operation cancelled"; that is the
    // cancel, not a failure to report.
    if (outcome == Outcome::Failed && m_cancelRequested.load()) {
        m_error.reset();
        outcome = Outcome::Cancelled;
    }
    // Only now, with the statement freed, may the owner use the connection again.
    finish(outcome);
}

RowLoad::Outcome RowLoad::load(Connection &connection, const std::string &sql,
                               const std::vector<ColumnFacts> &facts)
{
    Statement statement(connection);
    {
        // cancel() reaches the statement from its own thread only while the server works
        // on the query; once rows flow, this thread checks between blocks and cancels the
        // statement itself, which keeps the driver's reading of the reply on one thread.
        const std::lock_guard lock(m_mutex);
        if (m_cancelRequested.load())
            return Outcome::Cancelled;
        m_statement = statement.handle();
    }
    struct Withdraw
    {
        RowLoad *load;
        void operator()()
        {
            const std::lock_guard lock(load->m_mutex);
            load->m_statement = nullptr;
        }
        ~Withdraw() { (*this)(); }
    } withdraw{this};
    statement.execute(sql);
    withdraw();

    ResultStream stream(statement, &facts);
    RowStore rows(stream.fields().size());
    while (!m_cancelRequested.load() && stream.nextBlock(rows))
        m_rows.store(rows.rowCount(), std::memory_order_relaxed);
    if (m_cancelRequested.load()) {
        SQLCancel(statement.handle());
        return Outcome::Cancelled;
    }
    m_result->fields = stream.fields();
    m_result->rows = std::move(rows);
    return Outcome::Loaded;
}

void RowLoad::finish(Outcome outcome)
{
    {
        const std::lock_guard lock(m_mutex);
        m_outcome.store(outcome, std::memory_order_release);
    }
    m_finished.notify_all();
    if (m_done)
        m_done();
}

} // namespace sqlext
