#include "SqlType.h"

#include <array>

namespace sqlext {

namespace {

using L = LiteralKind;
using enum TypeClass;
using R = ReadKind;

constexpr std::uint8_t kLongUnicode = kAlwaysLong | kUnicode;
constexpr std::uint8_t kLongClr = kAlwaysLong | kClrBuiltIn;

// clang-format off
constexpr std::array<SqlType, 36> kTypes = {{
    // name              field         field (max)   literal         size            read
    {"tinyint",          ftSmallint,   ftSmallint,   L::Number,      NoSize,         R::Integer},
    {"smallint",         ftSmallint,   ftSmallint,   L::Number,      NoSize,         R::Integer},
    {"int",              ftInteger,    ftInteger,    L::Number,      NoSize,         R::Integer},
    {"bigint",           ftLargeint,   ftLargeint,   L::Number,      NoSize,         R::Integer},
    {"bit",              ftBoolean,    ftBoolean,    L::Bit,         NoSize,         R::Bit},
    {"real",             ftFloat,      ftFloat,      L::Real,        NoSize,         R::Real},
    {"float",            ftFloat,      ftFloat,      L::Float,       NoSize,         R::Double},
    {"decimal",          ftBCD,        ftBCD,        L::QuotedText,  PrecisionScale, R::Decimal},
    {"numeric",          ftBCD,        ftBCD,        L::QuotedText,  PrecisionScale, R::Decimal},
    {"money",            ftBCD,        ftBCD,        L::QuotedText,  NoSize,         R::Decimal},
    {"smallmoney",       ftBCD,        ftBCD,        L::QuotedText,  NoSize,         R::Decimal},
    {"char",             ftFixedChar,  ftFixedChar,  L::QuotedText,  Length,         R::Text},
    {"varchar",          ftString,     ftMemo,       L::QuotedText,  Length,         R::Text,
     kMaxable},
    {"text",             ftMemo,       ftMemo,       L::QuotedText,  NoSize,         R::Text,
     kAlwaysLong | kNotInVariant},
    {"nchar",            ftWideString, ftWideString, L::UnicodeText, Length,         R::Text,
     kUnicode},
    {"nvarchar",         ftWideString, ftMemo,       L::UnicodeText, Length,         R::Text,
     kUnicode | kMaxable},
    {"ntext",            ftMemo,       ftMemo,       L::UnicodeText, NoSize,         R::Text,
     kLongUnicode | kNotInVariant},
    {"sysname",          ftWideString, ftMemo,       L::UnicodeText, NoSize,         R::Text,
     kUnicode | kNotInVariant},
    {"binary",           ftBytes,      ftBytes,      L::Binary,      Length,         R::Binary},
    {"varbinary",        ftVarBytes,   ftBlob,       L::Binary,      Length,         R::Binary,
     kMaxable},
    {"image",            ftBlob,       ftBlob,       L::Binary,      NoSize,         R::Binary,
     kAlwaysLong | kNotInVariant},
    {"timestamp",        ftVarBytes,   ftVarBytes,   L::Binary,      NoSize,         R::Binary,
     kRowversion | kNotInVariant},
    {"rowversion",       ftVarBytes,   ftVarBytes,   L::Binary,      NoSize,         R::Binary,
     kRowversion | kNotInVariant},
    {"date",             ftDate,       ftDate,       L::QuotedText,  NoSize,         R::Date},
    {"time",             ftTime,       ftTime,       L::QuotedText,  Scale,          R::Time},
    {"datetime",         ftDateTime,   ftDateTime,   L::QuotedText,  NoSize,         R::DateTime},
    {"smalldatetime",    ftDateTime,   ftDateTime,   L::QuotedText,  NoSize,         R::DateTime},
    {"datetime2",        ftDateTime,   ftDateTime,   L::QuotedText,  Scale,          R::DateTime},
    {"datetimeoffset",   ftDateTime,   ftDateTime,   L::QuotedText,  Scale,          R::Offset},
    {"uniqueidentifier", ftGuid,       ftGuid,       L::QuotedText,  NoSize,         R::Guid},
    {"sql_variant",      ftVariant,    ftVariant,    L::Variant,     NoSize,         R::Text,
     kAlwaysLong | kNotInVariant},
    {"xml",              ftMemo,       ftMemo,       L::UnicodeText, NoSize,         R::Text,
     kLongUnicode | kNotInVariant},
    {"hierarchyid",      ftVarBytes,   ftVarBytes,   L::Binary,      NoSize,         R::Binary,
     kLongClr | kNotInVariant},
    {"geometry",         ftVarBytes,   ftVarBytes,   L::Binary,      NoSize,         R::Binary,
     kLongClr | kNotInVariant},
    {"geography",        ftVarBytes,   ftVarBytes,   L::Binary,      NoSize,         R::Binary,
     kLongClr | kNotInVariant},
    {"json",             ftUnknown,    ftUnknown,    L::QuotedText,  NoSize,         R::Text,
     kNotFromDriver | kNotInVariant},
}};
// clang-format on

} // namespace

std::span<const SqlType> sqlTypes()
{
    return kTypes;
}

const SqlType *findSqlType(std::string_view loweredName)
{
    for (const SqlType &type : kTypes)
        if (type.name == loweredName)
            return &type;
    return nullptr;
}

} // namespace sqlext
