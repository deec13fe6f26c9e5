#include "DataSetModel.h"

namespace sqlext {

DataSetModel::DataSetModel(TDataSet *dataSet, QObject *parent)
    : QAbstractTableModel(parent)
    , m_dataSet(dataSet)
{
    if (m_dataSet->Active()) {
        m_rows = int(m_dataSet->RecordCount());
        m_columns = int(m_dataSet->FieldCount());
    }
    m_listener = m_dataSet->AddListener([this](TDataSet::Event e) { onEvent(e); });
}

DataSetModel::~DataSetModel()
{
    m_dataSet->RemoveListener(m_listener);
}

void DataSetModel::onEvent(TDataSet::Event event)
{
    switch (event) {
    case TDataSet::Event::Opened:
    case TDataSet::Event::Closed:
        // The data set has already changed; the counts we answer with change only here.
        beginResetModel();
        m_rows = m_dataSet->Active() ? int(m_dataSet->RecordCount()) : 0;
        m_columns = m_dataSet->Active() ? int(m_dataSet->FieldCount()) : 0;
        endResetModel();
        break;
    case TDataSet::Event::Sorted:
        if (m_rows > 0 && m_columns > 0)
            emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1), {Qt::DisplayRole});
        emit currentRowMoved();
        break;
    case TDataSet::Event::Scrolled:
        emit currentRowMoved();
        break;
    }
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role != Qt::DisplayRole && role != NullRole && role != FullTextRole)
        return {};
    const CellRef cell = m_dataSet->ValueAt(bookmarkAt(index.row()), std::size_t(index.column()));
    if (role == NullRole)
        return cell.isNull;
    if (role == FullTextRole)
        return QString::fromUtf8(cell.text.data(), qsizetype(cell.text.size()));
    // NULL shows as empty text. A cell is one line of a narrow column: long texts are cut
    // so that painting a row of large-object values stays cheap.
    constexpr std::size_t shown = 1024;
    const std::string_view text = cell.text.substr(0, shown);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_columns)
            return {};
        return QString::fromStdString(m_dataSet->Field(std::size_t(section)).name);
    }
    // The indicator column has no text.
    return QString();
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace sqlext
