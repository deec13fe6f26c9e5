#pragma once

#include "DataSet.h"

#include <QAbstractTableModel>

namespace sqlext {

// Read-only table model over a TDataSet: one column per field titled by its name, rows in the
// data set's display order (its sort permutation). No object per cell; texts are read on demand.
// Reset whenever the data set opens or closes; a sort repaints every row.
class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Beside the display text (empty for NULL): whether the cell is NULL, and its whole text.
    enum Role { NullRole = Qt::UserRole + 1, FullTextRole };

    explicit DataSetModel(TDataSet *dataSet, QObject *parent = nullptr);
    ~DataSetModel() override;

    TDataSet *dataSet() const { return m_dataSet; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Load position of a display row.
    TBookmark bookmarkAt(int row) const { return m_dataSet->LoadPosition(row); }

signals:
    // The data set's current row moved (a click, a key or a script walk).
    void currentRowMoved();

private:
    void onEvent(TDataSet::Event event);

    TDataSet *m_dataSet;
    int m_listener = 0;
    int m_rows = 0;
    int m_columns = 0;
};

} // namespace sqlext
