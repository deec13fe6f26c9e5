// Number, GUID and text helpers of the engine's conversions, and the text forms CONVERT writes.

#include "TypesParts.h"

#include "SqlError.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace demo::types {

std::string trimBlanks(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

std::string msgTypeName(TypeId id)
{
    if (id == TypeId::Decimal)
        return "numeric";
    if (id == TypeId::SysName)
        return "nvarchar";
    return typeInfo(id).name;
}

std::string fmtInt128(__int128 v)
{
    bool neg = v < 0;
    unsigned __int128 u = neg ? (unsigned __int128)(-(v + 1)) + 1 : (unsigned __int128)v;
    std::string s;
    do {
        s.push_back(char('0' + int(u % 10)));
        u /= 10;
    } while (u);
    if (neg)
        s.push_back('-');
    std::reverse(s.begin(), s.end());
    return s;
}

__int128 pow10i(int n)
{
    __int128 r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

// Rounds mantissa from scale `from` to scale `to`, half away from zero.
__int128 rescale(__int128 m, int from, int to)
{
    if (to >= from)
        return m * pow10i(to - from);
    __int128 p = pow10i(from - to);
    __int128 q = m / p;
    __int128 r = m % p;
    if (r < 0)
        r = -r;
    if (r * 2 >= p)
        q += m < 0 ? -1 : 1;
    return q;
}

int digitCount(__int128 m)
{
    if (m < 0)
        m = -m;
    int n = 0;
    while (m) {
        ++n;
        m /= 10;
    }
    return n;
}

// ---- numbers -----------------------------------------------------------------------

bool parseIntText(const std::string &text, __int128 &out)
{
    std::string s = trimBlanks(text);
    if (s.empty()) {
        out = 0;
        return true;
    }
    size_t i = 0;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        i = 1;
    }
    if (i == s.size() || s.size() - i > 30)
        return false;
    __int128 v = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = neg ? -v : v;
    return true;
}

bool parseFloatText(const std::string &text, double &out)
{
    std::string s = trimBlanks(text);
    if (s.empty()) {
        out = 0;
        return true;
    }
    char *end = nullptr;
    out = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size())
        return false;
    std::string l = lowerCase(s);
    return l.find("inf") == std::string::npos && l.find("nan") == std::string::npos &&
           l.find('x') == std::string::npos;
}

__int128 intRangeMin(TypeId t)
{
    switch (t) {
    case TypeId::TinyInt:
        return 0;
    case TypeId::SmallInt:
        return -32768;
    case TypeId::Int:
        return std::numeric_limits<int32_t>::min();
    default:
        return std::numeric_limits<int64_t>::min();
    }
}

__int128 intRangeMax(TypeId t)
{
    switch (t) {
    case TypeId::TinyInt:
        return 255;
    case TypeId::SmallInt:
        return 32767;
    case TypeId::Int:
        return std::numeric_limits<int32_t>::max();
    default:
        return std::numeric_limits<int64_t>::max();
    }
}

std::string hexOf(const std::string &bytes)
{
    static const char *h = "0123456789ABCDEF";
    std::string s = "0x";
    for (unsigned char c : bytes) {
        s.push_back(h[c >> 4]);
        s.push_back(h[c & 15]);
    }
    return s;
}

std::string guidFromBytes(const std::string &b)
{
    auto u = [&](int i) { return static_cast<unsigned char>(b[i]); };
    char buf[40];
    std::snprintf(buf, sizeof buf,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", u(3),
                  u(2), u(1), u(0), u(5), u(4), u(7), u(6), u(8), u(9), u(10), u(11), u(12), u(13),
                  u(14), u(15));
    return buf;
}

std::string guidToBytes(const std::string &g)
{
    std::string hex;
    for (char c : g)
        if (c != '-')
            hex.push_back(c);
    std::string raw;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        raw.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    std::string b = raw;
    const int order[] = {3, 2, 1, 0, 5, 4, 7, 6};
    for (int i = 0; i < 8; ++i)
        b[i] = raw[order[i]];
    return b;
}

bool parseGuid(const std::string &text, std::string &out)
{
    std::string s = trimBlanks(text);
    if (s.size() == 38 && s.front() == '{' && s.back() == '}')
        s = s.substr(1, 36);
    if (s.size() != 36)
        return false;
    for (size_t i = 0; i < 36; ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i])))
            return false;
    }
    out = upperCase(s);
    return true;
}

std::string formatFloat(double d, bool real)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, real ? "%.7g" : "%.15g", d);
    return buf;
}

[[noreturn]] void conversionFailed(const std::string &text, TypeId from, TypeId to)
{
    throw SqlError(245, 16,
                   "Conversion failed when converting the " + msgTypeName(from) + " value '" +
                       text + "' to data type " + msgTypeName(to) + ".");
}

[[noreturn]] void overflow(TypeId from, TypeId to)
{
    std::string src = isStringType(from) ? msgTypeName(from)
                      : isExactNumeric(to) && (isExactNumeric(from) || isIntegerType(from))
                          ? msgTypeName(from)
                          : "expression";
    throw SqlError(8115, 16,
                   "Arithmetic overflow error converting " + src + " to data type " +
                       msgTypeName(to) + ".");
}

[[noreturn]] void clash(TypeId from, TypeId to, bool isExplicit)
{
    if (isExplicit)
        throw SqlError(529, 16,
                       "Explicit conversion from data type " + msgTypeName(from) + " to " +
                           msgTypeName(to) + " is not allowed.");
    throw SqlError(206, 16,
                   "Operand type clash: " + msgTypeName(from) + " is incompatible with " +
                       msgTypeName(to));
}

// The value as an exact decimal (mantissa, scale); false when it is not numeric.
bool asDecimal(const Value &v, const ColumnType &from, __int128 &m, int &scale)
{
    if (v.kind == Value::Kind::Int) {
        if (isMoney(from.id)) {
            m = v.i;
            scale = 4;
        } else {
            m = v.i;
            scale = 0;
        }
        return true;
    }
    if (v.kind == Value::Kind::Text && isExactNumeric(from.id))
        return decimalParse(v.s, m, scale);
    return false;
}

// A date or time as CONVERT writes it in `style` (0: the type's default form).
std::string dateStyleText(const DateTimeParts &p, TypeId t, int scale, int style)
{
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int hh = int(p.ticks / 36000000000LL), mi = int(p.ticks / 600000000LL % 60),
              ss = int(p.ticks / 10000000 % 60);
    const int frac7 = int(p.ticks % 10000000);
    const bool legacy = t == TypeId::DateTime || t == TypeId::SmallDateTime;
    const int digits = t == TypeId::DateTime ? 3 : t == TypeId::SmallDateTime ? 0 : scale;
    char fracText[16] = "";
    if (digits > 0) {
        char all[16];
        std::snprintf(all, sizeof all, "%07d", frac7);
        if (t == TypeId::DateTime) // 1/300 s shown as milliseconds
            std::snprintf(all, sizeof all, "%03d", int((frac7 + 5000) / 10000));
        std::snprintf(fracText, sizeof fracText, ".%.*s", digits, all);
    }
    char offset[16] = "";
    if (t == TypeId::DateTimeOffset)
        std::snprintf(offset, sizeof offset, " %c%02d:%02d", p.offset < 0 ? '-' : '+',
                      std::abs(p.offset) / 60, std::abs(p.offset) % 60);
    char b[96];
    auto ymd = [&](char sep) {
        std::snprintf(b, sizeof b, "%04d%c%02d%c%02d", p.year, sep, p.month, sep, p.day);
        return std::string(b);
    };
    auto hms = [&]() {
        std::snprintf(b, sizeof b, "%02d:%02d:%02d", hh, mi, ss);
        return std::string(b);
    };
    switch (style) {
    case 0:
    case 100:
        if (legacy || style == 100) {
            int h12 = hh % 12 == 0 ? 12 : hh % 12;
            std::snprintf(b, sizeof b, "%s %2d %04d %2d:%02d%s", months[p.month - 1], p.day,
                          p.year, h12, mi, hh < 12 ? "AM" : "PM");
            return b;
        }
        if (t == TypeId::Date)
            return ymd('-');
        if (t == TypeId::Time)
            return hms() + fracText;
        return ymd('-') + " " + hms() + fracText + offset;
    case 20:
    case 120:
        return ymd('-') + " " + hms();
    case 21:
    case 25:
    case 121:
        return ymd('-') + " " + hms() + fracText + offset;
    case 23:
        return ymd('-');
    case 126:
    case 127:
        return ymd('-') + "T" + hms() + (frac7 || !legacy ? std::string(fracText) : "") + offset;
    case 112:
        return ymd('-').substr(0, 4) + ymd('-').substr(5, 2) + ymd('-').substr(8, 2);
    case 111:
        return ymd('/');
    case 102:
        return ymd('.');
    case 101:
        std::snprintf(b, sizeof b, "%02d/%02d/%04d", p.month, p.day, p.year);
        return b;
    case 103:
        std::snprintf(b, sizeof b, "%02d/%02d/%04d", p.day, p.month, p.year);
        return b;
    case 104:
        std::snprintf(b, sizeof b, "%02d.%02d.%04d", p.day, p.month, p.year);
        return b;
    case 108:
    case 8:
        return hms();
    default:
        throw SqlError(281, 16,
                       std::to_string(style) +
                           " is not a valid style number when converting "
                           "from " +
                           msgTypeName(t) + " to a character string.");
    }
}

// SQL Server writes float and real in at most six significant digits, with a
// three-digit exponent when it needs one ("1.23457e+006").
std::string floatStyleText(double d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", d);
    std::string s = buf;
    size_t e = s.find('e');
    if (e != std::string::npos && s.size() - e == 4)
        s.insert(e + 2, "0");
    return s;
}

std::string toStringForm(const Value &v, const ColumnType &from, int style)
{
    if (style >= 0 && v.kind == Value::Kind::Text && isDateTimeType(from.id)) {
        DateTimeParts p;
        parseCanonical(v.s, p);
        return dateStyleText(p, from.id, from.scale, style);
    }
    if (style >= 0 && v.kind == Value::Kind::Real)
        return floatStyleText(v.d);
    switch (v.kind) {
    case Value::Kind::Int:
        if (from.id == TypeId::Money || from.id == TypeId::SmallMoney)
            return decimalFormat(rescale(v.i, 4, 2), 2);
        return std::to_string(v.i);
    case Value::Kind::Real:
        return formatFloat(v.d, from.id == TypeId::Real);
    case Value::Kind::Text:
        if (isDateTimeType(from.id)) {
            DateTimeParts p;
            parseCanonical(v.s, p);
            std::string full = formatParts(p, from.id);
            if (from.id == TypeId::DateTime) {
                return full.substr(0, 23);
            }
            if (from.id == TypeId::SmallDateTime)
                return full.substr(0, 19);
            if (from.id == TypeId::DateTime2 || from.id == TypeId::Time ||
                from.id == TypeId::DateTimeOffset) {
                // Keep `scale` fractional digits.
                size_t dot = full.find('.');
                std::string head = full.substr(0, dot);
                std::string fr = full.substr(dot + 1, 7);
                std::string tail = full.size() > dot + 8 ? full.substr(dot + 8) : "";
                return head + (from.scale ? "." + fr.substr(0, from.scale) : "") + tail;
            }
            return full;
        }
        return v.s;
    case Value::Kind::Blob:
        return v.s;
    case Value::Kind::Null:
        return {};
    }
    return {};
}

} // namespace demo::types
