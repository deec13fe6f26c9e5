#include "DisplayLine.h"

#include <algorithm>

namespace sqlext {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Decodes one well-formed UTF-8 sequence at the front of `bytes`; 0 length when ill-formed.
struct Decoded
{
    char32_t code = kReplacement;
    std::size_t length = 0;
};

Decoded decode(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    unsigned char low = 0x80;  // the allowed range of the second byte rules out overlong forms,
    unsigned char high = 0xBF; // surrogates and values past U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {};
    }
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(at(i)))
            return {};
        code = (code << 6) | (at(i) & 0x3F);
    }
    return {code, length};
}

char32_t shownAs(char32_t code, ControlGlyphs controls)
{
    if (code < 0x20 || code == 0x7F) {
        if (controls == ControlGlyphs::Pictures)
            return code == 0x7F ? 0x2421 : 0x2400 + code;
        return code == '\t' ? 0x2192 : kReplacement;
    }
    if (code >= 0x80 && code <= 0x9F)
        return kReplacement;
    switch (code) {
    case 0x061C: // Arabic letter mark
    case 0x200E: // left-to-right and right-to-left marks
    case 0x200F:
    case 0x2028: // line and paragraph separators would end the drawn line
    case 0x2029:
        return kReplacement;
    default:
        break;
    }
    // Embeddings, overrides and isolates could reorder what the reader sees.
    if ((code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069))
        return kReplacement;
    return code;
}

} // namespace

qsizetype DisplayLine::unitAt(std::size_t byte) const
{
    const auto it = std::lower_bound(byteOf.begin(), byteOf.end(), byte);
    return static_cast<qsizetype>(it - byteOf.begin());
}

DisplayLine makeDisplayLine(std::string_view bytes, ControlGlyphs controls)
{
    DisplayLine line;
    line.text.reserve(static_cast<qsizetype>(bytes.size()));
    line.byteOf.reserve(bytes.size() + 1);
    std::size_t i = 0;
    while (i < bytes.size()) {
        Decoded d = decode(bytes.substr(i));
        if (d.length == 0)
            d = {kReplacement, 1};
        const char32_t code = shownAs(d.code, controls);
        if (code > 0xFFFF) {
            line.text.append(QChar::highSurrogate(code));
            line.text.append(QChar::lowSurrogate(code));
            line.byteOf.push_back(i);
        } else {
            line.text.append(QChar(static_cast<char16_t>(code)));
        }
        line.byteOf.push_back(i);
        i += d.length;
    }
    line.byteOf.push_back(bytes.size());
    return line;
}

std::size_t characterStart(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    // Look back for a lead byte whose well-formed sequence covers the offset; a stray
    // continuation byte is a character of its own, as it is drawn.
    for (std::size_t back = 1; back <= 3 && back <= offset && offset < text.size(); ++back) {
        if (!isContinuation(static_cast<unsigned char>(text[offset - back + 1])))
            break;
        const std::size_t lead = offset - back;
        if (isContinuation(static_cast<unsigned char>(text[lead])))
            continue;
        return decode(text.substr(lead)).length > back ? lead : offset;
    }
    return offset;
}

} // namespace sqlext
