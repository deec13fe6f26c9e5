#pragma once

#include "FieldType.h"

#include <string>
#include <string_view>

namespace sqlext {

// What a statement needs to know of one field (one column of a result).
struct FieldInfo
{
    std::string name;            // FieldName, as the server gives it
    TFieldType type = ftUnknown; // DataType
    std::string sqlType;         // SQL Server type name, lower case: "nvarchar", "decimal", ...
    bool identity = false;
    bool computed = false;
    bool rowversion = false;
};

// One value of the current row: its text form, or NULL.
struct CellRef
{
    bool isNull = true;
    std::string_view text;
};

} // namespace sqlext
