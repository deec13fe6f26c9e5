#pragma once

#include "DataSet.h"
#include "RowSelection.h"

#include <QTableView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sqlext {

class DataSetModel;
class TDBGridEh;

enum TSortMarkerEh { smNoneEh = 0, smDownEh = 1, smUpEh = 2 };

// A value that reads and writes through the grid, so `column.Width = 60` takes effect at once.
template <typename T> class GridProperty
{
public:
    GridProperty(std::function<T()> get, std::function<void(T)> set)
        : m_get(std::move(get))
        , m_set(std::move(set))
    {}
    GridProperty(const GridProperty &) = delete;
    GridProperty &operator=(const GridProperty &) = delete;

    operator T() const { return m_get(); }
    T operator()() const { return m_get(); }
    GridProperty &operator=(T value)
    {
        m_set(value);
        return *this;
    }

private:
    std::function<T()> m_get;
    std::function<void(T)> m_set;
};

class ColumnTitle
{
public:
    explicit ColumnTitle(TDBGridEh *grid, int index);

    QString Caption;
    // The title acts as a push button and raises the grid's title-button event.
    GridProperty<bool> TitleButton;
    // Setting smUpEh or smDownEh clears every other column's marker in the grid.
    GridProperty<TSortMarkerEh> SortMarker;

private:
    friend class TDBGridEh;
    bool m_titleButton = false;
    TSortMarkerEh m_sortMarker = smNoneEh;
};

// One grid column per field of the data set, rebuilt whenever the data set opens.
class TColumnEh
{
public:
    TColumnEh(TDBGridEh *grid, int index, std::string fieldName);
    TColumnEh(const TColumnEh &) = delete;
    TColumnEh &operator=(const TColumnEh &) = delete;

    int Index() const { return m_index; }
    TDBGridEh *Grid() const { return m_grid; }

    const std::string FieldName;
    // Display width in pixels.
    GridProperty<int> Width;
    ColumnTitle Title;

private:
    TDBGridEh *m_grid;
    int m_index;
};

class GridColumns
{
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    // Throws std::out_of_range for an index outside 0..Count()-1.
    TColumnEh &operator[](int index) const { return *m_items.at(index); }
    TColumnEh *Item(int index) const { return m_items.at(index).get(); }

private:
    friend class TDBGridEh;
    std::vector<std::unique_ptr<TColumnEh>> m_items;
};

// Read-only grid over a TDataSet: whole-row selection of several rows kept in a bitset over
// load positions, a title row with title buttons and one sort marker, an indicator column
// showing the data set's current row. Usable as a promoted widget.
// The handlers' EhLib names (Columns, SelectedRows, Title, SortMarker, Width) stay as they
// are; everything else follows Qt's naming.
class TDBGridEh : public QTableView
{
    Q_OBJECT

public:
    explicit TDBGridEh(QWidget *parent = nullptr);
    ~TDBGridEh() override;

    // The data set must outlive the grid, or be replaced by nullptr first.
    void setDataSet(TDataSet *dataSet);
    TDataSet *dataSet() const { return m_dataSet; }
    DataSetModel *dataSetModel() const { return m_model.get(); }

    GridColumns &Columns() { return m_columns; }
    const GridColumns &Columns() const { return m_columns; }

    // Bookmarks of the selected rows, ascending load order, no duplicates.
    const TBookmarkListEh &SelectedRows() const { return m_selectedRows; }
    const RowSelection &selection() const { return m_selection; }

    // Gestures, also reachable by code.
    void clearSelection();
    void selectAll() override; // every row into the list (Ctrl+A)
    void cornerClick();        // empties a selection, otherwise selects every row
    void setRowsSelected(const std::vector<TBookmark> &bookmarks, bool selected);

    // What Ctrl+C copies: the selected rows (else the current row) in bookmark order, one line
    // each, cells separated by tabs, NULL as nothing.
    QString selectedRowsText() const;

    // Display row of the data set's current row, -1 when there is none.
    int currentRow() const;
    bool isRowSelected(int displayRow) const;

signals:
    // A title button released over the title it was pressed on.
    void titleBtnClick(sqlext::TDBGridEh *grid, int aCol, sqlext::TColumnEh *column);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class ColumnTitle;
    friend class TColumnEh;
    class TitleHeader;
    class IndicatorHeader;
    class RowDelegate;

    void rebuildColumns();
    void setTitleButton(int column, bool on);
    void setSortMarker(int column, TSortMarkerEh marker);
    void repaintRows();
    void pressRow(int row, Qt::KeyboardModifiers modifiers);
    void dragToRow(int row);
    void moveCurrent(int row, bool extend);
    void setRowsState(int fromRow, int toRow, bool selected);
    void goToRow(int row);
    void dragScroll();
    int pageRows() const;

    TDataSet *m_dataSet = nullptr;
    std::unique_ptr<DataSetModel> m_model;
    int m_listener = 0;
    TitleHeader *m_titles = nullptr;
    IndicatorHeader *m_indicator = nullptr;
    GridColumns m_columns;
    RowSelection m_selection;
    TBookmarkListEh m_selectedRows{m_selection};
    bool m_anchorState = true; // the state the last click without Shift gave its row
    bool m_dragging = false;
    int m_dragRow = -1;
    int m_dragDirection = 0;
    class QTimer *m_dragTimer = nullptr;
    bool m_followPending = false;
};

} // namespace sqlext
