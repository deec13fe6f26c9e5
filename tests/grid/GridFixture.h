#pragma once

#include "DBGridEh.h"
#include "DataSet.h"
#include "DataSetModel.h"
#include "GridSort.h"

#include <QHeaderView>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sqlext::test {

// Builds a data set from rows of texts; "\x01" stands for NULL.
inline RowStore makeRows(std::size_t columns, const std::vector<std::vector<std::string>> &rows)
{
    RowStore store(columns);
    for (const auto &row : rows) {
        for (std::size_t c = 0; c < columns; ++c) {
            if (row[c] == "\x01")
                store.appendNull(c);
            else
                store.append(c, row[c]);
        }
    }
    return store;
}

inline FieldInfo field(std::string name, TFieldType type)
{
    FieldInfo f;
    f.name = std::move(name);
    f.type = type;
    return f;
}

// Ten rows: id 0..9 in load order, a name that sorts in another order, a memo and a column
// whose name holds ";".
inline void openSample(TDataSet &dataSet)
{
    std::vector<std::vector<std::string>> rows;
    const char *names[] = {"kiwi",   "Apple", "fig",   "banana", "Date",
                           "cherry", "grape", "elder", "lime",   "honeydew"};
    for (int i = 0; i < 10; ++i)
        rows.push_back({std::to_string(i), names[i], "long text " + std::to_string(i),
                        std::to_string(9 - i)});
    dataSet.Open({field("id", ftInteger), field("name", ftString), field("note", ftMemo),
                  field("a;b", ftInteger)},
                 makeRows(4, rows));
}

class GridFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        grid.resize(420, 320);
        grid.setDataSet(&dataSet);
        openSample(dataSet);
        SetupDataGrid(&grid);
        grid.show();
        QCoreApplication::processEvents();
    }

    QPoint rowPoint(int row) const
    {
        return grid.visualRect(grid.model()->index(row, 0)).center();
    }
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, rowPoint(row));
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&grid, Qt::Key(key), modifiers);
    }
    void sendMouse(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, pos, target->mapToGlobal(pos), button, buttons, modifiers);
        QCoreApplication::sendEvent(target, &event);
    }
    QPoint titlePoint(int column) const
    {
        QHeaderView *header = grid.horizontalHeader();
        return {header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                header->height() / 2};
    }
    void clickTitle(int column)
    {
        QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          titlePoint(column));
    }
    std::vector<TBookmark> list() const
    {
        const TBookmarkListEh &rows = grid.SelectedRows();
        std::vector<TBookmark> out;
        for (int i = 0; i < rows.Count(); ++i)
            out.push_back(rows[i]);
        return out;
    }
    std::vector<std::string> shownColumn(std::size_t field) const
    {
        std::vector<std::string> out;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            out.push_back(grid.model()->index(row, int(field)).data().toString().toStdString());
        return out;
    }

    TDataSet dataSet;
    TDBGridEh grid;
};

} // namespace sqlext::test
