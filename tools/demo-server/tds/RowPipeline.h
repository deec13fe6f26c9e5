#pragma once

// Two threads for one long result: the engine's thread reads rows and copies them into
// batches; a second thread encodes and sends them, in order. Reading storage and encoding cost
// about the same, so a large result goes nearly twice as fast when a core is free.
//
// While a pipeline runs, the second thread alone writes the reply and uses the socket; the
// engine's thread only pushes rows and reads stopped(). finish() hands everything back.

#include "Engine.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace demo::tds {

class RowPipeline
{
public:
    // Both run on the second thread. sendRow encodes and sends one row; afterBatch runs once
    // the rows of a batch are done. Each returns false when the reply must stop (an attention,
    // a client gone).
    using SendRow = std::function<bool(const std::vector<ValueView> &)>;
    using AfterBatch = std::function<bool()>;

    // Starts the second thread; throws std::system_error when there is none to be had.
    RowPipeline(size_t columns, SendRow sendRow, AfterBatch afterBatch);
    // Drops the rows not sent yet and waits for the second thread.
    ~RowPipeline();
    RowPipeline(const RowPipeline &) = delete;
    RowPipeline &operator=(const RowPipeline &) = delete;

    // Copies one row: the views may die as soon as this returns. False once stopped.
    bool push(const std::vector<ValueView> &row);
    bool stopped() const { return m_stopped.load(std::memory_order_acquire); }
    // Sends the rows pushed so far and waits for the second thread. Rethrows what it threw.
    void finish();

private:
    // A value of a batch in 16 bytes: the integer or the double's bits, or the length of text
    // or bytes that follow the row's earlier ones in the batch's byte store. Small cells keep
    // the batches, which pass from one core to the other, small.
    struct Cell
    {
        uint64_t bits;
        uint32_t size;
        Value::Kind kind;
    };
    // Sized once and filled by count: the rows are copied with plain stores, no appends.
    struct Batch
    {
        std::vector<Cell> cells;
        size_t cellCount = 0;
        std::vector<char> bytes;
        size_t byteCount = 0;
    };

    void handOver(Batch *batch);
    void work();
    void send(const Batch &batch, std::vector<ValueView> &row);

    const size_t m_columns;
    SendRow m_sendRow;
    AfterBatch m_afterBatch;
    std::vector<Batch> m_batches;
    Batch *m_filling = nullptr; // the engine's thread's own

    std::mutex m_mutex;
    std::condition_variable m_work;  // a batch to send, or the end
    std::condition_variable m_spare; // a batch to fill
    std::deque<Batch *> m_queue;     // in order; nullptr ends the result
    std::vector<Batch *> m_free;
    std::atomic<bool> m_stopped{false};
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace demo::tds
