#pragma once

#include <QCursor>

class QObject;

namespace sqlext {

class TColumnEh;
class TDBGridEh;

// Column set-ups, run by the table click right after each grid's data set has opened.
// Structure grid: widths 80, 60, 50, 50, 50, then a title button on each of the five columns.
// Throws std::out_of_range when the grid has fewer than five columns.
void SetupStructureGrid(TDBGridEh *grid);
// Data grid: every column 60 pixels wide with a title button.
void SetupDataGrid(TDBGridEh *grid);

// One step of the sort cycle of the clicked column: none -> up (ascending) -> down (descending)
// -> none (load order). The marker is set first, the sort text second. Ends quietly when `grid`
// is not a TDBGridEh, has no open data set, or the column's field is a large object, or its
// name is empty or holds ";". A failure of the data set's sort propagates (the marker keeps its
// new value). Shows the SQL wait cursor while it runs and the default cursor afterwards.
void SortGridByColumn(QObject *grid, int aCol, TColumnEh *column);

// An hourglass with "SQL" beneath it.
QCursor SQLWaitCursor();

// Shows the SQL wait cursor; on leaving, the screen shows the default cursor again
// (not whatever was shown before).
class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace sqlext
