#include "Types.h"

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

// ---- dates -------------------------------------------------------------------------

struct DateTimeParts
{
    int year = 1900, month = 1, day = 1;
    int64_t ticks = 0; // 100 ns units since midnight
    int offset = 0;    // minutes
    bool hasOffset = false;
};

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m)
{
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : d[m - 1];
}

// Days since 0001-01-01 (proleptic Gregorian).
int64_t daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 719162; // 1970-01-01 is day 719162
}

void civilFromDays(int64_t z, int &y, int &m, int &d)
{
    z = z - 719162 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

const int64_t kTicksPerDay = 864000000000LL;

std::string formatParts(const DateTimeParts &p, TypeId t)
{
    char buf[64];
    int64_t tk = p.ticks;
    int hh = int(tk / 36000000000LL), mi = int(tk / 600000000LL % 60),
        ss = int(tk / 10000000 % 60);
    int frac = int(tk % 10000000);
    switch (t) {
    case TypeId::Date:
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
        break;
    case TypeId::Time:
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%07d", hh, mi, ss, frac);
        break;
    case TypeId::DateTimeOffset:
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%07d %c%02d:%02d", p.year,
                      p.month, p.day, hh, mi, ss, frac, p.offset < 0 ? '-' : '+',
                      std::abs(p.offset) / 60, std::abs(p.offset) % 60);
        break;
    default:
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%07d", p.year, p.month,
                      p.day, hh, mi, ss, frac);
    }
    return buf;
}

// Reads the canonical forms back ("yyyy-mm-dd", "hh:mm:ss.fffffff", both, offset).
bool parseCanonical(const std::string &s, DateTimeParts &p)
{
    int y, mo, d, h, mi, sec, fr = 0, oh = 0, om = 0;
    char sign = 0;
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (std::sscanf(s.c_str(), "%d-%d-%d", &y, &mo, &d) != 3)
            return false;
        p.year = y, p.month = mo, p.day = d;
        if (s.size() > 11) {
            int n = std::sscanf(s.c_str() + 11, "%d:%d:%d.%7d %c%d:%d", &h, &mi, &sec, &fr, &sign,
                                &oh, &om);
            if (n < 3)
                return false;
            p.ticks = ((h * 60LL + mi) * 60 + sec) * 10000000LL + fr;
            if (n == 7) {
                p.hasOffset = true;
                p.offset = (oh * 60 + om) * (sign == '-' ? -1 : 1);
            }
        }
        return true;
    }
    if (std::sscanf(s.c_str(), "%d:%d:%d.%7d", &h, &mi, &sec, &fr) >= 3) {
        p.ticks = ((h * 60LL + mi) * 60 + sec) * 10000000LL + fr;
        return true;
    }
    return false;
}

int monthByName(const std::string &w)
{
    static const char *names[] = {"january",   "february", "march",    "april",
                                  "may",       "june",     "july",     "august",
                                  "september", "october",  "november", "december"};
    std::string l = lowerCase(w);
    if (l.size() < 3)
        return 0;
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(names[i], l.c_str(), l.size()) == 0)
            return i + 1;
    return 0;
}

// Parses "hh:mm[:ss[.f|:ms]][ AM|PM]"; returns false when malformed.
bool parseTimePart(const std::string &t, TypeId target, int64_t &ticks)
{
    std::string s = trimBlanks(t);
    bool pm = false, am = false;
    std::string ls = lowerCase(s);
    if (ls.size() >= 2 && (ls.ends_with("am") || ls.ends_with("pm"))) {
        pm = ls.ends_with("pm");
        am = !pm;
        s = trimBlanks(s.substr(0, s.size() - 2));
    }
    int parts[3] = {0, 0, 0};
    int np = 0;
    size_t i = 0;
    int64_t frac = 0; // 100 ns
    while (i < s.size()) {
        size_t b = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i;
        if (i == b || i - b > 2 || np >= 3)
            return false;
        parts[np++] = std::stoi(s.substr(b, i - b));
        if (i == s.size())
            break;
        if (s[i] == ':' && np < 3) {
            ++i;
            continue;
        }
        if ((s[i] == '.' || s[i] == ':') && np == 3) {
            bool colonMs = s[i] == ':';
            ++i;
            size_t fb = i;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
                ++i;
            std::string f = s.substr(fb, i - fb);
            if (i != s.size() || f.empty())
                return false;
            if (colonMs && target != TypeId::DateTime && target != TypeId::SmallDateTime)
                return false;
            if (colonMs) { // milliseconds after a colon
                frac = std::stoll(f) * 10000;
            } else {
                size_t maxDigits =
                    (target == TypeId::DateTime || target == TypeId::SmallDateTime) ? 3 : 7;
                if (f.size() > maxDigits)
                    return false;
                f.resize(7, '0');
                frac = std::stoll(f);
            }
            break;
        }
        return false;
    }
    if (np < 2 && !(np == 1 && (am || pm)))
        return false;
    int h = parts[0];
    if (am || pm) {
        if (h > 12)
            return false;
        if (h == 12)
            h = 0;
        if (pm)
            h += 12;
    }
    if (h > 23 || parts[1] > 59 || parts[2] > 59)
        return false;
    ticks = ((h * 60LL + parts[1]) * 60 + parts[2]) * 10000000LL + frac;
    return true;
}

bool validDate(int y, int m, int d)
{
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

int fixYear(int y, size_t digits)
{
    if (digits <= 2)
        return y < 50 ? 2000 + y : 1900 + y;
    return y;
}

// Date part: "yyyymmdd", numeric with separators, alphabetic month forms.
// Returns 0 ok, 1 malformed, 2 well formed but not a valid date.
int parseDatePart(const std::string &dp, TypeId target, DateOrder order, DateTimeParts &p)
{
    std::string s = trimBlanks(dp);
    if (s.empty())
        return 1;
    bool allDigits = std::all_of(
        s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    int y = 0, m = 0, d = 0;
    if (allDigits) {
        if (s.size() == 8) {
            y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(4, 2)),
            d = std::stoi(s.substr(6));
        } else if (s.size() == 6) {
            y = fixYear(std::stoi(s.substr(0, 2)), 2), m = std::stoi(s.substr(2, 2)),
            d = std::stoi(s.substr(4));
        } else if (s.size() == 4) {
            y = std::stoi(s), m = 1, d = 1;
        } else {
            return 1;
        }
        p.year = y, p.month = m, p.day = d;
        return validDate(y, m, d) ? 0 : 2;
    }
    // Split into numbers and words.
    std::vector<std::string> nums, words;
    std::vector<int> kinds; // 0 number, 1 word
    char sep = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isdigit(c)) {
            size_t b = i;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
                ++i;
            nums.push_back(s.substr(b, i - b));
            kinds.push_back(0);
        } else if (std::isalpha(c)) {
            size_t b = i;
            while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
                ++i;
            words.push_back(s.substr(b, i - b));
            kinds.push_back(1);
        } else if (c == '-' || c == '/' || c == '.') {
            if (sep && sep != char(c))
                return 1;
            sep = char(c);
            ++i;
        } else if (c == ' ' || c == ',') {
            ++i;
        } else {
            return 1;
        }
    }
    if (words.size() == 1 && nums.size() == 2) {
        m = monthByName(words[0]);
        if (!m)
            return 1;
        // "Mar 1 2008", "1 Mar 2008", "2008 Mar 1": the 4-digit number is the year.
        size_t yi = nums[0].size() == 4 ? 0 : 1;
        y = fixYear(std::stoi(nums[yi]), nums[yi].size());
        d = std::stoi(nums[1 - yi]);
        p.year = y, p.month = m, p.day = d;
        return validDate(y, m, d) ? 0 : 2;
    }
    if (!words.empty() || nums.size() != 3 || !sep)
        return 1;
    for (auto &n : nums)
        if (n.size() > 4)
            return 1;
    int a = std::stoi(nums[0]), b = std::stoi(nums[1]), c = std::stoi(nums[2]);
    if (nums[0].size() == 4) {
        bool legacy = target == TypeId::DateTime || target == TypeId::SmallDateTime;
        bool dayFirst =
            order == DateOrder::DMY || order == DateOrder::YDM || order == DateOrder::DYM;
        y = a;
        if (legacy && dayFirst)
            d = b, m = c;
        else
            m = b, d = c;
    } else {
        size_t yd = 0;
        switch (order) {
        case DateOrder::MDY:
            m = a, d = b, y = c, yd = nums[2].size();
            break;
        case DateOrder::DMY:
            d = a, m = b, y = c, yd = nums[2].size();
            break;
        case DateOrder::YMD:
            y = a, m = b, d = c, yd = nums[0].size();
            break;
        case DateOrder::YDM:
            y = a, d = b, m = c, yd = nums[0].size();
            break;
        case DateOrder::MYD:
            m = a, y = b, d = c, yd = nums[1].size();
            break;
        case DateOrder::DYM:
            d = a, y = b, m = c, yd = nums[1].size();
            break;
        }
        y = fixYear(y, yd);
    }
    p.year = y, p.month = m, p.day = d;
    return validDate(y, m, d) ? 0 : 2;
}

// Returns 0 ok, 1 malformed, 2 out of range.
int parseDateTimeString(const std::string &text, TypeId target, DateOrder order, DateTimeParts &p)
{
    std::string s = trimBlanks(text);
    if (s.empty()) // '' reads as 1900-01-01 00:00
        return 0;
    // Offset ("+05:30", "-08:00", "Z") at the end.
    std::string ls = lowerCase(s);
    if (!ls.empty() && ls.back() == 'z' && ls.find('t') != std::string::npos) {
        p.hasOffset = true;
        s.pop_back();
    } else if (s.size() > 6) {
        std::string tail = s.substr(s.size() - 6);
        if ((tail[0] == '+' || tail[0] == '-') && std::isdigit((unsigned char)tail[1]) &&
            tail[3] == ':') {
            size_t before = s.size() - 6;
            bool afterTime = s.find(':') < before || (before > 0 && s[before - 1] == ' ');
            if (afterTime) {
                p.hasOffset = true;
                int oh = std::stoi(tail.substr(1, 2)), om = std::stoi(tail.substr(4, 2));
                if (oh > 14 || om > 59)
                    return 1;
                p.offset = (oh * 60 + om) * (tail[0] == '-' ? -1 : 1);
                s = trimBlanks(s.substr(0, before));
            }
        }
    }
    std::string datePart, timePart;
    size_t t = s.find('T');
    if (t == std::string::npos)
        t = s.find('t');
    if (t != std::string::npos && t == 10 && s[4] == '-') { // ISO 8601: never ambiguous
        datePart = s.substr(0, 10);
        timePart = s.substr(11);
        if (timePart.empty())
            return 1;
        DateTimeParts q;
        int r = parseDatePart(datePart, TypeId::Date, DateOrder::YMD, q);
        if (r)
            return r;
        p.year = q.year, p.month = q.month, p.day = q.day;
        return parseTimePart(timePart, target, p.ticks) ? 0 : 1;
    }
    // The time part is the first blank-separated piece containing ':' (plus AM/PM).
    size_t colon = s.find(':');
    if (colon != std::string::npos) {
        size_t start = s.rfind(' ', colon);
        start = start == std::string::npos ? 0 : start + 1;
        datePart = trimBlanks(s.substr(0, start));
        timePart = s.substr(start);
    } else {
        std::string l2 = lowerCase(s);
        if (l2.ends_with("am") || l2.ends_with("pm")) { // "10AM"
            size_t sp = s.rfind(' ');
            size_t start = sp == std::string::npos ? 0 : sp + 1;
            datePart = trimBlanks(s.substr(0, start));
            timePart = s.substr(start);
        } else {
            datePart = s;
        }
    }
    if (!timePart.empty() && !parseTimePart(timePart, target, p.ticks))
        return 1;
    if (!datePart.empty()) {
        int r = parseDatePart(datePart, target, order, p);
        if (r)
            return r;
    } else if (target != TypeId::Time) {
        p.year = 1900, p.month = 1, p.day = 1;
    }
    return 0;
}

// Rounds the time of day to the precision of the target type, carrying into the date.
void roundForType(DateTimeParts &p, const ColumnType &t)
{
    int64_t unit = 1;
    if (t.id == TypeId::DateTime) {
        int64_t t300 = (p.ticks * 300 + 5000000) / 10000000;
        p.ticks = (t300 * 10000000 + 150) / 300;
        if (t300 >= 300LL * 86400)
            p.ticks = kTicksPerDay;
    } else if (t.id == TypeId::SmallDateTime) {
        int64_t minutes = (p.ticks + 300010000) / 600000000;
        p.ticks = minutes * 600000000;
    } else if (t.id == TypeId::Time || t.id == TypeId::DateTime2 ||
               t.id == TypeId::DateTimeOffset) {
        for (int i = t.scale; i < 7; ++i)
            unit *= 10;
        p.ticks = (p.ticks + unit / 2) / unit * unit;
    } else if (t.id == TypeId::Date) {
        p.ticks = 0;
    }
    if (p.ticks >= kTicksPerDay) {
        if (t.id == TypeId::Time) {
            p.ticks -= kTicksPerDay;
            return;
        }
        p.ticks -= kTicksPerDay;
        int64_t days = daysFromCivil(p.year, p.month, p.day) + 1;
        civilFromDays(days, p.year, p.month, p.day);
    }
}

bool inRange(const DateTimeParts &p, TypeId t)
{
    if (t == TypeId::DateTime)
        return p.year >= 1753 && p.year <= 9999;
    if (t == TypeId::SmallDateTime)
        return (p.year > 1900 || (p.year == 1900)) &&
               (p.year < 2079 ||
                (p.year == 2079 && (p.month < 6 || (p.month == 6 && p.day <= 6))));
    if (p.year < 1 || p.year > 9999)
        return false;
    if (t == TypeId::DateTimeOffset && p.hasOffset) {
        // The value is kept as its UTC instant, which must itself be a datetime2 value.
        constexpr int64_t kTicksPerMinute = 600000000;
        const int64_t day = daysFromCivil(p.year, p.month, p.day);
        const int64_t utc = day * (1440 * kTicksPerMinute) + p.ticks - p.offset * kTicksPerMinute;
        return utc >= daysFromCivil(1, 1, 1) * (1440 * kTicksPerMinute) &&
               utc < (daysFromCivil(9999, 12, 31) + 1) * (1440 * kTicksPerMinute);
    }
    return true;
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

} // namespace

// ---- public ------------------------------------------------------------------------

const TypeInfo &typeInfo(TypeId id)
{
    for (const auto &t : kTypes)
        if (t.id == id)
            return t;
    return kTypes[9];
}

const TypeInfo *allTypes(int *count)
{
    *count = int(sizeof kTypes / sizeof kTypes[0]);
    return kTypes;
}

std::optional<TypeId> typeByName(const std::string &name)
{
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
    case TypeId::SysName:
        t.length = 128;
        break;
    case TypeId::Decimal:
    case TypeId::Numeric:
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
        if (a2 >= 0)
            bad();
        t.scale = uint8_t(a1 < 0 ? 7 : a1);
        if (a1 > 7)
            throw SqlError(1002, 16,
                           "Line 1: Specified scale " + std::to_string(a1) + " is invalid.");
        break;
    case TypeId::Float:
        if (a1 >= 1 && a1 <= 24)
            t.id = TypeId::Real;
        else if (a1 > 53)
            throw SqlError(2750, 16, "The precision of float is outside the valid range.");
        break;
    default:
        if (a1 >= 0 || hasMax)
            bad();
    }
    if (t.id == TypeId::Text || t.id == TypeId::NText || t.id == TypeId::Image ||
        t.id == TypeId::Xml || t.id == TypeId::Geometry || t.id == TypeId::Geography)
        t.length = -1;
    return t;
}

std::string baseTypeName(TypeId id)
{
    return typeInfo(id).name;
}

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
bool isLargeObject(const ColumnType &t)
{
    return t.id == TypeId::Text || t.id == TypeId::NText || t.id == TypeId::Image ||
           t.id == TypeId::Xml || isClrType(t.id) ||
           ((t.id == TypeId::VarChar || t.id == TypeId::NVarChar || t.id == TypeId::VarBinary) &&
            t.length < 0);
}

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
    bool neg = mantissa < 0;
    std::string digits = fmtInt128(neg ? -mantissa : mantissa);
    if (scale > 0) {
        if (int(digits.size()) <= scale)
            digits.insert(0, size_t(scale - int(digits.size()) + 1), '0');
        digits.insert(digits.size() - size_t(scale), ".");
    }
    return (neg ? "-" : "") + digits;
}

std::string decimalFromDouble(double d, int scale)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*f", scale, d);
    return buf;
}

std::string nowText()
{
    auto now = std::chrono::system_clock::now();
    std::time_t tt = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&tt, &tm);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    DateTimeParts p;
    p.year = tm.tm_year + 1900, p.month = tm.tm_mon + 1, p.day = tm.tm_mday;
    p.ticks = ((tm.tm_hour * 60LL + tm.tm_min) * 60 + tm.tm_sec) * 10000000LL + ms * 10000;
    ColumnType dt{TypeId::DateTime, 0, 0, 0};
    roundForType(p, dt);
    return formatParts(p, TypeId::DateTime);
}

std::string toCodePage1252(const std::string &utf8)
{
    // The characters cp1252 places in 0x80..0x9F.
    static const char32_t extra[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x017D, 0x2018,
                                     0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC,
                                     0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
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
        bool keep = (cp >= 0xA0 && cp <= 0xFF) ||
                    std::find(std::begin(extra), std::end(extra), cp) != std::end(extra);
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
    return a.size() == b.size() && upperCase(a) == upperCase(b);
}

size_t utf8Length(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string utf8Prefix(const std::string &s, size_t chars)
{
    size_t n = 0, i = 0;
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
    if (v.kind == Value::Kind::Null || t.length <= 0)
        return true;
    if (isCharType(t.id) || isNCharType(t.id)) {
        std::string s = v.s;
        while (!s.empty() && s.back() == ' ') // trailing blanks never count as truncation
            s.pop_back();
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
        r.s = utf8Prefix(v.s, size_t(t.length));
        while (wide && utf16Units(r.s) > size_t(t.length))
            r.s = utf8Prefix(r.s, utf8Length(r.s) - 1);
    } else if (v.s.size() <= size_t(t.length)) {
        return v;
    } else {
        r.s = v.s.substr(0, size_t(t.length));
    }
    return r;
}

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

namespace {

// Conversions by target family; convertValue has handled NULL and sql_variant.

// Integers and bit.
Value convertToInteger(const Value &v, const ColumnType &from, const ColumnType &to,
                       const ConvertOptions &opt)
{
    const TypeId f = from.id, t = to.id;
    const bool isStr = isStringType(f);
    const std::string text = isStr ? v.s : std::string();
    __int128 n = 0;
    if (isStr) {
        if (t == TypeId::Bit) {
            std::string l = lowerCase(trimBlanks(text));
            if (l == "true")
                return intValue(1);
            if (l == "false")
                return intValue(0);
        }
        if (!parseIntText(text, n)) {
            double d;
            if (t == TypeId::Bit && parseFloatText(text, d))
                return intValue(d != 0);
            conversionFailed(text, f, t);
        }
        if (t != TypeId::Bit && (n < intRangeMin(t) || n > intRangeMax(t)))
            throw SqlError(248, 16,
                           "The conversion of the " + msgTypeName(f) + " value '" + text +
                               "' overflowed an " + msgTypeName(t) + " column.");
    } else if (v.kind == Value::Kind::Int) {
        n = isMoney(f) ? rescale(v.i, 4, 0) : v.i; // money rounds to whole units
    } else if (v.kind == Value::Kind::Real) {
        if (std::isnan(v.d) || std::fabs(v.d) > 9.3e18)
            overflow(f, t);
        n = (__int128)std::trunc(v.d);
    } else if (v.kind == Value::Kind::Text && isExactNumeric(f)) {
        __int128 m;
        int sc;
        decimalParse(v.s, m, sc);
        n = m / pow10i(sc); // decimal -> int truncates
    } else if (v.kind == Value::Kind::Blob && isBinaryType(f)) {
        size_t width = t == TypeId::TinyInt    ? 1
                       : t == TypeId::SmallInt ? 2
                       : t == TypeId::Int      ? 4
                       : t == TypeId::Bit      ? 1
                                               : 8;
        std::string b = v.s.size() > width ? v.s.substr(v.s.size() - width) : v.s;
        uint64_t u = 0;
        for (unsigned char c : b)
            u = (u << 8) | c;
        if (width < 8 && b.size() == width && (b[0] & 0x80) && t != TypeId::TinyInt &&
            t != TypeId::Bit)
            u |= ~uint64_t(0) << (width * 8);
        n = int64_t(u);
    } else if (v.kind == Value::Kind::Text && isDateTimeType(f)) {
        clash(f, t, opt.explicitCast);
    } else {
        clash(f, t, opt.explicitCast);
    }
    if (t == TypeId::Bit)
        return intValue(n != 0);
    if (n < intRangeMin(t) || n > intRangeMax(t)) {
        if (t == TypeId::Int || t == TypeId::BigInt)
            overflow(f, t);
        throw SqlError(220, 16,
                       "Arithmetic overflow error for data type " + msgTypeName(t) +
                           ", value = " + fmtInt128(n) + ".");
    }
    return intValue(int64_t(n));
}

// Decimal, numeric and money.
Value convertToExact(const Value &v, const ColumnType &from, const ColumnType &to,
                     const ConvertOptions &opt)
{
    const TypeId f = from.id, t = to.id;
    const bool isStr = isStringType(f);
    const std::string text = isStr ? v.s : std::string();
    __int128 m = 0;
    int sc = 0;
    if (isStr) {
        std::string s = trimBlanks(text);
        if (isMoney(t)) {
            std::string c;
            for (char ch : s)
                if (ch != ',' && ch != '$')
                    c.push_back(ch);
            s = c.empty() ? "0" : c;
        }
        if (!decimalParse(s, m, sc)) {
            double d;
            if (parseFloatText(s, d) && !s.empty() && isExactNumeric(t)) {
                // "1e3" reads through float for numeric
                std::string ds = decimalFromDouble(d, to.scale);
                decimalParse(ds, m, sc);
            } else if (isMoney(t)) {
                throw SqlError(235, 16,
                               "Cannot convert a char value to money. The char value has "
                               "incorrect syntax.");
            } else {
                throw SqlError(8114, 16,
                               "Error converting data type " + msgTypeName(f) + " to numeric.");
            }
        }
    } else if (v.kind == Value::Kind::Real) {
        if (!std::isfinite(v.d) || std::fabs(v.d) >= 1e38)
            overflow(f, t);
        int want = isMoney(t) ? 4 : to.scale;
        decimalParse(decimalFromDouble(v.d, want), m, sc);
    } else if (!asDecimal(v, from, m, sc)) {
        if (v.kind == Value::Kind::Blob && isBinaryType(f) && opt.explicitCast)
            clash(f, t, true);
        clash(f, t, opt.explicitCast);
    }
    // Scaling up must not overflow 128 bits before the range checks below see it.
    const int wantScale = isMoney(t) ? 4 : to.scale;
    if (wantScale > sc && digitCount(m) + wantScale - sc > (isMoney(t) ? 20 : to.precision))
        overflow(f, t);
    if (isMoney(t)) {
        __int128 units = rescale(m, sc, 4);
        __int128 lim = t == TypeId::Money ? __int128(std::numeric_limits<int64_t>::max())
                                          : __int128(2147483647);
        if (units > lim || units < -lim - 1)
            overflow(f, t);
        return intValue(int64_t(units));
    }
    __int128 r = rescale(m, sc, to.scale);
    if (digitCount(r) > to.precision)
        overflow(f, t);
    return textValue(decimalFormat(r, to.scale));
}

// Float and real.
Value convertToApprox(const Value &v, const ColumnType &from, const ColumnType &to,
                      const ConvertOptions &opt)
{
    const TypeId f = from.id, t = to.id;
    const bool isStr = isStringType(f);
    const std::string text = isStr ? v.s : std::string();
    double d = 0;
    if (isStr) {
        if (!parseFloatText(text, d))
            throw SqlError(8114, 16,
                           "Error converting data type " + msgTypeName(f) + " to " +
                               msgTypeName(t) + ".");
    } else if (v.kind == Value::Kind::Int) {
        d = isMoney(f) ? double(v.i) / 10000.0 : double(v.i);
    } else if (v.kind == Value::Kind::Real) {
        d = v.d;
    } else if (v.kind == Value::Kind::Text && isExactNumeric(f)) {
        d = std::strtod(v.s.c_str(), nullptr);
    } else {
        clash(f, t, opt.explicitCast);
    }
    if (t == TypeId::Real) {
        if (std::fabs(d) > 3.40282346638528859811704183484516925440e+38)
            overflow(f, t);
        d = double(float(d));
    }
    return realValue(d);
}

// Date and time types.
Value convertToDateTime(const Value &v, const ColumnType &from, const ColumnType &to,
                        const ConvertOptions &opt)
{
    const TypeId f = from.id, t = to.id;
    const bool isStr = isStringType(f);
    const std::string text = isStr ? v.s : std::string();
    DateTimeParts p;
    if (isStr) {
        int r = parseDateTimeString(text, t, opt.dateOrder, p);
        if (r == 2 && (t == TypeId::DateTime || t == TypeId::SmallDateTime))
            throw SqlError(242, 16,
                           "The conversion of a " + msgTypeName(f) + " data type to a " +
                               msgTypeName(t) + " data type resulted in an out-of-range value.");
        if (r)
            throw SqlError(241, 16,
                           "Conversion failed when converting date and/or time from "
                           "character string.");
        if (p.hasOffset && t != TypeId::DateTimeOffset && t != TypeId::DateTime2 &&
            t != TypeId::Date && t != TypeId::Time)
            throw SqlError(241, 16,
                           "Conversion failed when converting date and/or time from "
                           "character string.");
    } else if (v.kind == Value::Kind::Text && isDateTimeType(f)) {
        parseCanonical(v.s, p);
        if (f == TypeId::Time) {
            if (t == TypeId::Date)
                clash(f, t, opt.explicitCast);
            p.year = 1900, p.month = 1, p.day = 1;
        }
        if (f == TypeId::Date && t == TypeId::Time)
            clash(f, t, opt.explicitCast);
    } else if ((v.kind == Value::Kind::Int || v.kind == Value::Kind::Real ||
                (v.kind == Value::Kind::Text && isExactNumeric(f))) &&
               (t == TypeId::DateTime || t == TypeId::SmallDateTime)) {
        double days = v.kind == Value::Kind::Int    ? double(v.i)
                      : v.kind == Value::Kind::Real ? v.d
                                                    : std::strtod(v.s.c_str(), nullptr);
        double whole = std::floor(days);
        int64_t base = daysFromCivil(1900, 1, 1) + int64_t(whole);
        civilFromDays(base, p.year, p.month, p.day);
        p.ticks = int64_t((days - whole) * double(kTicksPerDay) + 0.5);
    } else {
        clash(f, t, opt.explicitCast);
    }
    roundForType(p, to);
    if (!inRange(p, t)) {
        if (isStr)
            throw SqlError(242, 16,
                           "The conversion of a " + msgTypeName(f) + " data type to a " +
                               msgTypeName(t) + " data type resulted in an out-of-range value.");
        overflow(f, t);
    }
    if (t == TypeId::DateTimeOffset && !p.hasOffset)
        p.offset = 0;
    return textValue(formatParts(p, t));
}

// Character types and xml.
Value convertToString(const Value &v, const ColumnType &from, const ColumnType &to,
                      const ConvertOptions &opt)
{
    const TypeId f = from.id, t = to.id;
    const bool isStr = isStringType(f);
    const std::string text = isStr ? v.s : std::string();
    if (v.kind == Value::Kind::Blob) {
        if (t == TypeId::Xml || !opt.explicitCast) {
            if (!isBinaryType(f))
                clash(f, t, opt.explicitCast);
            if (!opt.explicitCast && t != TypeId::Xml)
                throw SqlError(257, 16,
                               "Implicit conversion from data type " + msgTypeName(f) + " to " +
                                   msgTypeName(t) +
                                   " is not allowed. Use the CONVERT function to run "
                                   "this query.");
        }
        return textValue(v.s);
    }
    if (!(f == TypeId::UniqueIdentifier || isDateTimeType(f) || isNumericType(f) || isStr ||
          f == TypeId::Xml))
        clash(f, t, opt.explicitCast);
    Value r = textValue(toStringForm(v, from, opt.style));
    if (isCharType(t) && !isCharType(f))
        r.s = toCodePage1252(r.s);
    if ((t == TypeId::Char || t == TypeId::NChar) && to.length > 0) {
        size_t have = t == TypeId::NChar ? utf16Units(r.s) : utf8Length(r.s);
        if (have < size_t(to.length)) // fixed-length types are padded with blanks
            r.s.append(size_t(to.length) - have, ' ');
    }
    return r;
}

// Binary and CLR types.
Value convertToBinary(const Value &v, const ColumnType &from, const ColumnType &to,
                      const ConvertOptions &opt)
{
    const TypeId f = from.id, t = to.id;
    const bool isStr = isStringType(f);
    const std::string text = isStr ? v.s : std::string();
    std::string bytes;
    if (v.kind == Value::Kind::Blob) {
        bytes = v.s;
    } else if (isStr && isClrType(t)) {
        // The CLR types' own text forms are not parsed here.
        throw SqlError(50000, 16,
                       "The demo server reads " + msgTypeName(t) +
                           " values only from binary literals, for example CAST(0x58 AS "
                           "hierarchyid).");
    } else if (isStr) {
        if (!opt.explicitCast)
            throw SqlError(257, 16,
                           "Implicit conversion from data type " + msgTypeName(f) + " to " +
                               msgTypeName(t) +
                               " is not allowed. Use the CONVERT function to run this "
                               "query.");
        bytes = v.s;
    } else if (v.kind == Value::Kind::Int && (isIntegerType(f) || f == TypeId::Bit)) {
        int width = f == TypeId::TinyInt || f == TypeId::Bit ? 1
                    : f == TypeId::SmallInt                  ? 2
                    : f == TypeId::Int                       ? 4
                                                             : 8;
        for (int i = width - 1; i >= 0; --i)
            bytes.push_back(char((uint64_t(v.i) >> (8 * i)) & 0xFF));
    } else if (f == TypeId::UniqueIdentifier) {
        bytes = guidToBytes(v.s);
    } else {
        clash(f, t, opt.explicitCast);
    }
    if (t == TypeId::Binary && to.length > 0 && bytes.size() < size_t(to.length))
        bytes.append(size_t(to.length) - bytes.size(), '\0');
    return blobValue(bytes);
}

// uniqueidentifier.
Value convertToGuid(const Value &v, const ColumnType &from, const ColumnType &to,
                    const ConvertOptions &opt)
{
    const TypeId f = from.id, t = to.id;
    const bool isStr = isStringType(f);
    const std::string text = isStr ? v.s : std::string();
    if (isStr) {
        std::string g;
        if (!parseGuid(text, g))
            throw SqlError(8169, 16,
                           "Conversion failed when converting from a character string to "
                           "uniqueidentifier.");
        return textValue(g);
    }
    if (v.kind == Value::Kind::Blob && isBinaryType(f)) {
        std::string b = v.s;
        b.resize(16, '\0');
        return textValue(guidFromBytes(b));
    }
    if (f == TypeId::UniqueIdentifier)
        return v;
    clash(f, t, opt.explicitCast);
}

} // namespace

Value convertValue(const Value &v, const ColumnType &from, const ColumnType &to,
                   const ConvertOptions &opt)
{
    if (v.kind == Value::Kind::Null) {
        Value n;
        return n;
    }
    const TypeId f = from.id, t = to.id;
    if (f == TypeId::SqlVariant && v.variantType) {
        Value inner = v;
        inner.variantType.reset();
        return convertValue(inner, *v.variantType, to, opt);
    }
    if (f == TypeId::SqlVariant && v.kind != Value::Kind::Blob) {
        // A variant without its base type (a catalogue view's plain number or text).
        const ColumnType base = v.kind == Value::Kind::Int    ? columnType(TypeId::BigInt)
                                : v.kind == Value::Kind::Real ? columnType(TypeId::Float)
                                                              : columnType(TypeId::NVarChar, -1);
        return convertValue(v, base, to, opt);
    }
    if (t == TypeId::SqlVariant) {
        Value r = v;
        r.variantType = from;
        if (isStringType(f) && from.length <= 0)
            r.variantType->length = int32_t(isNCharType(f) ? utf16Units(v.s) : v.s.size());
        return r;
    }
    if (isIntegerType(t) || t == TypeId::Bit)
        return convertToInteger(v, from, to, opt);
    if (isExactNumeric(t) || isMoney(t))
        return convertToExact(v, from, to, opt);
    if (isApproxNumeric(t))
        return convertToApprox(v, from, to, opt);
    if (isDateTimeType(t))
        return convertToDateTime(v, from, to, opt);
    if (isStringType(t) || t == TypeId::Xml)
        return convertToString(v, from, to, opt);
    if (isBinaryType(t) || isClrType(t))
        return convertToBinary(v, from, to, opt);
    if (t == TypeId::UniqueIdentifier)
        return convertToGuid(v, from, to, opt);
    clash(f, t, opt.explicitCast);
}

} // namespace demo
