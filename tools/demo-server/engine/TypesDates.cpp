// Dates and times of the engine: the canonical text, parsing under a date order, rounding to
// a type's precision and range checks.

#include "TypesParts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace demo::types {

bool isLeap(int y)
{
    // Gregorian rule: 1900 is not a leap year and 2000 is.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m)
{
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be in 1..12. validDate tests the month before calling this.
    return m == 2 && isLeap(y) ? 29 : d[m - 1];
}

// Days since 0001-01-01 (proleptic Gregorian).
std::string formatParts(const DateTimeParts &p, TypeId t)
{
    char buf[64];
    int64_t tk = p.ticks;
    // Ticks are 100 ns units from midnight. 01:02:03.5 is 37235000000 ticks, giving hh 1, mi 2, ss
    // 3 and frac 5000000.
    int hh = int(tk / 36000000000LL), mi = int(tk / 600000000LL % 60),
        ss = int(tk / 10000000 % 60);
    int frac = int(tk % 10000000);
    // date prints only the day and time only the clock. datetimeoffset adds the offset in minutes
    // as ±hh:mm, so -330 gives -05:30. Every other type, datetime and smalldatetime included, gets
    // the full seven-digit form.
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
    // fr stays 0 when the fraction is absent, so '10:00:00' gives whole seconds.
    int y, mo, d, h, mi, sec, fr = 0, oh = 0, om = 0;
    char sign = 0;
    // A date is recognised by '-' at positions 4 and 7. Text from position 11 on is the time.
    // Reading all seven fields means an offset is present.
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (std::sscanf(s.c_str(), "%d-%d-%d", &y, &mo, &d) != 3)
            return false;
        p.year = y, p.month = mo, p.day = d;
        if (s.size() > 11) {
            // %7d reads the fraction as an integer. That equals ticks because the canonical form
            // always writes seven digits.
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
    // Without a date the text must be a time of at least hh:mm:ss. The date fields of p are left
    // untouched.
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
    // Any prefix of three letters or more matches, in any case. 'Sep', 'Sept' and 'SEPTEMBER' give
    // 9, 'Ma' gives 0, and 'mar' finds march before may.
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
    // A trailing AM or PM is removed before the digits are read, so '10:30 pm' and '10:30PM' read
    // the same.
    if (ls.size() >= 2 && (ls.ends_with("am") || ls.ends_with("pm"))) {
        pm = ls.ends_with("pm");
        am = !pm;
        s = trimBlanks(s.substr(0, s.size() - 2));
    }
    int parts[3] = {0, 0, 0};
    int np = 0;
    size_t i = 0;
    int64_t frac = 0; // 100 ns
    // Reads up to three groups of one or two digits separated by ':'. After the third group, '.'
    // starts a fraction and ':' starts a millisecond count.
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
            // The fraction must end the text and contain at least one digit.
            if (i != s.size() || f.empty())
                return false;
            // The ':ms' form exists only for datetime and smalldatetime. '10:00:00:5' is 5 ms,
            // which is 50000 ticks.
            if (colonMs && target != TypeId::DateTime && target != TypeId::SmallDateTime)
                return false;
            if (colonMs) { // milliseconds after a colon
                frac = std::stoll(f) * 10000;
            } else {
                // datetime and smalldatetime take at most three fraction digits, so '.1234' is
                // rejected for them. Padding to seven digits turns '.5' into 5000000 ticks.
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
    // An hour alone is accepted only with AM or PM: '10AM' is 10:00, while '10' is rejected.
    if (np < 2 && !(np == 1 && (am || pm)))
        return false;
    int h = parts[0];
    if (am || pm) {
        // 12 AM becomes 0 and 12 PM stays 12. 1 PM becomes 13, and 13 PM is rejected.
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
    // Two-digit years pivot at 50: 49 gives 2049 and 50 gives 1950.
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
    // Unseparated digits are read as yyyymmdd, yymmdd or a year alone. '2008' gives 2008-01-01,
    // and other lengths are malformed.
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
    // Blanks and commas are skipped. Only one kind of separator may appear, so '2008-01/02' is
    // malformed.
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
    // One month word with two numbers. If neither number has four digits, the second is the year:
    // 'Mar 1 08' gives 2008-03-01.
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
    // Otherwise the text needs exactly three numbers, a separator and no words.
    if (!words.empty() || nums.size() != 3 || !sep)
        return 1;
    for (auto &n : nums)
        if (n.size() > 4)
            return 1;
    int a = std::stoi(nums[0]), b = std::stoi(nums[1]), c = std::stoi(nums[2]);
    // A four-digit first number is the year, followed by month then day. The exception is datetime
    // and smalldatetime under a day-first order: '2008-03-04' is April 3 for datetime under DMY
    // but March 4 for date.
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
        // Otherwise the date order places the numbers, and the year's digit count decides the
        // century. Under DMY, '04/03/08' gives 2008-03-04.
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
    // A trailing Z is an offset only when a 't' or 'T' also appears. p.offset itself is not set
    // here.
    if (!ls.empty() && ls.back() == 'z' && ls.find('t') != std::string::npos) {
        p.hasOffset = true;
        s.pop_back();
    } else if (s.size() > 6) {
        // A trailing ±hh:mm is an offset only after a time, meaning a ':' earlier in the text, or
        // after a blank. '2020-01-01 10:00 +05:30' gives 330 minutes, and hours above 14 are
        // malformed.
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
    // The ISO date is read as yyyy-mm-dd under Date rules, whatever the target or date order, and
    // the T must be followed by a time.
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
    // A date without a time leaves the ticks unchanged. A time without a date sets 1900-01-01,
    // except for time targets.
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
        // datetime keeps three-hundredths of a second: 12:00:00.998 becomes 12:00:00.9966667. A
        // value that rounds to a whole day is set to kTicksPerDay so it carries into the next day
        // below.
        int64_t t300 = (p.ticks * 300 + 5000000) / 10000000;
        p.ticks = (t300 * 10000000 + 150) / 300;
        if (t300 >= 300LL * 86400)
            p.ticks = kTicksPerDay;
    } else if (t.id == TypeId::SmallDateTime) {
        // smalldatetime rounds to the minute with its own threshold: 10:00:29.998 stays 10:00,
        // while 10:00:29.999 becomes 10:01.
        int64_t minutes = (p.ticks + 300010000) / 600000000;
        p.ticks = minutes * 600000000;
    } else if (t.id == TypeId::Time || t.id == TypeId::DateTime2 ||
               t.id == TypeId::DateTimeOffset) {
        // Each missing scale digit multiplies the unit by 10, and rounding is half up. At scale 3,
        // .1234567 becomes .1230000.
        for (int i = t.scale; i < 7; ++i)
            unit *= 10;
        p.ticks = (p.ticks + unit / 2) / unit * unit;
    } else if (t.id == TypeId::Date) {
        p.ticks = 0;
    }
    // A carry past midnight wraps time back to the start of the day. Types with a date move on to
    // the next day.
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
    // datetime runs from 1753 through 9999, whatever the month.
    if (t == TypeId::DateTime)
        return p.year >= 1753 && p.year <= 9999;
    // smalldatetime runs from 1900-01-01 through 2079-06-06.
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
        // 0001-01-01 00:30 +01:00 is 23:30 UTC on the day before, so it is out of range.
        const int64_t utc = day * (1440 * kTicksPerMinute) + p.ticks - p.offset * kTicksPerMinute;
        return utc >= daysFromCivil(1, 1, 1) * (1440 * kTicksPerMinute) &&
               utc < (daysFromCivil(9999, 12, 31) + 1) * (1440 * kTicksPerMinute);
    }
    return true;
}

} // namespace demo::types
