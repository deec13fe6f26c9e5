#include "Quote.h"

#include "Ascii.h"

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

} // namespace sqlext
