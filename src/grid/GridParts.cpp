#include "GridParts.h"

#include "DataSetModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <qdrawutil.h>

namespace sqlext {

namespace {

constexpr int markerSpace = 16; // title width given up to the sort marker

void fillTriangle(QPainter *painter, const QPolygonF &triangle, const QColor &color)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawPolygon(triangle);
    painter->restore();
}

} // namespace

TDBGridEh::TitleHeader::TitleHeader(TDBGridEh *grid)
    : QHeaderView(Qt::Horizontal, grid)
    , m_grid(grid)
{
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setStretchLastSection(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void TDBGridEh::TitleHeader::releasePress()
{
    m_pressed = -1;
    viewport()->update();
}

void TDBGridEh::TitleHeader::mousePressEvent(QMouseEvent *event)
{
    const int section = buttonAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && section >= 0) {
        m_pressed = section;
        m_over = true;
        viewport()->update();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void TDBGridEh::TitleHeader::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed >= 0) {
        const bool over = logicalIndexAt(event->position().toPoint()) == m_pressed;
        if (over != m_over) {
            m_over = over;
            viewport()->update();
        }
        return;
    }
    QHeaderView::mouseMoveEvent(event);
}

void TDBGridEh::TitleHeader::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed >= 0 && event->button() == Qt::LeftButton) {
        const int section = m_pressed;
        const bool over = logicalIndexAt(event->position().toPoint()) == section;
        releasePress();
        if (over && section < m_grid->m_columns.Count())
            emit m_grid->titleBtnClick(m_grid, section, m_grid->m_columns.Item(section));
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

void TDBGridEh::TitleHeader::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click starts no title press (the press event Qt
    // delivers before this one is withdrawn), so a double click raises the event once.
    if (m_pressed >= 0 || buttonAt(event->position().toPoint()) >= 0) {
        releasePress();
        return;
    }
    QHeaderView::mouseDoubleClickEvent(event);
}

void TDBGridEh::TitleHeader::paintSection(QPainter *painter, const QRect &rect,
                                          int logicalIndex) const
{
    if (!rect.isValid())
        return;
    const bool pressed = pressedSection() == logicalIndex;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    opt.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    opt.sortIndicator = QStyleOptionHeader::None;
    opt.position = QStyleOptionHeader::Middle;
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    if (pressed) {
        // Not every style draws a sunken header: draw the pressed button ourselves.
        const QBrush face = opt.palette.button().color().darker(115);
        qDrawShadePanel(painter, rect, opt.palette, true, 1, &face);
    }

    TSortMarkerEh marker = smNoneEh;
    QString caption;
    if (logicalIndex < m_grid->m_columns.Count()) {
        const TColumnEh &column = m_grid->m_columns[logicalIndex];
        marker = column.Title.m_sortMarker;
        caption = column.Title.Caption;
    } else if (model()) {
        caption = model()->headerData(logicalIndex, Qt::Horizontal).toString();
    }
    QRect textRect = rect.adjusted(4, 0, -3, 0);
    if (marker != smNoneEh)
        textRect.setRight(textRect.right() - markerSpace);
    if (pressed)
        textRect.translate(1, 1);
    painter->save();
    painter->setPen(opt.palette.color(QPalette::WindowText));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      fontMetrics().elidedText(caption, Qt::ElideRight, textRect.width()));
    painter->restore();

    if (marker != smNoneEh) {
        // A small triangle at the right end, centred in the height.
        const qreal cx = rect.right() - 3 - markerSpace / 2.0 + (pressed ? 1 : 0);
        const qreal cy = rect.center().y() + 0.5 + (pressed ? 1 : 0);
        const qreal h = 3.5;
        QPolygonF triangle;
        if (marker == smUpEh)
            triangle << QPointF(cx - h, cy + h / 2) << QPointF(cx + h, cy + h / 2)
                     << QPointF(cx, cy - h);
        else
            triangle << QPointF(cx - h, cy - h / 2) << QPointF(cx + h, cy - h / 2)
                     << QPointF(cx, cy + h);
        fillTriangle(painter, triangle, opt.palette.color(QPalette::WindowText));
    }
}

int TDBGridEh::TitleHeader::buttonAt(const QPoint &pos) const
{
    const int section = logicalIndexAt(pos);
    if (section < 0 || section >= m_grid->m_columns.Count())
        return -1;
    if (!m_grid->m_columns[section].Title.m_titleButton)
        return -1;
    const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    const int left = sectionViewportPosition(section);
    const int right = left + sectionSize(section);
    if ((visualIndex(section) > 0 && pos.x() < left + grip) || pos.x() >= right - grip)
        return -1;
    return section;
}

TDBGridEh::IndicatorHeader::IndicatorHeader(TDBGridEh *grid)
    : QHeaderView(Qt::Vertical, grid)
    , m_grid(grid)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Fixed);
}

void TDBGridEh::IndicatorHeader::paintSection(QPainter *painter, const QRect &rect,
                                              int logicalIndex) const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    opt.state |= QStyle::State_Raised;
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    if (logicalIndex == m_grid->currentRow()) {
        const qreal cx = rect.center().x() + 0.5;
        const qreal cy = rect.center().y() + 0.5;
        QPolygonF triangle;
        triangle << QPointF(cx - 2, cy - 4) << QPointF(cx - 2, cy + 4) << QPointF(cx + 2, cy);
        fillTriangle(painter, triangle, opt.palette.color(QPalette::WindowText));
    }
}

TDBGridEh::RowDelegate::RowDelegate(TDBGridEh *grid)
    : QStyledItemDelegate(grid)
    , m_grid(grid)
{}

void TDBGridEh::RowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const bool selected = m_grid->isRowSelected(index.row());
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active)
                                           ? QPalette::Active
                                           : QPalette::Inactive;
    // Fill every cell, so that a cell painted twice in one update does not draw its
    // text over itself.
    painter->fillRect(
        option.rect, option.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
    const QRect textRect = option.rect.adjusted(3, 0, -2, 0);
    if (index.data(DataSetModel::NullRole).toBool()) {
        // NULL is not an empty text: a greyed word tells them apart.
        QColor grey = option.palette.color(group, QPalette::PlaceholderText);
        if (selected)
            grey = option.palette.color(group, QPalette::HighlightedText);
        QFont italic = option.font;
        italic.setItalic(true);
        painter->save();
        painter->setFont(italic);
        painter->setPen(grey);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QStringLiteral("NULL"));
        painter->restore();
        return;
    }
    QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    // No glyph is narrower than two pixels: what lies beyond cannot show, so it is not
    // laid out. A clipped text ends in an ellipsis (its tooltip shows all of it).
    text.truncate(textRect.width() / 2 + 2);
    text = option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width());
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

} // namespace sqlext
