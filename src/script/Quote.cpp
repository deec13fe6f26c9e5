#include "Quote.h"

#include "SqlType.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace sqlext {

namespace {

// T-SQL reserved keywords, upper case and sorted for a binary search. WITHIN stands for
// "WITHIN GROUP"; bracketing a name that did not need it is harmless.
constexpr std::string_view kReserved[] = {
    "ADD",
    "ALL",
    "ALTER",
    "AND",
    "ANY",
    "AS",
    "ASC",
    "AUTHORIZATION",
    "BACKUP",
    "BEGIN",
    "BETWEEN",
    "BREAK",
    "BROWSE",
    "BULK",
    "BY",
    "CASCADE",
    "CASE",
    "CHECK",
    "CHECKPOINT",
    "CLOSE",
    "CLUSTERED",
    "COALESCE",
    "COLLATE",
    "COLUMN",
    "COMMIT",
    "COMPUTE",
    "CONSTRAINT",
    "CONTAINS",
    "CONTAINSTABLE",
    "CONTINUE",
    "CONVERT",
    "CREATE",
    "CROSS",
    "CURRENT",
    "CURRENT_DATE",
    "CURRENT_TIME",
    "CURRENT_TIMESTAMP",
    "CURRENT_USER",
    "CURSOR",
    "DATABASE",
    "DBCC",
    "DEALLOCATE",
    "DECLARE",
    "DEFAULT",
    "DELETE",
    "DENY",
    "DESC",
    "DISK",
    "DISTINCT",
    "DISTRIBUTED",
    "DOUBLE",
    "DROP",
    "DUMP",
    "ELSE",
    "END",
    "ERRLVL",
    "ESCAPE",
    "EXCEPT",
    "EXEC",
    "EXECUTE",
    "EXISTS",
    "EXIT",
    "EXTERNAL",
    "FETCH",
    "FILE",
    "FILLFACTOR",
    "FOR",
    "FOREIGN",
    "FREETEXT",
    "FREETEXTTABLE",
    "FROM",
    "FULL",
    "FUNCTION",
    "GOTO",
    "GRANT",
    "GROUP",
    "HAVING",
    "HOLDLOCK",
    "IDENTITY",
    "IDENTITYCOL",
    "IDENTITY_INSERT",
    "IF",
    "IN",
    "INDEX",
    "INNER",
    "INSERT",
    "INTERSECT",
    "INTO",
    "IS",
    "JOIN",
    "KEY",
    "KILL",
    "LEFT",
    "LIKE",
    "LINENO",
    "LOAD",
    "MERGE",
    "NATIONAL",
    "NOCHECK",
    "NONCLUSTERED",
    "NOT",
    "NULL",
    "NULLIF",
    "OF",
    "OFF",
    "OFFSETS",
    "ON",
    "OPEN",
    "OPENDATASOURCE",
    "OPENQUERY",
    "OPENROWSET",
    "OPENXML",
    "OPTION",
    "OR",
    "ORDER",
    "OUTER",
    "OVER",
    "PERCENT",
    "PIVOT",
    "PLAN",
    "PRECISION",
    "PRIMARY",
    "PRINT",
    "PROC",
    "PROCEDURE",
    "PUBLIC",
    "RAISERROR",
    "READ",
    "READTEXT",
    "RECONFIGURE",
    "REFERENCES",
    "REPLICATION",
    "RESTORE",
    "RESTRICT",
    "RETURN",
    "REVERT",
    "REVOKE",
    "RIGHT",
    "ROLLBACK",
    "ROWCOUNT",
    "ROWGUIDCOL",
    "RULE",
    "SAVE",
    "SCHEMA",
    "SECURITYAUDIT",
    "SELECT",
    "SEMANTICKEYPHRASETABLE",
    "SEMANTICSIMILARITYDETAILSTABLE",
    "SEMANTICSIMILARITYTABLE",
    "SESSION_USER",
    "SET",
    "SETUSER",
    "SHUTDOWN",
    "SOME",
    "STATISTICS",
    "SYSTEM_USER",
    "TABLE",
    "TABLESAMPLE",
    "TEXTSIZE",
    "THEN",
    "TO",
    "TOP",
    "TRAN",
    "TRANSACTION",
    "TRIGGER",
    "TRUNCATE",
    "TRY_CONVERT",
    "TSEQUAL",
    "UNION",
    "UNIQUE",
    "UNPIVOT",
    "UPDATE",
    "UPDATETEXT",
    "USE",
    "USER",
    "VALUES",
    "VARYING",
    "VIEW",
    "WAITFOR",
    "WHEN",
    "WHERE",
    "WHILE",
    "WITH",
    "WITHIN",
    "WRITETEXT",
};

constexpr bool isSortedKeywords()
{
    for (std::size_t i = 1; i < std::size(kReserved); ++i) {
        if (!(kReserved[i - 1] < kReserved[i]))
            return false;
    }
    return true;
}
static_assert(isSortedKeywords(), "reserved keywords must stay sorted");

constexpr bool isAsciiLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool isAsciiDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when it is malformed.
std::size_t decodeUtf8(std::string_view text, std::size_t i, std::uint32_t &cp)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > text.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

struct CodeRange
{
    std::uint32_t first;
    std::uint32_t last;
};

#include "UnicodeRanges.inc"

bool inRanges(const CodeRange *begin, const CodeRange *end, std::uint32_t cp)
{
    const CodeRange *it = std::upper_bound(
        begin, end, cp, [](std::uint32_t v, const CodeRange &r) { return v < r.first; });
    return it != begin && cp <= (it - 1)->last;
}

// The server's identifier rules name Unicode letters and decimal digits; marks, symbols,
// punctuation and blanks outside ASCII make a name irregular.
bool isNonAsciiLetter(std::uint32_t cp)
{
    return inRanges(std::begin(kLetterRanges), std::end(kLetterRanges), cp);
}

bool isNonAsciiDigit(std::uint32_t cp)
{
    return inRanges(std::begin(kDigitRanges), std::end(kDigitRanges), cp);
}

void appendBracketed(std::string &out, std::string_view name)
{
    out += '[';
    std::size_t from = 0;
    for (std::size_t i = name.find(']'); i != std::string_view::npos; i = name.find(']', i + 1)) {
        out.append(name, from, i + 1 - from);
        out += ']';
        from = i + 1;
    }
    out.append(name, from);
    out += ']';
}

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

} // namespace

bool isReservedKeyword(std::string_view word)
{
    if (word.empty() || word.size() > 30)
        return false;
    char upper[32];
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        upper[i] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    }
    return std::binary_search(std::begin(kReserved), std::end(kReserved),
                              std::string_view(upper, word.size()));
}

bool isRegularIdentifier(std::string_view name)
{
    if (name.empty() || name.size() > 128)
        return false;
    // A leading '@' makes the name read as a variable in a column list or a SET item.
    const auto first = static_cast<unsigned char>(name[0]);
    if (!(isAsciiLetter(first) || first == '_' || first == '#' || first >= 0x80))
        return false; // a non-ASCII first character is checked below
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            const bool ok = isAsciiLetter(c) || c == '_' || c == '#' || c == '@' ||
                            (i > 0 && (isAsciiDigit(c) || c == '$'));
            if (!ok)
                return false;
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t len = decodeUtf8(name, i, cp);
        // Supplementary characters are never part of a regular identifier.
        if (len == 0 || cp >= 0x10000 || !(isNonAsciiLetter(cp) || (i > 0 && isNonAsciiDigit(cp))))
            return false;
        i += len;
    }
    return !isReservedKeyword(name);
}

void appendIdentifier(std::string &out, std::string_view name)
{
    if (isRegularIdentifier(name))
        out += name;
    else
        appendBracketed(out, name);
}

std::string quoteIdentifier(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 2);
    appendIdentifier(out, name);
    return out;
}

void appendTableName(std::string &out, const TableName &table)
{
    if (!table.schema.empty() && table.schema != "dbo") {
        appendBracketed(out, table.schema);
        out += '.';
    }
    appendBracketed(out, table.name);
}

std::string quoteTableName(const TableName &table)
{
    std::string out;
    appendTableName(out, table);
    return out;
}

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

void appendStringLiteral(std::string &out, std::string_view text, bool unicode)
{
    const std::size_t start = out.size();
    if (appendTextPieces(out, text, unicode))
        return;
    out.resize(start);
    appendTextPieces(out, text, true);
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
