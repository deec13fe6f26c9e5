#include "DataSet.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sqlext::test {
namespace {

// Every cell reads back as written across block ends, chunk changes, the change of a block
// to 32-bit ends and values larger than a chunk; NULLs and empty texts stay apart.
TEST(RowStore, KeepsEveryCellAcrossBlocksAndChunks)
{
    struct Case
    {
        const char *what;
        std::size_t rows;
        std::size_t shortest;
        std::size_t longest;
    };
    const Case cases[] = {
        {"short texts, many blocks", 5000, 0, 12},
        {"every length a value is copied by in pieces", 3000, 0, 40},
        {"texts that fill a block past 64 KiB", 1200, 200, 900},
        {"texts larger than a chunk", 10, 3000, 6 << 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(7);
        std::vector<std::optional<std::string>> expected;
        RowStore store(2);
        for (std::size_t r = 0; r < c.rows; ++r) {
            const std::size_t length = c.shortest + random() % (c.longest - c.shortest + 1);
            std::string text(length, char('a' + r % 26));
            if (!text.empty())
                text.back() = char('0' + r % 10);
            if (random() % 7 == 0) {
                store.appendNull(0);
                expected.push_back(std::nullopt);
            } else {
                store.append(0, text);
                expected.push_back(text);
            }
            store.append(1, std::to_string(r));
        }
        ASSERT_EQ(store.rowCount(), c.rows);
        for (std::size_t r = 0; r < c.rows; ++r) {
            ASSERT_EQ(store.isNull(r, 0), !expected[r].has_value()) << "row " << r;
            ASSERT_EQ(store.text(r, 0), expected[r].value_or("")) << "row " << r;
            ASSERT_FALSE(store.isNull(r, 1));
            ASSERT_EQ(store.text(r, 1), std::to_string(r));
        }
    }
}

// A cleared store is empty and takes new rows as a fresh one would: no text, NULL or row
// of the rows before comes back, however often it is refilled.
TEST(RowStore, ClearedStoreTakesNewRows)
{
    RowStore store(2);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::size_t rows = 700 - std::size_t(round) * 300;
        const auto text = [&](std::size_t r) {
            return std::string(r % 37, char('a' + round)) + std::to_string(r);
        };
        for (std::size_t r = 0; r < rows; ++r) {
            // NULLs fall on other rows in each round.
            if ((r + std::size_t(round)) % 5 == 0)
                store.appendNull(0);
            else
                store.append(0, text(r));
            store.append(1, std::to_string(r * 3 + std::size_t(round)));
        }
        ASSERT_EQ(store.rowCount(), rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const bool null = (r + std::size_t(round)) % 5 == 0;
            ASSERT_EQ(store.isNull(r, 0), null) << "row " << r;
            ASSERT_EQ(store.text(r, 0), null ? std::string() : text(r)) << "row " << r;
            ASSERT_EQ(store.text(r, 1), std::to_string(r * 3 + std::size_t(round)));
        }
        store.clear();
        ASSERT_EQ(store.rowCount(), 0u);
        ASSERT_EQ(store.columnCount(), 2u);
    }
}

// Moving a store keeps its texts where they are: views taken before stay valid.
TEST(RowStore, MoveKeepsTheTexts)
{
    RowStore store(1);
    for (int r = 0; r < 1000; ++r)
        store.append(0, "value " + std::to_string(r));
    const std::string_view before = store.text(999, 0);
    RowStore moved = std::move(store);
    EXPECT_EQ(moved.text(999, 0).data(), before.data());
    EXPECT_EQ(moved.text(999, 0), "value 999");
    EXPECT_EQ(moved.text(0, 0), "value 0");
}

} // namespace
} // namespace sqlext::test
