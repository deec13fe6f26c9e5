#pragma once

// Column statements (add, alter, drop) from one column descriptor row.

#include "Quote.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace sqlext {

// Names of the descriptor fields, as the descriptor query aliases them.
inline constexpr std::string_view kColumnNameField = "列名";
inline constexpr std::string_view kTypeField = "类型";
inline constexpr std::string_view kLengthField = "长度";
inline constexpr std::string_view kScaleField = "标度";
inline constexpr std::string_view kNullableField = "允许空";

// The five texts of a descriptor row: 列名, 类型, 长度, 标度, 允许空.
struct ColumnDescriptor
{
    std::string name;
    std::string type;
    std::string length; // declared length; -1 for max; precision for decimal/numeric
    std::string scale;
    std::string nullable; // "1" for a nullable column
};

enum class ColumnStatement { Add, Alter, Drop };

// How a type declaration is sized.
enum class TypeClass {
    NoSize,         // int, datetime, xml, alias and CLR types, ...
    Length,         // (length) or (max): char, varchar, nchar, nvarchar, binary, varbinary
    PrecisionScale, // (length,scale): decimal, numeric
    Scale,          // (scale): time, datetime2, datetimeoffset
};

// ASCII A-Z lowered; every other byte unchanged.
std::string lowerAscii(std::string_view text);
// Class of an already lowered type name.
TypeClass typeClass(std::string_view loweredType);

// Raised when a length or scale is not a number the declaration can carry.
class ColumnScriptError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Appends one statement line (with its ';', without a line break).
void appendColumnStatement(std::string &out, ColumnStatement kind, const TableName &table,
                           const ColumnDescriptor &column);
std::string columnStatement(ColumnStatement kind, const TableName &table,
                            const ColumnDescriptor &column);

} // namespace sqlext
