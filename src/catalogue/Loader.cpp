#include "Loader.h"

#include "ResultReader.h"

#include <algorithm>
#include <cstring>

namespace sqlext {

TFieldType fieldTypeFor(std::string_view t, int precision, int scale, bool isMax, bool identity)
{
    const SqlType *type = findSqlType(t);
    if (!type)
        return ftUnknown;
    // A whole number that fits an int is shown as one.
    if (type->size == TypeClass::PrecisionScale)
        return scale == 0 && precision < 10 ? ftInteger : ftBCD;
    if (identity && type->field == ftInteger)
        return ftAutoInc;
    return isMax ? type->maxField : type->field;
}

LoadedResult loadResult(Statement &statement, const std::vector<ColumnFacts> *facts)
{
    ResultReader reader(statement, facts);
    return reader.read();
}

struct ResultStream::Reader : ResultReader
{
    using ResultReader::ResultReader;
};

ResultStream::ResultStream(Statement &statement, const std::vector<ColumnFacts> *facts)
    : m_reader(std::make_unique<Reader>(statement, facts))
{}

ResultStream::~ResultStream() = default;

const std::vector<FieldInfo> &ResultStream::fields() const
{
    return m_reader->fields();
}

bool ResultStream::nextBlock(RowStore &rows)
{
    return m_reader->readBlock(rows);
}

void CellBlock::grow(std::size_t more)
{
    const std::size_t capacity = std::max({std::size_t(64) << 10, 2 * m_capacity, m_used + more});
    auto text = std::make_unique_for_overwrite<char[]>(capacity);
    if (m_used > 0)
        std::memcpy(text.get(), m_text.get(), m_used);
    m_text = std::move(text);
    m_capacity = capacity;
}

bool ResultStream::nextBlock(CellBlock &rows)
{
    rows.clear();
    return m_reader->readBlock(rows);
}

} // namespace sqlext
