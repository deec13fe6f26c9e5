#pragma once

#include "Field.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sqlext {

// Rows as loaded, column by column, with no object per cell. Each column keeps its texts in
// arena chunks that never move once written (so loading copies nothing twice) and groups its
// rows in blocks of kBlockRows: a block's texts lie back to back in one chunk, and each cell
// stores only where it ends, counted from the block's first byte, in 16 bits while the
// block's texts fit 64 KiB and in 32 bits otherwise.
class RowStore
{
public:
    explicit RowStore(std::size_t columns = 0);
    RowStore(RowStore &&) noexcept = default;
    RowStore &operator=(RowStore &&) noexcept = default;

    std::size_t columnCount() const { return m_columns.size(); }
    std::size_t rowCount() const { return m_columns.empty() ? 0 : m_columns[0].rows; }

    // A row is appended one cell at a time, column 0 first. Throws std::length_error when
    // the texts of one block of rows of a column would pass 4 GiB.
    void append(std::size_t column, std::string_view text);
    void appendNull(std::size_t column);
    void reserve(std::size_t rows);
    // Empties the store but keeps each column's last chunk for the next rows, so that a
    // store refilled block after block allocates and copies nothing once grown.
    void clear();

    std::string_view text(std::size_t row, std::size_t column) const
    {
        const Block &b = m_columns[column].blocks[row >> kBlockShift];
        const std::size_t i = row & (kBlockRows - 1);
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
        if (b.wideEnds) {
            begin = i == 0 ? 0 : b.wideEnds[i - 1];
            end = b.wideEnds[i];
        } else {
            begin = i == 0 ? 0 : b.ends[i - 1];
            end = b.ends[i];
        }
        return std::string_view(b.base + begin, end - begin);
    }
    bool isNull(std::size_t row, std::size_t column) const
    {
        const std::size_t i = row & (kBlockRows - 1);
        return (m_columns[column].blocks[row >> kBlockShift].nulls[i >> 6] >> (i & 63)) & 1;
    }
    // Bytes held: chunks, blocks and their end offsets.
    std::size_t byteSize() const;

    static constexpr std::size_t kBlockShift = 8;
    static constexpr std::size_t kBlockRows = std::size_t(1) << kBlockShift;

private:
    struct Block
    {
        const char *base = nullptr; // the block's first byte
        std::uint32_t bytes = 0;
        std::unique_ptr<std::uint16_t[]> ends;
        std::unique_ptr<std::uint32_t[]> wideEnds; // instead of ends once past 64 KiB
        std::uint64_t nulls[kBlockRows / 64] = {};
    };
    struct Chunk
    {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
    };
    struct Column
    {
        std::vector<Chunk> chunks;
        std::size_t used = 0; // bytes written into the last chunk
        std::size_t nextChunk = 0;
        std::vector<Block> blocks;
        std::size_t rows = 0;
    };
    Block &nextCell(Column &c);
    void store(Column &c, Block &b, std::string_view text);

    std::vector<Column> m_columns;
};

// Bookmarks are load positions: a sort never changes them.
using TBookmark = std::size_t;

// The stand-in for the query component: fields, current row, bookmarks, client-side sort.
class TDataSet
{
public:
    enum class Event { Opened, Closed, Sorted, Scrolled };
    using Listener = std::function<void(Event)>;

    TDataSet() = default;
    TDataSet(const TDataSet &) = delete;
    TDataSet &operator=(const TDataSet &) = delete;

    // Takes fields and rows (the loader's or a test's) and opens; the current row is the first.
    void Open(std::vector<FieldInfo> fields, RowStore rows);
    void Close();
    bool Active() const { return m_active; }

    std::size_t FieldCount() const { return m_fields.size(); }
    const FieldInfo &Field(std::size_t index) const { return m_fields.at(index); }
    const std::vector<FieldInfo> &Fields() const { return m_fields; }
    // -1 when there is no field of that name (exact, case-sensitive).
    int FindField(std::string_view name) const;
    // Throws std::runtime_error naming the field when it is missing.
    std::size_t FieldIndex(std::string_view name) const;

    std::size_t RecordCount() const { return m_rows.rowCount(); }
    void First();
    void Next();
    bool Eof() const { return !m_active || m_pos >= RecordCount(); }
    // Display position of the current row (0-based), in the sorted order.
    std::size_t RecNo() const { return m_pos; }
    void MoveTo(std::size_t displayRow);

    TBookmark Bookmark() const;
    void GotoBookmark(TBookmark bookmark);
    static int CompareBookmarks(TBookmark a, TBookmark b) { return a < b ? -1 : (a > b ? 1 : 0); }

    // Current row.
    CellRef Value(std::size_t field) const;
    std::string_view AsString(std::size_t field) const { return Value(field).text; }
    bool IsNull(std::size_t field) const { return Value(field).isNull; }

    // Any row, by load position.
    CellRef ValueAt(TBookmark row, std::size_t field) const;
    const RowStore &Rows() const { return m_rows; }

    // Display order <-> load position.
    TBookmark LoadPosition(std::size_t displayRow) const
    {
        return displayRow >= m_order.size() ? displayRow : m_order[displayRow];
    }
    std::size_t DisplayRow(TBookmark row) const
    {
        return row >= m_inverse.size() ? row : m_inverse[row];
    }

    // "name", "name DESC" or "" (load order). Throws std::runtime_error for an unknown
    // or large-object field.
    void SetSort(const std::string &sort);
    const std::string &Sort() const { return m_sort; }

    int AddListener(Listener listener);
    void RemoveListener(int id);

private:
    void notify(Event e);
    void setIdentityOrder();

    bool m_active = false;
    std::vector<FieldInfo> m_fields;
    RowStore m_rows;
    std::size_t m_pos = 0;
    std::string m_sort;
    std::vector<std::uint32_t> m_order;   // display row -> load position; empty = load order
    std::vector<std::uint32_t> m_inverse; // load position -> display row; empty = load order
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextListener = 1;
};

} // namespace sqlext
