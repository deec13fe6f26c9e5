#include "Quote.h"

#include "Ascii.h"
#include "SqlType.h"

#include <algorithm>
#include <charconv>

namespace sqlext {

namespace {

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x -= 32;
        if (y >= 'a' && y <= 'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

// A plain number: optional sign, digits with an optional '.', optional exponent.
bool isPlainNumber(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '-' || text[i] == '+'))
        ++i;
    std::size_t digits = 0;
    while (i < n && isAsciiDigit(static_cast<unsigned char>(text[i]))) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isAsciiDigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < n && (text[i] == '-' || text[i] == '+'))
            ++i;
        std::size_t expDigits = 0;
        while (i < n && isAsciiDigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    return i == n;
}

void appendNullLiteral(std::string &out)
{
    out += "NULL";
}

void appendNumberLiteral(std::string &out, std::string_view text)
{
    if (isPlainNumber(text))
        out += text;
    else
        appendStringLiteral(out, text, false);
}

void appendFloatLiteral(std::string &out, std::string_view text, bool real)
{
    if (!isPlainNumber(text)) {
        appendNumberLiteral(out, text);
        return;
    }
    const char *const first = text.data() + (text.front() == '+' ? 1 : 0);
    const char *const last = text.data() + text.size();
    if (!real) {
        // A plain number read as float is the double nearest to it: the text as it is.
        out.append(first, std::size_t(last - first));
        if (text.find_first_of("Ee") == std::string_view::npos)
            out.append("E0", 2);
        return;
    }
    float narrow = 0;
    const auto r = std::from_chars(first, last, narrow);
    const double value = narrow;
    if (r.ec != std::errc() || r.ptr != last) {
        appendNumberLiteral(out, text);
        return;
    }
    // to_chars gives "1.000000013351432e-10", "3.4028234663852886e+38", "0.5".
    char buf[48];
    char *end = std::to_chars(buf, buf + 40, value).ptr;
    char *e = std::find(buf, end, 'e');
    if (e == end) {
        *end++ = 'E';
        *end++ = '0';
    } else {
        *e = 'E';
        if (e + 1 != end && e[1] == '+')
            end = std::copy(e + 2, end, e + 1);
    }
    out.append(buf, std::size_t(end - buf));
}

void appendBitLiteral(std::string &out, std::string_view text)
{
    if (text == "1" || equalsIgnoreAsciiCase(text, "True"))
        out += '1';
    else if (text == "0" || equalsIgnoreAsciiCase(text, "False"))
        out += '0';
    else
        appendStringLiteral(out, text, false);
}

void appendBinaryLiteral(std::string &out, std::string_view text)
{
    bool ok = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    for (std::size_t i = 2; ok && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        ok = isAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    }
    if (ok)
        out += text;
    else if (text.empty())
        out += "0x";
    else
        appendStringLiteral(out, text, false);
}

namespace {

// The row of a variant's base type, from its declaration: "int", "decimal(9,2)"; null when
// the declaration is no type a variant can hold.
const SqlType *variantBaseOf(std::string_view declaration)
{
    if (declaration.empty() || declaration.size() > 40)
        return nullptr;
    for (const char c : declaration)
        if (!((c >= 'a' && c <= 'z') || isAsciiDigit(static_cast<unsigned char>(c)) || c == '(' ||
              c == ')' || c == ','))
            return nullptr;
    const SqlType *base = findSqlType(declaration.substr(0, declaration.find('(')));
    return base && !base->has(kNotInVariant) ? base : nullptr;
}

} // namespace

std::string variantText(std::string_view declaration, std::string_view value)
{
    std::string out;
    out.reserve(declaration.size() + 1 + value.size());
    out += declaration;
    out += ' ';
    out += value;
    return out;
}

void appendVariantLiteral(std::string &out, std::string_view text)
{
    const std::size_t blank = text.find(' ');
    const std::string_view declaration = text.substr(0, blank);
    const SqlType *base = blank == std::string_view::npos ? nullptr : variantBaseOf(declaration);
    if (!base) {
        appendStringLiteral(out, text, true);
        return;
    }
    const std::string_view value = text.substr(blank + 1);
    out += "CAST(";
    switch (base->literal) {
    case LiteralKind::Number:
        appendNumberLiteral(out, value);
        break;
    case LiteralKind::Float:
    case LiteralKind::Real:
        appendFloatLiteral(out, value, base->literal == LiteralKind::Real);
        break;
    case LiteralKind::Bit:
        appendBitLiteral(out, value);
        break;
    case LiteralKind::QuotedText:
    case LiteralKind::UnicodeText:
        appendStringLiteral(out, value, base->literal == LiteralKind::UnicodeText);
        break;
    case LiteralKind::Binary:
        appendBinaryLiteral(out, value);
        break;
    case LiteralKind::Variant: // no variant holds a variant
        break;
    }
    out += " AS ";
    out += declaration;
    out += ')';
}

bool isUnicodeTextType(std::string_view sqlType)
{
    const SqlType *type = findSqlType(sqlType);
    return type && type->has(kUnicode);
}

} // namespace sqlext
