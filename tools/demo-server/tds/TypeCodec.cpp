#include "TypeCodec.h"

#include "Text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace demo::tds {
namespace {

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

constexpr uint32_t kTimestampUserType = 80;
constexpr int64_t kUnitsPerDay = 864000000000; // 100 ns units
constexpr int64_t kDaysTo1900 = 693595;        // 0001-01-01 .. 1900-01-01
constexpr size_t kMaxShortValue = 8000;        // USHORT-length values
constexpr uint64_t kMaxPlpValue = 64u << 20;

// ---- value coercion: the engine may hand over any kind; be lenient, never crash ----

int64_t asInt(const Value &v)
{
    switch (v.kind) {
    case Value::Kind::Int:
        return v.i;
    case Value::Kind::Real:
        return std::llround(v.d);
    case Value::Kind::Text:
        return std::strtoll(v.s.c_str(), nullptr, 10);
    default:
        return 0;
    }
}

double asReal(const Value &v)
{
    switch (v.kind) {
    case Value::Kind::Int:
        return double(v.i);
    case Value::Kind::Real:
        return v.d;
    case Value::Kind::Text:
        return std::strtod(v.s.c_str(), nullptr);
    default:
        return 0;
    }
}

std::string asText(const Value &v)
{
    switch (v.kind) {
    case Value::Kind::Int:
        return std::to_string(v.i);
    case Value::Kind::Real: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v.d);
        return buf;
    }
    case Value::Kind::Text:
    case Value::Kind::Blob:
        return v.s;
    default:
        return {};
    }
}

// A value's text, without a copy when the value is text already (every row of a table
// passes here for its dates, decimals and strings).
class TextOf
{
public:
    explicit TextOf(const Value &v)
        : m_view(v.kind == Value::Kind::Text || v.kind == Value::Kind::Blob
                     ? std::string_view(v.s)
                     : std::string_view(m_owned = asText(v)))
    {}
    operator std::string_view() const { return m_view; }

private:
    std::string m_owned;
    std::string_view m_view;
};

int digitsAt(std::string_view s, size_t pos, size_t count, bool &ok)
{
    int v = 0;
    if (pos + count > s.size()) {
        ok = false;
        return 0;
    }
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            ok = false;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// "hh:mm:ss[.f...]" -> 100 ns units since midnight.
int64_t parseTime(std::string_view s, bool &ok)
{
    const int h = digitsAt(s, 0, 2, ok);
    const int m = digitsAt(s, 3, 2, ok);
    const int sec = digitsAt(s, 6, 2, ok);
    int64_t units = (int64_t(h) * 3600 + m * 60 + sec) * 10000000;
    if (s.size() > 9 && s[8] == '.') {
        int64_t frac = 0;
        size_t i = 9;
        int digits = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            if (digits < 7) {
                frac = frac * 10 + (s[i] - '0');
                ++digits;
            }
        }
        for (; digits < 7; ++digits)
            frac *= 10;
        units += frac;
    }
    return units;
}

struct DateTimeParts
{
    int64_t days = 0;  // since 0001-01-01
    int64_t units = 0; // 100 ns since midnight
    int offset = 0;    // minutes east of UTC
};

// "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss.fffffff", "... +hh:mm", or a bare time.
DateTimeParts parseDateTime(std::string_view s)
{
    DateTimeParts p;
    bool ok = true;
    size_t timeAt = std::string_view::npos;
    if (s.size() >= 10 && s[4] == '-') {
        p.days =
            daysFromCivil(digitsAt(s, 0, 4, ok), digitsAt(s, 5, 2, ok), digitsAt(s, 8, 2, ok));
        if (s.size() > 11)
            timeAt = 11;
    } else if (s.size() >= 8 && s[2] == ':') {
        timeAt = 0;
    }
    if (timeAt != std::string_view::npos) {
        std::string_view t = s.substr(timeAt);
        const size_t blank = t.find(' ');
        p.units = parseTime(t.substr(0, blank), ok);
        if (blank != std::string_view::npos && blank + 6 < t.size() + 1) {
            std::string_view off = t.substr(blank + 1);
            if (off.size() >= 6) {
                const int mins = digitsAt(off, 1, 2, ok) * 60 + digitsAt(off, 4, 2, ok);
                p.offset = off[0] == '-' ? -mins : mins;
            }
        }
    }
    return p;
}

std::string formatTime(int64_t units)
{
    char buf[32];
    const int64_t secs = units / 10000000;
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%07d", int(secs / 3600), int(secs / 60 % 60),
                  int(secs % 60), int(units % 10000000));
    return buf;
}

std::string formatOffset(int offset)
{
    char buf[16];
    const int a = std::abs(offset);
    std::snprintf(buf, sizeof buf, " %c%02d:%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
    return buf;
}

int timeLength(int scale)
{
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

int normalScale(int scale)
{
    return scale > 7 ? 7 : scale;
}

int64_t pow10(int n)
{
    int64_t v = 1;
    while (n-- > 0)
        v *= 10;
    return v;
}

int decimalLength(int precision)
{
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

int decimalPrecision(const ColumnType &t)
{
    return t.precision ? t.precision : 18;
}

bool isMax(const ColumnType &t)
{
    return t.length < 0;
}

bool isPlp(const ColumnType &t)
{
    switch (t.id) {
    case TypeId::VarChar:
    case TypeId::NVarChar:
    case TypeId::VarBinary:
        return isMax(t);
    case TypeId::Xml:
    case TypeId::HierarchyId:
    case TypeId::Geometry:
    case TypeId::Geography:
        return true;
    default:
        return false;
    }
}

bool isLob(TypeId id)
{
    return id == TypeId::Text || id == TypeId::NText || id == TypeId::Image;
}

uint16_t shortLength(const ColumnType &t, int unitBytes)
{
    int64_t n = t.length <= 0 ? (t.id == TypeId::SysName ? 128 : 1) : t.length;
    if (t.length < 0)
        n = 8000 / unitBytes;
    n *= unitBytes;
    return uint16_t(n > int64_t(kMaxShortValue) ? kMaxShortValue : n);
}

// The hex digits of the text in pairs, wherever they stand (a lone last digit is dropped,
// missing bytes are zero), in the wire's order: the first three groups little-endian as in
// .NET. One pass without allocating: every row of a table with a GUID column comes here.
void appendGuidBytes(std::string &out, std::string_view text)
{
    uint8_t raw[16] = {};
    size_t nibbles = 0;
    for (const char c : text) {
        unsigned v = 0;
        if (c >= '0' && c <= '9')
            v = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v = unsigned(c - 'A' + 10);
        else
            continue;
        if (nibbles == 32)
            break;
        raw[nibbles / 2] = uint8_t(raw[nibbles / 2] | (nibbles % 2 == 0 ? v << 4 : v));
        ++nibbles;
    }
    if (nibbles % 2 == 1)
        raw[nibbles / 2] = 0;
    static constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    char wire[16];
    for (int i = 0; i < 16; ++i)
        wire[i] = char(raw[order[i]]);
    out.append(wire, sizeof wire);
}

bool isAsciiText(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

std::string guidText(std::string_view wire)
{
    static constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string out;
    char buf[3];
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        std::snprintf(buf, sizeof buf, "%02X", unsigned(uint8_t(wire[size_t(order[i])])));
        out += buf;
    }
    return out;
}

void appendLe(std::string &out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

uint64_t readLe(std::string_view s, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes && i < 8 && at + size_t(i) < s.size(); ++i)
        v |= uint64_t(uint8_t(s[at + size_t(i)])) << (8 * i);
    return v;
}

std::string moneyBytes(int64_t v, bool small)
{
    std::string out;
    if (small) {
        appendLe(out, uint32_t(int32_t(v)), 4);
    } else {
        appendLe(out, uint32_t(uint64_t(v) >> 32), 4);
        appendLe(out, uint32_t(uint64_t(v)), 4);
    }
    return out;
}

// Sign byte plus magnitude of `bytes` bytes.
std::string decimalBytes(const Value &v, int precision, int scale)
{
    bool negative = false;
    unsigned __int128 magnitude = 0;
    parseDecimal(TextOf(v), scale, negative, magnitude);
    std::string out(1, negative ? '\0' : '\1');
    for (int i = 0; i < decimalLength(precision) - 1; ++i)
        out.push_back(char(uint8_t(magnitude >> (8 * i))));
    return out;
}

std::string timeBytes(int64_t units, int scale)
{
    std::string out;
    appendLe(out, uint64_t(units / pow10(7 - scale)), timeLength(scale));
    return out;
}

// The bytes of a fixed or short value, without any length prefix.
std::string rawBytes(const ColumnType &t, const Value &v)
{
    std::string out;
    switch (t.id) {
    case TypeId::TinyInt:
        appendLe(out, uint64_t(asInt(v)), 1);
        break;
    case TypeId::SmallInt:
        appendLe(out, uint64_t(asInt(v)), 2);
        break;
    case TypeId::Int:
        appendLe(out, uint64_t(asInt(v)), 4);
        break;
    case TypeId::BigInt:
        appendLe(out, uint64_t(asInt(v)), 8);
        break;
    case TypeId::Bit:
        out.push_back(asInt(v) ? '\1' : '\0');
        break;
    case TypeId::Real: {
        const float f = float(asReal(v));
        out.append(reinterpret_cast<const char *>(&f), 4);
        break;
    }
    case TypeId::Float: {
        const double d = asReal(v);
        out.append(reinterpret_cast<const char *>(&d), 8);
        break;
    }
    case TypeId::Money:
    case TypeId::SmallMoney:
        out = moneyBytes(asInt(v), t.id == TypeId::SmallMoney);
        break;
    case TypeId::Decimal:
    case TypeId::Numeric:
        out = decimalBytes(v, decimalPrecision(t), t.scale);
        break;
    case TypeId::Date:
        appendLe(out, uint64_t(parseDateTime(TextOf(v)).days), 3);
        break;
    case TypeId::Time:
        out = timeBytes(parseDateTime(TextOf(v)).units, normalScale(t.scale));
        break;
    case TypeId::DateTime2: {
        const DateTimeParts p = parseDateTime(TextOf(v));
        out = timeBytes(p.units, normalScale(t.scale));
        appendLe(out, uint64_t(p.days), 3);
        break;
    }
    case TypeId::DateTimeOffset: {
        const DateTimeParts p = parseDateTime(TextOf(v));
        int64_t utc = p.days * kUnitsPerDay + p.units - int64_t(p.offset) * 600000000;
        const int scale = normalScale(t.scale);
        out = timeBytes(utc % kUnitsPerDay, scale);
        appendLe(out, uint64_t(utc / kUnitsPerDay), 3);
        appendLe(out, uint16_t(int16_t(p.offset)), 2);
        break;
    }
    case TypeId::DateTime: {
        const DateTimeParts p = parseDateTime(TextOf(v));
        int64_t days = p.days - kDaysTo1900;
        int64_t ticks = (p.units * 3 + 50000) / 100000; // 1/300 s
        if (ticks >= 25920000) {
            ticks -= 25920000;
            ++days;
        }
        appendLe(out, uint32_t(int32_t(days)), 4);
        appendLe(out, uint32_t(ticks), 4);
        break;
    }
    case TypeId::SmallDateTime: {
        const DateTimeParts p = parseDateTime(TextOf(v));
        appendLe(out, uint16_t(p.days - kDaysTo1900), 2);
        appendLe(out, uint16_t(p.units / 600000000), 2);
        break;
    }
    case TypeId::UniqueIdentifier:
        appendGuidBytes(out, TextOf(v));
        break;
    case TypeId::Char:
    case TypeId::VarChar:
    case TypeId::Text:
        out = utf8ToCp1252(TextOf(v));
        break;
    case TypeId::NChar:
    case TypeId::NVarChar:
    case TypeId::NText:
    case TypeId::SysName:
    case TypeId::Xml:
        out = utf8ToUtf16(TextOf(v));
        break;
    default:
        out = asText(v);
        break;
    }
    return out;
}

// The exact size of a fixed-size value, 0 for the others.
size_t dataSize(const ColumnType &t)
{
    switch (t.id) {
    case TypeId::TinyInt:
    case TypeId::Bit:
        return 1;
    case TypeId::SmallInt:
        return 2;
    case TypeId::Int:
    case TypeId::Real:
    case TypeId::SmallMoney:
    case TypeId::SmallDateTime:
        return 4;
    case TypeId::BigInt:
    case TypeId::Float:
    case TypeId::Money:
    case TypeId::DateTime:
        return 8;
    case TypeId::Date:
        return 3;
    case TypeId::Time:
        return size_t(timeLength(t.scale));
    case TypeId::DateTime2:
        return size_t(timeLength(t.scale)) + 3;
    case TypeId::DateTimeOffset:
        return size_t(timeLength(t.scale)) + 5;
    case TypeId::UniqueIdentifier:
        return 16;
    default:
        return 0;
    }
}

void writeCollation(ByteWriter &w)
{
    w.bytes(kCollation);
}

void writeUdtInfo(ByteWriter &w, TypeId id)
{
    const bool hierarchy = id == TypeId::HierarchyId;
    w.u16(hierarchy ? 892 : 0xFFFF);
    writeBVarchar(w, "master");
    writeBVarchar(w, "sys");
    writeBVarchar(w, hierarchy                ? "hierarchyid"
                     : id == TypeId::Geometry ? "geometry"
                                              : "geography");
    const std::string cls = hierarchy                ? "SqlHierarchyId"
                            : id == TypeId::Geometry ? "SqlGeometry"
                                                     : "SqlGeography";
    writeUsVarchar(w, "Microsoft.SqlServer.Types." + cls +
                          ", Microsoft.SqlServer.Types, Version=11.0.0.0, Culture=neutral, "
                          "PublicKeyToken=89845dcd8080cc91");
}

void writePlp(ByteWriter &w, std::string_view data)
{
    w.u64(data.size());
    constexpr size_t chunk = 1 << 20;
    for (size_t at = 0; at < data.size(); at += chunk) {
        const size_t n = std::min(chunk, data.size() - at);
        w.u32(uint32_t(n));
        w.bytes(data.substr(at, n));
    }
    w.u32(0);
}

// sql_variant base type, its property bytes, and the value bytes.
void writeVariant(ByteWriter &w, const Value &v)
{
    ColumnType base = v.variantType.value_or(ColumnType{TypeId::NVarChar, 4000, 0, 0});
    std::string props;
    uint8_t type = 0;
    switch (base.id) {
    case TypeId::TinyInt:
        type = kInt1;
        break;
    case TypeId::SmallInt:
        type = kInt2;
        break;
    case TypeId::Int:
        type = kInt4;
        break;
    case TypeId::BigInt:
        type = kInt8;
        break;
    case TypeId::Bit:
        type = kBit;
        break;
    case TypeId::Real:
        type = kFlt4;
        break;
    case TypeId::Float:
        type = kFlt8;
        break;
    case TypeId::Money:
        type = kMoney;
        break;
    case TypeId::SmallMoney:
        type = kMoney4;
        break;
    case TypeId::DateTime:
        type = kDateTime;
        break;
    case TypeId::SmallDateTime:
        type = kDateTim4;
        break;
    case TypeId::UniqueIdentifier:
        type = kGuid;
        break;
    case TypeId::Date:
        type = kDateN;
        break;
    case TypeId::Decimal:
    case TypeId::Numeric:
        type = base.id == TypeId::Decimal ? kDecimalN : kNumericN;
        base.precision = uint8_t(decimalPrecision(base));
        props = {char(base.precision), char(base.scale)};
        break;
    case TypeId::Time:
    case TypeId::DateTime2:
    case TypeId::DateTimeOffset:
        type = base.id == TypeId::Time        ? kTimeN
               : base.id == TypeId::DateTime2 ? kDateTime2N
                                              : kDateTimeOffsetN;
        base.scale = uint8_t(normalScale(base.scale));
        props = {char(base.scale)};
        break;
    case TypeId::Binary:
    case TypeId::VarBinary:
    case TypeId::Timestamp:
        type = base.id == TypeId::VarBinary ? kBigVarBinary : kBigBinary;
        base.id = TypeId::VarBinary;
        appendLe(props, shortLength(base, 1), 2);
        break;
    case TypeId::Char:
    case TypeId::VarChar:
    case TypeId::Text:
        type = base.id == TypeId::Char ? kBigChar : kBigVarChar;
        props = std::string(kCollation);
        appendLe(props, shortLength(base, 1), 2);
        base.id = TypeId::VarChar;
        break;
    default:
        type = base.id == TypeId::NChar ? kNChar : kNVarChar;
        props = std::string(kCollation);
        appendLe(props, shortLength(base, 2), 2);
        base.id = TypeId::NVarChar;
        break;
    }
    std::string data = rawBytes(base, v);
    if (data.size() > kMaxShortValue)
        data.resize(kMaxShortValue);
    w.u32(uint32_t(2 + props.size() + data.size()));
    w.u8(type);
    w.u8(uint8_t(props.size()));
    w.bytes(props);
    w.bytes(data);
}

} // namespace

bool isNull(const Value &value)
{
    return value.kind == Value::Kind::Null;
}

void writeBVarchar(ByteWriter &w, std::string_view utf8)
{
    std::string u = utf8ToUtf16(utf8);
    if (u.size() > 2 * 255)
        u.resize(2 * 255);
    w.u8(uint8_t(u.size() / 2));
    w.bytes(u);
}

void writeUsVarchar(ByteWriter &w, std::string_view utf8)
{
    std::string u = utf8ToUtf16(utf8);
    if (u.size() > 2 * 32767)
        u.resize(2 * 32767);
    w.u16(uint16_t(u.size() / 2));
    w.bytes(u);
}

std::string readBVarchar(ByteReader &r)
{
    const size_t n = r.u8();
    return utf16ToUtf8(r.bytes(2 * n));
}

std::string readUsVarchar(ByteReader &r)
{
    const size_t n = r.u16();
    return utf16ToUtf8(r.bytes(2 * n));
}

void writeTypeInfo(ByteWriter &w, const ColumnType &t)
{
    switch (t.id) {
    case TypeId::TinyInt:
    case TypeId::SmallInt:
    case TypeId::Int:
    case TypeId::BigInt:
        w.u8(kIntN);
        w.u8(uint8_t(dataSize(t)));
        break;
    case TypeId::Bit:
        w.u8(kBitN);
        w.u8(1);
        break;
    case TypeId::Real:
    case TypeId::Float:
        w.u8(kFltN);
        w.u8(uint8_t(dataSize(t)));
        break;
    case TypeId::Money:
    case TypeId::SmallMoney:
        w.u8(kMoneyN);
        w.u8(uint8_t(dataSize(t)));
        break;
    case TypeId::DateTime:
    case TypeId::SmallDateTime:
        w.u8(kDateTimN);
        w.u8(uint8_t(dataSize(t)));
        break;
    case TypeId::Decimal:
    case TypeId::Numeric:
        w.u8(t.id == TypeId::Decimal ? kDecimalN : kNumericN);
        w.u8(uint8_t(decimalLength(decimalPrecision(t))));
        w.u8(uint8_t(decimalPrecision(t)));
        w.u8(t.scale);
        break;
    case TypeId::Date:
        w.u8(kDateN);
        break;
    case TypeId::Time:
        w.u8(kTimeN);
        w.u8(uint8_t(normalScale(t.scale)));
        break;
    case TypeId::DateTime2:
        w.u8(kDateTime2N);
        w.u8(uint8_t(normalScale(t.scale)));
        break;
    case TypeId::DateTimeOffset:
        w.u8(kDateTimeOffsetN);
        w.u8(uint8_t(normalScale(t.scale)));
        break;
    case TypeId::UniqueIdentifier:
        w.u8(kGuid);
        w.u8(16);
        break;
    case TypeId::Char:
    case TypeId::VarChar:
        w.u8(t.id == TypeId::Char ? kBigChar : kBigVarChar);
        w.u16(t.id == TypeId::VarChar && isMax(t) ? 0xFFFF : shortLength(t, 1));
        writeCollation(w);
        break;
    case TypeId::NChar:
    case TypeId::NVarChar:
    case TypeId::SysName:
        w.u8(t.id == TypeId::NChar ? kNChar : kNVarChar);
        w.u16(t.id == TypeId::NVarChar && isMax(t) ? 0xFFFF : shortLength(t, 2));
        writeCollation(w);
        break;
    case TypeId::Binary:
    case TypeId::VarBinary:
        w.u8(t.id == TypeId::Binary ? kBigBinary : kBigVarBinary);
        w.u16(t.id == TypeId::VarBinary && isMax(t) ? 0xFFFF : shortLength(t, 1));
        break;
    case TypeId::Timestamp:
        w.u8(kBigBinary);
        w.u16(8);
        break;
    case TypeId::Text:
    case TypeId::NText:
        w.u8(t.id == TypeId::Text ? kText : kNText);
        w.u32(0x7FFFFFFF);
        writeCollation(w);
        break;
    case TypeId::Image:
        w.u8(kImage);
        w.u32(0x7FFFFFFF);
        break;
    case TypeId::Xml:
        w.u8(kXml);
        w.u8(0);
        break;
    case TypeId::SqlVariant:
        w.u8(kVariant);
        w.u32(8009);
        break;
    case TypeId::HierarchyId:
    case TypeId::Geometry:
    case TypeId::Geography:
        w.u8(kUdt);
        writeUdtInfo(w, t.id);
        break;
    }
}

void writeColumnMeta(ByteWriter &w, const ColumnMeta &c)
{
    w.u32(c.type.id == TypeId::Timestamp ? kTimestampUserType : 0);
    uint16_t flags = c.nullable ? 0x01 : 0x00;
    if (c.identity)
        flags |= 0x10;
    if (c.computed)
        flags |= 0x20;
    if (!c.identity && !c.computed && c.type.id != TypeId::Timestamp)
        flags |= 0x08;
    w.u16(flags);
    writeTypeInfo(w, c.type);
    if (isLob(c.type.id)) {
        // The owning table's name; the engine does not say, and clients only skip it.
        w.u8(1);
        writeUsVarchar(w, "");
    }
    writeBVarchar(w, c.name);
}

namespace {

// Writes a non-NULL value of a common type as the general path below would, byte for byte;
// false for the others.
bool writeDirectly(ByteWriter &w, const ColumnType &t, const Value &v)
{
    switch (t.id) {
    case TypeId::TinyInt:
    case TypeId::SmallInt:
    case TypeId::Int:
    case TypeId::BigInt: {
        const int bytes = int(dataSize(t));
        w.u8(uint8_t(bytes));
        w.le(uint64_t(asInt(v)), bytes);
        return true;
    }
    case TypeId::UniqueIdentifier:
        if (v.kind != Value::Kind::Text)
            return false;
        w.u8(16);
        appendGuidBytes(w.data(), v.s);
        return true;
    case TypeId::Char:
    case TypeId::VarChar:
        // ASCII is the same in code page 1252.
        if (v.kind != Value::Kind::Text || !isAsciiText(v.s))
            return false;
        {
            const std::string_view data =
                std::string_view(v.s).substr(0, std::min<size_t>(v.s.size(), kMaxShortValue));
            w.u16(uint16_t(data.size()));
            w.bytes(data);
        }
        return true;
    default:
        return false;
    }
}

} // namespace

void writeValue(ByteWriter &w, const ColumnType &t, const Value &v)
{
    const bool null = isNull(v);
    if (t.id == TypeId::SqlVariant) {
        if (null)
            w.u32(0);
        else
            writeVariant(w, v);
        return;
    }
    if (isPlp(t)) {
        if (null)
            w.u64(~uint64_t(0));
        else
            writePlp(w, rawBytes(t, v));
        return;
    }
    if (isLob(t.id)) {
        if (null) {
            w.u8(0);
            return;
        }
        const std::string data = rawBytes(t, v);
        w.u8(16);
        w.bytes(std::string(16, '\xAA')); // text pointer: any non-empty value
        w.bytes(std::string(8, '\0'));    // timestamp
        w.u32(uint32_t(data.size()));
        w.bytes(data);
        return;
    }
    // The common values straight into the packet, without a string of their own each.
    if (!null && writeDirectly(w, t, v))
        return;
    switch (t.id) {
    case TypeId::Char:
    case TypeId::VarChar:
    case TypeId::NChar:
    case TypeId::NVarChar:
    case TypeId::SysName:
    case TypeId::Binary:
    case TypeId::VarBinary:
    case TypeId::Timestamp: {
        if (null) {
            w.u16(0xFFFF);
            return;
        }
        std::string data = rawBytes(t, v);
        if (data.size() > kMaxShortValue)
            data.resize(kMaxShortValue);
        w.u16(uint16_t(data.size()));
        w.bytes(data);
        return;
    }
    default:
        if (null) {
            w.u8(0);
            return;
        }
        const std::string data = rawBytes(t, v);
        w.u8(uint8_t(data.size()));
        w.bytes(data);
        return;
    }
}

// ---- decimals and dates ----

bool parseDecimal(std::string_view text, int scale, bool &negative, unsigned __int128 &magnitude)
{
    negative = false;
    magnitude = 0;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int fraction = -1;
    bool any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && fraction < 0) {
            fraction = 0;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        if (fraction >= 0) {
            if (fraction == scale)
                continue; // the engine rounds; extra digits are dropped
            ++fraction;
        }
        magnitude = magnitude * 10 + unsigned(c - '0');
        any = true;
    }
    for (int f = fraction < 0 ? 0 : fraction; f < scale; ++f)
        magnitude *= 10;
    if (magnitude == 0)
        negative = false;
    return any;
}

std::string formatDecimal(bool negative, unsigned __int128 magnitude, int scale)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    while (int(digits.size()) <= scale)
        digits.insert(digits.begin(), '0');
    if (scale > 0)
        digits.insert(digits.size() - size_t(scale), ".");
    return negative ? "-" + digits : digits;
}

int64_t daysFromCivil(int year, int month, int day)
{
    // Counting from March keeps the leap day at the end of the year.
    const int64_t y = month <= 2 ? year - 1 : year;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 306; // 0001-01-01 is day 0
}

std::string civilFromDays(int64_t days)
{
    const int64_t z = days + 306;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", int(y), int(m), int(d));
    return buf;
}

// ---- RPC parameters ----

namespace {

int64_t signExtend(uint64_t v, size_t bytes)
{
    if (bytes >= 8)
        return int64_t(v);
    const uint64_t sign = uint64_t(1) << (8 * bytes - 1);
    return int64_t((v ^ sign) - sign);
}

constexpr int64_t kMaxDay = 3652058; // 9999-12-31

void checkRange(bool ok)
{
    if (!ok)
        throw ProtocolError("value out of range");
}

// Turns the data bytes of a value of type `t` into the engine's Value.
Value decodeData(const ColumnType &t, std::string_view d)
{
    const size_t n = d.size();
    const size_t expected = dataSize(t);
    if (expected != 0 && n != expected)
        throw ProtocolError("value size does not match its type");
    switch (t.id) {
    case TypeId::TinyInt:
        return intValue(int64_t(readLe(d, 0, 1)));
    case TypeId::SmallInt:
    case TypeId::Int:
    case TypeId::BigInt:
        return intValue(signExtend(readLe(d, 0, int(n)), n));
    case TypeId::Bit:
        return intValue(readLe(d, 0, 1) ? 1 : 0);
    case TypeId::Real:
    case TypeId::Float: {
        Value v;
        v.kind = Value::Kind::Real;
        if (n == 4) {
            float f;
            std::memcpy(&f, d.data(), 4);
            v.d = f;
        } else if (n == 8) {
            std::memcpy(&v.d, d.data(), 8);
        }
        return v;
    }
    case TypeId::Money:
        if (n == 8)
            return intValue(int64_t(readLe(d, 0, 4) << 32 | readLe(d, 4, 4)));
        return intValue(signExtend(readLe(d, 0, 4), 4));
    case TypeId::SmallMoney:
        return intValue(signExtend(readLe(d, 0, 4), 4));
    case TypeId::Decimal:
    case TypeId::Numeric: {
        if (n < 1 || n > 17)
            throw ProtocolError("bad decimal length");
        unsigned __int128 mag = 0;
        for (size_t i = n; i > 1; --i)
            mag = mag << 8 | uint8_t(d[i - 1]);
        return textValue(formatDecimal(d[0] == 0 && mag != 0, mag, t.scale));
    }
    case TypeId::Date: {
        const auto days = int64_t(readLe(d, 0, 3));
        checkRange(days <= kMaxDay);
        return textValue(civilFromDays(days));
    }
    case TypeId::Time:
    case TypeId::DateTime2:
    case TypeId::DateTimeOffset: {
        const size_t tl = size_t(timeLength(t.scale));
        const int64_t units = int64_t(readLe(d, 0, int(tl))) * pow10(7 - t.scale);
        checkRange(units < kUnitsPerDay);
        if (t.id == TypeId::Time)
            return textValue(formatTime(units));
        const auto days = int64_t(readLe(d, tl, 3));
        checkRange(days <= kMaxDay);
        if (t.id == TypeId::DateTime2)
            return textValue(civilFromDays(days) + " " + formatTime(units));
        const int offset = int(int16_t(readLe(d, tl + 3, 2)));
        checkRange(offset >= -840 && offset <= 840);
        int64_t local = days * kUnitsPerDay + units + int64_t(offset) * 600000000;
        return textValue(civilFromDays(local / kUnitsPerDay) + " " +
                         formatTime(local % kUnitsPerDay) + formatOffset(offset));
    }
    case TypeId::DateTime: {
        const int64_t days = int32_t(readLe(d, 0, 4));
        const int64_t ticks = int64_t(readLe(d, 4, 4));
        checkRange(days >= -53690 && days <= kMaxDay - kDaysTo1900 && ticks < 25920000);
        const int64_t ms = (ticks * 10 + 1) / 3; // SQL Server rounds 1/300 s to .000/.003/.007
        return textValue(civilFromDays(days + kDaysTo1900) + " " + formatTime(ms * 10000));
    }
    case TypeId::SmallDateTime: {
        const int64_t days = int64_t(readLe(d, 0, 2));
        const int64_t mins = int64_t(readLe(d, 2, 2));
        checkRange(mins < 1440);
        return textValue(civilFromDays(days + kDaysTo1900) + " " + formatTime(mins * 600000000));
    }
    case TypeId::UniqueIdentifier:
        if (n != 16)
            throw ProtocolError("bad uniqueidentifier length");
        return textValue(guidText(d));
    case TypeId::Char:
    case TypeId::VarChar:
    case TypeId::Text:
        return textValue(cp1252ToUtf8(d));
    case TypeId::NChar:
    case TypeId::NVarChar:
    case TypeId::NText:
    case TypeId::Xml:
        return textValue(utf16ToUtf8(d));
    default: {
        Value v;
        v.kind = Value::Kind::Blob;
        v.s = std::string(d);
        return v;
    }
    }
}

std::string readPlp(ByteReader &r, bool &null)
{
    const uint64_t total = r.u64();
    null = total == ~uint64_t(0);
    std::string out;
    if (null)
        return out;
    if (total != ~uint64_t(0) - 1 && total > kMaxPlpValue)
        throw ProtocolError("value too large");
    for (;;) {
        const uint32_t chunk = r.u32();
        if (chunk == 0)
            break;
        if (out.size() + chunk > kMaxPlpValue)
            throw ProtocolError("value too large");
        out.append(r.bytes(chunk));
    }
    return out;
}

struct FixedType
{
    uint8_t code;
    TypeId id;
    uint8_t length;
};

constexpr FixedType kFixedTypes[] = {
    {kInt1, TypeId::TinyInt, 1},
    {kBit, TypeId::Bit, 1},
    {kInt2, TypeId::SmallInt, 2},
    {kInt4, TypeId::Int, 4},
    {kDateTim4, TypeId::SmallDateTime, 4},
    {kFlt4, TypeId::Real, 4},
    {kMoney, TypeId::Money, 8},
    {kDateTime, TypeId::DateTime, 8},
    {kFlt8, TypeId::Float, 8},
    {kMoney4, TypeId::SmallMoney, 4},
    {kInt8, TypeId::BigInt, 8},
};

TypeId byLength(uint8_t code, uint8_t len)
{
    switch (code) {
    case kIntN:
        switch (len) {
        case 1:
            return TypeId::TinyInt;
        case 2:
            return TypeId::SmallInt;
        case 4:
            return TypeId::Int;
        case 8:
            return TypeId::BigInt;
        }
        break;
    case kBitN:
        if (len == 1)
            return TypeId::Bit;
        break;
    case kFltN:
        if (len == 4 || len == 8)
            return len == 4 ? TypeId::Real : TypeId::Float;
        break;
    case kMoneyN:
        if (len == 4 || len == 8)
            return len == 4 ? TypeId::SmallMoney : TypeId::Money;
        break;
    case kDateTimN:
        if (len == 4 || len == 8)
            return len == 4 ? TypeId::SmallDateTime : TypeId::DateTime;
        break;
    case kGuid:
        if (len == 16)
            return TypeId::UniqueIdentifier;
        break;
    }
    throw ProtocolError("bad TYPE_INFO length");
}

// A BYTE-length value: 0 is NULL, anything longer than the declared maximum is malformed.
Value readByteLenValue(ByteReader &r, const ColumnType &t, uint8_t maxLen)
{
    const uint8_t len = r.u8();
    if (len == 0)
        return {};
    if (len > maxLen)
        throw ProtocolError("value longer than its type");
    return decodeData(t, r.bytes(len));
}

Value readVariant(ByteReader &r, ColumnType &type)
{
    const uint32_t total = r.u32();
    if (total == 0)
        return {};
    if (total < 2 || total > 8009)
        throw ProtocolError("bad sql_variant length");
    ByteReader body(r.bytes(total));
    const uint8_t base = body.u8();
    const uint8_t propBytes = body.u8();
    ByteReader props(body.bytes(propBytes));
    ColumnType bt;
    switch (base) {
    case kDecimalN:
    case kNumericN:
        bt.id = base == kDecimalN ? TypeId::Decimal : TypeId::Numeric;
        bt.precision = props.u8();
        bt.scale = props.u8();
        if (bt.precision < 1 || bt.precision > 38 || bt.scale > bt.precision)
            throw ProtocolError("bad decimal precision");
        break;
    case kDateN:
        bt.id = TypeId::Date;
        break;
    case kTimeN:
    case kDateTime2N:
    case kDateTimeOffsetN:
        bt.id = base == kTimeN        ? TypeId::Time
                : base == kDateTime2N ? TypeId::DateTime2
                                      : TypeId::DateTimeOffset;
        bt.scale = props.u8();
        if (bt.scale > 7)
            throw ProtocolError("bad time scale");
        break;
    case kBigVarBinary:
    case kBigBinary:
        bt.id = base == kBigBinary ? TypeId::Binary : TypeId::VarBinary;
        bt.length = props.u16();
        break;
    case kBigVarChar:
    case kBigChar:
    case kNVarChar:
    case kNChar:
        bt.id = base == kBigVarChar ? TypeId::VarChar
                : base == kBigChar  ? TypeId::Char
                : base == kNVarChar ? TypeId::NVarChar
                                    : TypeId::NChar;
        props.bytes(5);
        bt.length = props.u16();
        if (bt.id == TypeId::NVarChar || bt.id == TypeId::NChar)
            bt.length /= 2;
        break;
    case kGuid:
        bt.id = TypeId::UniqueIdentifier;
        break;
    default: {
        bool found = false;
        for (const FixedType &f : kFixedTypes) {
            if (f.code == base) {
                bt.id = f.id;
                found = true;
            }
        }
        if (!found)
            throw ProtocolError("bad sql_variant base type");
    }
    }
    Value v = decodeData(bt, body.bytes(body.remaining()));
    v.variantType = bt;
    type = ColumnType{TypeId::SqlVariant, 0, 0, 0};
    return v;
}

} // namespace

Parameter readParameter(ByteReader &r)
{
    Parameter p;
    p.name = readBVarchar(r);
    p.output = (r.u8() & 0x01) != 0;
    const uint8_t code = r.u8();
    ColumnType &t = p.type;
    for (const FixedType &f : kFixedTypes) {
        if (f.code == code) {
            t.id = f.id;
            p.value = decodeData(t, r.bytes(f.length));
            return p;
        }
    }
    switch (code) {
    case kNull:
        t.id = TypeId::Int;
        return p;
    case kIntN:
    case kBitN:
    case kFltN:
    case kMoneyN:
    case kDateTimN:
    case kGuid: {
        const uint8_t maxLen = r.u8();
        t.id = byLength(code, maxLen);
        p.value = readByteLenValue(r, t, maxLen);
        return p;
    }
    case kDecimalN:
    case kNumericN: {
        const uint8_t maxLen = r.u8();
        t.id = code == kDecimalN ? TypeId::Decimal : TypeId::Numeric;
        t.precision = r.u8();
        t.scale = r.u8();
        if (maxLen > 17 || t.precision < 1 || t.precision > 38 || t.scale > t.precision)
            throw ProtocolError("bad decimal TYPE_INFO");
        p.value = readByteLenValue(r, t, maxLen);
        return p;
    }
    case kDateN:
        t.id = TypeId::Date;
        p.value = readByteLenValue(r, t, 3);
        return p;
    case kTimeN:
    case kDateTime2N:
    case kDateTimeOffsetN: {
        t.id = code == kTimeN        ? TypeId::Time
               : code == kDateTime2N ? TypeId::DateTime2
                                     : TypeId::DateTimeOffset;
        t.scale = r.u8();
        if (t.scale > 7)
            throw ProtocolError("bad time scale");
        const int len =
            timeLength(t.scale) + (code == kTimeN ? 0 : 3) + (code == kDateTimeOffsetN ? 2 : 0);
        p.value = readByteLenValue(r, t, uint8_t(len));
        return p;
    }
    case kVarCharLegacy:
    case kCharLegacy:
    case kVarBinaryLegacy:
    case kBinaryLegacy: {
        const bool binary = code == kVarBinaryLegacy || code == kBinaryLegacy;
        t.id = binary ? TypeId::VarBinary : TypeId::VarChar;
        t.length = r.u8();
        const uint8_t len = r.u8();
        if (len == 0xFF || len == 0)
            return p; // NULL
        p.value = decodeData(t, r.bytes(len));
        return p;
    }
    case kBigVarChar:
    case kBigChar:
    case kNVarChar:
    case kNChar:
    case kBigVarBinary:
    case kBigBinary: {
        const bool binary = code == kBigVarBinary || code == kBigBinary;
        const bool wide = code == kNVarChar || code == kNChar;
        t.id = code == kBigVarChar     ? TypeId::VarChar
               : code == kBigChar      ? TypeId::Char
               : code == kNVarChar     ? TypeId::NVarChar
               : code == kNChar        ? TypeId::NChar
               : code == kBigVarBinary ? TypeId::VarBinary
                                       : TypeId::Binary;
        const uint16_t maxLen = r.u16();
        if (!binary)
            r.bytes(5); // collation
        if (maxLen == 0xFFFF) {
            if (code == kBigChar || code == kNChar || code == kBigBinary)
                throw ProtocolError("fixed-length type sent as max");
            t.length = -1;
            bool null = false;
            std::string data = readPlp(r, null);
            if (!null)
                p.value = decodeData(t, data);
            return p;
        }
        if (maxLen > kMaxShortValue)
            throw ProtocolError("length beyond 8000 bytes");
        t.length = wide ? maxLen / 2 : maxLen;
        const uint16_t len = r.u16();
        if (len == 0xFFFF)
            return p;
        if (len > maxLen)
            throw ProtocolError("value longer than its type");
        p.value = decodeData(t, r.bytes(len));
        return p;
    }
    case kText:
    case kNText:
    case kImage: {
        t.id = code == kText ? TypeId::Text : code == kNText ? TypeId::NText : TypeId::Image;
        r.u32(); // declared maximum
        if (code != kImage)
            r.bytes(5);
        const uint32_t len = r.u32();
        if (len == 0xFFFFFFFF)
            return p;
        if (len > kMaxPlpValue)
            throw ProtocolError("value too large");
        p.value = decodeData(t, r.bytes(len));
        return p;
    }
    case kXml: {
        t.id = TypeId::Xml;
        if (r.u8() != 0) {
            readBVarchar(r);
            readBVarchar(r);
            readUsVarchar(r);
        }
        bool null = false;
        std::string data = readPlp(r, null);
        if (!null)
            p.value = decodeData(t, data);
        return p;
    }
    case kUdt: {
        readBVarchar(r);
        readBVarchar(r);
        const std::string name = readBVarchar(r);
        t.id = name == "geometry"    ? TypeId::Geometry
               : name == "geography" ? TypeId::Geography
                                     : TypeId::HierarchyId;
        bool null = false;
        std::string data = readPlp(r, null);
        if (!null)
            p.value = decodeData(t, data);
        return p;
    }
    case kVariant:
        r.u32(); // declared maximum
        p.value = readVariant(r, t);
        return p;
    default:
        throw ProtocolError("unknown parameter type");
    }
}

} // namespace demo::tds
