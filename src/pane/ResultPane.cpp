#include "ResultPane.h"

#include "DisplayLine.h"
#include "LineLayout.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sqlext {

namespace {

const QColor kBackground(0xE6, 0xE6, 0xE6);
// The background is fixed, so the text is too: a dark theme's light text would not show.
const QColor kText(Qt::black);
constexpr int kMargin = 3;
// Lines up to this size are measured exactly for the first scroll range; longer ones are
// estimated from their byte count so that the first paint stays fast.
constexpr std::size_t kMeasureLimit = 16384;
// Enough for the tallest screen; each line keeps only the few pieces of it on screen.
constexpr std::size_t kMaxLaidOutLines = 384;
constexpr int kAutoScrollMs = 50;
constexpr qreal kMaxContentWidth = std::numeric_limits<int>::max() / 2;

int clampToInt(std::uint64_t value)
{
    return static_cast<int>(std::min<std::uint64_t>(value, std::numeric_limits<int>::max()));
}

void putOnClipboard(std::string_view bytes, QClipboard::Mode mode)
{
    // UTF-8 bytes rather than a QString: half the memory for a large text.
    const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), data);
    mime->setData(QStringLiteral("text/plain"), data);
    QGuiApplication::clipboard()->setMimeData(mime, mode);
}

enum class Motion {
    NextChar,
    PreviousChar,
    NextWord,
    PreviousWord,
    NextLine,
    PreviousLine,
    NextPage,
    PreviousPage,
    StartOfLine,
    EndOfLine,
    StartOfText,
    EndOfText,
};

struct MotionKey
{
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Motion motion;
};

constexpr MotionKey kMotionKeys[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Motion::NextChar},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Motion::PreviousChar},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Motion::NextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Motion::PreviousWord},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Motion::NextLine},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Motion::PreviousLine},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Motion::NextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Motion::PreviousPage},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Motion::StartOfLine},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Motion::EndOfLine},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
     Motion::StartOfText},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Motion::EndOfText},
};

bool isPaneShortcut(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll))
        return true;
    return std::any_of(std::begin(kMotionKeys), std::end(kMotionKeys), [event](const auto &k) {
        return event->matches(k.move) || event->matches(k.select);
    });
}

} // namespace

ResultPane::ResultPane(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Scripts line up in a fixed-width face; Chinese text, emoji and other characters beyond
    // the first plane come from the faces after it.
    QFont mono = font();
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Consolas"),
                      QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"),
                      QStringLiteral("Symbola"), QStringLiteral("Segoe UI Symbol")});
    mono.setStyleHint(QFont::Monospace);
    mono.setFixedPitch(true);
    setFont(mono);
    viewport()->setCursor(Qt::IBeamCursor);
    QPalette colours = viewport()->palette();
    colours.setColor(QPalette::Base, kBackground);
    viewport()->setPalette(colours);
    viewport()->setAutoFillBackground(false);
    m_autoScroll.setInterval(kAutoScrollMs);
    connect(&m_autoScroll, &QTimer::timeout, this, [this] { autoScrollStep(); });
    updateMetrics();
}

ResultPane::~ResultPane() = default;

void ResultPane::clear()
{
    setText(std::string());
}

void ResultPane::setText(std::string text)
{
    LineIndex index;
    index.build(text);
    setText(std::move(text), std::move(index));
}

void ResultPane::setText(std::string text, LineIndex index)
{
    // The index must be the text's own; its last line start is a cheap sign of that.
    Q_ASSERT(index.start(text, index.size() - 1) <= text.size());
    Q_ASSERT(index.size() == 1 || text[index.start(text, index.size() - 1) - 1] == '\n');
    const bool hadSelection = hasSelection();
    m_text.swap(text);
    m_index = std::move(index);
    m_anchor = m_cursor = 0;
    m_goalX = -1;
    forgetLayouts();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    estimateContentWidth();
    updateScrollBars();
    viewport()->update();
    emit textChanged();
    if (hadSelection)
        emit selectionChanged();
    // The old text goes with `text` here.
}

void ResultPane::appendLine(std::string_view line)
{
    const std::size_t oldSize = m_text.size();
    const std::size_t oldLast = m_index.size() - 1;
    const std::size_t oldLongest = m_index.longestLine();
    if (!m_text.empty())
        m_text.push_back('\n');
    m_text.append(line);
    m_index.extend(m_text, oldSize);
    m_layouts.erase(oldLast);
    if (m_index.longestLine() != oldLongest || m_index.longestLine() == oldLast)
        noteLineWidth(widthOf(m_index.longestLine()));
    updateScrollBars();
    viewport()->update();
    emit textChanged();
}

QString ResultPane::toPlainText() const
{
    return QString::fromUtf8(m_text.data(), static_cast<qsizetype>(m_text.size()));
}

std::string_view ResultPane::selectedUtf8() const
{
    return std::string_view(m_text).substr(selectionStart(), selectionEnd() - selectionStart());
}

QString ResultPane::selectedText() const
{
    const std::string_view bytes = selectedUtf8();
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::uint64_t ResultPane::snapped(std::uint64_t position) const
{
    std::size_t at = characterStart(m_text, static_cast<std::size_t>(position));
    // Between "\r" and "\n" is inside a line break.
    if (at > 0 && at < m_text.size() && m_text[at] == '\n' && m_text[at - 1] == '\r')
        --at;
    return at;
}

void ResultPane::setSelection(std::uint64_t anchor, std::uint64_t cursor)
{
    m_anchor = snapped(anchor);
    moveCursor(snapped(cursor), true);
}

void ResultPane::selectAll()
{
    const bool changed = selectionStart() != 0 || selectionEnd() != m_text.size();
    m_anchor = 0;
    m_cursor = m_text.size();
    m_goalX = -1;
    viewport()->update();
    if (changed)
        emit selectionChanged();
}

void ResultPane::copy() const
{
    if (hasSelection())
        putOnClipboard(selectedUtf8(), QClipboard::Clipboard);
}

void ResultPane::copyAll() const
{
    putOnClipboard(m_text, QClipboard::Clipboard);
}

std::size_t ResultPane::firstVisibleLine() const
{
    return static_cast<std::size_t>(std::max(0, verticalScrollBar()->value()));
}

std::size_t ResultPane::visibleLineCount() const
{
    return static_cast<std::size_t>(std::max(1, viewport()->height() / m_lineHeight));
}

QMenu *ResultPane::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *copyAction = menu->addAction(QStringLiteral("复制"), this, [this] { copy(); });
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction *selectAllAction =
        menu->addAction(QStringLiteral("全选"), this, [this] { selectAll(); });
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(!m_text.empty());
    return menu;
}

// Layout of the lines on screen ------------------------------------------------------------

LineLayout &ResultPane::laidOut(std::size_t line) const
{
    if (const auto found = m_layouts.find(line); found != m_layouts.end())
        return *found->second;
    // Callers hold one line's layout at a time, so dropping the others here is safe.
    if (m_layouts.size() >= kMaxLaidOutLines)
        m_layouts.clear();
    auto made = std::make_unique<LineLayout>(this->line(line), font(), m_controls);
    return *m_layouts.emplace(line, std::move(made)).first->second;
}

void ResultPane::forgetLayouts()
{
    m_layouts.clear();
}

void ResultPane::updateMetrics()
{
    const QFontMetrics metrics(font());
    m_lineHeight = std::max(1, metrics.lineSpacing());
    m_ascent = metrics.ascent();
    // The fallback fonts count too; a font without control pictures would draw empty boxes.
    m_controls = metrics.inFontUcs4(0x2409) && metrics.inFontUcs4(0x2401)
                     ? ControlGlyphs::Pictures
                     : ControlGlyphs::Replacement;
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(std::max(1, metrics.averageCharWidth() * 2));
    forgetLayouts();
    estimateContentWidth();
    updateScrollBars();
    viewport()->update();
}

qreal ResultPane::widthOf(std::size_t line) const
{
    const std::string_view bytes = this->line(line);
    if (bytes.size() <= kMeasureLimit)
        return laidOut(line).measureAll(bytes);
    return static_cast<qreal>(bytes.size()) * QFontMetrics(font()).averageCharWidth();
}

void ResultPane::estimateContentWidth()
{
    m_contentWidth = 0;
    // The line with the most bytes is nearly always the widest; any wider line widens the
    // range when it is first drawn.
    if (!m_text.empty())
        noteLineWidth(widthOf(m_index.longestLine()));
}

bool ResultPane::noteLineWidth(qreal width)
{
    const int needed =
        static_cast<int>(std::min<qreal>(std::ceil(width), kMaxContentWidth)) + 2 * kMargin;
    if (needed <= m_contentWidth)
        return false;
    m_contentWidth = needed;
    return true;
}

void ResultPane::updateScrollBars()
{
    const std::size_t visible = visibleLineCount();
    const std::size_t lines = m_index.size();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setPageStep(clampToInt(visible));
    vertical->setRange(0, clampToInt(lines > visible ? lines - visible : 0));
    QScrollBar *horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    horizontal->setPageStep(std::max(1, width));
    horizontal->setRange(0, std::max(0, m_contentWidth - width));
}

int ResultPane::textLeft() const
{
    return kMargin - horizontalScrollBar()->value();
}

// Positions ----------------------------------------------------------------------------------

std::uint64_t ResultPane::positionAt(const QPoint &viewportPoint) const
{
    const int y = viewportPoint.y();
    const qint64 row = y >= 0 ? y / m_lineHeight : (y - m_lineHeight + 1) / m_lineHeight;
    const qint64 line = std::clamp<qint64>(static_cast<qint64>(firstVisibleLine()) + row, 0,
                                           static_cast<qint64>(m_index.size()) - 1);
    return positionAtX(static_cast<std::size_t>(line), viewportPoint.x() - textLeft());
}

std::uint64_t ResultPane::positionAtX(std::size_t line, qreal x) const
{
    return m_index.start(m_text, line) + laidOut(line).offsetAt(this->line(line), x);
}

qreal ResultPane::xOf(std::uint64_t position) const
{
    const std::size_t line = m_index.lineOf(m_text, position);
    return laidOut(line).xOf(this->line(line), position - m_index.start(m_text, line));
}

std::uint64_t ResultPane::nextPosition(std::uint64_t position, bool words) const
{
    const std::size_t line = m_index.lineOf(m_text, position);
    const std::uint64_t start = m_index.start(m_text, line);
    if (position >= m_index.end(m_text, line))
        return line + 1 < m_index.size() ? m_index.start(m_text, line + 1) : position;
    return start + laidOut(line).next(this->line(line), position - start, words);
}

std::uint64_t ResultPane::previousPosition(std::uint64_t position, bool words) const
{
    const std::size_t line = m_index.lineOf(m_text, position);
    const std::uint64_t start = m_index.start(m_text, line);
    if (position <= start)
        return line > 0 ? m_index.end(m_text, line - 1) : position;
    return start + laidOut(line).previous(this->line(line), position - start, words);
}

void ResultPane::moveCursor(std::uint64_t position, bool keepAnchor, bool keepGoalX)
{
    const std::uint64_t oldStart = selectionStart();
    const std::uint64_t oldEnd = selectionEnd();
    if (!keepGoalX)
        m_goalX = -1;
    m_cursor = position;
    if (!keepAnchor)
        m_anchor = position;
    ensureCursorVisible();
    viewport()->update();
    if (selectionStart() != oldStart || selectionEnd() != oldEnd)
        emit selectionChanged();
}

void ResultPane::ensureCursorVisible()
{
    const std::size_t line = m_index.lineOf(m_text, m_cursor);
    const int x = static_cast<int>(xOf(m_cursor)) + kMargin;
    if (noteLineWidth(laidOut(line).measuredWidth()))
        updateScrollBars();
    const std::size_t first = firstVisibleLine();
    const std::size_t visible = visibleLineCount();
    QScrollBar *vertical = verticalScrollBar();
    if (line < first)
        vertical->setValue(clampToInt(line));
    else if (line >= first + visible)
        vertical->setValue(clampToInt(line - visible + 1));

    QScrollBar *horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    if (x - kMargin < horizontal->value())
        horizontal->setValue(x - width / 4);
    else if (x + kMargin > horizontal->value() + width)
        horizontal->setValue(x - width * 3 / 4);
}

void ResultPane::selectWordAt(std::uint64_t position)
{
    const std::size_t line = m_index.lineOf(m_text, position);
    const std::uint64_t start = m_index.start(m_text, line);
    const auto [from, to] = laidOut(line).wordAt(this->line(line), position - start);
    m_anchor = start + from;
    moveCursor(start + to, true);
}

// Events -------------------------------------------------------------------------------------

bool ResultPane::event(QEvent *event)
{
    // Keep the keys this pane handles from firing the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (isPaneShortcut(keyEvent)) {
            keyEvent->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void ResultPane::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMetrics();
}

void ResultPane::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), kBackground);
    painter.setPen(kText);

    const std::size_t first = firstVisibleLine();
    const std::size_t last = std::min(m_index.size(), first + visibleLineCount() + 1);
    const int left = textLeft();
    const std::uint64_t selStart = selectionStart();
    const std::uint64_t selEnd = selectionEnd();
    const bool showCaret = hasFocus();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const qreal breakWidth = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    bool widened = false;

    const qreal clipRight = viewport()->width();
    for (std::size_t line = first; line < last && !m_text.empty(); ++line) {
        const int top = static_cast<int>(line - first) * m_lineHeight;
        const std::string_view bytes = this->line(line);
        LineLayout &layout = laidOut(line);
        const std::uint64_t start = m_index.start(m_text, line);
        const std::uint64_t end = m_index.end(m_text, line);
        const std::uint64_t next = m_index.next(m_text, line);
        const auto inLine = [&](std::uint64_t at) {
            return static_cast<std::size_t>(std::clamp(at, start, end) - start);
        };
        layout.draw(painter, bytes, left, top + m_ascent, 0, clipRight, inLine(selStart),
                    inLine(selEnd), selected);
        // A selected line break shows as a space's width of selection after the line.
        if (selStart <= end && selEnd > end && next > end) {
            if (const auto lineEnd = layout.endBefore(bytes, clipRight - left))
                painter.fillRect(QRectF(left + *lineEnd, top, breakWidth, m_lineHeight),
                                 selected.background());
        }
        if (showCaret && m_cursor >= start && m_cursor <= end) {
            const qreal x = left + layout.xOf(bytes, m_cursor - start);
            painter.fillRect(QRectF(x, top, 1, m_lineHeight), kText);
        }
        widened = noteLineWidth(layout.measuredWidth()) || widened;
    }
    if (showCaret && m_text.empty())
        painter.fillRect(QRect(left, 0, 1, m_lineHeight), kText);

    // A line wider than the estimate widens the scroll range after this paint.
    if (widened && !m_widthUpdatePending) {
        m_widthUpdatePending = true;
        QTimer::singleShot(0, this, [this] {
            m_widthUpdatePending = false;
            updateScrollBars();
        });
    }
}

void ResultPane::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ResultPane::scrollContentsBy(int, int)
{
    viewport()->update();
}

bool ResultPane::handleMoveKey(QKeyEvent *event)
{
    const auto key =
        std::find_if(std::begin(kMotionKeys), std::end(kMotionKeys), [event](const MotionKey &k) {
            return event->matches(k.move) || event->matches(k.select);
        });
    if (key == std::end(kMotionKeys))
        return false;
    const bool extend = event->matches(key->select);
    const std::size_t line = m_index.lineOf(m_text, m_cursor);
    const std::size_t lastLine = m_index.size() - 1;

    const auto toLine = [&](qint64 target) {
        const qreal goal = m_goalX >= 0 ? m_goalX : xOf(m_cursor);
        std::uint64_t position = 0;
        if (target < 0)
            position = 0;
        else if (target > static_cast<qint64>(lastLine))
            position = m_text.size();
        else
            position = positionAtX(static_cast<std::size_t>(target), goal);
        moveCursor(position, extend, true);
        m_goalX = goal;
    };
    const auto page = static_cast<qint64>(visibleLineCount());
    QScrollBar *vertical = verticalScrollBar();

    switch (key->motion) {
    case Motion::NextChar:
        moveCursor(nextPosition(m_cursor, false), extend);
        break;
    case Motion::PreviousChar:
        moveCursor(previousPosition(m_cursor, false), extend);
        break;
    case Motion::NextWord:
        moveCursor(nextPosition(m_cursor, true), extend);
        break;
    case Motion::PreviousWord:
        moveCursor(previousPosition(m_cursor, true), extend);
        break;
    case Motion::NextLine:
        toLine(static_cast<qint64>(line) + 1);
        break;
    case Motion::PreviousLine:
        toLine(static_cast<qint64>(line) - 1);
        break;
    case Motion::NextPage:
        // The view moves by a page too, so the cursor keeps its place on screen.
        vertical->setValue(vertical->value() + clampToInt(page));
        toLine(std::min<qint64>(static_cast<qint64>(line) + page, lastLine));
        break;
    case Motion::PreviousPage:
        vertical->setValue(vertical->value() - clampToInt(page));
        toLine(std::max<qint64>(static_cast<qint64>(line) - page, 0));
        break;
    case Motion::StartOfLine:
        moveCursor(m_index.start(m_text, line), extend);
        break;
    case Motion::EndOfLine:
        moveCursor(m_index.end(m_text, line), extend);
        break;
    case Motion::StartOfText:
        moveCursor(0, extend);
        break;
    case Motion::EndOfText:
        moveCursor(m_text.size(), extend);
        break;
    }
    return true;
}

void ResultPane::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
    } else if (handleMoveKey(event)) {
        event->accept();
    } else {
        // Typing does nothing here; let the window see the key.
        event->ignore();
    }
}

void ResultPane::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    moveCursor(positionAt(event->position().toPoint()), extend);
    m_dragging = true;
    m_dragPoint = event->position().toPoint();
    event->accept();
}

void ResultPane::dragTo(const QPoint &viewportPoint)
{
    m_dragPoint = viewportPoint;
    moveCursor(positionAt(viewportPoint), true);
    // Outside the view the timer keeps scrolling while the mouse rests.
    if (viewport()->rect().contains(viewportPoint))
        m_autoScroll.stop();
    else if (!m_autoScroll.isActive())
        m_autoScroll.start();
}

void ResultPane::autoScrollStep()
{
    if (m_dragging)
        dragTo(m_dragPoint);
    else
        m_autoScroll.stop();
}

void ResultPane::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && event->buttons().testFlag(Qt::LeftButton)) {
        dragTo(event->position().toPoint());
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ResultPane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    m_autoScroll.stop();
    if (hasSelection() && QGuiApplication::clipboard()->supportsSelection())
        putOnClipboard(selectedUtf8(), QClipboard::Selection);
    event->accept();
}

void ResultPane::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    selectWordAt(positionAt(event->position().toPoint()));
    event->accept();
}

void ResultPane::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void ResultPane::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void ResultPane::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

} // namespace sqlext
