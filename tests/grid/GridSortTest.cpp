#include "GridFixture.h"

#include <QGuiApplication>
#include <QSignalSpy>

namespace sqlext::test {
namespace {

// The window's title-button handler: straight into the sort cycle.
class GridSortFixture : public GridFixture
{
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        QObject::connect(
            &grid, &TDBGridEh::titleBtnClick, &grid,
            [](TDBGridEh *g, int aCol, TColumnEh *column) { SortGridByColumn(g, aCol, column); });
    }
    TSortMarkerEh marker(int column) { return grid.Columns()[column].Title.SortMarker; }
    std::vector<TSortMarkerEh> markers()
    {
        std::vector<TSortMarkerEh> out;
        for (int i = 0; i < grid.Columns().Count(); ++i)
            out.push_back(marker(i));
        return out;
    }
};

TEST_F(GridSortFixture, ThreeClicksGoUpDownAndBackToLoadOrder)
{
    const std::vector<std::string> loaded = shownColumn(1);
    clickTitle(1);
    EXPECT_EQ(marker(1), smUpEh);
    EXPECT_EQ(dataSet.Sort(), "name");
    EXPECT_EQ(shownColumn(1),
              (std::vector<std::string>{"Apple", "banana", "cherry", "Date", "elder", "fig",
                                        "grape", "honeydew", "kiwi", "lime"}));
    clickTitle(1);
    EXPECT_EQ(marker(1), smDownEh);
    EXPECT_EQ(dataSet.Sort(), "name DESC");
    EXPECT_EQ(shownColumn(1).front(), "lime");
    EXPECT_EQ(shownColumn(1).back(), "Apple");
    clickTitle(1);
    EXPECT_EQ(marker(1), smNoneEh);
    EXPECT_EQ(dataSet.Sort(), "");
    EXPECT_EQ(shownColumn(1), loaded);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(GridSortFixture, OneMarkerAcrossTwoColumns)
{
    clickTitle(1);
    clickTitle(3);
    EXPECT_EQ(markers(), (std::vector<TSortMarkerEh>{smNoneEh, smUpEh, smNoneEh, smNoneEh}))
        << "the column named with ';' is never sorted";
    clickTitle(0);
    EXPECT_EQ(markers(), (std::vector<TSortMarkerEh>{smUpEh, smNoneEh, smNoneEh, smNoneEh}));
    clickTitle(0);
    clickTitle(1);
    EXPECT_EQ(markers(), (std::vector<TSortMarkerEh>{smNoneEh, smUpEh, smNoneEh, smNoneEh}));
    EXPECT_EQ(dataSet.Sort(), "name");
    // The cleared column starts again at ascending.
    clickTitle(0);
    EXPECT_EQ(markers(), (std::vector<TSortMarkerEh>{smUpEh, smNoneEh, smNoneEh, smNoneEh}));
    EXPECT_EQ(dataSet.Sort(), "id");
    // Writing the marker a column already has changes nothing.
    grid.Columns()[2].Title.SortMarker = smNoneEh;
    EXPECT_EQ(marker(0), smUpEh);
}

TEST_F(GridSortFixture, DoubleClickOnATitleMovesTheCycleOneStep)
{
    QWidget *titles = grid.horizontalHeader()->viewport();
    const QPoint at = titlePoint(1);
    // The sequence Qt delivers for a double click.
    sendMouse(titles, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(titles, QEvent::MouseButtonRelease, at, Qt::NoButton);
    sendMouse(titles, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(titles, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    sendMouse(titles, QEvent::MouseButtonRelease, at, Qt::NoButton);
    EXPECT_EQ(marker(1), smUpEh);
}

TEST_F(GridSortFixture, TitleReleasedElsewhereRaisesNothing)
{
    QSignalSpy spy(&grid, &TDBGridEh::titleBtnClick);
    QWidget *titles = grid.horizontalHeader()->viewport();
    sendMouse(titles, QEvent::MouseButtonPress, titlePoint(0), Qt::LeftButton);
    sendMouse(titles, QEvent::MouseMove, titlePoint(1), Qt::LeftButton);
    sendMouse(titles, QEvent::MouseButtonRelease, titlePoint(1), Qt::NoButton);
    EXPECT_EQ(spy.count(), 0);
    clickTitle(1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][1].toInt(), 1);
    EXPECT_EQ(spy[0][2].value<TColumnEh *>(), grid.Columns().Item(1));
}

// The guards end the cycle quietly: no marker, no order, and the default cursor.
TEST_F(GridSortFixture, GuardsLeaveMarkerAndOrderAlone)
{
    struct Guard
    {
        const char *name;
        std::function<void()> run;
    };
    QObject notAGrid;
    TDBGridEh noDataSet;
    noDataSet.setDataSet(nullptr);
    const std::vector<Guard> guards = {
        {"large object", [&] { clickTitle(2); }},
        {"semicolon", [&] { clickTitle(3); }},
        {"not a grid", [&] { SortGridByColumn(&notAGrid, 1, grid.Columns().Item(1)); }},
        {"no data set", [&] { SortGridByColumn(&noDataSet, 1, grid.Columns().Item(1)); }},
        {"no column", [&] { SortGridByColumn(&grid, 1, nullptr); }},
    };
    for (const Guard &g : guards) {
        g.run();
        EXPECT_EQ(markers(), (std::vector<TSortMarkerEh>(4, smNoneEh))) << g.name;
        EXPECT_EQ(dataSet.Sort(), "") << g.name;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << g.name;
    }
}

TEST_F(GridSortFixture, ClosedDataSetSortsNothing)
{
    TDataSet other;
    TDBGridEh closed;
    closed.setDataSet(&other);
    SortGridByColumn(&closed, 0, nullptr);
    EXPECT_EQ(other.Sort(), "");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Whatever cursor was shown before, the default one is shown afterwards, also after a failure.
TEST_F(GridSortFixture, DefaultCursorAfterwards)
{
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    clickTitle(1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    try {
        WaitCursor wait;
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BitmapCursor);
        throw std::runtime_error("refused");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(SQLWaitCursor().pixmap().isNull());
}

// Rows stay selected at their new places and the list keeps load order.
TEST_F(GridSortFixture, SelectionSurvivesASortInLoadOrder)
{
    click(8);
    click(1, Qt::ControlModifier);
    click(4, Qt::ControlModifier);
    clickTitle(1);
    clickTitle(1); // lime kiwi honeydew grape fig elder Date cherry banana Apple
    EXPECT_EQ(list(), (std::vector<TBookmark>{1, 4, 8}));
    std::vector<std::string> painted;
    for (int row = 0; row < 10; ++row) {
        if (grid.isRowSelected(row))
            painted.push_back(shownColumn(1)[std::size_t(row)]);
    }
    EXPECT_EQ(painted, (std::vector<std::string>{"lime", "Date", "Apple"}));
    std::vector<std::string> walked;
    for (int i = 0; i < grid.SelectedRows().Count(); ++i) {
        dataSet.GotoBookmark(grid.SelectedRows()[i]);
        walked.push_back(std::string(dataSet.AsString(1)));
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"Apple", "Date", "lime"}));
    // A Shift range in the sorted order selects the rows shown between.
    click(0);
    click(2, Qt::ShiftModifier);
    EXPECT_EQ(list(), (std::vector<TBookmark>{0, 8, 9})); // lime, kiwi, honeydew
}

TEST_F(GridSortFixture, RowsWithoutDataStillRunTheCycle)
{
    dataSet.Open({field("id", ftInteger)}, makeRows(1, {}));
    SetupDataGrid(&grid);
    clickTitle(0);
    EXPECT_EQ(marker(0), smUpEh);
    EXPECT_EQ(dataSet.Sort(), "id");
}

// The table click opens again and runs the set-up again: fresh columns each time.
TEST_F(GridSortFixture, SetupsAfterARepeatedOpen)
{
    click(3);
    clickTitle(1);
    grid.Columns()[0].Width = 100;
    for (int round = 0; round < 2; ++round) {
        openSample(dataSet);
        EXPECT_TRUE(list().empty());
        EXPECT_EQ(dataSet.Sort(), "");
        ASSERT_EQ(grid.Columns().Count(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(marker(i), smNoneEh);
            EXPECT_FALSE(grid.Columns()[i].Title.TitleButton);
            EXPECT_NE(int(grid.Columns()[i].Width), 60);
        }
        EXPECT_EQ(grid.Columns()[1].Title.Caption, "name");
        EXPECT_EQ(grid.Columns()[1].FieldName, "name");
        // No title buttons yet: a title click raises nothing.
        QSignalSpy spy(&grid, &TDBGridEh::titleBtnClick);
        clickTitle(1);
        EXPECT_EQ(spy.count(), 0);

        SetupDataGrid(&grid);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(grid.Columns()[i].Width, 60);
            EXPECT_EQ(grid.horizontalHeader()->sectionSize(i), 60);
            EXPECT_TRUE(grid.Columns()[i].Title.TitleButton);
        }
        clickTitle(1);
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(dataSet.Sort(), "name");
    }
}

TEST(StructureGridSetup, WidthsAndTitleButtonsOnTheFiveColumns)
{
    TDataSet descriptors;
    TDBGridEh grid;
    grid.setDataSet(&descriptors);
    const std::vector<FieldInfo> fields = {field("列名", ftString), field("类型", ftString),
                                           field("长度", ftInteger), field("标度", ftInteger),
                                           field("允许空", ftString)};
    for (int round = 0; round < 2; ++round) {
        descriptors.Open(fields, makeRows(5, {{"id", "int", "4", "0", "0"}}));
        EXPECT_FALSE(grid.Columns()[0].Title.TitleButton);
        SetupStructureGrid(&grid);
        const int widths[] = {80, 60, 50, 50, 50};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(grid.Columns()[i].Width, widths[i]);
            EXPECT_TRUE(grid.Columns()[i].Title.TitleButton);
        }
        EXPECT_EQ(grid.Columns()[4].Title.Caption, QStringLiteral("允许空"));
    }
    descriptors.Close();
    EXPECT_THROW(SetupStructureGrid(&grid), std::out_of_range);
}

} // namespace
} // namespace sqlext::test
