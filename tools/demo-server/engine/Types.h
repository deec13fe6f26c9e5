#pragma once

// SQL Server's built-in types: names, catalogue numbers, storage sizes and the conversion
// rules from one type to another.

#include "Engine.h"

#include <optional>
#include <string>

namespace demo {

enum class DateOrder { MDY, DMY, YMD, YDM, MYD, DYM };

struct TypeInfo
{
    TypeId id;
    const char *name;
    int systemTypeId; // sys.types.system_type_id, syscolumns.xtype
    int userTypeId;   // sys.types.user_type_id, systypes.xusertype
    int maxLength;    // sys.types.max_length
    int precision;
    int scale;
    bool assembly; // CLR type
};

const TypeInfo &typeInfo(TypeId id);
const TypeInfo *allTypes(int *count);
std::optional<TypeId> typeByName(const std::string &name); // case-insensitive, aliases too

// Fills defaults (char -> 1, decimal -> 18,0, time -> 7) and validates arguments.
// args < 0 means "absent"; max is passed as -1 in a1 with hasMax.
ColumnType makeType(TypeId id, int a1, int a2, bool hasMax, bool forCast);

std::string typeName(const ColumnType &t); // "varchar(20)", "decimal(9,2)"
std::string baseTypeName(TypeId id);       // "varchar"
int32_t storageBytes(const ColumnType &t); // syscolumns.length, sys.columns.max_length
int columnPrecision(const ColumnType &t);  // sys.columns.precision
int columnScale(const ColumnType &t);      // sys.columns.scale
int typePrecedence(TypeId id);             // higher wins
bool isIntegerType(TypeId id);
bool isExactNumeric(TypeId id); // decimal, numeric
bool isMoney(TypeId id);
bool isApproxNumeric(TypeId id);
bool isNumericType(TypeId id); // any of the above and bit
bool isCharType(TypeId id);    // char, varchar, text
bool isNCharType(TypeId id);   // nchar, nvarchar, ntext, sysname
bool isStringType(TypeId id);
bool isBinaryType(TypeId id); // binary, varbinary, image, timestamp
bool isDateTimeType(TypeId id);
bool isClrType(TypeId id);
bool isLargeObject(const ColumnType &t); // text, ntext, image, xml, (max)

struct ConvertOptions
{
    DateOrder dateOrder = DateOrder::MDY;
    bool explicitCast = false; // CAST/CONVERT allow string -> binary and friends
    int style = 0;             // CONVERT's style for dates and times turned into text
};

// Converts a value of type `from` to type `to` the way SQL Server does; throws SqlError with
// SQL Server's number and text. Lengths are not checked (see fitsLength).
Value convertValue(const Value &v, const ColumnType &from, const ColumnType &to,
                   const ConvertOptions &opt);
// Whether a converted value fits the declared length of `t` (characters or bytes).
bool fitsLength(const Value &v, const ColumnType &t);
// Cuts a value to the declared length (CAST semantics).
Value truncateTo(const Value &v, const ColumnType &t);
// Text form used in messages ("The duplicate key value is (...)").
std::string messageText(const Value &v, const ColumnType &t);

// Decimal helpers on the canonical text form.
std::string decimalFromDouble(double d, int scale);
bool decimalParse(const std::string &text, __int128 &mantissa, int &scale);
std::string decimalFormat(__int128 mantissa, int scale);

// The current date and time as a datetime canonical text.
std::string nowText();

// Keeps the characters code page 1252 (the default collation's) can hold and turns every
// other UTF-16 code unit into '?', as SQL Server does when text enters a non-Unicode type.
std::string toCodePage1252(const std::string &utf8);

// Case folding of ASCII letters for keywords and names; other bytes stay as they are.
std::string upperCase(std::string s);
std::string lowerCase(std::string s);
bool equalsNoCase(const std::string &a, const std::string &b);

size_t utf8Length(const std::string &s); // characters
std::string utf8Prefix(const std::string &s, size_t chars);
size_t utf16Units(const std::string &s); // nvarchar length counts UTF-16 code units

} // namespace demo
