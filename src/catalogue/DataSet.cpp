#include "DataSet.h"

#include "CopyText.h"
#include "SortOrder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace sqlext {

namespace {

// The first chunk of a column is small, so that a store of a few rows (a catalogue answer,
// one block of the command line's stream) stays small; each next one doubles up to 4 MiB.
constexpr std::size_t kFirstChunk = std::size_t(4) << 10;
constexpr std::size_t kLargestChunk = std::size_t(4) << 20;

} // namespace

RowStore::RowStore(std::size_t columns)
    : m_columns(columns)
{}

RowStore::Block &RowStore::nextCell(Column &c)
{
    if ((c.rows & (kBlockRows - 1)) == 0) {
        Block &b = c.blocks.emplace_back();
        b.ends = std::make_unique_for_overwrite<std::uint16_t[]>(kBlockRows);
        b.base = c.chunks.empty() ? nullptr : c.chunks.back().data.get() + c.used;
    }
    return c.blocks.back();
}

void RowStore::store(Column &c, Block &b, std::string_view text)
{
    const std::size_t i = c.rows & (kBlockRows - 1);
    const std::uint64_t end = std::uint64_t(b.bytes) + text.size();
    if (end > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("The values of one column are too large to hold");
    if (!text.empty()) {
        if (c.chunks.empty() || c.used + text.size() > c.chunks.back().capacity) {
            // The block moves to a fresh chunk, so its texts stay back to back; what it
            // leaves behind is at most one block's texts.
            c.nextChunk =
                c.nextChunk == 0 ? kFirstChunk : std::min(c.nextChunk * 2, kLargestChunk);
            Chunk chunk;
            chunk.capacity = std::max<std::size_t>(c.nextChunk, 2 * end);
            chunk.data = std::make_unique_for_overwrite<char[]>(chunk.capacity);
            if (b.bytes > 0)
                std::memcpy(chunk.data.get(), b.base, b.bytes);
            b.base = chunk.data.get();
            c.used = b.bytes;
            c.chunks.push_back(std::move(chunk));
        }
        copyText(c.chunks.back().data.get() + c.used, text);
        c.used += text.size();
    }
    if (!b.wideEnds && end > std::numeric_limits<std::uint16_t>::max()) {
        b.wideEnds = std::make_unique_for_overwrite<std::uint32_t[]>(kBlockRows);
        std::copy(b.ends.get(), b.ends.get() + i, b.wideEnds.get());
        b.ends.reset();
    }
    if (b.wideEnds)
        b.wideEnds[i] = std::uint32_t(end);
    else
        b.ends[i] = std::uint16_t(end);
    b.bytes = std::uint32_t(end);
    ++c.rows;
}

void RowStore::append(std::size_t column, std::string_view text)
{
    Column &c = m_columns[column];
    store(c, nextCell(c), text);
}

void RowStore::appendNull(std::size_t column)
{
    Column &c = m_columns[column];
    Block &b = nextCell(c);
    const std::size_t i = c.rows & (kBlockRows - 1);
    b.nulls[i >> 6] |= std::uint64_t(1) << (i & 63);
    store(c, b, {});
}

void RowStore::reserve(std::size_t rows)
{
    for (Column &c : m_columns)
        c.blocks.reserve((rows + kBlockRows - 1) / kBlockRows);
}

void RowStore::clear()
{
    for (Column &c : m_columns) {
        if (c.chunks.size() > 1)
            c.chunks.erase(c.chunks.begin(), c.chunks.end() - 1);
        c.used = 0;
        c.blocks.clear();
        c.rows = 0;
    }
}

std::size_t RowStore::byteSize() const
{
    std::size_t n = 0;
    for (const Column &c : m_columns) {
        for (const Chunk &chunk : c.chunks)
            n += chunk.capacity;
        n += c.blocks.capacity() * sizeof(Block);
        for (const Block &b : c.blocks)
            n += b.wideEnds ? kBlockRows * sizeof(std::uint32_t)
                            : kBlockRows * sizeof(std::uint16_t);
    }
    return n;
}

void TDataSet::Open(std::vector<FieldInfo> fields, RowStore rows)
{
    if (m_active)
        Close();
    m_fields = std::move(fields);
    m_rows = std::move(rows);
    m_pos = 0;
    m_sort.clear();
    setIdentityOrder();
    m_active = true;
    notify(Event::Opened);
}

void TDataSet::Close()
{
    if (!m_active)
        return;
    m_active = false;
    m_fields.clear();
    m_rows = RowStore();
    m_pos = 0;
    m_sort.clear();
    setIdentityOrder();
    notify(Event::Closed);
}

int TDataSet::FindField(std::string_view name) const
{
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

std::size_t TDataSet::FieldIndex(std::string_view name) const
{
    const int i = FindField(name);
    if (i < 0)
        throw std::runtime_error("Field '" + std::string(name) + "' not found");
    return static_cast<std::size_t>(i);
}

void TDataSet::First()
{
    MoveTo(0);
}

void TDataSet::Next()
{
    if (m_pos < RecordCount())
        MoveTo(m_pos + 1);
}

void TDataSet::MoveTo(std::size_t displayRow)
{
    m_pos = std::min(displayRow, RecordCount());
    notify(Event::Scrolled);
}

TBookmark TDataSet::Bookmark() const
{
    return LoadPosition(m_pos);
}

void TDataSet::GotoBookmark(TBookmark bookmark)
{
    if (!m_active || bookmark >= RecordCount())
        throw std::runtime_error("Record not found");
    MoveTo(DisplayRow(bookmark));
}

CellRef TDataSet::Value(std::size_t field) const
{
    if (Eof())
        throw std::runtime_error("No current record");
    return ValueAt(Bookmark(), field);
}

CellRef TDataSet::ValueAt(TBookmark row, std::size_t field) const
{
    if (m_rows.isNull(row, field))
        return {};
    return {false, m_rows.text(row, field)};
}

void TDataSet::setIdentityOrder()
{
    m_order.clear();
    m_inverse.clear();
}

void TDataSet::SetSort(const std::string &sort)
{
    if (!m_active)
        throw std::runtime_error("Cannot sort a closed data set");
    std::string name = sort;
    bool descending = false;
    constexpr std::string_view desc = " DESC";
    if (name.size() > desc.size() && name.ends_with(desc)) {
        name.resize(name.size() - desc.size());
        descending = true;
    }
    // The current row stays on the same record; past the end it stays past the end.
    const bool atEnd = Eof();
    const TBookmark current = atEnd ? 0 : Bookmark();
    if (name.empty()) {
        setIdentityOrder();
    } else {
        const std::size_t f = FieldIndex(name);
        const TFieldType type = m_fields[f].type;
        if (isBlobType(type))
            throw std::runtime_error("Cannot sort by large-object field '" + name + "'");
        m_order = sortOrder(m_rows, f, m_fields[f], descending);
        const std::size_t n = m_order.size();
        m_inverse.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            m_inverse[m_order[i]] = static_cast<std::uint32_t>(i);
    }
    m_sort = sort;
    if (!atEnd)
        m_pos = DisplayRow(current);
    notify(Event::Sorted);
}

int TDataSet::AddListener(Listener listener)
{
    m_listeners.emplace_back(m_nextListener, std::move(listener));
    return m_nextListener++;
}

void TDataSet::RemoveListener(int id)
{
    std::erase_if(m_listeners, [id](const auto &p) { return p.first == id; });
}

void TDataSet::notify(Event e)
{
    for (auto &[id, listener] : m_listeners)
        listener(e);
}

} // namespace sqlext
