#pragma once

#include "DataSet.h"
#include "ScriptWalk.h"

namespace sqlext {

// Every row of a data set as the walk's selection, in load order (bookmark order).
class AllRows : public RowSource
{
public:
    explicit AllRows(TDataSet &dataSet)
        : m_dataSet(dataSet)
    {}

    std::size_t selectedCount() const override
    {
        return m_dataSet.Active() ? m_dataSet.RecordCount() : 0;
    }
    void moveToSelected(std::size_t index) override { m_dataSet.GotoBookmark(index); }
    const std::vector<FieldInfo> &fields() const override { return m_dataSet.Fields(); }
    CellRef value(std::size_t field) const override { return m_dataSet.Value(field); }

private:
    TDataSet &m_dataSet;
};

} // namespace sqlext
