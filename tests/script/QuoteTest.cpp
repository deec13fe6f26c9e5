#include "Quote.h"

#include <gtest/gtest.h>

#include <string>

using namespace sqlext;

TEST(Quote, IdentifiersBareOnlyWhenRegularAndNotReserved)
{
    const struct
    {
        std::string name;
        std::string written;
    } cases[] = {
        {"id", "id"},
        {"_x", "_x"},
        {"#tmp", "#tmp"},
        {"a$1@#_", "a$1@#_"},
        {"Qty", "Qty"},
        {"列名", "列名"},
        {"Größe", "Größe"},
        {"lineno", "[lineno]"},
        {"LINENO", "[LINENO]"},
        {"order", "[order]"},
        {"Select", "[Select]"},
        {"current_timestamp", "[current_timestamp]"},
        {"orders", "orders"},
        {"a b", "[a b]"},
        {"1st", "[1st]"},
        {"$x", "[$x]"},
        {"@p", "[@p]"}, // would read as a variable
        {"a]b", "[a]]b]"},
        {"]]", "[]]]]]"},
        {"a-b", "[a-b]"},
        {"a.b", "[a.b]"},
        {"", "[]"},
        {"名\xE3\x80\x80字", "[名\xE3\x80\x80字]"},   // ideographic space
        {"a，b", "[a，b]"},                           // full-width comma
        {"x\xF0\x9F\x98\x80", "[x\xF0\x9F\x98\x80]"}, // emoji
        {"bad\xFF", "[bad\xFF]"},                     // not UTF-8
        {std::string(129, 'a'), "[" + std::string(129, 'a') + "]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quoteIdentifier(c.name), c.written) << c.name;
}

TEST(Quote, ReservedKeywordsIgnoreCase)
{
    for (const char *word :
         {"add", "ALL", "TRY_CONVERT", "Within", "writetext", "identity_insert"})
        EXPECT_TRUE(isReservedKeyword(word)) << word;
    for (const char *word : {"int", "name", "timestamp", "date", "", "adds"})
        EXPECT_FALSE(isReservedKeyword(word)) << word;
}

TEST(Quote, TableNames)
{
    EXPECT_EQ(quoteTableName({"", "Goods"}), "[Goods]");
    EXPECT_EQ(quoteTableName({"dbo", "Goods"}), "[Goods]");
    EXPECT_EQ(quoteTableName({"DBO", "Goods"}), "[Goods]");
    EXPECT_EQ(quoteTableName({"sales", "Order Lines"}), "[sales].[Order Lines]");
    EXPECT_EQ(quoteTableName({"a]b", "c]]d"}), "[a]]b].[c]]]]d]");
}

TEST(Quote, StringLiterals)
{
    const struct
    {
        std::string text;
        bool unicode;
        std::string written;
    } cases[] = {
        {"", false, "''"},
        {"", true, "N''"},
        {"Chef's knife", false, "'Chef''s knife'"},
        {"''", false, "''''''"},
        {"'", true, "N''''"},
        {"中文 \xF0\x9F\x98\x80 \xF0\xA0\x80\x80", true,
         "N'中文 \xF0\x9F\x98\x80 \xF0\xA0\x80\x80'"},
        {"line1\nline2", false, "'line1\nline2'"},
        {"line1\r\nline2", false, "'line1\r\nline2'"},
        {"C:\\dir\\", false, "'C:\\dir\\'"},
        // A backslash before a line break: the server drops the added "\" + break.
        {"a\\\nb", false, "'a\\\\\n\nb'"},
        {"a\\\r\nb", false, "'a\\\\\r\n\r\nb'"},
        {"a\\\\\nb", false, "'a\\\\\\\n\nb'"},
        {"\\\n", true, "N'\\\\\n\n'"},
        {"a\\\rb", false, "'a\\\rb'"},
        {"it's\\\n'", false, "'it''s\\\\\n\n'''"},
        {std::string("nul\0byte", 8), false, std::string("'nul\0byte'", 10)},
    };
    for (const auto &c : cases) {
        std::string out;
        appendStringLiteral(out, c.text, c.unicode);
        EXPECT_EQ(out, c.written) << c.text;
    }
}

// What the server makes of a literal: quotes undoubled, backslash + line break removed.
static std::string serverReads(const std::string &literal)
{
    std::string body = literal.substr(literal[0] == 'N' ? 2 : 1);
    body.pop_back();
    std::string value;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\'') {
            value += '\'';
            ++i;
        } else if (body[i] == '\\' && body.compare(i + 1, 2, "\r\n") == 0) {
            i += 2;
        } else if (body[i] == '\\' && i + 1 < body.size() && body[i + 1] == '\n') {
            i += 1;
        } else {
            value += body[i];
        }
    }
    return value;
}

TEST(Quote, StringLiteralsRoundTrip)
{
    for (const std::string text : {"a\\\nb", "\\\r\n\\\n", "x\\\\\n\\", "'\\\n'", "\\"}) {
        std::string out;
        appendStringLiteral(out, text, false);
        EXPECT_EQ(serverReads(out), text);
    }
}

TEST(Quote, BareLiteralsLetOnlyTheirOwnFormThrough)
{
    const struct
    {
        void (*write)(std::string &, std::string_view);
        std::string text;
        std::string written;
    } cases[] = {
        {appendNumberLiteral, "0", "0"},
        {appendNumberLiteral, "-9223372036854775808", "-9223372036854775808"},
        {appendNumberLiteral, "1.7976931348623157E308", "1.7976931348623157E308"},
        {appendNumberLiteral, "-2.5E-5", "-2.5E-5"},
        {appendNumberLiteral, "1;drop table t", "'1;drop table t'"},
        {appendNumberLiteral, "", "''"},
        {appendNumberLiteral, "inf", "'inf'"},
        {appendBitLiteral, "True", "1"},
        {appendBitLiteral, "False", "0"},
        {appendBitLiteral, "true", "1"},
        {appendBitLiteral, "1", "1"},
        {appendBitLiteral, "0", "0"},
        {appendBitLiteral, "yes", "'yes'"},
        {appendBinaryLiteral, "0x", "0x"},
        {appendBinaryLiteral, "", "0x"},
        {appendBinaryLiteral, "0x00FFab", "0x00FFab"},
        {appendBinaryLiteral, "0xZZ", "'0xZZ'"},
    };
    for (const auto &c : cases) {
        std::string out;
        c.write(out, c.text);
        EXPECT_EQ(out, c.written) << c.text;
    }
    std::string out;
    appendNullLiteral(out);
    EXPECT_EQ(out, "NULL");
}

TEST(Quote, UnicodeTextTypes)
{
    for (const char *t : {"nchar", "nvarchar", "ntext", "xml", "sysname"})
        EXPECT_TRUE(isUnicodeTextType(t)) << t;
    for (const char *t : {"char", "varchar", "text", "", "NVARCHAR"})
        EXPECT_FALSE(isUnicodeTextType(t)) << t;
}
