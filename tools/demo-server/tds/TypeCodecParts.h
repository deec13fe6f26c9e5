#pragma once

// What the files of the TDS type codec share: the type bytes, limits, and the text and byte
// helpers of the value encodings. Not for use outside TypeCodec*.cpp.

#include "TypeCodec.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace demo::tds::codec {

// TDS type bytes.
enum : uint8_t {
    kNull = 0x1F,
    kInt1 = 0x30,
    kBit = 0x32,
    kInt2 = 0x34,
    kInt4 = 0x38,
    kDateTim4 = 0x3A,
    kFlt4 = 0x3B,
    kMoney = 0x3C,
    kDateTime = 0x3D,
    kFlt8 = 0x3E,
    kMoney4 = 0x7A,
    kInt8 = 0x7F,
    kGuid = 0x24,
    kIntN = 0x26,
    kBitN = 0x68,
    kFltN = 0x6D,
    kMoneyN = 0x6E,
    kDateTimN = 0x6F,
    kDecimalN = 0x6A,
    kNumericN = 0x6C,
    kDateN = 0x28,
    kTimeN = 0x29,
    kDateTime2N = 0x2A,
    kDateTimeOffsetN = 0x2B,
    kVarBinaryLegacy = 0x25,
    kVarCharLegacy = 0x27,
    kBinaryLegacy = 0x2D,
    kCharLegacy = 0x2F,
    kBigVarBinary = 0xA5,
    kBigVarChar = 0xA7,
    kBigBinary = 0xAD,
    kBigChar = 0xAF,
    kNVarChar = 0xE7,
    kNChar = 0xEF,
    kText = 0x23,
    kImage = 0x22,
    kNText = 0x63,
    kXml = 0xF1,
    kUdt = 0xF0,
    kVariant = 0x62,
};

inline constexpr uint32_t kTimestampUserType = 80;
inline constexpr int64_t kUnitsPerDay = 864000000000; // 100 ns units
inline constexpr int64_t kDaysTo1900 = 693595;        // 0001-01-01 .. 1900-01-01
inline constexpr size_t kMaxShortValue = 8000;        // USHORT-length values
inline constexpr uint64_t kMaxPlpValue = 64u << 20;

// ---- value coercion: the engine may hand over any kind; be lenient, never crash ----
inline ValueView viewOf(const Value &v)
{
    return ValueView{v.kind, v.i, v.d, v.s};
}
int64_t asInt(const ValueView &v);
double asReal(const ValueView &v);
std::string asText(const ValueView &v);
inline int64_t asInt(const Value &v)
{
    return asInt(viewOf(v));
}
inline double asReal(const Value &v)
{
    return asReal(viewOf(v));
}
inline std::string asText(const Value &v)
{
    return asText(viewOf(v));
}

// A value's text, without a copy when the value is text already (every row of a table
// passes here for its dates, decimals and strings).
class TextOf
{
public:
    explicit TextOf(const ValueView &v)
        : m_view(v.kind == Value::Kind::Text || v.kind == Value::Kind::Blob
                     ? v.s
                     : std::string_view(m_owned = asText(v)))
    {}
    explicit TextOf(const Value &v)
        : TextOf(viewOf(v))
    {}
    operator std::string_view() const { return m_view; }

private:
    std::string m_owned;
    std::string_view m_view;
};

struct DateTimeParts
{
    int64_t days = 0;  // since 0001-01-01
    int64_t units = 0; // 100 ns since midnight
    int offset = 0;    // minutes east of UTC
};

// "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss.fffffff", "... +hh:mm", or a bare time.
DateTimeParts parseDateTime(std::string_view s);
std::string formatTime(int64_t units);
std::string formatOffset(int offset);

int timeLength(int scale);
int normalScale(int scale);
int64_t pow10(int n);
int decimalLength(int precision);
int decimalPrecision(const ColumnType &t);
bool isMax(const ColumnType &t);
bool isPlp(const ColumnType &t);
bool isLob(TypeId id);
uint16_t shortLength(const ColumnType &t, int unitBytes);
// The exact size of a fixed-size value, 0 for the others.
size_t dataSize(const ColumnType &t);

void appendGuidBytes(std::string &out, std::string_view text);
bool isAsciiText(std::string_view s);
std::string guidText(std::string_view wire);
void appendLe(std::string &out, uint64_t v, int bytes);
uint64_t readLe(std::string_view s, size_t at, int bytes);
void appendMoneyBytes(std::string &out, int64_t v, bool small);
// Sign byte plus the magnitude in the bytes the precision takes.
void appendDecimalBytes(std::string &out, const ValueView &v, int precision, int scale);
void appendTimeBytes(std::string &out, int64_t units, int scale);

} // namespace demo::tds::codec
