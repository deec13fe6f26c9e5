// Code page 1252 text read as its own bytes: the collations taken for it and the conversion.

#include "ValueText.h"

#include <gtest/gtest.h>

#include <string>

#if !defined(_WIN32)
#include <iconv.h>
#endif

using namespace sqlext;

// Case does not matter. Windows Latin1_General and SQL CP1 names are taken for code page 1252,
// while UTF8 variants, other code pages, other families and unknown names are not.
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
    // The conversion appends, so out's leading "x" must remain.
    std::string out = "x";
    appendCodePage1252(out, "a\x81\x8D\x8F\x90\x9D"
                            "b");
    // Undefined bytes become the code point of the same number in UTF-8.
    EXPECT_EQ(out, "xa\u0081\u008D\u008F\u0090\u009D"
                   "b");
}

#if !defined(_WIN32)
// Every defined byte, alone and in one long text, as the system's own converter gives it.
TEST(CodePage1252, DefinedBytesAsTheSystemConvertsThem)
{
    // iconv is the reference converter.
    const iconv_t cd = iconv_open("UTF-8", "CP1252");
    ASSERT_NE(cd, iconv_t(-1));
    const auto system = [cd](std::string in) {
        // Three output bytes per input byte covers the longest UTF-8 form of any CP1252 character.
        std::string out(in.size() * 3, '\0');
        char *from = in.data();
        char *to = out.data();
        std::size_t left = in.size();
        std::size_t room = out.size();
        if (iconv(cd, &from, &left, &to, &room) == std::size_t(-1))
            return std::string("(refused)");
        out.resize(out.size() - room);
        return out;
    };
    std::string all;
    // Each defined byte, 0 included, is checked alone and then as part of one long run.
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
    appendCodePage1252(mine, all);
    EXPECT_EQ(mine, system(all));
    iconv_close(cd);
}
#endif
