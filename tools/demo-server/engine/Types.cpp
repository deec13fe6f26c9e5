/*
 * Describes the column types the engine knows and the text helpers that go with them. A fixed,
 * read-only table gives each type its name, codes and default sizes. The functions here look types
 * up by id or name, build sized types from declared arguments, and report names, storage bytes,
 * precision, scale and conversion precedence. Alongside them are helpers for exact decimals held
 * as a 128-bit mantissa with a scale, the current time as datetime text, and UTF-8 text limited to
 * code page 1252. Further helpers do byte-wise case handling, and count characters or UTF-16 units
 * to check and cut strings to a column's length.
 */
#include "Types.h"

#include "TypesParts.h"

#include "CodePage1252.h"
#include "DecimalText.h"

#include "SqlError.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

namespace demo {

namespace {

// clang-format off
const TypeInfo kTypes[] = {
    {TypeId::Image, "image", 34, 34, 16, 0, 0, false},
    {TypeId::Text, "text", 35, 35, 16, 0, 0, false},
    {TypeId::UniqueIdentifier, "uniqueidentifier", 36, 36, 16, 0, 0, false},
    {TypeId::Date, "date", 40, 40, 3, 10, 0, false},
    {TypeId::Time, "time", 41, 41, 5, 16, 7, false},
    {TypeId::DateTime2, "datetime2", 42, 42, 8, 27, 7, false},
    {TypeId::DateTimeOffset, "datetimeoffset", 43, 43, 10, 34, 7, false},
    {TypeId::TinyInt, "tinyint", 48, 48, 1, 3, 0, false},
    {TypeId::SmallInt, "smallint", 52, 52, 2, 5, 0, false},
    {TypeId::Int, "int", 56, 56, 4, 10, 0, false},
    {TypeId::SmallDateTime, "smalldatetime", 58, 58, 4, 16, 0, false},
    {TypeId::Real, "real", 59, 59, 4, 24, 0, false},
    {TypeId::Money, "money", 60, 60, 8, 19, 4, false},
    {TypeId::DateTime, "datetime", 61, 61, 8, 23, 3, false},
    {TypeId::Float, "float", 62, 62, 8, 53, 0, false},
    {TypeId::SqlVariant, "sql_variant", 98, 98, 8016, 0, 0, false},
    {TypeId::NText, "ntext", 99, 99, 16, 0, 0, false},
    {TypeId::Bit, "bit", 104, 104, 1, 1, 0, false},
    {TypeId::Decimal, "decimal", 106, 106, 17, 38, 38, false},
    {TypeId::Numeric, "numeric", 108, 108, 17, 38, 38, false},
    {TypeId::SmallMoney, "smallmoney", 122, 122, 4, 10, 4, false},
    {TypeId::BigInt, "bigint", 127, 127, 8, 19, 0, false},
    {TypeId::HierarchyId, "hierarchyid", 240, 128, 892, 0, 0, true},
    {TypeId::Geometry, "geometry", 240, 129, -1, 0, 0, true},
    {TypeId::Geography, "geography", 240, 130, -1, 0, 0, true},
    {TypeId::VarBinary, "varbinary", 165, 165, 8000, 0, 0, false},
    {TypeId::VarChar, "varchar", 167, 167, 8000, 0, 0, false},
    {TypeId::Binary, "binary", 173, 173, 8000, 0, 0, false},
    {TypeId::Char, "char", 175, 175, 8000, 0, 0, false},
    {TypeId::Timestamp, "timestamp", 189, 189, 8, 0, 0, false},
    {TypeId::NVarChar, "nvarchar", 231, 231, 8000, 0, 0, false},
    {TypeId::NChar, "nchar", 239, 239, 8000, 0, 0, false},
    {TypeId::Xml, "xml", 241, 241, -1, 0, 0, false},
    {TypeId::SysName, "sysname", 231, 256, 256, 0, 0, false},
};
// clang-format on

} // namespace

using namespace types;

// ---- public ------------------------------------------------------------------------

const TypeInfo &typeInfo(TypeId id)
{
    // Linear search over the table. An id not found falls back to kTypes[9], the int entry, so
    // callers always get a valid reference.
    for (const auto &t : kTypes)
        if (t.id == id)
            return t;
    return kTypes[9];
}

// Returns the whole table and writes its entry count to *count.
const TypeInfo *allTypes(int *count)
{
    *count = int(sizeof kTypes / sizeof kTypes[0]);
    return kTypes;
}

std::optional<TypeId> typeByName(const std::string &name)
{
    // Matching is case-insensitive. The aliases rowversion, dec and integer are checked before the
    // table names, and an unknown name gives nullopt rather than an error.
    std::string l = lowerCase(name);
    if (l == "rowversion")
        return TypeId::Timestamp;
    if (l == "dec")
        return TypeId::Decimal;
    if (l == "integer")
        return TypeId::Int;
    for (const auto &t : kTypes)
        if (l == t.name)
            return t.id;
    return std::nullopt;
}

// a1 and a2 are the declared arguments, negative when absent, and hasMax marks a (max) length;
// forCast selects the default length used for CAST targets.
ColumnType makeType(TypeId id, int a1, int a2, bool hasMax, bool forCast)
{
    ColumnType t;
    t.id = id;
    auto bad = [&]() {
        throw SqlError(2716, 16,
                       "Column, parameter, or variable #1: Cannot specify a column width on "
                       "data type " +
                           std::string(typeInfo(id).name) + ".");
    };
    switch (id) {
    case TypeId::Char:
    case TypeId::VarChar:
    case TypeId::Binary:
    case TypeId::VarBinary:
    case TypeId::NChar:
    case TypeId::NVarChar: {
        bool wide = id == TypeId::NChar || id == TypeId::NVarChar;
        int limit = wide ? 4000 : 8000;
        // (max) is allowed only on varchar, nvarchar and varbinary, and is stored as length -1. A
        // missing length defaults to 30 in a cast and 1 elsewhere. A given length must be 1 to
        // 8000, or 1 to 4000 for the wide types, so nvarchar(5000) gives error 131.
        if (hasMax) {
            if (id == TypeId::Char || id == TypeId::NChar || id == TypeId::Binary)
                throw SqlError(102, 15, "Incorrect syntax near 'max'.");
            t.length = -1;
        } else if (a1 < 0) {
            t.length = forCast ? 30 : 1;
        } else {
            if (a1 < 1 || a1 > limit)
                throw SqlError(131, 16,
                               "The size (" + std::to_string(a1) + ") given to the type '" +
                                   typeInfo(id).name +
                                   "' exceeds the maximum allowed for any data type (" +
                                   std::to_string(limit) + ").");
            t.length = a1;
        }
        break;
    }
    // sysname ignores its arguments and is always length 128.
    case TypeId::SysName:
        t.length = 128;
        break;
    case TypeId::Decimal:
    case TypeId::Numeric:
        // Absent precision and scale default to 18 and 0. Precision 0, precision above 38, or a
        // scale above the precision fails with 2750, so decimal(5,6) is refused.
        t.precision = uint8_t(a1 < 0 ? 18 : a1);
        t.scale = uint8_t(a2 < 0 ? 0 : a2);
        if (a1 == 0 || a1 > 38 || a2 > a1)
            throw SqlError(2750, 16,
                           "Column or parameter #1: Specified column precision " +
                               std::to_string(a1) +
                               " is greater than the maximum precision of 38.");
        break;
    case TypeId::Time:
    case TypeId::DateTime2:
    case TypeId::DateTimeOffset:
        // These types take a single fractional-seconds scale from 0 to 7, defaulting to 7. A
        // second argument is a width error, and time(8) gives 1002.
        if (a2 >= 0)
            bad();
        t.scale = uint8_t(a1 < 0 ? 7 : a1);
        if (a1 > 7)
            throw SqlError(1002, 16,
                           "Line 1: Specified scale " + std::to_string(a1) + " is invalid.");
        break;
    case TypeId::Float:
        // float(1) to float(24) becomes real. An absent precision, or one from 25 to 53, stays
        // float; above 53 fails with 2750.
        if (a1 >= 1 && a1 <= 24)
            t.id = TypeId::Real;
        else if (a1 > 53)
            throw SqlError(2750, 16, "The precision of float is outside the valid range.");
        break;
    default:
        // Every other type takes no arguments, so int(4) or a max width is refused.
        if (a1 >= 0 || hasMax)
            bad();
    }
    // Large-object types always carry length -1, whatever the switch set.
    if (t.id == TypeId::Text || t.id == TypeId::NText || t.id == TypeId::Image ||
        t.id == TypeId::Xml || t.id == TypeId::Geometry || t.id == TypeId::Geography)
        t.length = -1;
    return t;
}

std::string baseTypeName(TypeId id)
{
    return typeInfo(id).name;
}

// Adds the declared arguments where the type has them, e.g. nvarchar(max), decimal(10,2) or
// time(7).
std::string typeName(const ColumnType &t)
{
    std::string n = typeInfo(t.id).name;
    switch (t.id) {
    case TypeId::Char:
    case TypeId::VarChar:
    case TypeId::Binary:
    case TypeId::VarBinary:
    case TypeId::NChar:
    case TypeId::NVarChar:
        return n + "(" + (t.length < 0 ? std::string("max") : std::to_string(t.length)) + ")";
    case TypeId::Decimal:
    case TypeId::Numeric:
        return n + "(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
    case TypeId::Time:
    case TypeId::DateTime2:
    case TypeId::DateTimeOffset:
        return n + "(" + std::to_string(t.scale) + ")";
    default:
        return n;
    }
}

// Character and binary lengths count as given, and nchar counts twice its length. Decimal takes 5,
// 9, 13 or 17 bytes by precision tier (precision 10 needs 9), and the time types are sized by
// scale. -1 marks an unbounded value, and other types take the table's maxLength.
int32_t storageBytes(const ColumnType &t)
{
    switch (t.id) {
    case TypeId::Char:
    case TypeId::VarChar:
    case TypeId::Binary:
    case TypeId::VarBinary:
        return t.length;
    case TypeId::NChar:
    case TypeId::NVarChar:
        return t.length < 0 ? -1 : t.length * 2;
    case TypeId::SysName:
        return 256;
    case TypeId::Decimal:
    case TypeId::Numeric:
        return t.precision <= 9 ? 5 : t.precision <= 19 ? 9 : t.precision <= 28 ? 13 : 17;
    case TypeId::Time:
        return t.scale <= 2 ? 3 : t.scale <= 4 ? 4 : 5;
    case TypeId::DateTime2:
        return t.scale <= 2 ? 6 : t.scale <= 4 ? 7 : 8;
    case TypeId::DateTimeOffset:
        return t.scale <= 2 ? 8 : t.scale <= 4 ? 9 : 10;
    case TypeId::Xml:
        return -1;
    default:
        return typeInfo(t.id).maxLength;
    }
}

// For the time types, a fraction adds one plus the scale to the base figure: time(0) is 8, time(7)
// is 16 and datetime2(3) is 23.
int columnPrecision(const ColumnType &t)
{
    switch (t.id) {
    case TypeId::Decimal:
    case TypeId::Numeric:
        return t.precision;
    case TypeId::Time:
        return t.scale ? 9 + t.scale : 8;
    case TypeId::DateTime2:
        return t.scale ? 20 + t.scale : 19;
    case TypeId::DateTimeOffset:
        return t.scale ? 27 + t.scale : 26;
    default:
        return typeInfo(t.id).precision;
    }
}

int columnScale(const ColumnType &t)
{
    switch (t.id) {
    case TypeId::Decimal:
    case TypeId::Numeric:
    case TypeId::Time:
    case TypeId::DateTime2:
    case TypeId::DateTimeOffset:
        return t.scale;
    default:
        return typeInfo(t.id).scale;
    }
}

// Higher numbers win when two types meet, from the spatial and hierarchy types at 30 down to
// binary at 1; sysname ranks with nvarchar, and an unlisted id gets 0.
int typePrecedence(TypeId id)
{
    switch (id) {
    case TypeId::HierarchyId:
    case TypeId::Geometry:
    case TypeId::Geography:
        return 30;
    case TypeId::SqlVariant:
        return 29;
    case TypeId::Xml:
        return 28;
    case TypeId::DateTimeOffset:
        return 27;
    case TypeId::DateTime2:
        return 26;
    case TypeId::DateTime:
        return 25;
    case TypeId::SmallDateTime:
        return 24;
    case TypeId::Date:
        return 23;
    case TypeId::Time:
        return 22;
    case TypeId::Float:
        return 21;
    case TypeId::Real:
        return 20;
    case TypeId::Decimal:
    case TypeId::Numeric:
        return 19;
    case TypeId::Money:
        return 18;
    case TypeId::SmallMoney:
        return 17;
    case TypeId::BigInt:
        return 16;
    case TypeId::Int:
        return 15;
    case TypeId::SmallInt:
        return 14;
    case TypeId::TinyInt:
        return 13;
    case TypeId::Bit:
        return 12;
    case TypeId::NText:
        return 11;
    case TypeId::Text:
        return 10;
    case TypeId::Image:
        return 9;
    case TypeId::Timestamp:
        return 8;
    case TypeId::UniqueIdentifier:
        return 7;
    case TypeId::NVarChar:
    case TypeId::SysName:
        return 6;
    case TypeId::NChar:
        return 5;
    case TypeId::VarChar:
        return 4;
    case TypeId::Char:
        return 3;
    case TypeId::VarBinary:
        return 2;
    case TypeId::Binary:
        return 1;
    }
    return 0;
}

bool isIntegerType(TypeId id)
{
    return id == TypeId::TinyInt || id == TypeId::SmallInt || id == TypeId::Int ||
           id == TypeId::BigInt;
}
bool isExactNumeric(TypeId id)
{
    return id == TypeId::Decimal || id == TypeId::Numeric;
}
bool isMoney(TypeId id)
{
    return id == TypeId::Money || id == TypeId::SmallMoney;
}
bool isApproxNumeric(TypeId id)
{
    return id == TypeId::Real || id == TypeId::Float;
}
bool isNumericType(TypeId id)
{
    return isIntegerType(id) || isExactNumeric(id) || isMoney(id) || isApproxNumeric(id) ||
           id == TypeId::Bit;
}
bool isCharType(TypeId id)
{
    return id == TypeId::Char || id == TypeId::VarChar || id == TypeId::Text;
}
bool isNCharType(TypeId id)
{
    return id == TypeId::NChar || id == TypeId::NVarChar || id == TypeId::NText ||
           id == TypeId::SysName;
}
bool isStringType(TypeId id)
{
    return isCharType(id) || isNCharType(id);
}
bool isBinaryType(TypeId id)
{
    return id == TypeId::Binary || id == TypeId::VarBinary || id == TypeId::Image ||
           id == TypeId::Timestamp;
}
bool isDateTimeType(TypeId id)
{
    return id == TypeId::Date || id == TypeId::Time || id == TypeId::DateTime ||
           id == TypeId::SmallDateTime || id == TypeId::DateTime2 || id == TypeId::DateTimeOffset;
}
bool isClrType(TypeId id)
{
    return id == TypeId::HierarchyId || id == TypeId::Geometry || id == TypeId::Geography;
}
// Besides text, ntext, image, xml and the three CLR types, only the (max) forms of varchar,
// nvarchar and varbinary, with length below zero, count as large objects.
bool isLargeObject(const ColumnType &t)
{
    return t.id == TypeId::Text || t.id == TypeId::NText || t.id == TypeId::Image ||
           t.id == TypeId::Xml || isClrType(t.id) ||
           ((t.id == TypeId::VarChar || t.id == TypeId::NVarChar || t.id == TypeId::VarBinary) &&
            t.length < 0);
}

// Reads an optional sign, digits and at most one point into a mantissa and its count of fractional
// digits. A second point, any other character, or no digits at all returns false and leaves the
// outputs untouched.
bool decimalParse(const std::string &text, __int128 &mantissa, int &scale)
{
    std::string s = trimBlanks(text);
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    __int128 m = 0;
    int sc = 0, digits = 0;
    bool dot = false, any = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '.' && !dot) {
            dot = true;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        any = true;
        // Significant digits count only once the mantissa is nonzero, so leading zeros are free:
        // '0.00123' gives mantissa 123, scale 5 and 3 digits. At 38 digits, further fraction
        // digits are skipped and further integer digits fail.
        if (digits >= 38) {
            if (dot) // extra fractional digits beyond 38: round them away
                continue;
            return false;
        }
        m = m * 10 + (c - '0');
        if (m)
            ++digits;
        if (dot)
            ++sc;
    }
    if (!any)
        return false;
    mantissa = neg ? -m : m;
    scale = sc;
    return true;
}

std::string decimalFormat(__int128 mantissa, int scale)
{
    const bool negative = mantissa < 0;
    // The magnitude is taken as -(m+1)+1 in unsigned arithmetic so the most negative __int128 does
    // not overflow on negation.
    const auto magnitude =
        negative ? (unsigned __int128)(-(mantissa + 1)) + 1 : (unsigned __int128)mantissa;
    return values::decimalText(negative, magnitude, scale);
}

std::string decimalFromDouble(double d, int scale)
{
    char buf[128];
    // Fixed-point output with exactly scale fraction digits: 2.5 at scale 3 gives '2.500'.
    std::snprintf(buf, sizeof buf, "%.*f", scale, d);
    return buf;
}

std::string nowText()
{
    // Local wall-clock time is split into date parts and 100-nanosecond ticks since midnight, then
    // rounded to datetime precision before formatting.
    auto now = std::chrono::system_clock::now();
    std::time_t tt = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&tt, &tm);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    DateTimeParts p;
    p.year = tm.tm_year + 1900, p.month = tm.tm_mon + 1, p.day = tm.tm_mday;
    // For example, 01:02:03.456 gives 3723 seconds times 10^7 plus 456 times 10^4, that is
    // 37234560000 ticks.
    p.ticks = ((tm.tm_hour * 60LL + tm.tm_min) * 60 + tm.tm_sec) * 10000000LL + ms * 10000;
    ColumnType dt{TypeId::DateTime, 0, 0, 0};
    roundForType(p, dt);
    return formatParts(p, TypeId::DateTime);
}

std::string toCodePage1252(const std::string &utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
            continue;
        }
        size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        char32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < len && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        const bool keep = cp >= 0x80 && values::cp1252Byte(cp) >= 0;
        if (keep)
            out.append(utf8, i, len);
        else
            out += cp > 0xFFFF ? "??" : "?";
        i += len;
    }
    return out;
}

std::string upperCase(std::string s)
{
    for (auto &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lowerCase(std::string s)
{
    for (auto &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool equalsNoCase(const std::string &a, const std::string &b)
{
    // Byte-wise comparison after toupper, so only single-byte letters fold; the size test avoids
    // the copies when lengths differ.
    return a.size() == b.size() && upperCase(a) == upperCase(b);
}

size_t utf8Length(const std::string &s)
{
    size_t n = 0;
    // Counts characters as the bytes that are not UTF-8 continuation bytes of the form 10xxxxxx.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string utf8Prefix(const std::string &s, size_t chars)
{
    size_t n = 0, i = 0;
    // Stops at the lead byte of character number chars+1, so the cut never splits a sequence;
    // chars 0 gives an empty string.
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == chars)
                break;
            ++n;
        }
    }
    return s.substr(0, i);
}

size_t utf16Units(const std::string &s)
{
    size_t n = 0;
    // Each four-byte lead adds a second unit: 'a' followed by U+1F600 is 2 characters but 3 UTF-16
    // units.
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80)
            ++n;
        if ((c & 0xF8) == 0xF0) // four-byte sequence: a surrogate pair
            ++n;
    }
    return n;
}

bool fitsLength(const Value &v, const ColumnType &t)
{
    // NULL, and lengths of zero or below such as (max), always fit.
    if (v.kind == Value::Kind::Null || t.length <= 0)
        return true;
    if (isCharType(t.id) || isNCharType(t.id)) {
        std::string s = v.s;
        while (!s.empty() && s.back() == ' ') // trailing blanks never count as truncation
            s.pop_back();
        // nchar-family lengths count UTF-16 units and char-family lengths count characters; binary
        // lengths count bytes, and other types always fit.
        size_t n = isNCharType(t.id) ? utf16Units(s) : utf8Length(s);
        return n <= size_t(t.length);
    }
    if (t.id == TypeId::Binary || t.id == TypeId::VarBinary)
        return v.s.size() <= size_t(t.length);
    return true;
}

Value truncateTo(const Value &v, const ColumnType &t)
{
    if (v.kind == Value::Kind::Null || t.length <= 0)
        return v;
    Value r = v;
    if (isStringType(t.id)) {
        bool wide = isNCharType(t.id);
        size_t have = wide ? utf16Units(v.s) : utf8Length(v.s);
        if (have <= size_t(t.length))
            return v;
        // For wide types, a prefix of length characters can still exceed the limit in UTF-16
        // units, so characters are dropped until it fits: nvarchar(3) holding 'ab' and U+1F600
        // keeps 'ab'.
        r.s = utf8Prefix(v.s, size_t(t.length));
        while (wide && utf16Units(r.s) > size_t(t.length))
            r.s = utf8Prefix(r.s, utf8Length(r.s) - 1);
    } else if (v.s.size() <= size_t(t.length)) {
        return v;
    } else {
        // Binary values are cut to length bytes.
        r.s = v.s.substr(0, size_t(t.length));
    }
    return r;
}

// Text for error messages: NULL prints as <NULL>, blobs as hex, decimal and string values as held,
// and everything else through toStringForm.
std::string messageText(const Value &v, const ColumnType &t)
{
    if (v.kind == Value::Kind::Null)
        return "<NULL>";
    if (v.kind == Value::Kind::Blob)
        return hexOf(v.s);
    if (isExactNumeric(t.id) || isStringType(t.id))
        return v.s;
    return toStringForm(v, t, -1);
}

} // namespace demo
