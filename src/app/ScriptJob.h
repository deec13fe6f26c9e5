#pragma once

#include "DataSet.h"
#include "LineIndex.h"
#include "Quote.h"
#include "RowScript.h"
#include "ScriptWalk.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace sqlext {

// Composes row statements for a large selection on a thread of its own, and indexes the
// text's lines there too, so that the pane only swaps the result in. It reads the rows by
// load position from a snapshot of the selection; the owner keeps the data set open and its
// rows unchanged until the job has ended (a sort only reorders the view, which is fine).
class ScriptJob
{
public:
    struct Output
    {
        ScriptResult result;
        LineIndex index;
    };

    // Starts at once; done is called on the job's thread when it has ended. The text's lines
    // end with lineBreak (see ScriptLineBreaks.h).
    ScriptJob(RowStatement kind, TableName table, const TDataSet &dataSet,
              std::vector<TBookmark> rows, std::vector<std::string> keyNames,
              std::function<void()> done, ScriptOptions options = {},
              std::string lineBreak = "\n");
    // Cancels and waits.
    ~ScriptJob();
    ScriptJob(const ScriptJob &) = delete;
    ScriptJob &operator=(const ScriptJob &) = delete;

    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    // Waits for the job and moves its output out.
    Output take();

private:
    std::atomic<bool> m_cancelled{false};
    Output m_output;
    std::thread m_thread;
};

} // namespace sqlext
