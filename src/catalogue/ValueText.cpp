/*
 * Turns values fetched from the driver into their text forms. TextWriter fills a caller's fixed
 * ValueTextBuffer for date/time structures, the server's raw datetime bytes, GUIDs and exact
 * numbers, with no allocation; the returned string_view points into that buffer, so it lasts only
 * while the buffer does and until the buffer is written again. The variant helpers look the base
 * type up with findSqlType and pass the driver's text to the matching format function.
 * dateTimeTextForm parses a driver's date/time text leniently before re-forming it. The code page
 * 1252 functions choose and perform a byte-to-UTF-8 conversion for char data.
 */
#include "ValueText.h"

#include "Loader.h"
#include "SqlType.h"
#include "TextForm.h"

#include <algorithm>
#include <cstring>

namespace sqlext {

namespace {

// Appends into a ValueTextBuffer without allocating; the forms are those of TextForm.h.
class TextWriter
{
public:
    // Each writer starts at offset 0, so a second writer on the same buffer overwrites the first
    // one's text.
    explicit TextWriter(ValueTextBuffer &buffer)
        : m_text(buffer.text)
    {}

    void put(char c) { m_text[m_size++] = c; }

    // value in at least `width` digits, zero-padded
    void digits(unsigned value, int width)
    {
        // Two digits at a time where the parts of a date or time fit them.
        if (width == 2 && value < 100) {
            pair(value);
            return;
        }
        if (width == 4 && value < 10000) {
            pair(value / 100);
            pair(value % 100);
            return;
        }
        // The general path writes the digits in reverse, then zero-pads up to width: digits(7, 3)
        // gives "007". A value with more digits than width is never cut: digits(12345, 4) gives
        // "12345". Twelve places hold the ten digits of any 32-bit unsigned.
        char reversed[12];
        int n = 0;
        do {
            reversed[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int i = n; i < width; ++i)
            put('0');
        while (n > 0)
            put(reversed[--n]);
    }

    // A negative year is written as '-' and then its magnitude, padded to four digits: -44 gives
    // "-0044".
    void date(int year, unsigned month, unsigned day)
    {
        if (year < 0) {
            put('-');
            year = -year;
        }
        digits(unsigned(year), 4);
        put('-');
        digits(month, 2);
        put('-');
        digits(day, 2);
    }

    // "HH:mm:ss" and the fraction: scale < 0 gives ".fff" when the milliseconds are not zero.
    void time(unsigned hour, unsigned minute, unsigned second, std::uint32_t nanoseconds,
              int scale)
    {
        digits(hour, 2);
        put(':');
        digits(minute, 2);
        put(':');
        digits(second, 2);
        // Here scale < 0 is the millisecond form: 7 000 000 ns gives ".007", and anything under
        // one millisecond gives no fraction at all.
        if (scale < 0) {
            if (const unsigned ms = nanoseconds / 1000000u; ms != 0) {
                put('.');
                digits(ms, 3);
            }
            return;
        }
        if (scale == 0)
            return;
        put('.');
        // The fraction is written as nine digits and the first `scale` of them are kept, so it is
        // cut rather than rounded: 123 456 789 ns at scale 3 gives ".123". A scale above 9 is held
        // to 9.
        ValueTextBuffer nine;
        TextWriter fraction(nine);
        fraction.digits(nanoseconds % 1000000000u, 9);
        for (int i = 0; i < std::min(scale, 9); ++i)
            put(nine.text[i]);
    }

    // The sign always comes first, then hours and minutes of the magnitude: -330 gives "-05:30"
    // and 0 gives "+00:00".
    void offset(int minutes)
    {
        put(minutes < 0 ? '-' : '+');
        const unsigned magnitude = unsigned(minutes < 0 ? -minutes : minutes);
        digits(magnitude / 60, 2);
        put(':');
        digits(magnitude % 60, 2);
    }

    std::string_view text() const { return {m_text, m_size}; }

private:
    void pair(unsigned value)
    {
        put(char('0' + value / 10));
        put(char('0' + value % 10));
    }

    // This points into the caller's buffer; m_size is both the length written so far and the next
    // write position.
    char *m_text;
    std::size_t m_size = 0;
};

// Reads at most count digits from pos and leaves pos after them. It stops at the first non-digit
// and returns 0 when it finds none, so a missing part reads as zero.
int parseDigits(std::string_view text, std::size_t &pos, std::size_t count)
{
    int value = 0;
    std::size_t taken = 0;
    while (pos < text.size() && taken < count && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++taken;
    }
    return value;
}

// A type name findSqlType does not know counts as Text.
ReadKind readKindOf(std::string_view sqlType)
{
    const SqlType *type = findSqlType(sqlType);
    return type ? type->read : ReadKind::Text;
}

} // namespace

// Each structure is copied with memcpy into a local, so the element needs no particular alignment.
// datetimeoffset passes max(scale, 0), so a negative scale gives it no fraction rather than the
// millisecond form.
std::string_view dateTimeStructText(ReadKind kind, const char *element, int scale,
                                    ValueTextBuffer &buffer)
{
    TextWriter out(buffer);
    switch (kind) {
    case ReadKind::Date: {
        SQL_DATE_STRUCT d;
        std::memcpy(&d, element, sizeof d);
        out.date(d.year, d.month, d.day);
        break;
    }
    case ReadKind::Time: {
        SsTime2 t;
        std::memcpy(&t, element, sizeof t);
        out.time(t.hour, t.minute, t.second, t.fraction, scale);
        break;
    }
    case ReadKind::Offset: {
        SsTimestampOffset o;
        std::memcpy(&o, element, sizeof o);
        out.date(o.year, o.month, o.day);
        out.put('T');
        out.time(o.hour, o.minute, o.second, o.fraction, std::max(scale, 0));
        out.offset(o.timezoneHour * 60 + o.timezoneMinute);
        break;
    }
    default: {
        SQL_TIMESTAMP_STRUCT ts;
        std::memcpy(&ts, element, sizeof ts);
        std::uint32_t fraction = ts.fraction;
        // datetime counts in 1/300 s; the driver may give that as exact nanoseconds
        // (6 666 667 for .007), where its text rounds to the nearest millisecond.
        if (scale < 0)
            fraction = (fraction + 500000u) / 1000000u * 1000000u;
        out.date(ts.year, ts.month, ts.day);
        out.put('T');
        out.time(ts.hour, ts.minute, ts.second, fraction, scale);
        break;
    }
    }
    return out.text();
}

std::optional<std::string_view> legacyDateTimeText(const char *bytes, SQLLEN length,
                                                   ValueTextBuffer &buffer)
{
    std::int64_t days = 0; // since 1900-01-01
    std::uint32_t seconds = 0;
    std::uint32_t milliseconds = 0;
    // Eight bytes are a signed day count followed by ticks of 1/300 s since midnight.
    if (length == 8) {
        std::int32_t day;
        std::uint32_t ticks; // 1/300 s, rounded to the nearest millisecond (never .5)
        std::memcpy(&day, bytes, sizeof day);
        std::memcpy(&ticks, bytes + 4, sizeof ticks);
        days = day;
        seconds = ticks / 300;
        // The remainder in ticks becomes milliseconds, rounded: 1 tick gives (10 + 1) / 3 = 3 and
        // 2 ticks give 21 / 3 = 7. The largest, 299, gives 997.
        milliseconds = ((ticks % 300) * 10 + 1) / 3;
    } else if (length == 4) {
        std::uint16_t day;
        std::uint16_t minutes;
        std::memcpy(&day, bytes, sizeof day);
        std::memcpy(&minutes, bytes + 2, sizeof minutes);
        days = day;
        seconds = std::uint32_t(minutes) * 60;
    } else {
        return std::nullopt;
    }
    // Civil date from a day count (proleptic Gregorian), counted in 400-year eras from
    // 0000-03-01 so that the leap day ends each year.
    const std::int64_t z = days + 693901; // 1900-01-01 is day 693 901 after 0000-03-01
    // This is a floor division, so negative day counts fall into the era before. Trace for days =
    // 0: z = 693 901 gives era 4, dayOfEra 109 513, yearOfEra 299, dayOfYear 306 and shiftedMonth
    // 10, which makes day 1 and month 1.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153; // 0 = March
    const unsigned day = unsigned(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const unsigned month = unsigned(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // The counted year starts in March, so January and February belong to the next calendar year:
    // in the trace, 299 + 1600 + 1 = 1900.
    const int year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    TextWriter out(buffer);
    out.date(year, month, day);
    out.put('T');
    // The -1 scale shows milliseconds only when they are not zero, as datetime's own text does.
    out.time(seconds / 3600, seconds / 60 % 60, seconds % 60, milliseconds * 1000000u, -1);
    return out.text();
}

// The GUID is always 36 characters, in groups of 8-4-4-4-12. Each field is written most
// significant byte first, whatever its order in memory.
std::string_view guidText(const SQLGUID &guid, ValueTextBuffer &buffer)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    char *p = buffer.text;
    // A byte at a time, most significant first: two digits each.
    const auto put = [&p](std::uint32_t value, int bytes) {
        for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
            const unsigned byte = (value >> shift) & 0xFF;
            p[0] = hex[byte >> 4];
            p[1] = hex[byte & 15];
            p += 2;
        }
    };
    put(guid.Data1, 4);
    *p++ = '-';
    put(guid.Data2, 2);
    *p++ = '-';
    put(guid.Data3, 2);
    *p++ = '-';
    // The first two bytes of Data4 form the fourth group as one 16-bit value; the other six form
    // the last group.
    put(std::uint32_t(guid.Data4[0]) << 8 | guid.Data4[1], 2);
    *p++ = '-';
    for (int i = 2; i < 8; ++i)
        put(guid.Data4[i], 1);
    return {buffer.text, 36};
}

namespace {

// magnitude: 128 bits, least significant byte first; value = magnitude / 10^scale.
std::string_view decimalText(const unsigned char *magnitude, bool negative, int scale,
                             ValueTextBuffer &buffer)
{
    // Four 32-bit words are assembled least significant first, from bytes in little-endian order.
    std::uint32_t words[4];
    for (int w = 0; w < 4; ++w)
        words[w] = std::uint32_t(magnitude[4 * w]) | std::uint32_t(magnitude[4 * w + 1]) << 8 |
                   std::uint32_t(magnitude[4 * w + 2]) << 16 |
                   std::uint32_t(magnitude[4 * w + 3]) << 24;
    // Digits, least significant first, by dividing the words down by 10^9; most values
    // (money, small decimals) fit 64 bits and take the short way.
    char reversed[48];
    int count = 0;
    if (words[2] == 0 && words[3] == 0) {
        for (std::uint64_t rest = std::uint64_t(words[1]) << 32 | words[0]; rest != 0; rest /= 10)
            reversed[count++] = char('0' + rest % 10);
    }
    // Values above 64 bits divide the whole number by 10^9 from the top word down, so each pass
    // yields one remainder of nine digits. Words that have become zero at the top are dropped.
    for (int top = words[2] == 0 && words[3] == 0 ? -1 : 3; top >= 0;) {
        std::uint64_t rest = 0;
        for (int w = top; w >= 0; --w) {
            const std::uint64_t part = rest << 32 | words[w];
            words[w] = std::uint32_t(part / 1000000000u);
            rest = part % 1000000000u;
        }
        while (top >= 0 && words[top] == 0)
            --top;
        // The (top >= 0 || rest != 0) test writes every group in full except the last. The last
        // stops when its remainder runs out, so no leading zeros appear.
        for (int d = 0; d < 9 && (top >= 0 || rest != 0) && count < 40; ++d) {
            reversed[count++] = char('0' + rest % 10);
            rest /= 10;
        }
    }
    // For money 1.25, the magnitude is 12 500 at scale 4, so reversed is "00521". The two trailing
    // zeros set fractionEnd to 2, the integer part is "1" and the fraction is "25".
    int fractionEnd = 0; // the fraction's trailing zeros are dropped
    while (fractionEnd < std::min(count, scale) && reversed[fractionEnd] == '0')
        ++fractionEnd;
    TextWriter out(buffer);
    // Zero prints as "0" even when the sign says negative.
    if (count == 0) {
        out.put('0');
        return out.text();
    }
    if (negative)
        out.put('-');
    // With no integer digits a "0" comes first and the missing fraction places are zeros: 5 at
    // scale 4 gives "0.0005".
    if (count <= scale)
        out.put('0');
    for (int i = count - 1; i >= scale; --i)
        out.put(reversed[i]);
    if (fractionEnd < scale) {
        out.put('.');
        for (int i = scale - 1; i >= fractionEnd; --i)
            out.put(i < count ? reversed[i] : '0');
    }
    return out.text();
}

} // namespace

std::optional<std::string_view> exactNumberText(const char *bytes, SQLLEN length,
                                                ValueTextBuffer &buffer)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    unsigned char magnitude[16] = {};
    if (length == SQLLEN(sizeof(SQL_NUMERIC_STRUCT))) {
        // precision, scale, sign (1 positive, 0 negative), then the magnitude; the value's
        // own scale says where its point is.
        if (b[0] > 38 || b[1] > 38 || b[2] > 1)
            return std::nullopt;
        // A sign byte of 0 means negative.
        return decimalText(b + 3, b[2] == 0, b[1], buffer);
    }
    std::int64_t value = 0;
    // The first four bytes are the high half and the next four the low half, each little-endian.
    if (length == 8) {
        const std::uint64_t high = std::uint64_t(b[0]) | std::uint64_t(b[1]) << 8 |
                                   std::uint64_t(b[2]) << 16 | std::uint64_t(b[3]) << 24;
        const std::uint64_t low = std::uint64_t(b[4]) | std::uint64_t(b[5]) << 8 |
                                  std::uint64_t(b[6]) << 16 | std::uint64_t(b[7]) << 24;
        value = std::int64_t(high << 32 | low);
    } else if (length == 4) {
        value = std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                             std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
    } else {
        return std::nullopt;
    }
    // The magnitude of the most negative value too, in unsigned arithmetic.
    std::uint64_t size = value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value);
    for (int i = 0; i < 8; ++i, size >>= 8)
        magnitude[i] = (unsigned char)(size & 0xFF);
    // Both money types count in ten-thousandths, so scale 4: 12 500 gives "1.25".
    return decimalText(magnitude, value < 0, 4, buffer);
}

// The size written depends on the type's class. A type that is unknown or has no size gives the
// bare name.
std::string variantDeclaration(const std::string &base, int precision, int scale, int maxLength)
{
    const SqlType *type = findSqlType(base);
    switch (type ? type->size : TypeClass::NoSize) {
    case TypeClass::PrecisionScale:
        return base + '(' + std::to_string(precision) + ',' + std::to_string(scale) + ')';
    case TypeClass::Scale:
        return base + '(' + std::to_string(scale) + ')';
    case TypeClass::Length: {
        // A Unicode type's maximum length is in UTF-16 bytes, so 20 bytes declare 10 characters.
        // At least 1 is always declared, so a length of 0 gives (1).
        const int length = type->has(kUnicode) ? maxLength / 2 : maxLength; // UTF-16 bytes
        return base + '(' + std::to_string(std::max(length, 1)) + ')';
    }
    case TypeClass::NoSize:
        break;
    }
    return base;
}

// For floating types, exactFloat, when given, takes the place of the driver's text.
std::string variantValue(const std::string &base, int scale, const std::string &driverText,
                         const std::optional<std::string> &exactFloat)
{
    switch (readKindOf(base)) {
    case ReadKind::Double:
    case ReadKind::Real:
        return exactFloat ? *exactFloat : driverText;
    case ReadKind::Bit:
        // Only "1", "True" and "true" count as true; any other text is false.
        return std::string(
            formatBoolean(driverText == "1" || driverText == "True" || driverText == "true"));
    case ReadKind::Decimal:
        return normalizeDecimal(driverText);
    case ReadKind::Date:
    case ReadKind::Time:
    case ReadKind::DateTime:
    case ReadKind::Offset:
        return dateTimeTextForm(driverText, base, dateTimeScale(base, scale));
    case ReadKind::Guid:
        return formatGuid(driverText);
    // Letters are upper-cased and "0x" is always added: "0xab" and "ab" both give "0xAB".
    case ReadKind::Binary: {
        // Drivers give the bytes as hex digits, with or without "0x".
        std::string_view digits = driverText;
        if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits.remove_prefix(2);
        std::string out = "0x";
        for (const char c : digits)
            out += (c >= 'a' && c <= 'f') ? char(c - 'a' + 'A') : c;
        return out;
    }
    case ReadKind::Integer:
    case ReadKind::Text:
        break;
    }
    return driverText;
}

// date has no fraction. datetime-kind types without a declared scale get -1. Any other scale is
// held to 0..7: 9 gives 7 and -1 gives 0.
int dateTimeScale(std::string_view sqlType, int declaredScale)
{
    const SqlType *type = findSqlType(sqlType);
    if (type && type->read == ReadKind::Date)
        return 0;
    if (type && type->read == ReadKind::DateTime && type->size != TypeClass::Scale)
        return -1; // datetime, smalldatetime
    return std::clamp(declaredScale, 0, 7);
}

// Parts the text lacks stay zero. Parsing never fails; the form is then chosen by the type's read
// kind.
std::string dateTimeTextForm(std::string_view text, std::string_view sqlType, int scale)
{
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint32_t nanoseconds = 0;
    int offsetMinutes = 0;
    // A date part is digits and '-' before any ':' (drivers write year 1 as "1" or "0001").
    const std::size_t dash = text.find('-', pos);
    const bool hasDate =
        dash != std::string_view::npos && dash > pos && dash < text.find(':', pos);
    if (hasDate) {
        // The year takes up to five digits. Each ++pos skips one separator without checking what
        // it is.
        year = parseDigits(text, pos, 5);
        ++pos;
        month = parseDigits(text, pos, 2);
        ++pos;
        day = parseDigits(text, pos, 2);
        if (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T'))
            ++pos;
    }
    if (text.find(':', pos) != std::string_view::npos) {
        hour = parseDigits(text, pos, 2);
        ++pos;
        minute = parseDigits(text, pos, 2);
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
            second = parseDigits(text, pos, 2);
        }
        // Each fraction digit is scaled into nanoseconds: ".5" gives 500 000 000. Digits after the
        // ninth multiply by a factor of 0 and add nothing.
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            std::uint32_t factor = 100000000;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                nanoseconds += std::uint32_t(text[pos] - '0') * factor;
                factor /= 10;
                ++pos;
            }
        }
    }
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    // The offset is read as "+05:30" or "+0530"; a '-' makes it negative, so "-08:00" gives -480
    // minutes.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        const int h = parseDigits(text, pos, 2);
        if (pos < text.size() && text[pos] == ':')
            ++pos;
        const int m = parseDigits(text, pos, 2);
        offsetMinutes = sign * (h * 60 + m);
    }

    switch (readKindOf(sqlType)) {
    case ReadKind::Date:
        return formatDate(year, month, day);
    case ReadKind::Time:
        return formatTime(hour, minute, second, nanoseconds, scale);
    case ReadKind::Offset:
        return formatDateTimeOffset(year, month, day, hour, minute, second, nanoseconds, scale,
                                    offsetMinutes);
    default:
        return formatDateTime(year, month, day, hour, minute, second, nanoseconds, scale);
    }
}

// The name is compared in lower case, so letter case does not matter.
bool isCodePage1252Collation(std::string_view collation)
{
    std::string lower(collation);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // A UTF-8 form fails here even when it also starts with one of the Latin1 prefixes.
    if (lower.find("_utf8") != std::string::npos)
        return false;
    for (const std::string_view prefix :
         {"latin1_general_", "sql_latin1_general_cp1_", "sql_latin1_general_pref_cp1_"})
        if (std::string_view(lower).substr(0, prefix.size()) == prefix)
            return true;
    return false;
}

void appendCodePage1252(std::string &out, std::string_view bytes)
{
    // 0x80..0x9F; the rest of the upper half is Latin-1, U+00A0..U+00FF.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // The leading ASCII run is copied in one append, because those bytes are the same in UTF-8.
    std::size_t plain = 0;
    while (plain < bytes.size() && static_cast<unsigned char>(bytes[plain]) < 0x80)
        ++plain;
    out.append(bytes.data(), plain);
    for (std::size_t i = plain; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Bytes below 0xA0 that are not ASCII go through the table; from 0xA0 up, the byte is its
        // own code point.
        const char16_t code = byte < 0x80 ? byte : byte < 0xA0 ? kHigh[byte - 0x80] : byte;
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
}

} // namespace sqlext
