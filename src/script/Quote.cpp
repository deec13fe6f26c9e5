#include "Quote.h"

#include <algorithm>
#include <cstdint>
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

// Non-ASCII characters count as letters except the blocks of blanks, punctuation, symbols,
// private use and emoji, so a name holding one of those is bracketed.
bool isNonAsciiLetter(std::uint32_t cp)
{
    if (cp < 0xC0)
        return cp == 0xAA || cp == 0xB5 || cp == 0xBA;
    if (cp == 0xD7 || cp == 0xF7)
        return false;
    if (cp >= 0x2000 && cp <= 0x2BFF)
        return false;
    if (cp >= 0x3000 && cp <= 0x303F)
        return false;
    if (cp >= 0xE000 && cp <= 0xF8FF)
        return false;
    if (cp >= 0xFE30 && cp <= 0xFE4F)
        return false;
    if ((cp >= 0xFF00 && cp <= 0xFF0F) || (cp >= 0xFF1A && cp <= 0xFF20) ||
        (cp >= 0xFF3B && cp <= 0xFF40) || (cp >= 0xFF5B && cp <= 0xFF65))
        return false;
    if (cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFF))
        return false;
    if (cp >= 0x1F000 && cp <= 0x1FFFF)
        return false;
    if (cp >= 0xE0000)
        return false;
    return true;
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
        return false;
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
        if (len == 0 || !isNonAsciiLetter(cp))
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
    if (!table.schema.empty() && !equalsIgnoreAsciiCase(table.schema, "dbo")) {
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

void appendStringLiteral(std::string &out, std::string_view text, bool unicode)
{
    if (unicode)
        out += 'N';
    out += '\'';
    const char *run = text.data();
    const char *const end = run + text.size();
    for (const char *p = run; p != end; ++p) {
        const char c = *p;
        if (c == '\'') {
            out.append(run, p + 1);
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
                out.append(run, q);
                out += '\\';
                out.append(q, lineBreak);
                run = q;
                p = q + lineBreak - 1;
            }
        }
    }
    out.append(run, end);
    out += '\'';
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

void appendFloatLiteral(std::string &out, std::string_view text)
{
    appendNumberLiteral(out, text);
    if (isPlainNumber(text) && text.find_first_of("eE") == std::string_view::npos)
        out += "E0";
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

bool isUnicodeTextType(std::string_view sqlType)
{
    return sqlType == "nvarchar" || sqlType == "nchar" || sqlType == "ntext" || sqlType == "xml" ||
           sqlType == "sysname";
}

} // namespace sqlext
