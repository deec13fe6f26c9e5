#include "TextForm.h"

#include <charconv>
#include <cstdio>

namespace sqlext {

namespace {

// to_chars gives "1.5e-05"; the text form is "1.5E-5".
void appendShortest(std::string &out, const char *first, const char *last)
{
    const char *e = first;
    while (e != last && *e != 'e')
        ++e;
    out.append(first, e);
    if (e == last)
        return;
    out += 'E';
    const char *p = e + 1;
    if (p != last && (*p == '+' || *p == '-')) {
        if (*p == '-')
            out += '-';
        ++p;
    }
    while (p + 1 < last && *p == '0')
        ++p;
    out.append(p, last);
}

void appendDigits(std::string &out, unsigned value, int width)
{
    char buf[16];
    int n = 0;
    do {
        buf[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 15);
    for (int i = n; i < width; ++i)
        out += '0';
    while (n > 0)
        out += buf[--n];
}

void appendDateTo(std::string &out, int year, int month, int day)
{
    if (year < 0) {
        out += '-';
        year = -year;
    }
    appendDigits(out, unsigned(year), 4);
    out += '-';
    appendDigits(out, unsigned(month), 2);
    out += '-';
    appendDigits(out, unsigned(day), 2);
}

// "HH:mm:ss" and the fraction: scale < 0 gives ".fff" when the milliseconds are not zero.
void appendTimeTo(std::string &out, int hour, int minute, int second, std::uint32_t nanoseconds,
                  int scale)
{
    appendDigits(out, unsigned(hour), 2);
    out += ':';
    appendDigits(out, unsigned(minute), 2);
    out += ':';
    appendDigits(out, unsigned(second), 2);
    if (scale < 0) {
        const unsigned ms = nanoseconds / 1000000u;
        if (ms != 0) {
            out += '.';
            appendDigits(out, ms, 3);
        }
        return;
    }
    if (scale == 0)
        return;
    if (scale > 9)
        scale = 9;
    std::string nine;
    appendDigits(nine, nanoseconds % 1000000000u, 9);
    out += '.';
    out.append(nine, 0, std::size_t(scale));
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr char kHex[] = "0123456789ABCDEF";

} // namespace

void appendFloat(std::string &out, double value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    appendShortest(out, buf, r.ptr);
}

void appendReal(std::string &out, float value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    appendShortest(out, buf, r.ptr);
}

std::string normalizeDecimal(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t intBegin = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    std::string_view intPart = text.substr(intBegin, i - intBegin);
    std::string_view fracPart;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fracBegin = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        fracPart = text.substr(fracBegin, i - fracBegin);
    }
    if (i != text.size() || (intPart.empty() && fracPart.empty()))
        return std::string(text); // not a plain decimal: left as it is
    while (!intPart.empty() && intPart.front() == '0')
        intPart.remove_prefix(1);
    while (!fracPart.empty() && fracPart.back() == '0')
        fracPart.remove_suffix(1);
    std::string out;
    out.reserve(intPart.size() + fracPart.size() + 3);
    if (negative && !(intPart.empty() && fracPart.empty()))
        out += '-';
    if (intPart.empty())
        out += '0';
    else
        out += intPart;
    if (!fracPart.empty()) {
        out += '.';
        out += fracPart;
    }
    return out;
}

std::string_view formatBoolean(bool value)
{
    return value ? "True" : "False";
}

std::string formatDate(int year, int month, int day)
{
    std::string out;
    appendDateTo(out, year, month, day);
    return out;
}

std::string formatTime(int hour, int minute, int second, std::uint32_t nanoseconds, int scale)
{
    std::string out;
    appendTimeTo(out, hour, minute, second, nanoseconds, scale < 0 ? 0 : scale);
    return out;
}

std::string formatDateTime(int year, int month, int day, int hour, int minute, int second,
                           std::uint32_t nanoseconds, int scale)
{
    std::string out;
    out.reserve(32);
    appendDateTo(out, year, month, day);
    out += 'T';
    appendTimeTo(out, hour, minute, second, nanoseconds, scale);
    return out;
}

std::string formatDateTimeOffset(int year, int month, int day, int hour, int minute, int second,
                                 std::uint32_t nanoseconds, int scale, int offsetMinutes)
{
    std::string out =
        formatDateTime(year, month, day, hour, minute, second, nanoseconds, scale < 0 ? 0 : scale);
    out += offsetMinutes < 0 ? '-' : '+';
    const unsigned magnitude = unsigned(offsetMinutes < 0 ? -offsetMinutes : offsetMinutes);
    appendDigits(out, magnitude / 60, 2);
    out += ':';
    appendDigits(out, magnitude % 60, 2);
    return out;
}

std::string formatBinary(std::string_view bytes)
{
    std::string out;
    out.resize(2 + 2 * bytes.size());
    out[0] = '0';
    out[1] = 'x';
    char *p = out.data() + 2;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = kHex[b >> 4];
        *p++ = kHex[b & 15];
    }
    return out;
}

std::string formatGuid(std::string_view text)
{
    char digits[32];
    int n = 0;
    for (const char c : text) {
        if (c == '{' || c == '}' || c == '-')
            continue;
        const int v = hexValue(c);
        if (v < 0 || n == 32)
            return std::string(text); // not a GUID spelling: left as it is
        digits[n++] = kHex[v];
    }
    if (n != 32)
        return std::string(text);
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            out += '-';
        out += digits[i];
    }
    return out;
}

} // namespace sqlext
