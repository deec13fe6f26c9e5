/*
 * Converts text between UTF-8 and either UTF-16LE or code page 1252. UTF-8 input is read by one
 * lenient decoder, nextCodePoint, which turns each malformed byte into U+FFFD. UTF-16 output is
 * built by appendUtf16, which sizes the buffer for the worst case and trims it afterwards.
 * utf16ToUtf8 pairs surrogates and keeps a lone one as a 3-byte sequence, which nextCodePoint
 * accepts again, so such a unit survives a round trip. Code page 1252 lookups go to cp1252Byte and
 * cp1252CodePoint.
 */
#include "Text.h"

#include "CodePage1252.h"

#include <array>
#include <cstdint>
#include <vector>

namespace demo::values {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point at s[i], moving i past it; a malformed byte is U+FFFD and moves i by one.
char32_t nextCodePoint(std::string_view s, size_t &i)
{
    const auto b = uint8_t(s[i]);
    int extra = 0;
    char32_t cp = 0;
    if (b < 0x80) {
        ++i;
        return b;
    } else if ((b & 0xE0) == 0xC0) {
        extra = 1;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        cp = b & 0x07;
    } else {
        ++i;
        return kReplacement;
    }
    // All continuation bytes must lie inside s; a truncated sequence yields U+FFFD and consumes
    // only the lead byte, so the bytes after it are decoded afresh.
    bool ok = i + size_t(extra) < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
        const auto c = uint8_t(s[i + size_t(k)]);
        if ((c & 0xC0) != 0x80)
            ok = false;
        else
            cp = (cp << 6) | (c & 0x3F);
    }
    // A lone UTF-16 surrogate is stored as its own 3-byte sequence, as SQL Server keeps
    // any UTF-16 code unit of an nvarchar value; it goes back out as that unit.
    static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong encodings and values past U+10FFFF; for example, C0 80 decodes to 0, which
    // is below the two-byte minimum of 0x80.
    if (!ok || cp < minimum[extra] || cp > 0x10FFFF ||
        (extra != 2 && cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += size_t(extra) + 1;
    return cp;
}

std::vector<char32_t> decodeUtf8(std::string_view s)
{
    std::vector<char32_t> out;
    // Each input byte yields at most one code point, so the input size bounds the output.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();)
        out.push_back(nextCodePoint(s, i));
    return out;
}

void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

bool isAscii(std::string_view s)
{
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

std::string utf8ToUtf16(std::string_view utf8)
{
    std::string out;
    appendUtf16(out, utf8);
    return out;
}

std::string utf16ToUtf8(std::string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    const size_t units = utf16.size() / 2;
    auto unitAt = [&](size_t i) {
        // Units are little-endian: the bytes 0x41 0x00 give U+0041.
        return char16_t(uint8_t(utf16[2 * i]) | uint8_t(utf16[2 * i + 1]) << 8);
    };
    for (size_t i = 0; i < units; ++i) {
        const char16_t u = unitAt(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Combines a high and a low surrogate: D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = U+1F600.
                appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, char32_t(u)); // a lone surrogate is kept (3-byte sequence)
    }
    // A trailing odd byte belongs to no unit and becomes a single U+FFFD.
    if (utf16.size() % 2)
        appendUtf8(out, kReplacement);
    return out;
}

std::string utf8ToCp1252(std::string_view utf8)
{
    if (isAscii(utf8))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (char32_t cp : decodeUtf8(utf8)) {
        // These ranges map to the same byte value in code page 1252, so only the other code points
        // need the table lookup.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(char(cp));
            continue;
        }
        const int mapped = values::cp1252Byte(cp);
        // A negative result from cp1252Byte means no byte exists for the code point.
        out.push_back(mapped < 0 ? '?' : char(mapped));
    }
    return out;
}

std::string cp1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        appendUtf8(out, values::cp1252CodePoint(uint8_t(c)));
    }
    return out;
}

void appendUtf16(std::string &out, std::string_view utf8)
{
    // At most two bytes of UTF-16 per byte of UTF-8 (four for four); written in place.
    const size_t at = out.size();
    // A malformed byte gives one unit, so two bytes per input byte always suffice.
    out.resize(at + 2 * utf8.size());
    char *p = out.data() + at;
    auto unit = [&p](char16_t u) {
        *p++ = char(u & 0xFF);
        *p++ = char(u >> 8);
    };
    for (size_t i = 0; i < utf8.size();) {
        if (uint8_t(utf8[i]) < 0x80) { // the common case, without decoding
            unit(char16_t(uint8_t(utf8[i++])));
            continue;
        }
        char32_t cp = nextCodePoint(utf8, i);
        if (cp >= 0x10000) {
            // U+1F600 becomes 0xF600, which gives D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
            cp -= 0x10000;
            unit(char16_t(0xD800 + (cp >> 10)));
            unit(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            unit(char16_t(cp));
        }
    }
    // Trims the unused tail left by the worst-case resize.
    out.resize(size_t(p - out.data()));
}

void appendCp1252(std::string &out, std::string_view utf8)
{
    // ASCII bytes are the same in code page 1252, so they need no conversion.
    if (isAscii(utf8))
        out.append(utf8);
    else
        out += utf8ToCp1252(utf8);
}

} // namespace demo::values
