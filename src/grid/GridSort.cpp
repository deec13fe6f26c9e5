#include "GridSort.h"

#include "DBGridEh.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace sqlext {

void SetupStructureGrid(TDBGridEh *grid)
{
    static constexpr int widths[] = {80, 60, 50, 50, 50};
    GridColumns &columns = grid->Columns();
    for (int i = 0; i < 5; ++i)
        columns[i].Width = widths[i];
    for (int i = 0; i < 5; ++i)
        columns[i].Title.TitleButton = true;
}

void SetupDataGrid(TDBGridEh *grid)
{
    GridColumns &columns = grid->Columns();
    const int n = columns.Count();
    for (int i = 0; i < n; ++i) {
        columns[i].Width = 60;
        columns[i].Title.TitleButton = true;
    }
}

void SortGridByColumn(QObject *grid, int aCol, TColumnEh *column)
{
    Q_UNUSED(aCol)
    WaitCursor wait;
    auto *dbGrid = qobject_cast<TDBGridEh *>(grid);
    if (!dbGrid || !dbGrid->dataSet() || !column)
        return;
    TDataSet *dataSet = dbGrid->dataSet();
    if (!dataSet->Active())
        return;
    const std::string key = column->FieldName;
    const int field = dataSet->FindField(key);
    if (field < 0 || isBlobType(dataSet->Field(std::size_t(field)).type))
        return;
    if (key.empty() || key.find(';') != std::string::npos)
        return;

    switch (TSortMarkerEh(column->Title.SortMarker)) {
    case smNoneEh:
        column->Title.SortMarker = smUpEh;
        dataSet->SetSort(key);
        break;
    case smUpEh:
        column->Title.SortMarker = smDownEh;
        dataSet->SetSort(key + " DESC");
        break;
    case smDownEh:
        column->Title.SortMarker = smNoneEh;
        dataSet->SetSort(std::string());
        break;
    }
}

QCursor SQLWaitCursor()
{
    static const QCursor cursor = [] {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Hourglass: two glass bulbs between a top and a bottom bar, sand below.
        QPainterPath glass;
        glass.moveTo(9, 2);
        glass.lineTo(23, 2);
        glass.lineTo(23, 5);
        glass.cubicTo(23, 11, 17, 12, 17, 12.5);
        glass.cubicTo(17, 13, 23, 14, 23, 20);
        glass.lineTo(23, 22);
        glass.lineTo(9, 22);
        glass.lineTo(9, 20);
        glass.cubicTo(9, 14, 15, 13, 15, 12.5);
        glass.cubicTo(15, 12, 9, 11, 9, 5);
        glass.closeSubpath();
        p.setPen(QPen(Qt::white, 3));
        p.drawPath(glass);
        p.setPen(QPen(Qt::black, 1.2));
        p.setBrush(Qt::white);
        p.drawPath(glass);
        QPainterPath sand;
        sand.moveTo(11, 21);
        sand.lineTo(21, 21);
        sand.cubicTo(21, 18, 17, 16, 16, 15);
        sand.cubicTo(15, 16, 11, 18, 11, 21);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x80, 0x60, 0x20));
        p.drawPath(sand);
        p.setBrush(Qt::black);
        p.drawRect(QRectF(8, 1, 16, 2));
        p.drawRect(QRectF(8, 21.5, 16, 2));
        // "SQL" beneath, outlined so that it reads on any background.
        QFont font;
        font.setFamily(QStringLiteral("Sans Serif"));
        font.setPixelSize(8);
        font.setBold(true);
        QPainterPath text;
        text.addText(0, 0, font, QStringLiteral("SQL"));
        const QRectF box = text.boundingRect();
        text.translate(16 - box.center().x(), 31 - box.bottom());
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(text);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(text);
        p.end();
        return QCursor(pixmap, 16, 12);
    }();
    return cursor;
}

WaitCursor::WaitCursor()
{
    QGuiApplication::setOverrideCursor(SQLWaitCursor());
}

WaitCursor::~WaitCursor()
{
    // Back to the default cursor, whatever was shown before.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

} // namespace sqlext
