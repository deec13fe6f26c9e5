#pragma once

#include "CatalogueSql.h"
#include "Controller.h"
#include "RowLoad.h"

#include <memory>
#include <stdexcept>
#include <string>

// A table click without the window, for tests and benchmarks: the same steps the window
// runs, through the controller's public members, with the rows read as the window reads them
// (on the load's thread) and waited for here.

namespace sqlext::testing {

// Chooses a table by an entry's text: an entry of the last list as it is, else the text read
// with parseTableEntry; false when neither gives a table.
inline bool selectEntry(Controller &controller, const std::string &entry)
{
    for (const TableName &table : controller.tableEntries())
        if (tableEntry(table) == entry)
            return controller.selectTable(table);
    return controller.selectTable(parseTableEntry(entry).value_or(TableName{}));
}

// Reads the chosen table's rows into rows(); throws the load's failure.
inline void openRows(Controller &controller)
{
    const std::unique_ptr<RowLoad> load = controller.beginRows();
    if (!controller.finishRows(*load))
        throw std::runtime_error("the row load was cancelled");
}

// Descriptors, rows and keys of the chosen table.
inline void openChosenTable(Controller &controller)
{
    controller.openDescriptors();
    openRows(controller);
    controller.openKeys();
}

// selectTable (or selectEntry), then the three opens; false when no table is named.
inline bool tableClick(Controller &controller, const TableName &table)
{
    if (!controller.selectTable(table))
        return false;
    openChosenTable(controller);
    return true;
}

inline bool tableClick(Controller &controller, const std::string &entry)
{
    if (!selectEntry(controller, entry))
        return false;
    openChosenTable(controller);
    return true;
}

} // namespace sqlext::testing
