// Values read as the server's own bytes (code page 1252 text, datetime, smalldatetime) and
// the block of cells the command line streams rows through.

#include "Loader.h"
#include "ValueText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#if !defined(_WIN32)
#include <iconv.h>
#endif

using namespace sqlext;

// The name is matched without regard to case ("Cp1", "latin1_general_bin2"). Latin1_General
// collations and the CP1 forms of SQL_Latin1_General count as code page 1252. A _UTF8 suffix,
// other code pages and other families do not, and a bare or empty name is refused.
TEST(CodePage1252, CollationsTakenForIt)
{
    const std::pair<const char *, bool> cases[] = {
        {"SQL_Latin1_General_CP1_CI_AS", true},
        {"SQL_Latin1_General_Cp1_CS_AS", true},
        {"SQL_Latin1_General_Pref_CP1_CI_AS", true},
        {"Latin1_General_100_CI_AS_SC", true},
        {"latin1_general_bin2", true},
        {"Latin1_General_100_CI_AS_SC_UTF8", false},
        {"SQL_Latin1_General_CP1250_CI_AS", false},
        {"SQL_Latin1_General_CP437_BIN", false},
        {"Cyrillic_General_CI_AS", false},
        {"Chinese_PRC_CI_AS", false},
        {"Latin1_General", false}, // no such collation: not guessed
        {"", false},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(isCodePage1252Collation(name), expected) << name;
}

TEST(CodePage1252, UndefinedBytesKeepTheirNumber)
{
    // appendCodePage1252 appends to what out already holds, so the leading "x" must survive.
    std::string out = "x";
    // Each byte tested here as undefined comes out as the code point of the same number, encoded
    // in UTF-8 (0x81 becomes U+0081). The plain letters on either side pass through unchanged.
    appendCodePage1252(out, "a\x81\x8D\x8F\x90\x9D"
                            "b");
    EXPECT_EQ(out, "xa\u0081\u008D\u008F\u0090\u009D"
                   "b");
}

#if !defined(_WIN32)
// Every defined byte, alone and in one long text, as the system's own converter gives it.
TEST(CodePage1252, DefinedBytesAsTheSystemConvertsThem)
{
    // The system's iconv serves as the reference for CP1252 to UTF-8.
    const iconv_t cd = iconv_open("UTF-8", "CP1252");
    ASSERT_NE(cd, iconv_t(-1));
    const auto system = [cd](std::string in) {
        // One CP1252 byte becomes at most three UTF-8 bytes, as 0x80 does for €, so three times
        // the input size is always room enough.
        std::string out(in.size() * 3, '\0');
        char *from = in.data();
        char *to = out.data();
        std::size_t left = in.size();
        std::size_t room = out.size();
        // A refused input gives a text that cannot match a real conversion, so the comparison
        // fails and shows it.
        if (iconv(cd, &from, &left, &to, &room) == std::size_t(-1))
            return std::string("(refused)");
        out.resize(out.size() - room);
        return out;
    };
    std::string all;
    // Every byte from 0 through 255 except the five checked above, including 0, which
    // std::string(1, char(0)) holds as a real character.
    for (int b = 0; b < 256; ++b) {
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
            continue;
        const std::string one(1, char(b));
        std::string mine;
        appendCodePage1252(mine, one);
        EXPECT_EQ(mine, system(one)) << "byte " << b;
        all += one;
    }
    std::string mine;
    // The whole run in one call checks that conversion does not depend on where a byte sits in the
    // text.
    appendCodePage1252(mine, all);
    EXPECT_EQ(mine, system(all));
    iconv_close(cd);
}
#endif

// Expected texts from an independent calendar (day numbers from 1900-01-01).
TEST(LegacyDateTime, FromTheServersBytes)
{
    // The eight bytes are a signed day count from 1900-01-01 followed by a tick count. For
    // example, -1 day with 1 tick is 1899-12-31 plus 1/300 s, shown as .003. 25919999 ticks is
    // 86399.9967 s, shown as 23:59:59.997. 150 + 300 * 3661 ticks is 3661.5 s, shown as
    // 01:01:01.500.
    struct Case
    {
        std::int32_t days;
        std::uint32_t ticks; // 1/300 s
        const char *text;
    };
    const Case datetimes[] = {
        {0, 0, "1900-01-01T00:00:00"},
        {-1, 1, "1899-12-31T00:00:00.003"},
        {-53690, 0, "1753-01-01T00:00:00"},
        {2958463, 25919999, "9999-12-31T23:59:59.997"},
        {59, 2, "1900-03-01T00:00:00.007"}, // 1900 has no leap day
        {36583, 150 + 300 * 3661, "2000-02-29T01:01:01.500"},
    };
    for (const Case &c : datetimes) {
        char bytes[8];
        std::memcpy(bytes, &c.days, 4);
        std::memcpy(bytes + 4, &c.ticks, 4);
        ValueTextBuffer buffer;
        const auto text = legacyDateTimeText(bytes, 8, buffer);
        ASSERT_TRUE(text) << c.text;
        EXPECT_EQ(*text, c.text);
    }
    // smalldatetime: unsigned days and minutes.
    const std::uint16_t small[] = {65535, 1439};
    ValueTextBuffer buffer;
    const auto text = legacyDateTimeText(reinterpret_cast<const char *>(small), 4, buffer);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "2079-06-06T23:59:00");
    // Only lengths 8 and 4 are known. Any other length gives no text rather than a guess.
    EXPECT_FALSE(legacyDateTimeText("12345678", 6, buffer)); // not a form it knows
}

TEST(CellBlock, HoldsRowsAcrossGrowthAndRefills)
{
    // A block of two columns, filled one cell at a time in row order.
    CellBlock block(2);
    // Row 151 holds a 100000-byte value, which forces the cell storage to grow partway through the
    // rows.
    const std::string big(100000, 'x'); // past the first buffer
    for (int round = 0; round < 2; ++round) {
        // The second round clears and refills the same block, which checks that cleared storage is
        // reused correctly.
        block.clear();
        for (int r = 0; r < 300; ++r) {
            block.append(0, std::to_string(r));
            if (r % 3 == 0)
                block.appendNull(1);
            else
                block.append(1, r == 151 ? std::string_view(big) : std::string_view());
        }
        ASSERT_EQ(block.rowCount(), 300u);
        for (std::size_t r = 0; r < 300; ++r) {
            EXPECT_EQ(block.cell(r, 0).text, std::to_string(r));
            EXPECT_FALSE(block.cell(r, 0).isNull);
            EXPECT_EQ(block.cell(r, 1).isNull, r % 3 == 0) << r;
            EXPECT_EQ(block.cell(r, 1).text.size(), r == 151 ? big.size() : 0u);
        }
    }
}
