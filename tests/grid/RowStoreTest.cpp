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
