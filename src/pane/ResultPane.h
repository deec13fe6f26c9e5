#pragma once

#include "DisplayLine.h"
#include "LineIndex.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class QMenu;

namespace sqlext {

class LineLayout;

// A read-only view of a generated script: the UTF-8 text itself plus the offsets of its line
// starts, so a million lines show at once and cost little more than their bytes. Lines are
// laid out only while they are on screen. Positions are byte offsets into text(), always at
// the start of a character; lines end at "\n" (a "\r" before it belongs to the break).
// Selecting and copying work by mouse, keyboard and context menu; nothing edits the text.
class ResultPane : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit ResultPane(QWidget *parent = nullptr);
    ~ResultPane() override;

    void clear();
    // Takes the text over without copying it.
    void setText(std::string text);
    // The same with the text's index already built, for example on the thread that composed
    // the text, so that the user-interface thread does no more than swap them in.
    void setText(std::string text, LineIndex index);
    // Adds a line at the end ("\n" before it unless the pane is empty); for short outputs.
    void appendLine(std::string_view line);

    const std::string &text() const { return m_text; }
    QString toPlainText() const;
    // Lines shown; an empty pane has none.
    std::size_t lineCount() const { return m_text.empty() ? 0 : m_index.size(); }
    // A line's characters without its break.
    std::string_view line(std::size_t index) const { return m_index.line(m_text, index); }

    bool hasSelection() const { return m_anchor != m_cursor; }
    std::uint64_t selectionStart() const { return std::min(m_anchor, m_cursor); }
    std::uint64_t selectionEnd() const { return std::max(m_anchor, m_cursor); }
    std::uint64_t cursorPosition() const { return m_cursor; }
    // The selected bytes exactly as generated.
    std::string_view selectedUtf8() const;
    QString selectedText() const;
    // Both offsets are moved back to the start of their character.
    void setSelection(std::uint64_t anchor, std::uint64_t cursor);
    void selectAll();
    // Puts the selection, or the whole text, on the clipboard as UTF-8.
    void copy() const;
    void copyAll() const;

    std::size_t firstVisibleLine() const;
    // Whole lines that fit in the viewport (at least one).
    std::size_t visibleLineCount() const;
    int lineHeight() const { return m_lineHeight; }
    void ensureCursorVisible();

    // "复制" and "全选"; the caller owns the menu.
    QMenu *createContextMenu(QWidget *parent);

signals:
    void textChanged();
    void selectionChanged();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    LineLayout &laidOut(std::size_t line) const;
    void forgetLayouts();
    void updateMetrics();
    // Measured for lines up to a size, estimated from the bytes beyond it.
    qreal widthOf(std::size_t line) const;
    void estimateContentWidth();
    bool noteLineWidth(qreal width);
    void updateScrollBars();
    int textLeft() const;

    std::uint64_t positionAt(const QPoint &viewportPoint) const;
    qreal xOf(std::uint64_t position) const;
    std::uint64_t positionAtX(std::size_t line, qreal x) const;
    std::uint64_t nextPosition(std::uint64_t position, bool words) const;
    std::uint64_t previousPosition(std::uint64_t position, bool words) const;
    void moveCursor(std::uint64_t position, bool keepAnchor, bool keepGoalX = false);
    bool handleMoveKey(QKeyEvent *event);
    std::uint64_t snapped(std::uint64_t position) const;
    void selectWordAt(std::uint64_t position);
    void dragTo(const QPoint &viewportPoint);
    void autoScrollStep();

    std::string m_text;
    LineIndex m_index;
    std::uint64_t m_anchor = 0;
    std::uint64_t m_cursor = 0;
    qreal m_goalX = -1; // kept while moving up and down
    int m_lineHeight = 1;
    int m_ascent = 0;
    ControlGlyphs m_controls = ControlGlyphs::Pictures;
    int m_contentWidth = 0;
    bool m_widthUpdatePending = false;
    bool m_dragging = false;
    QPoint m_dragPoint;
    QTimer m_autoScroll;
    mutable std::unordered_map<std::size_t, std::unique_ptr<LineLayout>> m_layouts;
};

} // namespace sqlext
