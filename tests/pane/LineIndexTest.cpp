#include "LineIndex.h"
#include "DisplayLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sqlext;

namespace {

std::vector<std::string> linesOf(const LineIndex &index, std::string_view text)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < index.size(); ++i)
        lines.emplace_back(index.line(text, i));
    return lines;
}

struct IndexCase
{
    const char *name;
    std::string text;
    std::vector<std::string> lines;
};

const std::vector<IndexCase> kIndexCases = {
    {"empty", "", {""}},
    {"one line", "a", {"a"}},
    {"lf", "a\nb", {"a", "b"}},
    {"crlf", "a\r\nb", {"a", "b"}},
    {"trailing break", "a\n", {"a", ""}},
    {"only a break", "\n", {"", ""}},
    {"mixed breaks", "x\r\ny\nz\r\n", {"x", "y", "z", ""}},
    {"lone cr stays in its line", "a\rb\r", {"a\rb\r"}},
    {"empty crlf lines", "\r\n\r\n", {"", "", ""}},
    {"statement spanning lines",
     "insert into [t] values (N'a\nb')\r\ninsert into [t] values (N'c')",
     {"insert into [t] values (N'a", "b')", "insert into [t] values (N'c')"}},
};

} // namespace

TEST(LineIndex, SplitsAtLineBreaksAndFindsTheLineOfEveryOffset)
{
    for (const IndexCase &c : kIndexCases) {
        SCOPED_TRACE(c.name);
        LineIndex index;
        index.build(c.text);
        EXPECT_EQ(linesOf(index, c.text), c.lines);
        // Every byte, breaks included, belongs to the line that it ends or is part of.
        for (std::size_t line = 0; line < index.size(); ++line)
            for (std::uint64_t at = index.start(c.text, line); at < index.next(c.text, line); ++at)
                EXPECT_EQ(index.lineOf(c.text, at), line) << "offset " << at;
        EXPECT_EQ(index.lineOf(c.text, c.text.size()), index.size() - 1);
    }
}

TEST(LineIndex, ExtendingAtAnySplitGivesTheSameIndexAsBuildingAtOnce)
{
    for (const IndexCase &c : kIndexCases) {
        LineIndex whole;
        whole.build(c.text);
        for (std::size_t split = 0; split <= c.text.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(split));
            LineIndex grown;
            grown.build(std::string_view(c.text).substr(0, split));
            grown.extend(c.text, split);
            EXPECT_EQ(linesOf(grown, c.text), c.lines);
            EXPECT_EQ(grown.longestLine(), whole.longestLine());
        }
    }
}

// Thousands of lines whose groups fall in each of the index's forms (breaks looked up in the
// text, 16-bit offsets, 64-bit starts) and mixes of them, against the starts counted plainly.
TEST(LineIndex, LargeTextsOfShortMediumAndLongLinesAgreeWithAPlainCount)
{
    struct Case
    {
        const char *name;
        std::size_t shortest;
        std::size_t longest;
    };
    const Case cases[] = {
        {"short lines", 0, 40},
        {"lines of a few hundred bytes", 60, 250},
        {"long lines", 200, 3000},
        {"every length", 0, 1500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        std::vector<std::uint64_t> starts{0};
        unsigned seed = 12345;
        for (int i = 0; i < 3000; ++i) {
            seed = seed * 1103515245 + 12345;
            text.append(c.shortest + (seed >> 8) % (c.longest - c.shortest + 1), 'a' + i % 26);
            text += i % 5 == 0 ? "\r\n" : "\n";
            starts.push_back(text.size());
        }
        text += "last";
        for (const std::size_t split : {std::size_t(0), text.size() / 3, text.size()}) {
            LineIndex index;
            index.build(std::string_view(text).substr(0, split));
            index.extend(text, split);
            ASSERT_EQ(index.size(), starts.size());
            for (std::size_t line = 0; line < starts.size(); ++line) {
                ASSERT_EQ(index.start(text, line), starts[line]) << "line " << line;
                ASSERT_EQ(index.lineOf(text, starts[line]), line);
                if (starts[line] > 0)
                    ASSERT_EQ(index.lineOf(text, starts[line] - 1), line - 1);
            }
            EXPECT_EQ(index.line(text, starts.size() - 1), "last");
            EXPECT_EQ(index.lineOf(text, text.size()), starts.size() - 1);
        }
    }
}

TEST(LineIndex, LongestLineCountsBytesWithoutTheBreak)
{
    const std::string text = "ab\r\nabc\n\xE4\xB8\xAD\r\nx";
    LineIndex index;
    index.build(text);
    EXPECT_EQ(index.longestLine(), 1u); // "中" is 3 bytes too; the first of equals wins
    index.build("a\n" + std::string(10, 'z'));
    EXPECT_EQ(index.longestLine(), 1u);
}

namespace {

struct DisplayCase
{
    const char *name;
    std::string bytes;
    std::u16string shown;
    std::vector<std::size_t> byteOf;
};

const std::vector<DisplayCase> kDisplayCases = {
    {"ascii", "abc", u"abc", {0, 1, 2, 3}},
    {"chinese", "\xE4\xB8\xAD\xE6\x96\x87", u"中文", {0, 3, 6}},
    {"beyond the BMP", "a\xF0\x9F\x98\x80", u"a\U0001F600", {0, 1, 1, 5}},
    {"controls as pictures", "a\tb\x01\x7F", u"a\u2409b\u2401\u2421", {0, 1, 2, 3, 4, 5}},
    {"nul", std::string("a\0b", 3), u"a\u2400b", {0, 1, 2, 3}},
    {"truncated sequence", "\xC3", u"\uFFFD", {0, 1}},
    {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD", {0, 1, 2}},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", {0, 1, 2, 3}},
    {"right-to-left override",
     "a\xE2\x80\xAE"
     "b",
     u"a\uFFFDb",
     {0, 1, 4, 5}},
    {"line separator", "\xE2\x80\xA8", u"\uFFFD", {0, 3}},
    {"C1 control", "\xC2\x85", u"\uFFFD", {0, 2}},
};

} // namespace

TEST(DisplayLine, ShowsEveryByteHarmlesslyAndMapsUnitsBackToBytes)
{
    for (const DisplayCase &c : kDisplayCases) {
        SCOPED_TRACE(c.name);
        const DisplayLine line = makeDisplayLine(c.bytes);
        EXPECT_EQ(line.text, QString::fromStdU16String(c.shown));
        EXPECT_EQ(line.byteOf, c.byteOf);
    }
    // Without control pictures in the font: a tab as an arrow, the others as U+FFFD.
    const DisplayLine plain = makeDisplayLine("a\tb\x01\x7F", ControlGlyphs::Replacement);
    EXPECT_EQ(plain.text, QString::fromStdU16String(u"a\u2192b\uFFFD\uFFFD"));
}

TEST(DisplayLine, CharacterStartStepsBackOnlyInsideAWellFormedCharacter)
{
    const struct
    {
        std::string text;
        std::size_t offset;
        std::size_t start;
    } cases[] = {
        {"a\xE4\xB8\xAD"
         "b",
         2, 1},
        {"a\xE4\xB8\xAD"
         "b",
         3, 1},
        {"a\xE4\xB8\xAD"
         "b",
         4, 4},
        {"\xF0\x9F\x98\x80", 3, 0},
        {"\x80\x80", 1, 1},
        {"a", 5, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(characterStart(c.text, c.offset), c.start) << c.offset;
}
