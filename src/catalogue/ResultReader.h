#pragma once

// The reading behind loadResult and ResultStream: binds a result's columns in the C types
// their values come in and turns each value into its text form once. Used by the loader only.

#include "Loader.h"
#include "SqlType.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sqlext {

// The SQL Server type name from the driver: its own name when it gives one we know,
// else from the ODBC type.
std::string sqlTypeFromDriver(std::string typeName, SQLSMALLINT odbcType);

class ResultReader
{
public:
    ResultReader(Statement &statement, const std::vector<ColumnFacts> *facts)
        : m_statement(statement)
    {
        describe(facts);
    }

    ~ResultReader() { unbind(); }
    ResultReader(const ResultReader &) = delete;
    ResultReader &operator=(const ResultReader &) = delete;

    const std::vector<FieldInfo> &fields() const { return m_fields; }
    // Appends the next block of rows; false when no rows were left.
    bool readBlock(RowStore &rows) { return readInto(rows); }
    bool readBlock(CellBlock &rows) { return readInto(rows); }
    LoadedResult read();

private:
    // How a column's values are fetched and turned into text.
    struct Column
    {
        std::string name;
        std::string sqlType;
        ReadKind kind = ReadKind::Text;
        bool isLong = false;
        int scale = 0;             // date/time: fractional digits, -1 for datetime/smalldatetime
        int variantExtras = -1;    // sql_variant: first of its property columns, see rowsSql
        bool codePage1252 = false; // char/varchar of a code page 1252 collation
        SQLSMALLINT cType = SQL_C_WCHAR;
        SQLLEN elementSize = 0;
        std::unique_ptr<char[]> buffer;
        std::unique_ptr<SQLLEN[]> indicators;
    };

    void describe(const std::vector<ColumnFacts> *facts);
    static void setCType(Column &column, SQLULEN size, const Statement &statement);
    void bind();
    void unbind();
    void endOfRows();
    // Rows is a RowStore or a CellBlock: both take a row's cells in order.
    template <typename Rows> bool readInto(Rows &rows);
    template <typename Rows>
    void appendCell(Rows &rows, std::size_t column, const char *element, SQLLEN indicator);
    template <typename Rows> void readLong(Rows &rows, std::size_t column);
    template <typename Unit>
    bool readPieces(std::size_t column, SQLSMALLINT cType, std::basic_string<Unit> &out);
    // Where a result column's value goes: a property column of a variant is kept for the
    // variant's value; every other one becomes a cell of its field.
    template <typename Rows> void put(Rows &rows, std::size_t column, std::string_view text);
    template <typename Rows> void putNull(Rows &rows, std::size_t column);
    std::string variantText(std::size_t column, const std::string &driverText) const;
    void check(SQLRETURN ret, const char *what) const { m_statement.check(ret, what); }
    void checkFetch(SQLRETURN ret, const char *what) const;

    Statement &m_statement;
    std::vector<Column> m_columns;
    std::vector<FieldInfo> m_fields;
    std::size_t m_extraCount = 0; // leading property columns of the variants
    std::vector<std::optional<std::string>> m_extras;
    bool m_anyLong = false;
    bool m_bound = false;
    bool m_done = false;
    SQLULEN m_blockRows = 1;
    SQLULEN m_fetched = 0; // written by the driver at each block fetch
    std::string m_scratch;
    std::basic_string<SQLWCHAR> m_wide;
};

} // namespace sqlext
