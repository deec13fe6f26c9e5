#pragma once

// The one place where names and values become T-SQL text.

#include <string>
#include <string_view>

namespace sqlext {

// True for a T-SQL reserved keyword, compared without regard to ASCII case.
bool isReservedKeyword(std::string_view word);

// A regular identifier: a letter (any non-ASCII character counts as one), '_', '@' or '#'
// first; then letters, digits, '_', '@', '#' or '$'; and no reserved keyword.
bool isRegularIdentifier(std::string_view name);

// A column or field name: bare when regular, else "[...]" with every ']' doubled.
void appendIdentifier(std::string &out, std::string_view name);
std::string quoteIdentifier(std::string_view name);

struct TableName
{
    std::string schema; // empty or "dbo": not written
    std::string name;
};

// "[name]", or "[schema].[name]" when the schema is neither empty nor "dbo"; ']' doubled.
void appendTableName(std::string &out, const TableName &table);
std::string quoteTableName(const TableName &table);

// Literal writers, one per kind of literal.

// 'text' or N'text': quotes doubled, and a backslash right before a line break written so
// that it survives the server's line continuation.
void appendStringLiteral(std::string &out, std::string_view text, bool unicode);
// NULL
void appendNullLiteral(std::string &out);
// A number from its text form (integer, float, exact decimal), written bare. A text that is
// not a plain number is written as a string literal instead, so nothing else reaches the line.
void appendNumberLiteral(std::string &out, std::string_view text);
// A float or real value as a float literal: the number with an exponent ("0.5E0"), so that
// T-SQL types it float whatever its digits; a multi-row VALUES list gives each column the
// widest type of its rows, and decimal literals of very different scales would lose digits.
// A text that is not a plain number is written as for appendNumberLiteral.
void appendFloatLiteral(std::string &out, std::string_view text);
// bit: 1 or 0 from "True"/"False" (also "1"/"0", any case).
void appendBitLiteral(std::string &out, std::string_view text);
// Binary and CLR values: "0x..." written bare; an empty text gives "0x".
void appendBinaryLiteral(std::string &out, std::string_view text);

// The SQL Server types whose text literals need the N prefix.
bool isUnicodeTextType(std::string_view sqlType);

} // namespace sqlext
