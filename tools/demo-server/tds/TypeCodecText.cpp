// The text forms and byte helpers of the TDS value encodings, shared by encoding and decoding.

#include "TypeCodecParts.h"

#include "Calendar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace demo::tds {
namespace codec {

// Coerces any kind to an integer without failing: a real rounds half away from zero (2.5 gives 3),
// text takes its leading base-10 integer ("12.9" gives 12, "abc" gives 0), and blobs and other
// kinds give 0.
int64_t asInt(const ValueView &v)
{
    switch (v.kind) {
    case Value::Kind::Int:
        return v.i;
    case Value::Kind::Real:
        return std::llround(v.d);
    case Value::Kind::Text:
        // The copy hands strtoll a null-terminated string, which a string_view need not be.
        return std::strtoll(std::string(v.s).c_str(), nullptr, 10);
    default:
        return 0;
    }
}

// Text goes through strtod, so a non-numeric string gives 0, as do blobs and other kinds.
double asReal(const ValueView &v)
{
    switch (v.kind) {
    case Value::Kind::Int:
        return double(v.i);
    case Value::Kind::Real:
        return v.d;
    case Value::Kind::Text:
        return std::strtod(std::string(v.s).c_str(), nullptr);
    default:
        return 0;
    }
}

// %.17g prints enough significant digits for a double to read back as the same value; blob bytes
// come back unchanged and other kinds as an empty string.
std::string asText(const ValueView &v)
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
        return std::string(v.s);
    default:
        return {};
    }
}

// Reads count digits at pos as a number. A string too short clears ok and gives 0, while a
// non-digit clears ok but still folds into the result, so only ok tells a bad field apart.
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
    // Hours, minutes and seconds are read from fixed places 0, 3 and 6; the separators between
    // them are not checked.
    const int h = digitsAt(s, 0, 2, ok);
    const int m = digitsAt(s, 3, 2, ok);
    const int sec = digitsAt(s, 6, 2, ok);
    int64_t units = (int64_t(h) * 3600 + m * 60 + sec) * 10000000;
    // Fraction digits past the seventh are dropped and fewer are padded to seven, so "12:34:56.12"
    // gives frac 12, padded to 1200000 units, which is 0.12 s.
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

// A dash at 4 marks a date and a colon at 2 a bare time; anything else leaves every field 0. After
// a date the time starts at 11, past the separator, when anything follows.
DateTimeParts parseDateTime(std::string_view s)
{
    DateTimeParts p;
    bool ok = true;
    size_t timeAt = std::string_view::npos;
    if (s.size() >= 10 && s[4] == '-') {
        p.days = values::daysFromCivil(digitsAt(s, 0, 4, ok), digitsAt(s, 5, 2, ok),
                                       digitsAt(s, 8, 2, ok));
        if (s.size() > 11)
            timeAt = 11;
    } else if (s.size() >= 8 && s[2] == ':') {
        timeAt = 0;
    }
    if (timeAt != std::string_view::npos) {
        std::string_view t = s.substr(timeAt);
        // The time ends at the first blank, and what follows is read as a sign and hh:mm: "
        // -05:30" gives mins 330 and offset -330.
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

// Splits units into whole seconds and a seven-digit remainder: 37235000000 gives
// "01:02:03.5000000". Hours are not wrapped at 24.
std::string formatTime(int64_t units)
{
    char buf[32];
    const int64_t secs = units / 10000000;
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%07d", int(secs / 3600), int(secs / 60 % 60),
                  int(secs % 60), int(units % 10000000));
    return buf;
}

// The leading blank lets the result be appended straight after a time: -330 gives " -05:30".
std::string formatOffset(int offset)
{
    char buf[16];
    const int a = std::abs(offset);
    std::snprintf(buf, sizeof buf, " %c%02d:%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
    return buf;
}

// Bytes of a time at a fractional-seconds scale: scale 0 to 2 takes 3, 3 to 4 takes 4, 5 to 7
// takes 5.
int timeLength(int scale)
{
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

// Clamps scales above 7, since 100 ns is the finest unit.
int normalScale(int scale)
{
    return scale > 7 ? 7 : scale;
}

// n of zero or less gives 1.
int64_t pow10(int n)
{
    int64_t v = 1;
    while (n-- > 0)
        v *= 10;
    return v;
}

// Bytes of a decimal value including its sign byte: precision 10 takes 9.
int decimalLength(int precision)
{
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

// A precision of 0 counts as unset and falls back to 18.
int decimalPrecision(const ColumnType &t)
{
    return t.precision ? t.precision : 18;
}

bool isMax(const ColumnType &t)
{
    return t.length < 0;
}

// Max varchar, nvarchar and varbinary use the PLP form, and xml, hierarchyid, geometry and
// geography always do.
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

// Byte length for a two-byte length field: nvarchar(50) with 2-byte units gives 100, a max column
// gives 4000 units or 8000 bytes, sysname without a length gives 256, and the result is capped at
// 8000.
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
    // The value of each hex digit, 0xFF for every other byte.
    static constexpr auto kHex = [] {
        std::array<uint8_t, 256> table{};
        table.fill(0xFF);
        for (int c = 0; c < 10; ++c)
            table[size_t('0' + c)] = uint8_t(c);
        for (int c = 0; c < 6; ++c) {
            table[size_t('a' + c)] = uint8_t(10 + c);
            table[size_t('A' + c)] = uint8_t(10 + c);
        }
        return table;
    }();
    uint8_t raw[16] = {};
    // Swaps the bytes of the first three groups; the table is its own inverse, so guidText uses
    // the same one to go back.
    static constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // The stored form, 8-4-4-4-12 hex digits, read from fixed places.
    if (text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' &&
        text[23] == '-') {
        static constexpr uint8_t at[16] = {0,  2,  4,  6,  9,  11, 14, 16,
                                           19, 21, 24, 26, 28, 30, 32, 34};
        // Every non-hex character maps to 0xFF, which sets bad; the scan below then starts again
        // from zeroed bytes.
        unsigned bad = 0;
        for (int i = 0; i < 16; ++i) {
            const unsigned high = kHex[uint8_t(text[at[i]])];
            const unsigned low = kHex[uint8_t(text[at[i] + 1])];
            bad |= (high | low) & 0xF0;
            raw[i] = uint8_t(high << 4 | low);
        }
        if (bad == 0) {
            char wire[16];
            for (int i = 0; i < 16; ++i)
                wire[i] = char(raw[order[i]]);
            out.append(wire, sizeof wire);
            return;
        }
        std::fill(std::begin(raw), std::end(raw), uint8_t(0));
    }
    // Scans the whole text for hex digits wherever they stand, packing them high nibble first
    // until 32 are taken.
    size_t nibbles = 0;
    for (const char c : text) {
        const unsigned v = kHex[uint8_t(c)];
        if (v == 0xFF)
            continue;
        if (nibbles == 32)
            break;
        raw[nibbles / 2] = uint8_t(raw[nibbles / 2] | (nibbles % 2 == 0 ? v << 4 : v));
        ++nibbles;
    }
    // A lone last digit went into a high nibble; clearing it leaves that byte zero.
    if (nibbles % 2 == 1)
        raw[nibbles / 2] = 0;
    char wire[16];
    for (int i = 0; i < 16; ++i)
        wire[i] = char(raw[order[i]]);
    out.append(wire, sizeof wire);
}

bool isAsciiText(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// Undoes appendGuidBytes' byte order and prints uppercase hex with a dash before output bytes 4,
// 6, 8 and 10, giving the 8-4-4-4-12 form.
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

// Writes the low `bytes` bytes, least significant first; bytes may be at most 8.
void appendLe(std::string &out, uint64_t v, int bytes)
{
    char b[8];
    for (int i = 0; i < bytes; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    out.append(b, size_t(bytes));
}

// Bytes past the end of s read as zero, and at most 8 are taken.
uint64_t readLe(std::string_view s, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes && i < 8 && at + size_t(i) < s.size(); ++i)
        v |= uint64_t(uint8_t(s[at + size_t(i)])) << (8 * i);
    return v;
}

// The small form keeps the low 32 bits; the 8-byte form writes the upper half first, each half
// little-endian.
void appendMoneyBytes(std::string &out, int64_t v, bool small)
{
    if (small) {
        appendLe(out, uint32_t(int32_t(v)), 4);
    } else {
        appendLe(out, uint32_t(uint64_t(v) >> 32), 4);
        appendLe(out, uint32_t(uint64_t(v)), 4);
    }
}

// The sign byte is 1 for zero or positive and 0 for negative, then the magnitude follows
// little-endian: "-12.345" at scale 2 and precision 5 gives 1234, written as 00 D2 04 00 00.
void appendDecimalBytes(std::string &out, const ValueView &v, int precision, int scale)
{
    bool negative = false;
    unsigned __int128 magnitude = 0;
    // The digit flag parseDecimal returns is not used here, so text with no digits encodes as
    // zero.
    parseDecimal(TextOf(v), scale, negative, magnitude);
    char bytes[17];
    const int length = decimalLength(precision);
    bytes[0] = negative ? '\0' : '\1';
    for (int i = 0; i < length - 1; ++i)
        bytes[i + 1] = char(uint8_t(magnitude >> (8 * i)));
    out.append(bytes, size_t(length));
}

// Scales 100 ns units down to the column's scale: 37235000000 at scale 3 becomes 3723500, written
// in 4 bytes.
void appendTimeBytes(std::string &out, int64_t units, int scale)
{
    appendLe(out, uint64_t(units / pow10(7 - scale)), timeLength(scale));
}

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
        // datetime2 adds 3 date bytes; datetimeoffset adds 3 date bytes and 2 offset bytes, so
        // scale 7 takes 10.
        return size_t(timeLength(t.scale)) + 3;
    case TypeId::DateTimeOffset:
        return size_t(timeLength(t.scale)) + 5;
    case TypeId::UniqueIdentifier:
        return 16;
    default:
        return 0;
    }
}

} // namespace codec

// ---- decimals and dates ----

bool parseDecimal(std::string_view text, int scale, bool &negative, unsigned __int128 &magnitude)
{
    // Reads an optional sign, then digits with at most one point, stopping at any other character;
    // the magnitude is then scaled to exactly scale fraction digits: "-12.345" at scale 2 gives
    // 1234 and "7" gives 700. Returns whether any digit was read.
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
    // A zero never carries a minus sign, so "-0" encodes as positive.
    if (magnitude == 0)
        negative = false;
    return any;
}

// Formats a day number as yyyy-mm-dd through the calendar: 0 gives "0001-01-01".
std::string civilFromDays(int64_t days)
{
    int year = 0, month = 0, day = 0;
    values::civilFromDays(days, year, month, day);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

} // namespace demo::tds
