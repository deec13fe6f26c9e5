#include "DBGridEh.h"

#include "DataSetModel.h"
#include "GridParts.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace sqlext {

ColumnTitle::ColumnTitle(TDBGridEh *grid, int index)
    : TitleButton([this] { return m_titleButton; },
                  [grid, index](bool on) { grid->setTitleButton(index, on); })
    , SortMarker([this] { return m_sortMarker; },
                 [grid, index](TSortMarkerEh m) { grid->setSortMarker(index, m); })
{}

TColumnEh::TColumnEh(TDBGridEh *grid, int index, std::string fieldName)
    : FieldName(std::move(fieldName))
    , Width([grid, index] { return grid->columnWidth(index); },
            [grid, index](int w) { grid->setColumnWidth(index, std::max(0, w)); })
    , Title(grid, index)
    , m_grid(grid)
    , m_index(index)
{
    Title.Caption = QString::fromStdString(FieldName);
}

TDBGridEh::TDBGridEh(QWidget *parent)
    : QTableView(parent)
{
    m_titles = new TitleHeader(this);
    m_indicator = new IndicatorHeader(this);
    setHorizontalHeader(m_titles);
    setVerticalHeader(m_indicator);
    setItemDelegate(new RowDelegate(this));

    // The view's own selection stays empty: the grid keeps its own.
    setSelectionMode(QAbstractItemView::NoSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setAutoScroll(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalScrollBar()->setTracking(true);
    m_indicator->setDefaultSectionSize(fontMetrics().height() + 4);
    m_indicator->setMinimumWidth(IndicatorHeader::width);
    m_indicator->setMaximumWidth(IndicatorHeader::width);

    // The corner cell is ours: clear a selection or select every row.
    if (auto *corner = findChild<QAbstractButton *>()) {
        disconnect(corner, nullptr, this, nullptr);
        connect(corner, &QAbstractButton::clicked, this, [this] { cornerClick(); });
    }

    m_dragTimer = new QTimer(this);
    m_dragTimer->setInterval(40);
    connect(m_dragTimer, &QTimer::timeout, this, [this] { dragScroll(); });
}

TDBGridEh::~TDBGridEh()
{
    setModel(nullptr);
}

void TDBGridEh::setDataSet(TDataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_model) {
        setModel(nullptr);
        m_model.reset();
    }
    m_dataSet = dataSet;
    if (m_dataSet) {
        m_model = std::make_unique<DataSetModel>(m_dataSet);
        setModel(m_model.get());
        connect(m_model.get(), &QAbstractItemModel::modelReset, this, [this] {
            m_selection.reset(std::size_t(m_model->rowCount()));
            m_anchorState = true;
            rebuildColumns();
        });
        connect(m_model.get(), &DataSetModel::currentRowMoved, this, [this] {
            m_indicator->viewport()->update();
            // A script walk moves the row many times: follow it once, afterwards.
            if (!m_followPending) {
                m_followPending = true;
                QTimer::singleShot(0, this, [this] {
                    m_followPending = false;
                    goToRow(currentRow());
                });
            }
        });
    }
    m_selection.reset(m_model ? std::size_t(m_model->rowCount()) : 0);
    rebuildColumns();
}

void TDBGridEh::rebuildColumns()
{
    m_columns.m_items.clear();
    m_titles->releasePress();
    const int n = m_model ? m_model->columnCount() : 0;
    const QFontMetrics metrics = m_titles->fontMetrics();
    for (int i = 0; i < n; ++i) {
        auto column = std::make_unique<TColumnEh>(this, i, m_dataSet->Field(std::size_t(i)).name);
        // Default width from the title, as a fresh column would have before any set-up.
        column->Width = std::clamp(metrics.horizontalAdvance(column->Title.Caption) + 12, 64, 200);
        m_columns.m_items.push_back(std::move(column));
    }
    viewport()->update();
}

void TDBGridEh::setTitleButton(int column, bool on)
{
    ColumnTitle &title = m_columns[column].Title;
    if (title.m_titleButton == on)
        return;
    title.m_titleButton = on;
    if (!on && m_titles->pressedSection() == column)
        m_titles->releasePress();
    m_titles->viewport()->update();
}

void TDBGridEh::setSortMarker(int column, TSortMarkerEh marker)
{
    ColumnTitle &title = m_columns[column].Title;
    if (title.m_sortMarker == marker)
        return;
    // One marker per grid.
    if (marker != smNoneEh) {
        for (auto &other : m_columns.m_items)
            other->Title.m_sortMarker = smNoneEh;
    }
    title.m_sortMarker = marker;
    m_titles->viewport()->update();
}

int TDBGridEh::currentRow() const
{
    if (!m_dataSet || !m_dataSet->Active() || m_dataSet->Eof())
        return -1;
    return int(m_dataSet->RecNo());
}

bool TDBGridEh::isRowSelected(int displayRow) const
{
    if (!m_dataSet || displayRow < 0 || std::size_t(displayRow) >= m_selection.size())
        return false;
    return m_selection.contains(m_dataSet->LoadPosition(std::size_t(displayRow)));
}

void TDBGridEh::repaintRows()
{
    viewport()->update();
}

void TDBGridEh::clearSelection()
{
    if (m_selection.empty())
        return;
    m_selection.clear();
    repaintRows();
}

void TDBGridEh::selectAll()
{
    m_selection.selectAll();
    repaintRows();
}

void TDBGridEh::cornerClick()
{
    if (m_selection.empty())
        selectAll();
    else
        clearSelection();
}

void TDBGridEh::setRowsSelected(const std::vector<TBookmark> &bookmarks, bool selected)
{
    for (const TBookmark bookmark : bookmarks)
        m_selection.set(bookmark, selected);
    repaintRows();
}

void TDBGridEh::setRowsState(int fromRow, int toRow, bool selected)
{
    if (fromRow > toRow)
        std::swap(fromRow, toRow);
    if (!m_dataSet || fromRow < 0)
        return;
    if (m_dataSet->Sort().empty()) {
        m_selection.setRange(TBookmark(fromRow), TBookmark(toRow), selected);
    } else {
        for (int row = fromRow; row <= toRow; ++row)
            m_selection.set(m_dataSet->LoadPosition(std::size_t(row)), selected);
    }
    repaintRows();
}

void TDBGridEh::goToRow(int row)
{
    if (row < 0)
        return;
    QScrollBar *bar = verticalScrollBar();
    const int top = bar->value();
    const int page = std::max(1, bar->pageStep());
    if (row < top)
        bar->setValue(row);
    else if (row >= top + page)
        bar->setValue(row - page + 1);
}

void TDBGridEh::moveCurrent(int row, bool extend)
{
    const int n = m_model ? m_model->rowCount() : 0;
    if (n == 0)
        return;
    row = std::clamp(row, 0, n - 1);
    const int from = currentRow();
    if (extend) {
        // The rows passed, the starting row included.
        setRowsState(from < 0 ? row : from, row, true);
    } else {
        clearSelection();
    }
    m_dataSet->MoveTo(std::size_t(row));
    goToRow(row);
    m_indicator->viewport()->update();
}

void TDBGridEh::pressRow(int row, Qt::KeyboardModifiers modifiers)
{
    if (!m_dataSet || row < 0)
        return;
    const int current = currentRow();
    if (modifiers & Qt::ShiftModifier) {
        if (current >= 0 && row != current) {
            // Each row reached, not the starting one, takes the state of the last plain click.
            setRowsState(current < row ? current + 1 : row, current < row ? row : current - 1,
                         m_anchorState);
        }
    } else if (modifiers & Qt::ControlModifier) {
        m_anchorState = m_selection.toggle(m_dataSet->LoadPosition(std::size_t(row)));
        repaintRows();
    } else {
        m_selection.clear();
        m_selection.set(m_dataSet->LoadPosition(std::size_t(row)), true);
        m_anchorState = true;
        repaintRows();
    }
    m_dataSet->MoveTo(std::size_t(row));
    goToRow(row);
    m_indicator->viewport()->update();
}

void TDBGridEh::dragToRow(int row)
{
    const int current = currentRow();
    if (row < 0 || current < 0 || row == current)
        return;
    setRowsState(current < row ? current + 1 : row, current < row ? row : current - 1,
                 m_anchorState);
    m_dataSet->MoveTo(std::size_t(row));
    goToRow(row);
    m_indicator->viewport()->update();
}

void TDBGridEh::dragScroll()
{
    const int n = m_model ? m_model->rowCount() : 0;
    if (!m_dragging || m_dragDirection == 0 || n == 0) {
        m_dragTimer->stop();
        return;
    }
    dragToRow(std::clamp(currentRow() + m_dragDirection, 0, n - 1));
}

int TDBGridEh::pageRows() const
{
    return std::max(1, verticalScrollBar()->pageStep());
}

void TDBGridEh::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const int row = rowAt(int(event->position().y()));
    if (row < 0)
        return;
    pressRow(row, event->modifiers());
    m_dragging = true;
    m_dragDirection = 0;
}

void TDBGridEh::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    const int y = int(event->position().y());
    const int height = viewport()->height();
    m_dragDirection = y < 0 ? -1 : (y >= height ? 1 : 0);
    if (m_dragDirection != 0) {
        if (!m_dragTimer->isActive())
            m_dragTimer->start();
        return;
    }
    m_dragTimer->stop();
    dragToRow(rowAt(y));
}

void TDBGridEh::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        m_dragTimer->stop();
    }
}

void TDBGridEh::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first press of the pair already did the work.
    event->accept();
}

QString TDBGridEh::selectedRowsText() const
{
    if (!m_dataSet || !m_dataSet->Active())
        return {};
    std::vector<TBookmark> rows = m_selectedRows.Items();
    if (rows.empty() && currentRow() >= 0)
        rows.push_back(m_dataSet->LoadPosition(std::size_t(currentRow())));
    QString text;
    const std::size_t fields = m_dataSet->FieldCount();
    for (const TBookmark row : rows) {
        for (std::size_t field = 0; field < fields; ++field) {
            if (field > 0)
                text += QLatin1Char('\t');
            const std::string_view cell = m_dataSet->ValueAt(row, field).text;
            text += QString::fromUtf8(cell.data(), qsizetype(cell.size()));
        }
        text += QLatin1Char('\n');
    }
    return text;
}

bool TDBGridEh::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // The whole value of a clipped cell; none for a cell that shows all of it.
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        QString text;
        if (index.isValid() && !index.data(DataSetModel::NullRole).toBool()) {
            const QString full = index.data(DataSetModel::FullTextRole).toString();
            const int room = visualRect(index).width() - 5;
            if (fontMetrics().horizontalAdvance(full.left(2000)) > room)
                text = full.size() > 2000 ? full.left(2000) + QStringLiteral("…") : full;
        }
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
        return true;
    }
    return QTableView::viewportEvent(event);
}

void TDBGridEh::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        // The selected rows (or the current one), a line each, cells between tabs.
        const QString text = selectedRowsText();
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int n = m_model ? m_model->rowCount() : 0;
    const int current = std::max(0, currentRow());
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Up:
        target = current - 1;
        break;
    case Qt::Key_Down:
        target = current + 1;
        break;
    case Qt::Key_PageUp:
        target = current - pageRows();
        break;
    case Qt::Key_PageDown:
        target = current + pageRows();
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = n - 1;
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab and Shift+Tab belong to the grid; Ctrl+Tab and Ctrl+Shift+Tab leave it.
        if (event->modifiers() & Qt::ControlModifier) {
            QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab && !shift);
            return;
        }
        clearSelection();
        return;
    case Qt::Key_Escape:
        clearSelection();
        return;
    case Qt::Key_Left:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Right:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    default:
        event->ignore();
        return;
    }
    if (n > 0)
        moveCurrent(target, shift);
}

void TDBGridEh::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (!hasFocus())
        return;
    // The keyboard is here: a frame around the rows and a focus rectangle on the current one.
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
    const int row = currentRow();
    if (row < 0 || !model() || model()->columnCount() == 0)
        return;
    const int top = rowViewportPosition(row);
    const int last = model()->columnCount() - 1;
    const int right = columnViewportPosition(last) + columnWidth(last);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect =
        QRect(columnViewportPosition(0), top, right - columnViewportPosition(0), rowHeight(row))
            .adjusted(1, 1, -1, -1);
    focus.backgroundColor = palette().color(QPalette::Base);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void TDBGridEh::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
}

void TDBGridEh::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

bool TDBGridEh::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab stay in the grid (they empty the selection).
    Q_UNUSED(next)
    return false;
}

} // namespace sqlext
