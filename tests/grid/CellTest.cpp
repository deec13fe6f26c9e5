// What a cell shows and what Ctrl+C copies.

#include "GridFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QToolTip>

#include <gtest/gtest.h>

namespace sqlext::test {
namespace {

// The pixels of one cell as the grid paints it.
QImage cellImage(TDBGridEh &grid, int row, int column)
{
    const QRect rect = grid.visualRect(grid.model()->index(row, column));
    return grid.viewport()->grab(rect).toImage();
}

int inkPixels(const QImage &image, const QColor &background)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background)
                ++ink;
    return ink;
}

class Cells : public ::testing::Test
{
protected:
    void SetUp() override
    {
        grid.resize(420, 200);
        grid.setDataSet(&dataSet);
        // Row 0: NULL and an empty text; row 1: a text too long for its cell and a short one.
        dataSet.Open({field("a", ftString), field("b", ftString)},
                     makeRows(2, {{"\x01", ""}, {std::string(200, 'w'), "x y"}}));
        SetupDataGrid(&grid);
        grid.show();
        QCoreApplication::processEvents();
    }

    TDataSet dataSet;
    TDBGridEh grid;
};

TEST_F(Cells, NullIsDrawnGreyAndEmptyTextNot)
{
    const QColor base = grid.palette().color(QPalette::Active, QPalette::Base);
    // The display text of both is empty; only the NULL cell has ink.
    EXPECT_TRUE(grid.model()->index(0, 0).data().toString().isEmpty());
    EXPECT_TRUE(grid.model()->index(0, 0).data(DataSetModel::NullRole).toBool());
    EXPECT_FALSE(grid.model()->index(0, 1).data(DataSetModel::NullRole).toBool());
    const QImage null = cellImage(grid, 0, 0);
    const QImage empty = cellImage(grid, 0, 1);
    EXPECT_GT(inkPixels(null, base), 10);
    // The empty cell has its grid lines only.
    EXPECT_GT(inkPixels(null, base), inkPixels(empty, base) + 10);
    // Grey, not the text colour.
    const QColor text = grid.palette().color(QPalette::Active, QPalette::Text);
    bool anyText = false;
    for (int y = 0; y < null.height(); ++y)
        for (int x = 0; x < null.width() - 2; ++x)
            anyText = anyText || null.pixelColor(x, y) == text;
    EXPECT_FALSE(anyText);
}

TEST_F(Cells, ClippedCellShowsItsWholeValueAsTooltipAndCtrlCCopiesRows)
{
    EXPECT_EQ(grid.model()->index(1, 0).data(DataSetModel::FullTextRole).toString().size(), 200);
    const auto tooltipAt = [this](int row, int column) {
        const QPoint at = grid.visualRect(grid.model()->index(row, column)).center();
        QHelpEvent help(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(grid.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tooltipAt(1, 1), QString());
    EXPECT_EQ(tooltipAt(1, 0), QString(200, QLatin1Char('w')));

    QGuiApplication::clipboard()->clear();
    grid.setFocus();
    // Nothing selected: the current row (the first) is copied.
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\t\n"));

    QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("\t\n") + QString(200, QLatin1Char('w')) + QStringLiteral("\tx y\n"));
}

} // namespace
} // namespace sqlext::test
