#pragma once

// SQL Server's TDS encoding of column types and values (COLMETADATA, ROW, RETURNVALUE) and the
// decoding of RPC parameters into the engine's Parameter form.

#include "Bytes.h"
#include "Engine.h"

#include <string>
#include <string_view>

namespace demo::tds {

// SQL_Latin1_General_CP1_CI_AS as five collation bytes.
inline constexpr std::string_view kCollation{"\x09\x04\xD0\x00\x34", 5};

// ULONG UserType, USHORT Flags, TYPE_INFO, table name (text/ntext/image), B_VARCHAR name.
void writeColumnMeta(ByteWriter &w, const ColumnMeta &column);
void writeTypeInfo(ByteWriter &w, const ColumnType &type);
// The value as it follows its TYPE_INFO in a ROW or RETURNVALUE token.
void writeValue(ByteWriter &w, const ColumnType &type, const Value &value);

// How a column's values are framed on the wire. A result chooses it once per column so that
// its rows do not ask the type again for every value.
enum class ValueShape : uint8_t {
    Variant,     // sql_variant
    Plp,         // (max) types, xml, CLR types: partly length-prefixed
    Lob,         // text, ntext, image: text pointer and timestamp first
    Integer,     // tinyint .. bigint
    Guid,        // uniqueidentifier
    NarrowText,  // char, varchar: USHORT length
    ShortLength, // nchar, nvarchar, sysname, binary, varbinary, timestamp: USHORT length
    ByteLength,  // every other type: BYTE length
};
ValueShape shapeOf(const ColumnType &type);
// The same bytes as writeValue, for a shape that shapeOf(type) gave. A view is never a
// sql_variant.
void writeValue(ByteWriter &w, ValueShape shape, const ColumnType &type, const Value &value);
void writeValue(ByteWriter &w, ValueShape shape, const ColumnType &type, const ValueView &value);
// NBCROW leaves NULL values out; the bitmap says which.
inline bool isNull(const Value &value)
{
    return value.kind == Value::Kind::Null;
}
inline bool isNull(const ValueView &value)
{
    return value.kind == Value::Kind::Null;
}

// B_VARCHAR / US_VARCHAR: length in UTF-16 units, then UTF-16LE.
void writeBVarchar(ByteWriter &w, std::string_view utf8);
void writeUsVarchar(ByteWriter &w, std::string_view utf8);
std::string readBVarchar(ByteReader &r);
std::string readUsVarchar(ByteReader &r);

// One RPC parameter: B_VARCHAR name, BYTE status, TYPE_INFO, value.
// Throws ProtocolError on anything malformed or oversized.
Parameter readParameter(ByteReader &r);

// Text forms shared with the engine (see Value), exposed for tests.
bool parseDecimal(std::string_view text, int scale, bool &negative, unsigned __int128 &magnitude);
// (Their canonical text: values::decimalText; day numbers: values::daysFromCivil.)
std::string civilFromDays(int64_t days); // "yyyy-mm-dd" of a day since 0001-01-01

} // namespace demo::tds
