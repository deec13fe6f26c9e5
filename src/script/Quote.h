#pragma once

// The one place where names and values become T-SQL text (identifiers in Quote.cpp, text
// literals in QuoteText.cpp, the other literal kinds in QuoteLiteral.cpp).

#include <string>
#include <string_view>

namespace sqlext {

// True for a T-SQL reserved keyword, compared without regard to ASCII case.
bool isReservedKeyword(std::string_view word);

// A regular identifier: a letter (Unicode categories Lu, Ll, Lt, Lm, Lo, Nl), '_' or '#'
// first; then letters, decimal digits (Nd), '_', '@', '#' or '$'; no supplementary character
// and no reserved keyword.
bool isRegularIdentifier(std::string_view name);

// A column or field name: bare when regular, else "[...]" with every ']' doubled.
void appendIdentifier(std::string &out, std::string_view name);
std::string quoteIdentifier(std::string_view name);

struct TableName
{
    std::string schema; // empty or exactly "dbo": not written
    std::string name;

    bool operator==(const TableName &) const = default;
};

// "[name]", or "[schema].[name]" when the schema is neither empty nor spelled exactly "dbo"
// (in a case-sensitive database "DBO" is another schema); ']' doubled.
void appendTableName(std::string &out, const TableName &table);
std::string quoteTableName(const TableName &table);

// Literal writers, one per kind of literal.

// 'text' or N'text': quotes doubled, and a backslash right before a line break written so
// that it survives the server's line continuation. A text with a character outside ASCII
// is always N'...' (a '...' literal goes through the target database's code page).
// Characters that files and clipboards do not keep (below U+0020 except TAB, LF and CR LF;
// lone UTF-16 surrogates, held as 3-byte sequences ED A0..BF xx) are written CHAR(n) or
// NCHAR(n) joined to the quoted parts with '+': N'a'+NCHAR(0)+N'b'. A joined text longer
// than a non-max string starts as varchar(max)/nvarchar(max) so that nothing is cut.
void appendStringLiteral(std::string &out, std::string_view text, bool unicode);
// True when appendStringLiteral writes the text as it is between '...' (N'...' when unicode).
bool isPlainText(std::string_view text, bool unicode);
// True when appendNumberLiteral writes the text as it is: sign, digits, '.', exponent.
bool isPlainNumber(std::string_view text);
// NULL
void appendNullLiteral(std::string &out);
// A number from its text form (integer, float, exact decimal), written bare. A text that is
// not a plain number is written as a string literal instead, so nothing else reaches the line.
void appendNumberLiteral(std::string &out, std::string_view text);
// float or real from its shortest text: the text of the value as a double (a real widened
// first), with "E0" added when it has no exponent, so the server reads a float constant and
// never a decimal one. Anything else is handled as appendNumberLiteral.
void appendFloatLiteral(std::string &out, std::string_view text, bool real);
// bit: 1 or 0 from "True"/"False" (also "1"/"0", any case).
void appendBitLiteral(std::string &out, std::string_view text);
// Binary and CLR values: "0x..." written bare; an empty text gives "0x".
void appendBinaryLiteral(std::string &out, std::string_view text);

// A sql_variant value from its text form "<base type declaration> <value>" (for example
// "int 5", "varbinary(3) 0x0102FF", "decimal(9,2) 12.5"): CAST(<the base type's literal>
// AS <declaration>). A text without a known declaration is written as N'...'.
void appendVariantLiteral(std::string &out, std::string_view text);
// The text form appendVariantLiteral reads.
std::string variantText(std::string_view declaration, std::string_view value);

// The SQL Server types whose text literals need the N prefix.
bool isUnicodeTextType(std::string_view sqlType);

} // namespace sqlext
