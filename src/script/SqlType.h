#pragma once

// The SQL Server types the product knows, one row each: everything the catalogue reader and
// the statement writers need to know about a type name comes from here.

#include "FieldType.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace sqlext {

// How one value is written.
enum class LiteralKind : std::uint8_t {
    Number,      // integers: bare
    Float,       // float: a float constant, 1.5E0
    Real,        // real: the float constant of the value widened to double
    Bit,         // 1 / 0
    QuotedText,  // '...' (N'...' when not ASCII): varchar, char, text, decimal, dates, ...
    UnicodeText, // N'...': nchar, nvarchar, ntext, xml, sysname
    Binary,      // 0x...: binary, varbinary, image, every CLR type
    Variant,     // sql_variant: CAST(<literal> AS <base type>)
};

// How a type declaration is sized.
enum class TypeClass {
    NoSize,         // int, datetime, xml, alias and CLR types, ...
    Length,         // (length) or (max): char, varchar, nchar, nvarchar, binary, varbinary
    PrecisionScale, // (length,scale): decimal, numeric
    Scale,          // (scale): time, datetime2, datetimeoffset
};

// How the catalogue reader fetches a value of the type.
enum class ReadKind {
    Integer,  // as a 64-bit integer
    Bit,      // as a bit
    Double,   // as a double
    Real,     // as a single-precision float
    Decimal,  // as its exact text
    Date,     // as a date structure
    Time,     // as a time structure with the fraction in nanoseconds
    DateTime, // as a timestamp structure (datetime, smalldatetime, datetime2)
    Offset,   // as a timestamp with its offset from UTC (datetimeoffset)
    Guid,     // as a GUID structure, formatted here
    Text,     // as UTF-16 text
    Binary,   // as bytes
};

// Row flags.
enum SqlTypeFlag : std::uint8_t {
    kAlwaysLong = 1,     // read piecewise whatever its declared size
    kUnicode = 2,        // text literals need the N prefix
    kClrBuiltIn = 4,     // a built-in CLR type (hierarchyid, geometry, geography)
    kMaxable = 8,        // may be declared (max)
    kNotFromDriver = 16, // a name the driver never reports as a column's type
    kNotInVariant = 32,  // cannot be the base type of a sql_variant value
    kRowversion = 64,    // rowversion and its older name timestamp
};

struct SqlType
{
    std::string_view name; // lower case
    TFieldType field;      // field type of its columns
    TFieldType maxField;   // field type when declared (max)
    LiteralKind literal;   // literal of its values (a narrower field type may make it Number)
    TypeClass size;
    ReadKind read;
    std::uint8_t flags = 0;

    bool has(SqlTypeFlag flag) const { return (flags & flag) != 0; }
};

// Every built-in type of SQL Server.
std::span<const SqlType> sqlTypes();
// The row of a lower-case type name; null for alias and CLR types and unknown names.
const SqlType *findSqlType(std::string_view loweredName);

} // namespace sqlext
