#include "TextForm.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

using namespace sqlext;

namespace {

template <typename T> T readBack(const std::string &text)
{
    T value{};
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(r.ec, std::errc()) << text;
    EXPECT_EQ(r.ptr, text.data() + text.size()) << text;
    return value;
}

std::string floatText(double v)
{
    std::string s;
    appendFloat(s, v);
    return s;
}

std::string realText(float v)
{
    std::string s;
    appendReal(s, v);
    return s;
}

} // namespace

TEST(TextForm, FloatIsShortestWithUpperCaseExponent)
{
    const struct
    {
        double value;
        const char *text;
    } cases[] = {
        {0.0, "0"},       {1.0, "1"},         {-2.5, "-2.5"},           {0.1, "0.1"},
        {1e-5, "1E-5"},   {2.5e20, "2.5E20"}, {-1.5e-300, "-1.5E-300"}, {123456.789, "123456.789"},
        {1e100, "1E100"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(floatText(c.value), c.text);
}

TEST(TextForm, FloatAndRealReadBackBitForBit)
{
    const double doubles[] = {0.1,
                              1.0 / 3.0,
                              -2.0 / 7.0,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::lowest(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              9007199254740993.0,
                              123456789012345678.0,
                              6.02214076e23};
    for (const double v : doubles) {
        const std::string text = floatText(v);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(readBack<double>(text)),
                  std::bit_cast<std::uint64_t>(v))
            << text;
        EXPECT_EQ(text.find('e'), std::string::npos) << text;
        EXPECT_EQ(text.find(','), std::string::npos) << text;
    }
    const float floats[] = {0.1f,
                            1.0f / 3.0f,
                            -3.4028235e38f,
                            std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::denorm_min(),
                            16777217.0f};
    for (const float v : floats) {
        const std::string text = realText(v);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(readBack<float>(text)),
                  std::bit_cast<std::uint32_t>(v))
            << text;
    }
    EXPECT_EQ(realText(0.1f), "0.1");
}

TEST(TextForm, DecimalIsExact)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"35.50", "35.5"},
        {"-0035.500", "-35.5"},
        {"12.000", "12"},
        {"-0", "0"},
        {"-0.000", "0"},
        {".5", "0.5"},
        {"0.000001", "0.000001"},
        {"123456789012.123456", "123456789012.123456"},
        {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999"},
        {"-922337203685477.5808", "-922337203685477.5808"},
        {"+7", "7"},
        {"abc", "abc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizeDecimal(c.in), c.out) << c.in;
}

TEST(TextForm, BooleanDateAndTimeForms)
{
    EXPECT_EQ(formatBoolean(true), "True");
    EXPECT_EQ(formatBoolean(false), "False");

    EXPECT_EQ(formatDate(2008, 3, 1), "2008-03-01");
    EXPECT_EQ(formatDate(1, 1, 1), "0001-01-01");
    EXPECT_EQ(formatDate(9999, 12, 31), "9999-12-31");

    EXPECT_EQ(formatTime(9, 5, 7, 0, 0), "09:05:07");
    EXPECT_EQ(formatTime(23, 59, 59, 999999900, 7), "23:59:59.9999999");
    EXPECT_EQ(formatTime(0, 0, 0, 0, 3), "00:00:00.000");
    EXPECT_EQ(formatTime(12, 0, 0, 50000000, 2), "12:00:00.05");

    // datetime and smalldatetime: milliseconds only when there are some.
    EXPECT_EQ(formatDateTime(2008, 3, 1, 0, 0, 0, 0, -1), "2008-03-01T00:00:00");
    EXPECT_EQ(formatDateTime(2008, 3, 2, 9, 30, 0, 0, -1), "2008-03-02T09:30:00");
    EXPECT_EQ(formatDateTime(1753, 1, 1, 23, 59, 59, 997000000, -1), "1753-01-01T23:59:59.997");
    EXPECT_EQ(formatDateTime(2000, 1, 1, 0, 0, 0, 3000000, -1), "2000-01-01T00:00:00.003");
    // datetime2 keeps its declared digits, zeros included.
    EXPECT_EQ(formatDateTime(2024, 2, 29, 1, 2, 3, 123456700, 7), "2024-02-29T01:02:03.1234567");
    EXPECT_EQ(formatDateTime(2024, 2, 29, 1, 2, 3, 0, 2), "2024-02-29T01:02:03.00");
    EXPECT_EQ(formatDateTime(2024, 2, 29, 1, 2, 3, 0, 0), "2024-02-29T01:02:03");

    EXPECT_EQ(formatDateTimeOffset(2024, 1, 2, 3, 4, 5, 600000000, 1, 480),
              "2024-01-02T03:04:05.6+08:00");
    EXPECT_EQ(formatDateTimeOffset(2024, 1, 2, 3, 4, 5, 0, 0, -330), "2024-01-02T03:04:05-05:30");
    EXPECT_EQ(formatDateTimeOffset(2024, 1, 2, 3, 4, 5, 0, 0, 0), "2024-01-02T03:04:05+00:00");
}

TEST(TextForm, BinaryAndGuid)
{
    EXPECT_EQ(formatBinary(""), "0x");
    EXPECT_EQ(formatBinary(std::string("\x00\x01\xab\xff", 4)), "0x0001ABFF");

    const char *upper = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    EXPECT_EQ(formatGuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"), upper);
    EXPECT_EQ(formatGuid("6f9619ff8b86d011b42d00c04fc964ff"), upper);
    EXPECT_EQ(formatGuid(upper), upper);
}
