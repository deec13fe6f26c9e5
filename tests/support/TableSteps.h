#pragma once

#include "Controller.h"
#include "RowLoad.h"

#include <memory>
#include <stdexcept>
#include <string>

// A table click without the window, for tests and benchmarks: the same steps the window
// runs, through the controller's public members, with the rows read as the window reads them
// (on the load's thread) and waited for here.

namespace sqlext::testing {

// Reads the chosen table's rows into rows(); throws the load's failure.
inline void openRows(Controller &controller)
{
    const std::unique_ptr<RowLoad> load = controller.beginRows();
    if (!controller.finishRows(*load))
        throw std::runtime_error("the row load was cancelled");
}

// selectTable, then descriptors, rows and keys; false when the entry names no table.
template <typename Table> bool openTable(Controller &controller, const Table &table)
{
    if (!controller.selectTable(table))
        return false;
    controller.openDescriptors();
    openRows(controller);
    controller.openKeys();
    return true;
}

inline bool tableClick(Controller &controller, const std::string &entry)
{
    return openTable(controller, entry);
}

inline bool tableClick(Controller &controller, const TableName &table)
{
    return openTable(controller, table);
}

} // namespace sqlext::testing
