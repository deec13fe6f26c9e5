#include "ScriptJob.h"

#include <stdexcept>

namespace sqlext {

namespace {

// The selected rows by load position, read without moving the data set's current row.
class SnapshotSource final : public RowSource
{
public:
    SnapshotSource(const TDataSet &dataSet, std::vector<TBookmark> rows,
                   const std::atomic<bool> &cancelled)
        : m_dataSet(dataSet)
        , m_rows(std::move(rows))
        , m_cancelled(cancelled)
    {}

    std::size_t selectedCount() const override { return m_rows.size(); }
    void moveToSelected(std::size_t index) override
    {
        // A cancel ends the walk like a failure would; the owner drops the output.
        if (m_cancelled.load(std::memory_order_relaxed))
            throw std::runtime_error("cancelled");
        m_current = m_rows[index];
    }
    const std::vector<FieldInfo> &fields() const override { return m_dataSet.Fields(); }
    CellRef value(std::size_t field) const override { return m_dataSet.ValueAt(m_current, field); }

private:
    const TDataSet &m_dataSet;
    std::vector<TBookmark> m_rows;
    const std::atomic<bool> &m_cancelled;
    TBookmark m_current = 0;
};

} // namespace

ScriptJob::ScriptJob(RowStatement kind, TableName table, const TDataSet &dataSet,
                     std::vector<TBookmark> rows, std::vector<std::string> keyNames,
                     std::function<void()> done, ScriptOptions options, std::string lineBreak)
{
    m_thread = std::thread([this, kind, table = std::move(table), &dataSet, rows = std::move(rows),
                            keyNames = std::move(keyNames), done = std::move(done), options,
                            lineBreak = std::move(lineBreak)]() mutable {
        SnapshotSource source(dataSet, std::move(rows), m_cancelled);
        m_output.result = composeRowScript(kind, table, source, keyNames, {}, options, lineBreak);
        if (!cancelled())
            m_output.index.build(m_output.result.text);
        if (done)
            done();
    });
}

ScriptJob::~ScriptJob()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

ScriptJob::Output ScriptJob::take()
{
    if (m_thread.joinable())
        m_thread.join();
    return std::move(m_output);
}

} // namespace sqlext
