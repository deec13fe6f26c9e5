#pragma once

#include "DBGridEh.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QStyledItemDelegate>

// The painted parts of TDBGridEh; only the grid's own sources include this.

namespace sqlext {

// Title row: push-button titles, a pressed look while held, the sort marker.
class TDBGridEh::TitleHeader : public QHeaderView
{
public:
    explicit TitleHeader(TDBGridEh *grid);

    int pressedSection() const { return m_pressed >= 0 && m_over ? m_pressed : -1; }
    void releasePress();

protected:
    // Caption, pressed look and sort marker.
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    // A title button acts on release over the title it was pressed on.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // The title-button section under the point, or -1 (also on a resize handle).
    int buttonAt(const QPoint &pos) const;

    TDBGridEh *m_grid;
    int m_pressed = -1;
    bool m_over = false;
};

// Indicator column: marks the data set's current row; presses act like presses on the row.
class TDBGridEh::IndicatorHeader : public QHeaderView
{
public:
    static constexpr int width = 14;

    explicit IndicatorHeader(TDBGridEh *grid);

protected:
    QSize sizeHint() const override { return {width, QHeaderView::sizeHint().height()}; }

    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override { m_grid->mousePressEvent(event); }
    void mouseMoveEvent(QMouseEvent *event) override { m_grid->mouseMoveEvent(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { m_grid->mouseReleaseEvent(event); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }

private:
    TDBGridEh *m_grid;
};

// Paints a cell from the grid's own selection, not from QItemSelectionModel: one line of text,
// clipped at the cell's edge, on the highlight colour when its row is selected.
class TDBGridEh::RowDelegate : public QStyledItemDelegate
{
public:
    explicit RowDelegate(TDBGridEh *grid);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    TDBGridEh *m_grid;
};

} // namespace sqlext
