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
        {"区域2", "区域2"},
        {"a٣", "a٣"},                               // Arabic-Indic digit after the first character
        {"٣a", "[٣a]"},                             // ... but not first
        {"面积㎡", "[面积㎡]"},                     // symbol (So)
        {"价格￥", "[价格￥]"},                     // currency sign (Sc)
        {"e\xCC\x81", "[e\xCC\x81]"},               // combining acute accent (Mn)
        {"\xF0\xA0\x80\x80", "[\xF0\xA0\x80\x80]"}, // a supplementary letter (U+20000)
        {"Ⅻ", "Ⅻ"},                                 // letter number (Nl)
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
    // Only the schema spelled exactly dbo is the default one in every collation.
    EXPECT_EQ(quoteTableName({"DBO", "Goods"}), "[DBO].[Goods]");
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
        {"a\\\rb", false, "'a\\'+CHAR(13)+'b'"}, // a lone CR is no line break
        {"it's\\\n'", false, "'it''s\\\\\n\n'''"},
        // Characters a file or clipboard would not keep travel as CHAR(n) / NCHAR(n).
        {std::string("nul\0byte", 8), false, "'nul'+CHAR(0)+'byte'"},
        {std::string("a\0b", 3), true, "N'a'+NCHAR(0)+N'b'"},
        {"\x01", true, "NCHAR(1)"},
        {"\x1F'\x7F", false, "CHAR(31)+'''\x7F'"},
        {"tab\there", false, "'tab\there'"},
        {"a\rb\r\n", true, "N'a'+NCHAR(13)+N'b\r\n'"},
        {"\x1b[0m\x1b", true, "NCHAR(27)+N'[0m'+NCHAR(27)"},
        // Lone surrogates, as the loader holds them (ED A0..BF xx).
        {"a\xED\xA0\x80", true, "N'a'+NCHAR(55296)"},
        {"\xED\xBF\xBFz", true, "NCHAR(57343)+N'z'"},
        {"\xED\x9F\xBF", true, "N'\xED\x9F\xBF'"}, // U+D7FF is an ordinary character
        // Outside ASCII a '...' literal would go through the target's code page.
        {"中文", false, "N'中文'"},
        {"café's", false, "N'café''s'"},
        {std::string("é\0", 3), false, "N'é'+NCHAR(0)"},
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

// Plain runs are skipped a word at a time: a character that needs care is found wherever
// it stands in a longer text.
TEST(Quote, SpecialCharactersAreFoundAtEveryPosition)
{
    for (std::size_t pos = 0; pos < 24; ++pos) {
        const std::string head(pos, 'a'), tail(23 - pos, 'b');
        std::string out;
        appendStringLiteral(out, head + "'" + tail, false);
        EXPECT_EQ(out, "'" + head + "''" + tail + "'") << pos;
        out.clear();
        appendStringLiteral(out, head + '\x02' + tail, true);
        const std::string before = head.empty() ? "" : "N'" + head + "'+";
        const std::string after = tail.empty() ? "" : "+N'" + tail + "'";
        EXPECT_EQ(out, before + "NCHAR(2)" + after) << pos;
        out.clear();
        appendStringLiteral(out, head + "é" + tail, false);
        EXPECT_EQ(out, "N'" + head + "é" + tail + "'") << pos;
        out.clear();
        appendStringLiteral(out, head + "\xED\xA0\x81" + tail, true);
        EXPECT_EQ(out, before + "NCHAR(55297)" + after) << pos;
    }
}

TEST(Quote, LongJoinedLiteralsAreMaxTypes)
{
    // "+" of two non-max strings is cut at 8000 bytes; the first piece makes it max.
    const std::string half(4500, 'x');
    std::string out;
    appendStringLiteral(out, half + '\0' + half, false);
    EXPECT_EQ(out, "CAST('" + half + "' AS varchar(max))+CHAR(0)+'" + half + "'");
    out.clear();
    appendStringLiteral(out, '\0' + half, true);
    EXPECT_EQ(out, "CAST(N'' AS nvarchar(max))+NCHAR(0)+N'" + half + "'");
    out.clear();
    appendStringLiteral(out, std::string(9000, 'y'), false); // one piece: no CAST
    EXPECT_EQ(out, "'" + std::string(9000, 'y') + "'");
}

TEST(Quote, FloatLiteralsReadBackAsTheSameValue)
{
    const struct
    {
        std::string text;
        bool real;
        std::string written;
    } cases[] = {
        {"1E-10", true, "1.000000013351432E-10"},
        {"0.1", true, "0.10000000149011612E0"},
        {"3.4028235E38", true, "3.4028234663852886E38"},
        {"-1.4E-45", true, "-1.401298464324817E-45"},
        {"2.5", true, "2.5E0"},
        {"0", true, "0E0"},
        {"1E-10", false, "1E-10"},
        {"0.1", false, "0.1E0"},
        {"-1.7976931348623157E308", false, "-1.7976931348623157E308"},
        {"5", false, "5E0"},
        {"+5", false, "5E0"},
        {"nan", false, "'nan'"},
        {"1;x", true, "'1;x'"},
    };
    for (const auto &c : cases) {
        std::string out;
        appendFloatLiteral(out, c.text, c.real);
        EXPECT_EQ(out, c.written) << c.text;
    }
}

TEST(Quote, VariantLiteralsKeepTheirBaseType)
{
    const struct
    {
        std::string declaration;
        std::string value;
        std::string written;
    } cases[] = {
        {"int", "5", "CAST(5 AS int)"},
        {"bigint", "-9223372036854775808", "CAST(-9223372036854775808 AS bigint)"},
        {"bit", "True", "CAST(1 AS bit)"},
        {"varbinary(3)", "0x0102FF", "CAST(0x0102FF AS varbinary(3))"},
        {"binary(2)", "0x", "CAST(0x AS binary(2))"},
        {"datetime", "2008-03-01T09:30:00.997", "CAST('2008-03-01T09:30:00.997' AS datetime)"},
        {"datetimeoffset(7)", "2008-03-01T09:30:00.0000000+08:00",
         "CAST('2008-03-01T09:30:00.0000000+08:00' AS datetimeoffset(7))"},
        {"nvarchar(2)", "ab", "CAST(N'ab' AS nvarchar(2))"},
        {"nchar(3)", "a'b", "CAST(N'a''b' AS nchar(3))"},
        {"varchar(4)", "中", "CAST(N'中' AS varchar(4))"},
        {"varchar(3)", std::string("a\0b", 3), "CAST('a'+CHAR(0)+'b' AS varchar(3))"},
        {"decimal(9,2)", "12.5", "CAST('12.5' AS decimal(9,2))"},
        {"money", "-0.0001", "CAST('-0.0001' AS money)"},
        {"float", "0.1", "CAST(0.1E0 AS float)"},
        {"real", "0.10000000149011612", "CAST(0.10000000149011612E0 AS real)"},
        {"uniqueidentifier", "6F9619FF-8B86-D011-B42D-00C04FC964FF",
         "CAST('6F9619FF-8B86-D011-B42D-00C04FC964FF' AS uniqueidentifier)"},
        {"nvarchar(1)", "", "CAST(N'' AS nvarchar(1))"},
    };
    for (const auto &c : cases) {
        std::string out;
        appendVariantLiteral(out, variantText(c.declaration, c.value));
        EXPECT_EQ(out, c.written) << c.declaration;
    }
    // Without a known declaration nothing but a text literal reaches the line.
    for (const auto &[text, written] : {std::pair<std::string, std::string>{"5", "N'5'"},
                                        {"int;drop 5", "N'int;drop 5'"},
                                        {"point 0x01", "N'point 0x01'"},
                                        {"int) 5", "N'int) 5'"}}) {
        std::string out;
        appendVariantLiteral(out, text);
        EXPECT_EQ(out, written) << text;
    }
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
