#include "GridFixture.h"

#include <QAbstractButton>
#include <QScrollBar>

namespace sqlext::test {
namespace {

// One user action on the grid.
struct Step
{
    enum Kind { Click, Key, Corner, Drag } kind;
    int value = 0; // row, key, or last row of a drag
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    int from = 0; // first row of a drag
};

Step clickOn(int row, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    return {Step::Click, row, m};
}
Step press(int key, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    return {Step::Key, key, m};
}
Step corner()
{
    return {Step::Corner};
}
Step drag(int from, int to)
{
    return {Step::Drag, to, Qt::NoModifier, from};
}

struct GestureCase
{
    const char *name;
    std::vector<Step> steps;
    std::vector<TBookmark> list; // expected selected-rows list
    int current;                 // expected current row afterwards
};

void PrintTo(const GestureCase &c, std::ostream *os)
{
    *os << c.name;
}

const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers shift = Qt::ShiftModifier;

class GridGesture : public GridFixture, public ::testing::WithParamInterface<GestureCase>
{
protected:
    void run(const Step &step)
    {
        switch (step.kind) {
        case Step::Click:
            click(step.value, step.modifiers);
            break;
        case Step::Key:
            key(step.value, step.modifiers);
            break;
        case Step::Corner: {
            auto *button = grid.findChild<QAbstractButton *>();
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
            break;
        }
        case Step::Drag:
            sendMouse(grid.viewport(), QEvent::MouseButtonPress, rowPoint(step.from),
                      Qt::LeftButton);
            for (int row = step.from; row != step.value; row += step.value > step.from ? 1 : -1)
                sendMouse(grid.viewport(), QEvent::MouseMove, rowPoint(row), Qt::LeftButton);
            sendMouse(grid.viewport(), QEvent::MouseMove, rowPoint(step.value), Qt::LeftButton);
            sendMouse(grid.viewport(), QEvent::MouseButtonRelease, rowPoint(step.value),
                      Qt::NoButton);
            break;
        }
    }
};

TEST_P(GridGesture, FeedsTheSelectedRowsList)
{
    const GestureCase &c = GetParam();
    grid.setFocus();
    for (const Step &step : c.steps)
        run(step);
    EXPECT_EQ(list(), c.list);
    EXPECT_EQ(grid.currentRow(), c.current);
    // What is painted as selected is exactly the list.
    for (int row = 0; row < 10; ++row) {
        const bool listed =
            std::find(c.list.begin(), c.list.end(), TBookmark(row)) != c.list.end();
        EXPECT_EQ(grid.isRowSelected(row), listed) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, GridGesture,
    ::testing::Values(
        GestureCase{"NothingAfterOpen", {}, {}, 0},
        GestureCase{"ClickSelectsOne", {clickOn(3)}, {3}, 3},
        GestureCase{"ClickEmptiesFirst", {clickOn(3), clickOn(6)}, {6}, 6},
        GestureCase{"CtrlClickAdds", {clickOn(6), clickOn(2, ctrl)}, {2, 6}, 2},
        GestureCase{"CtrlClickRemoves", {clickOn(2), clickOn(4, ctrl), clickOn(2, ctrl)}, {4}, 2},
        GestureCase{"ShiftClickDown", {clickOn(2), clickOn(5, shift)}, {2, 3, 4, 5}, 5},
        GestureCase{"ShiftClickUp", {clickOn(5), clickOn(2, shift)}, {2, 3, 4, 5}, 2},
        GestureCase{"ShiftKeepsOthers",
                    {clickOn(8), clickOn(1, ctrl), clickOn(3, shift)},
                    {1, 2, 3, 8},
                    3},
        // After a Ctrl+click that unselected its row, a Shift range unselects.
        GestureCase{"ShiftAfterCtrlUnselect",
                    {clickOn(1), clickOn(6, shift), clickOn(3, ctrl), clickOn(5, shift)},
                    {1, 2, 6},
                    5},
        GestureCase{"DragDown", {drag(2, 5)}, {2, 3, 4, 5}, 5},
        GestureCase{"DragUp", {drag(7, 4)}, {4, 5, 6, 7}, 4},
        GestureCase{"DownEmpties", {clickOn(2), clickOn(4, ctrl), press(Qt::Key_Down)}, {}, 5},
        GestureCase{"CtrlDownEmpties", {clickOn(2), press(Qt::Key_Down, ctrl)}, {}, 3},
        GestureCase{"UpEmpties", {clickOn(2), press(Qt::Key_Up)}, {}, 1},
        GestureCase{"EndEmpties", {clickOn(2), press(Qt::Key_End)}, {}, 9},
        GestureCase{"ShiftDownFromFreshGrid", {press(Qt::Key_Down, shift)}, {0, 1}, 1},
        GestureCase{"ShiftDownIncludesStart",
                    {clickOn(2), press(Qt::Key_Down, shift), press(Qt::Key_Down, shift)},
                    {2, 3, 4},
                    4},
        GestureCase{"ShiftUpKeepsOthers",
                    {clickOn(8), clickOn(4, ctrl), press(Qt::Key_Up, shift)},
                    {3, 4, 8},
                    3},
        GestureCase{"ShiftEnd", {clickOn(7), press(Qt::Key_End, shift)}, {7, 8, 9}, 9},
        GestureCase{"ShiftHome", {clickOn(2), press(Qt::Key_Home, shift)}, {0, 1, 2}, 0},
        GestureCase{"EscEmpties", {clickOn(2), clickOn(4, ctrl), press(Qt::Key_Escape)}, {}, 4},
        GestureCase{"TabEmpties", {clickOn(2), press(Qt::Key_Tab)}, {}, 2},
        GestureCase{"ShiftTabEmpties", {clickOn(2), press(Qt::Key_Backtab, shift)}, {}, 2},
        // The corner cell selects every row into the list; a second click empties it.
        GestureCase{"CornerSelectsAll", {corner()}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
        GestureCase{"CornerTwiceEmpties", {corner(), corner()}, {}, 0},
        GestureCase{"CornerEmptiesASelection", {clickOn(2), clickOn(5, ctrl), corner()}, {}, 5},
        GestureCase{"ClickAfterCornerSelectsOne", {corner(), clickOn(4)}, {4}, 4},
        GestureCase{
            "CtrlA", {clickOn(2), press(Qt::Key_A, ctrl)}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(GridFixture, PageDownMovesAPageAndEmpties)
{
    // A page depends on the grid's height.
    click(2);
    const int page = grid.verticalScrollBar()->pageStep();
    key(Qt::Key_PageDown);
    EXPECT_EQ(grid.currentRow(), std::min(9, 2 + page));
    EXPECT_TRUE(list().empty());
}

// The list follows load order whatever the order of the clicks.
TEST_F(GridFixture, FifthThenSecondRowListsTheSecondFirst)
{
    click(4);
    click(1, Qt::ControlModifier);
    const TBookmarkListEh &rows = grid.SelectedRows();
    ASSERT_EQ(rows.Count(), 2);
    EXPECT_EQ(rows[0], 1u);
    EXPECT_EQ(rows[1], 4u);
    dataSet.GotoBookmark(rows[0]);
    EXPECT_EQ(dataSet.AsString(1), "Apple");
}

// A row that is merely current is not in the list.
TEST_F(GridFixture, ScriptWalkMovesTheCurrentRowButNotTheList)
{
    click(7);
    click(3, Qt::ControlModifier);
    const TBookmarkListEh &rows = grid.SelectedRows();
    std::vector<std::string> ids;
    for (int i = 0; i < rows.Count(); ++i) {
        dataSet.GotoBookmark(rows[i]);
        ids.push_back(std::string(dataSet.AsString(0)));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"3", "7"}));
    EXPECT_EQ(list(), (std::vector<TBookmark>{3, 7}));
    EXPECT_EQ(grid.currentRow(), 7);
}

TEST_F(GridFixture, OpenAndCloseEmptyTheList)
{
    click(2);
    click(5, Qt::ShiftModifier);
    ASSERT_EQ(list().size(), 4u);
    openSample(dataSet);
    EXPECT_TRUE(list().empty());
    click(3);
    dataSet.Close();
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(grid.Columns().Count(), 0);
    EXPECT_EQ(grid.currentRow(), -1);
    // Gestures on a closed grid do nothing.
    key(Qt::Key_Down);
    grid.cornerClick();
    EXPECT_TRUE(list().empty());
}

// The indicator column takes clicks like the row beside it.
TEST_F(GridFixture, IndicatorColumnClicksSelectRows)
{
    QWidget *indicator = grid.verticalHeader()->viewport();
    const QPoint at(indicator->width() / 2, rowPoint(3).y());
    QTest::mouseClick(indicator, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseClick(indicator, Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(at.x(), rowPoint(5).y()));
    EXPECT_EQ(list(), (std::vector<TBookmark>{3, 4, 5}));
    EXPECT_EQ(grid.currentRow(), 5);
}

TEST_F(GridFixture, DragPastTheBottomScrollsAndKeepsSelecting)
{
    grid.resize(420, 120);
    QCoreApplication::processEvents();
    sendMouse(grid.viewport(), QEvent::MouseButtonPress, rowPoint(0), Qt::LeftButton);
    sendMouse(grid.viewport(), QEvent::MouseMove, QPoint(20, grid.viewport()->height() + 10),
              Qt::LeftButton);
    // The grid scrolls a row per tick while the pointer stays below it.
    for (int tick = 0; tick < 200 && grid.currentRow() != 9; ++tick)
        QTest::qWait(25);
    sendMouse(grid.viewport(), QEvent::MouseButtonRelease, QPoint(20, 0), Qt::NoButton);
    EXPECT_EQ(grid.currentRow(), 9);
    EXPECT_EQ(list().size(), 10u);
    EXPECT_GT(grid.verticalScrollBar()->value(), 0);
}

} // namespace
} // namespace sqlext::test
