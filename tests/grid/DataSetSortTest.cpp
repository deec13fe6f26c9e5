#include "GridFixture.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace sqlext::test {
namespace {

int referenceCompare(const std::string &a, const std::string &b, bool exact)
{
    if (exact)
        return a < b ? -1 : (a == b ? 0 : 1);
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : int(c); };
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return fold(a[i]) < fold(b[i]) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The permutation a plain stable sort with whole-value comparisons gives.
std::vector<TBookmark> referenceOrder(const std::vector<std::string> &values, TFieldType type,
                                      bool descending)
{
    const bool numeric = type == ftInteger || type == ftFloat || type == ftBCD;
    std::vector<TBookmark> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](TBookmark x, TBookmark y) {
        const std::string &a = values[x];
        const std::string &b = values[y];
        int c;
        if (a == "\x01" || b == "\x01")
            c = (a == "\x01") == (b == "\x01") ? 0 : (a == "\x01" ? -1 : 1);
        else if (numeric)
            c = std::stod(a) < std::stod(b) ? -1 : (std::stod(a) > std::stod(b) ? 1 : 0);
        else
            c = referenceCompare(a, b, type == ftDateTime);
        return descending ? c > 0 : c < 0;
    });
    return order;
}

struct SortCase
{
    const char *name;
    TFieldType type;
    std::vector<std::string> (*make)(std::mt19937 &random, std::size_t n);
};

void PrintTo(const SortCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<std::string> texts(std::mt19937 &random, std::size_t n)
{
    // Few letters and shared prefixes longer than eight bytes, so that keys tie often.
    const std::string prefixes[] = {"", "Prefix-shared-", "prefix-SHARED-", "ab"};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) {
        if (random() % 17 == 0) {
            out.push_back("\x01");
            continue;
        }
        std::string s = prefixes[random() % 4];
        const std::size_t length = random() % 12;
        for (std::size_t k = 0; k < length; ++k)
            s += "aAbB\xe4\xb8\xad"[random() % 7];
        if (random() % 20 == 0)
            s += '\0';
        out.push_back(s);
    }
    return out;
}

// All texts share a first part and are never shorter than five characters.
std::vector<std::string> codes(std::mt19937 &random, std::size_t n)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) {
        std::string s = random() % 2 ? "ORD-" : "ord-";
        for (std::size_t k = 0, length = 1 + random() % 6; k < length; ++k)
            s += char('0' + random() % 3);
        if (random() % 3 == 0)
            s += "xX"[random() % 2];
        out.push_back(s);
    }
    return out;
}

// Texts that agree over hundreds of characters, many of them equal.
std::vector<std::string> longTexts(std::mt19937 &random, std::size_t n)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) {
        std::string s(250 + random() % 20, 'q');
        s += "Aa"[random() % 2];
        if (random() % 2)
            s += char('a' + random() % 3);
        out.push_back(s);
    }
    return out;
}

std::vector<std::string> integers(std::mt19937 &random, std::size_t n)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) {
        if (random() % 19 == 0)
            out.push_back("\x01");
        else
            out.push_back(std::to_string(int(random() % 2001) - 1000));
    }
    return out;
}

std::vector<std::string> decimals(std::mt19937 &random, std::size_t n)
{
    const char *fixed[] = {"-0", "0", "1E+300", "-1.5E-7", "123456789.25", "-123456789.25"};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) {
        if (random() % 5 == 0)
            out.push_back(fixed[random() % 6]);
        else
            out.push_back(std::to_string((int(random() % 20001) - 10000) / 100.0));
    }
    return out;
}

std::vector<std::string> datetimes(std::mt19937 &random, std::size_t n)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) {
        char text[40];
        std::snprintf(text, sizeof text, "20%02u-0%u-1%uT1%u:00:0%u", unsigned(random() % 30),
                      unsigned(random() % 3 + 1), unsigned(random() % 3), unsigned(random() % 3),
                      unsigned(random() % 3));
        std::string s = text;
        if (random() % 2)
            s += "." + std::to_string(random() % 1000);
        out.push_back(s);
    }
    return out;
}

class DataSetSort : public ::testing::TestWithParam<SortCase>
{
};

// Sizes below and above the radix cut-over, ascending and descending, NULLs and ties.
TEST_P(DataSetSort, OrdersLikeAStableWholeValueSort)
{
    const SortCase &c = GetParam();
    for (const std::size_t n : {0u, 5u, 300u, 5000u}) {
        std::mt19937 random{unsigned(n) + 7};
        const std::vector<std::string> values = c.make(random, n);
        std::vector<std::vector<std::string>> rows;
        for (const std::string &v : values)
            rows.push_back({v});
        TDataSet dataSet;
        dataSet.Open({field("v", c.type)}, makeRows(1, rows));
        for (const bool descending : {false, true}) {
            dataSet.SetSort(descending ? "v DESC" : "v");
            const std::vector<TBookmark> expected = referenceOrder(values, c.type, descending);
            std::vector<TBookmark> actual;
            for (std::size_t row = 0; row < n; ++row) {
                actual.push_back(dataSet.LoadPosition(row));
                ASSERT_EQ(dataSet.DisplayRow(actual.back()), row);
            }
            ASSERT_EQ(actual, expected) << c.name << " n=" << n << " desc=" << descending;
        }
        dataSet.SetSort("");
        for (std::size_t row = 0; row < n; ++row)
            ASSERT_EQ(dataSet.LoadPosition(row), row);
    }
}

INSTANTIATE_TEST_SUITE_P(FieldTypes, DataSetSort,
                         ::testing::Values(SortCase{"text", ftString, texts},
                                           SortCase{"codes", ftString, codes},
                                           SortCase{"long", ftString, longTexts},
                                           SortCase{"integer", ftInteger, integers},
                                           SortCase{"decimal", ftBCD, decimals},
                                           SortCase{"datetime", ftDateTime, datetimes}),
                         [](const auto &info) { return std::string(info.param.name); });

// Values a double cannot tell apart still come out in exact order.
TEST(DataSetSortExact, OrdersBeyondDoublePrecision)
{
    struct Case
    {
        TFieldType type;
        std::vector<std::string> ascending;
    };
    const Case cases[] = {
        {ftBCD,
         {"-12345678901234567890.5", "-12345678901234567890.25", "-1", "-0.000000000000000000002",
          "0", "0.000000000000000000001", "0.00000000000000000001", "12345678901234567890.25",
          "12345678901234567890.250001", "12345678901234567891"}},
        {ftBCD, {"-20000.5", "-20000.25", "-3", "-0.01", "0", "0.005", "1", "1.5", "99999.99"}},
        {ftLargeint,
         {"-9223372036854775808", "-9223372036854775807", "-1", "0", "9223372036854775806",
          "9223372036854775807"}},
    };
    for (const Case &c : cases) {
        // Load order: a fixed shuffle.
        std::vector<std::size_t> load(c.ascending.size());
        std::iota(load.begin(), load.end(), 0);
        std::shuffle(load.begin(), load.end(), std::mt19937(3));
        std::vector<std::vector<std::string>> rows;
        for (const std::size_t i : load)
            rows.push_back({c.ascending[i]});
        TDataSet dataSet;
        dataSet.Open({field("v", c.type)}, makeRows(1, rows));
        for (const bool descending : {false, true}) {
            dataSet.SetSort(descending ? "v DESC" : "v");
            std::vector<std::string> shown;
            for (std::size_t row = 0; row < rows.size(); ++row)
                shown.push_back(rows[dataSet.LoadPosition(row)][0]);
            std::vector<std::string> expected = c.ascending;
            if (descending)
                std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(shown, expected);
        }
    }
}

// datetimeoffset values order by their UTC instant; equal instants keep load order. Each
// value carries its rank in time (NULL below all), and the table repeats to reach the radix
// passes as well as the small-input sort.
TEST(DataSetSortExact, OrdersDateTimeOffsetByInstant)
{
    struct Value
    {
        const char *text;
        int rank;
    };
    const Value values[] = {
        {"2020-01-01T10:00:00+05:00", 3},          // 05:00 UTC
        {"2020-01-01T06:00:00+00:00", 7},          // later by the clock, later in time
        {"\x01", -1},                              // NULL
        {"2020-01-01T00:30:00-05:00", 6},          // 05:30 UTC, though the earliest local time
        {"2020-01-01T05:00:00+00:00", 3},          // the same instant as the first
        {"2019-12-31T23:00:00.5-06:00", 5},        // across midnight and the year
        {"2020-01-01T05:00:00.0000001+00:00", 4},  // one tick later
        {"2020-01-01T19:00:00+14:00", 3},          // the same instant again
        {"0001-01-01T00:00:00+14:00", 0},          // before 0001-01-01 UTC
        {"9999-12-31T23:59:59.9999999-14:00", 10}, // after 9999-12-31 UTC
        {"2020-03-01T00:00:00+00:00", 9},          // after the leap day
        {"2020-02-29T23:59:59.9999999+00:00", 8},
        {"2020-01-01T04:59:59.9+00:00", 1}, // fractions of different lengths
        {"2020-01-01T09:59:59.99+05:00", 2},
    };
    for (const std::size_t copies : {1u, 10u}) {
        std::vector<std::vector<std::string>> rows;
        std::vector<int> ranks;
        for (std::size_t c = 0; c < copies; ++c) {
            for (const Value &v : values) {
                rows.push_back({v.text});
                ranks.push_back(v.rank);
            }
        }
        FieldInfo f = field("v", ftDateTime);
        f.sqlType = "datetimeoffset";
        TDataSet dataSet;
        dataSet.Open({f}, makeRows(1, rows));
        for (const bool descending : {false, true}) {
            std::vector<TBookmark> expected(rows.size());
            std::iota(expected.begin(), expected.end(), 0);
            std::stable_sort(expected.begin(), expected.end(), [&](TBookmark a, TBookmark b) {
                if (descending) // NULLs last, other ties in load order
                    return ranks[a] > ranks[b];
                return ranks[a] < ranks[b];
            });
            dataSet.SetSort(descending ? "v DESC" : "v");
            std::vector<TBookmark> actual;
            for (std::size_t row = 0; row < rows.size(); ++row)
                actual.push_back(dataSet.LoadPosition(row));
            EXPECT_EQ(actual, expected) << "copies=" << copies << " desc=" << descending;
        }
    }
}

TEST(DataSetSortCurrentRow, StaysOnItsRecordAndPastTheEndStaysPastTheEnd)
{
    TDataSet dataSet;
    openSample(dataSet);
    dataSet.GotoBookmark(1); // "Apple"
    dataSet.SetSort("name");
    EXPECT_EQ(dataSet.RecNo(), 0u);
    EXPECT_EQ(dataSet.Bookmark(), 1u);
    dataSet.MoveTo(dataSet.RecordCount());
    ASSERT_TRUE(dataSet.Eof());
    dataSet.SetSort("name DESC");
    EXPECT_TRUE(dataSet.Eof());
    EXPECT_THROW(dataSet.SetSort("note"), std::runtime_error);
    EXPECT_THROW(dataSet.SetSort("missing"), std::runtime_error);
}

} // namespace
} // namespace sqlext::test
