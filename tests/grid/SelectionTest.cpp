#include "RowSelection.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace sqlext {
namespace {

// Random sets, toggles and ranges (many across word boundaries) against a plain vector<bool>.
TEST(RowSelection, MatchesPlainReferenceUnderRandomOperations)
{
    for (const std::size_t rows : {1u, 63u, 64u, 65u, 200u, 1000u}) {
        RowSelection selection;
        selection.reset(rows);
        std::vector<bool> reference(rows, false);
        TBookmarkListEh list(selection);
        std::mt19937 random{unsigned(rows)};
        for (int step = 0; step < 400; ++step) {
            const std::size_t a = random() % rows;
            const std::size_t b = random() % rows;
            const bool on = random() % 3 != 0;
            switch (random() % 5) {
            case 0:
                selection.set(a, on);
                reference[a] = on;
                break;
            case 1:
                reference[a] = selection.toggle(a);
                break;
            case 2:
            case 3:
                selection.setRange(a, b, on);
                for (std::size_t i = std::min(a, b); i <= std::max(a, b); ++i)
                    reference[i] = on;
                break;
            default:
                if (on) {
                    selection.selectAll();
                    reference.assign(rows, true);
                } else {
                    selection.clear();
                    reference.assign(rows, false);
                }
            }
            std::vector<TBookmark> expected;
            for (std::size_t i = 0; i < rows; ++i) {
                if (reference[i])
                    expected.push_back(i);
            }
            ASSERT_EQ(selection.count(), expected.size()) << "rows " << rows << " step " << step;
            ASSERT_EQ(list.Items(), expected) << "rows " << rows << " step " << step;
            for (std::size_t i = 0; i < rows; ++i)
                ASSERT_EQ(selection.contains(i), reference[i]);
        }
    }
}

TEST(RowSelection, ListLooksEntriesUpByHalvingAndRejectsBadIndexes)
{
    RowSelection selection;
    selection.reset(100);
    TBookmarkListEh list(selection);
    selection.set(70, true);
    selection.set(3, true);
    selection.set(64, true);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0], 3u);
    EXPECT_EQ(list[1], 64u);
    EXPECT_EQ(list.Item(2), 70u);
    EXPECT_EQ(list.IndexOf(64), 1);
    EXPECT_EQ(list.IndexOf(65), -1);
    EXPECT_THROW(list.Item(3), std::out_of_range);
    EXPECT_THROW(list.Item(-1), std::out_of_range);

    // Out-of-range rows are ignored; reset empties.
    selection.set(100, true);
    EXPECT_EQ(list.Count(), 3);
    selection.reset(10);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.Items().empty());
}

} // namespace
} // namespace sqlext
