#include "Quote.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace sqlext {

namespace {

// Bytes that stop the plain copy of a text into its literal: quote, backslash, control
// characters, and either every non-ASCII byte (a '...' literal turns into N'...') or only
// the lead byte of a held lone surrogate (ED).
struct SpecialBytes
{
    bool narrow[256] = {};
    bool wide[256] = {};
    constexpr SpecialBytes()
    {
        for (int c = 0; c < 0x20; ++c)
            narrow[c] = wide[c] = c != '\t' && c != '\n';
        narrow[int('\'')] = wide[int('\'')] = true;
        narrow[int('\\')] = wide[int('\\')] = true;
        for (int c = 0x80; c < 0x100; ++c)
            narrow[c] = true;
        wide[0xED] = true;
    }
};
constexpr SpecialBytes kSpecial;

// Writes the pieces of one text literal: quoted runs joined by '+' to CHAR(n)/NCHAR(n).
class LiteralPieces
{
public:
    LiteralPieces(std::string &out, std::size_t textSize, bool unicode)
        : m_out(out)
        , m_start(out.size())
        , m_unicode(unicode)
        , m_long(textSize > (unicode ? 4000u : 8000u))
    {}

    void openQuote()
    {
        if (m_quoted)
            return;
        if (m_pieces++ > 0)
            m_out += '+';
        if (m_unicode)
            m_out += 'N';
        m_out += '\'';
        m_quoted = true;
    }
    void closeQuote()
    {
        if (!m_quoted)
            return;
        m_out += '\'';
        m_quoted = false;
    }
    void character(std::uint32_t code)
    {
        closeQuote();
        // Joined non-max strings are cut at 8000 bytes: make the first piece a max type.
        if (m_long && !m_widened) {
            m_widened = true;
            const char *const type = m_unicode ? " AS nvarchar(max))" : " AS varchar(max))";
            if (m_pieces == 0) {
                m_out += m_unicode ? "CAST(N''" : "CAST(''";
                ++m_pieces;
            } else {
                m_out.insert(m_start, "CAST(");
            }
            m_out += type;
        }
        if (m_pieces++ > 0)
            m_out += '+';
        m_out += m_unicode ? "NCHAR(" : "CHAR(";
        char digits[8];
        const auto end = std::to_chars(digits, digits + sizeof digits, code).ptr;
        m_out.append(digits, end);
        m_out += ')';
    }
    void finish()
    {
        if (m_pieces == 0)
            openQuote();
        closeQuote();
    }

private:
    std::string &m_out;
    std::size_t m_start;
    bool m_unicode;
    bool m_long;
    bool m_widened = false;
    bool m_quoted = false;
    int m_pieces = 0;
};

// A held lone surrogate at p (ED A0..BF 80..BF): its code unit, else 0.
std::uint32_t loneSurrogateAt(const char *p, const char *end)
{
    if (end - p < 3)
        return 0;
    const auto b1 = static_cast<unsigned char>(p[1]);
    const auto b2 = static_cast<unsigned char>(p[2]);
    if (b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80)
        return 0;
    return 0xD000u | (std::uint32_t(b1 & 0x3F) << 6) | std::uint32_t(b2 & 0x3F);
}

// Skips whole 8-byte words without a byte that may need care (quote, backslash, below
// U+0020, and a non-ASCII byte or the lead byte ED); returns where the bytewise look starts.
const char *skipPlain(const char *p, const char *end, bool unicode)
{
    static constexpr std::uint64_t ones = 0x0101010101010101ull;
    static constexpr std::uint64_t highs = 0x8080808080808080ull;
    const auto hasZero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        std::uint64_t hit = ((x - 0x20 * ones) & ~x & highs) | hasZero(x ^ ('\'' * ones)) |
                            hasZero(x ^ ('\\' * ones));
        hit |= unicode ? hasZero(x ^ (0xED * ones)) : (x & highs);
        if (hit)
            break;
        p += 8;
    }
    return p;
}

// False when the text needs N'...' after all: the caller writes it again that way.
bool appendTextPieces(std::string &out, std::string_view text, bool unicode)
{
    const bool *const special = unicode ? kSpecial.wide : kSpecial.narrow;
    const char *run = text.data();
    const char *const end = run + text.size();
    const char *p = skipPlain(run, end, unicode);
    while (p != end && !special[static_cast<unsigned char>(*p)])
        ++p;
    if (p == end) { // the common case: nothing to double, split or widen
        out.append(unicode ? "N'" : "'", unicode ? 2 : 1);
        out.append(text.data(), text.size());
        out += '\'';
        return true;
    }
    LiteralPieces pieces(out, text.size(), unicode);
    for (; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!special[c])
            continue;
        if (c == '\'') {
            pieces.openQuote();
            out.append(run, std::size_t(p + 1 - run));
            out += '\'';
            run = p + 1;
        } else if (c == '\\') {
            // The server removes a backslash that is followed by a line break. Keep the
            // original backslash, add a backslash and a copy of the break for the server to
            // remove, then go on with the original break.
            const char *q = p + 1;
            std::size_t lineBreak = 0;
            if (q != end && *q == '\n')
                lineBreak = 1;
            else if (end - q >= 2 && q[0] == '\r' && q[1] == '\n')
                lineBreak = 2;
            if (lineBreak != 0) {
                pieces.openQuote();
                out.append(run, std::size_t(q - run));
                out += '\\';
                out.append(q, lineBreak);
                run = q;
                p = q + lineBreak - 1;
            }
        } else if (c == '\r' && end - p >= 2 && p[1] == '\n') {
            ++p; // CR LF survives as it is
        } else if (c < 0x20) {
            if (run != p) {
                pieces.openQuote();
                out.append(run, std::size_t(p - run));
            }
            pieces.character(c);
            run = p + 1;
        } else if (!unicode) {
            return false; // non-ASCII: N'...'
        } else if (const std::uint32_t unit = loneSurrogateAt(p, end)) {
            if (run != p) {
                pieces.openQuote();
                out.append(run, std::size_t(p - run));
            }
            pieces.character(unit);
            p += 2;
            run = p + 1;
        }
    }
    if (run != end) {
        pieces.openQuote();
        out.append(run, std::size_t(end - run));
    }
    pieces.finish();
    return true;
}

} // namespace

bool isPlainText(std::string_view text, bool unicode)
{
    const bool *const special = unicode ? kSpecial.wide : kSpecial.narrow;
    const char *const end = text.data() + text.size();
    const char *p = skipPlain(text.data(), end, unicode);
    while (p != end && !special[static_cast<unsigned char>(*p)])
        ++p;
    return p == end;
}

void appendStringLiteral(std::string &out, std::string_view text, bool unicode)
{
    const std::size_t start = out.size();
    if (appendTextPieces(out, text, unicode))
        return;
    out.resize(start);
    appendTextPieces(out, text, true);
}

} // namespace sqlext
