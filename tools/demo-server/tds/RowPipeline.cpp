#include "RowPipeline.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>

namespace demo::tds {
namespace {

// A batch is handed over when it holds this many values or bytes: few enough hand-overs to
// cost nothing, small enough to stay in cache. Eight batches: one filling, the rest queued;
// fewer left the reading thread waiting whenever the sending one lost its core for a while.
constexpr size_t kBatchCells = 4096;
constexpr size_t kBatchBytes = size_t(256) << 10;
constexpr size_t kBatches = 8;
// A batch that had to hold one huge value gives its memory back. (SQLite's values stay below
// 2 GiB, so a cell's 32-bit length holds any of them.)
constexpr size_t kKeptBytes = size_t(1) << 20;

// Copies a short value with a few fixed-size moves (two that may overlap, both inside the
// value) instead of a call: most values of a row are a few dozen bytes.
inline void copyBytes(char *to, const char *from, size_t n)
{
    if (n >= 16 && n <= 32) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8 && n < 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
        for (size_t i = 0; i < n; ++i)
            to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
}

bool hasBytes(const ValueView &v)
{
    return v.kind == Value::Kind::Text || v.kind == Value::Kind::Blob;
}

} // namespace

RowPipeline::RowPipeline(size_t columns, SendRow sendRow, AfterBatch afterBatch)
    : m_columns(columns)
    , m_sendRow(std::move(sendRow))
    , m_afterBatch(std::move(afterBatch))
    , m_batches(kBatches)
{
    for (Batch &b : m_batches) {
        b.cells.resize(std::max(kBatchCells, columns));
        b.bytes.resize(kBatchBytes);
    }
    m_filling = &m_batches[0];
    for (size_t i = 1; i < m_batches.size(); ++i)
        m_free.push_back(&m_batches[i]);
    m_thread = std::thread([this] { work(); });
}

RowPipeline::~RowPipeline()
{
    if (!m_thread.joinable())
        return;
    m_stopped = true;
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(nullptr);
    }
    m_work.notify_one();
    m_thread.join();
}

bool RowPipeline::push(const std::vector<ValueView> &row)
{
    Batch &b = *m_filling;
    // One value per column, as the encoder reads them: a missing value is NULL.
    const size_t given = std::min(row.size(), m_columns);
    size_t size = 0;
    for (size_t i = 0; i < given; ++i)
        size += hasBytes(row[i]) ? row[i].s.size() : 0;
    if (b.byteCount + size > b.bytes.size())
        b.bytes.resize(std::max(b.byteCount + size, 2 * b.bytes.size()));
    Cell *cell = b.cells.data() + b.cellCount;
    char *bytes = b.bytes.data() + b.byteCount;
    for (size_t i = 0; i < given; ++i, ++cell) {
        const ValueView &v = row[i];
        cell->kind = v.kind;
        cell->size = 0;
        if (v.kind == Value::Kind::Int) {
            cell->bits = uint64_t(v.i);
        } else if (v.kind == Value::Kind::Real) {
            std::memcpy(&cell->bits, &v.d, sizeof v.d);
        } else {
            cell->bits = 0;
            if (hasBytes(v) && !v.s.empty()) {
                cell->size = uint32_t(v.s.size());
                copyBytes(bytes, v.s.data(), v.s.size());
                bytes += v.s.size();
            }
        }
    }
    for (size_t i = given; i < m_columns; ++i, ++cell)
        *cell = Cell{0, 0, Value::Kind::Null};
    b.cellCount += m_columns;
    b.byteCount += size;
    if (b.cellCount + m_columns > b.cells.size() || b.byteCount >= kBatchBytes)
        handOver(&b);
    return !stopped();
}

void RowPipeline::handOver(Batch *batch)
{
    std::unique_lock lock(m_mutex);
    m_queue.push_back(batch);
    m_work.notify_one();
    if (batch == nullptr)
        return;
    m_spare.wait(lock, [this] { return !m_free.empty(); });
    m_filling = m_free.back();
    m_free.pop_back();
}

void RowPipeline::finish()
{
    if (!m_thread.joinable())
        return;
    if (m_filling->cellCount > 0)
        handOver(m_filling);
    handOver(nullptr);
    m_thread.join();
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void RowPipeline::work()
{
    ::pthread_setname_np(::pthread_self(), "demo-rows"); // to tell it apart in top and perf
    std::vector<ValueView> row(m_columns);
    for (;;) {
        Batch *batch = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [this] { return !m_queue.empty(); });
            batch = m_queue.front();
            m_queue.pop_front();
        }
        if (batch == nullptr)
            return;
        // Once stopped, the rest is dropped unsent, as the single-threaded reply would.
        if (!stopped())
            send(*batch, row);
        batch->cellCount = 0;
        batch->byteCount = 0;
        if (batch->bytes.size() > kKeptBytes)
            std::vector<char>(kBatchBytes).swap(batch->bytes);
        {
            const std::lock_guard lock(m_mutex);
            m_free.push_back(batch);
        }
        m_spare.notify_one();
    }
}

void RowPipeline::send(const Batch &batch, std::vector<ValueView> &row)
{
    try {
        const char *bytes = batch.bytes.data();
        for (size_t at = 0; at < batch.cellCount; at += m_columns) {
            for (size_t i = 0; i < m_columns; ++i) {
                const Cell &c = batch.cells[at + i];
                ValueView &v = row[i];
                v.kind = c.kind;
                v.i = c.kind == Value::Kind::Int ? int64_t(c.bits) : 0;
                v.d = 0;
                if (c.kind == Value::Kind::Real)
                    std::memcpy(&v.d, &c.bits, sizeof v.d);
                v.s = std::string_view(bytes, c.size);
                bytes += c.size;
            }
            if (!m_sendRow(row)) {
                m_stopped = true;
                return;
            }
        }
        if (!m_afterBatch())
            m_stopped = true;
    } catch (...) {
        m_failure = std::current_exception();
        m_stopped = true;
    }
}

} // namespace demo::tds
