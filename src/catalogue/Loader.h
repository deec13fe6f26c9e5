#pragma once

// Reads an ODBC result into fields and compact rows, with the text forms the grid shows
// and the statements are built from.

#include "CatalogueSql.h"
#include "CopyText.h"
#include "DataSet.h"
#include "Odbc.h"

#include <memory>
#include <string_view>
#include <vector>

namespace sqlext {

struct LoadedResult
{
    std::vector<FieldInfo> fields;
    RowStore rows;
};

// The field type of a SQL Server type (lower-case name). isMax: (n)varchar(max) or
// varbinary(max); identity: an identity column.
TFieldType fieldTypeFor(std::string_view sqlType, int precision, int scale, bool isMax,
                        bool identity);

// The whole result of an executed statement. facts, when given, describe the columns of
// the table being read (matched by name): exact type names, max, identity, computed and
// rowversion; without them the driver's description is used. Rows come in blocks where
// the columns allow it; long values are read piecewise.
LoadedResult loadResult(Statement &statement, const std::vector<ColumnFacts> *facts = nullptr);

// A block of rows for a caller that takes each row once and drops it: the texts lie back to
// back in one buffer that is kept, grown, from block to block. Cells come a row at a time,
// column 0 first.
class CellBlock
{
public:
    explicit CellBlock(std::size_t columns)
        : m_columns(columns)
    {}

    std::size_t rowCount() const { return m_columns == 0 ? 0 : m_cells.size() / m_columns; }
    CellRef cell(std::size_t row, std::size_t column) const
    {
        const Cell &c = m_cells[row * m_columns + column];
        if (c.size == kNull)
            return CellRef{};
        return CellRef{false, std::string_view(m_text.get() + c.begin, c.size)};
    }

    void append(std::size_t, std::string_view text)
    {
        if (text.size() > m_capacity - m_used)
            grow(text.size());
        copyText(m_text.get() + m_used, text);
        m_cells.push_back(Cell{m_used, text.size()});
        m_used += text.size();
    }
    void appendNull(std::size_t) { m_cells.push_back(Cell{0, kNull}); }
    void clear()
    {
        m_used = 0;
        m_cells.clear();
    }

private:
    struct Cell
    {
        std::size_t begin;
        std::size_t size;
    };
    static constexpr std::size_t kNull = ~std::size_t(0);
    void grow(std::size_t more);

    std::size_t m_columns;
    std::unique_ptr<char[]> m_text;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
    std::vector<Cell> m_cells;
};

// The same reading, a block of rows at a time, for results too large to hold: only the
// caller's block is in memory.
class ResultStream
{
public:
    explicit ResultStream(Statement &statement, const std::vector<ColumnFacts> *facts = nullptr);
    ~ResultStream();
    ResultStream(const ResultStream &) = delete;
    ResultStream &operator=(const ResultStream &) = delete;

    const std::vector<FieldInfo> &fields() const;
    // Appends the next block of rows (up to a few thousand) to rows, whose column count
    // is fields().size(); false when no rows were left.
    bool nextBlock(RowStore &rows);
    // The same into a block that is emptied first.
    bool nextBlock(CellBlock &rows);

private:
    struct Reader;
    std::unique_ptr<Reader> m_reader;
};

// Text form of a date/time value as drivers give it ("2008-03-01 09:30:00.1230000 +08:00",
// "09:30:00", "2008-03-01") for the type: scale < 0 for datetime and smalldatetime.
std::string dateTimeTextForm(std::string_view driverText, std::string_view sqlType, int scale);

} // namespace sqlext
