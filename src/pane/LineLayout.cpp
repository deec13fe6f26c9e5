#include "LineLayout.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace sqlext {

namespace {

constexpr std::size_t kPieceBytes = 1024;
// How far back from a piece's nominal end to look for a cut between two ASCII characters,
// which never splits a character cluster.
constexpr std::size_t kCutSearch = 64;
// Laid-out pieces kept per line; enough for what one screen shows of it.
constexpr std::size_t kKeptPieces = 4;

bool isAscii(char c)
{
    return static_cast<unsigned char>(c) < 0x80;
}

} // namespace

struct LineLayout::Piece
{
    DisplayLine display;
    QTextLayout layout;
    qreal width = 0;

    QTextLine line() const { return layout.lineAt(0); }
    int units() const { return static_cast<int>(display.text.size()); }
};

LineLayout::LineLayout(std::string_view bytes, const QFont &font, ControlGlyphs controls)
    : m_font(font)
    , m_controls(controls)
    , m_x{0}
{
    m_starts.push_back(0);
    std::size_t at = 0;
    while (bytes.size() - at > kPieceBytes) {
        const std::size_t nominal = at + kPieceBytes;
        std::size_t cut = 0;
        for (std::size_t c = nominal; c > nominal - kCutSearch; --c) {
            if (isAscii(bytes[c - 1]) && isAscii(bytes[c])) {
                cut = c;
                break;
            }
        }
        if (cut == 0)
            cut = characterStart(bytes, nominal);
        if (cut <= at)
            cut = nominal;
        m_starts.push_back(cut);
        at = cut;
    }
    m_starts.push_back(bytes.size());
}

LineLayout::~LineLayout() = default;

std::size_t LineLayout::pieceOf(std::size_t offset) const
{
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
    const auto index = static_cast<std::size_t>(
        std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(it - m_starts.begin()) - 1));
    return std::min(index, pieceCount() - 1);
}

LineLayout::Piece &LineLayout::piece(std::string_view bytes, std::size_t index)
{
    if (const auto found = m_pieces.find(index); found != m_pieces.end())
        return *found->second;
    if (m_pieces.size() >= kKeptPieces)
        m_pieces.clear();
    auto made = std::make_unique<Piece>();
    const std::size_t from = m_starts[index];
    made->display = makeDisplayLine(bytes.substr(from, m_starts[index + 1] - from), m_controls);
    made->layout.setText(made->display.text);
    made->layout.setFont(m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    made->layout.setTextOption(option);
    made->layout.setCacheEnabled(true);
    made->layout.beginLayout();
    QTextLine line = made->layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
        made->width = line.naturalTextWidth();
    }
    made->layout.endLayout();
    return *m_pieces.emplace(index, std::move(made)).first->second;
}

void LineLayout::measureNext(std::string_view bytes)
{
    const std::size_t index = m_x.size() - 1;
    m_x.push_back(m_x.back() + piece(bytes, index).width);
}

void LineLayout::measureTo(std::string_view bytes, std::size_t index)
{
    while (m_x.size() <= index)
        measureNext(bytes);
}

qreal LineLayout::measureAll(std::string_view bytes)
{
    measureTo(bytes, pieceCount());
    return m_x.back();
}

std::optional<qreal> LineLayout::endBefore(std::string_view bytes, qreal limit)
{
    while (m_x.size() <= pieceCount() && m_x.back() <= limit)
        measureNext(bytes);
    if (m_x.size() > pieceCount() && m_x.back() <= limit)
        return m_x.back();
    return std::nullopt;
}

std::size_t LineLayout::pieceAtX(std::string_view bytes, qreal x)
{
    while (m_x.size() <= pieceCount() && m_x.back() <= x)
        measureNext(bytes);
    const auto it = std::upper_bound(m_x.begin(), m_x.end(), x);
    const auto index = static_cast<std::ptrdiff_t>(it - m_x.begin()) - 1;
    return std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, index)),
                    pieceCount() - 1);
}

qreal LineLayout::xOf(std::string_view bytes, std::size_t offset)
{
    const std::size_t index = pieceOf(offset);
    measureTo(bytes, index);
    const qreal start = m_x[index];
    const Piece &p = piece(bytes, index);
    const QTextLine line = p.line();
    if (!line.isValid())
        return start;
    return start + line.cursorToX(static_cast<int>(p.display.unitAt(offset - m_starts[index])));
}

std::size_t LineLayout::offsetAt(std::string_view bytes, qreal x)
{
    const std::size_t index = pieceAtX(bytes, x);
    const qreal start = m_x[index];
    const Piece &p = piece(bytes, index);
    const QTextLine line = p.line();
    int unit = 0;
    if (line.isValid())
        unit = line.xToCursor(std::max<qreal>(0, x - start), QTextLine::CursorBetweenCharacters);
    unit = std::clamp(unit, 0, p.units());
    return m_starts[index] + p.display.byteOf[static_cast<std::size_t>(unit)];
}

std::size_t LineLayout::next(std::string_view bytes, std::size_t offset, bool words)
{
    if (offset >= bytes.size())
        return bytes.size();
    return step(bytes, pieceOf(offset), offset, words, true);
}

std::size_t LineLayout::previous(std::string_view bytes, std::size_t offset, bool words)
{
    if (offset == 0)
        return 0;
    std::size_t index = pieceOf(offset);
    // At a piece's start the step goes back into the piece before it.
    if (offset == m_starts[index] && index > 0)
        --index;
    return step(bytes, index, offset, words, false);
}

std::size_t LineLayout::step(std::string_view bytes, std::size_t index, std::size_t offset,
                             bool words, bool forward)
{
    const Piece &p = piece(bytes, index);
    const int unit = static_cast<int>(p.display.unitAt(offset - m_starts[index]));
    const QTextLayout::CursorMode mode =
        words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    const int to = forward ? p.layout.nextCursorPosition(unit, mode)
                           : p.layout.previousCursorPosition(unit, mode);
    return m_starts[index] +
           p.display.byteOf[static_cast<std::size_t>(std::clamp(to, 0, p.units()))];
}

std::pair<std::size_t, std::size_t> LineLayout::wordAt(std::string_view bytes, std::size_t offset)
{
    const std::size_t index = pieceOf(offset);
    const Piece &p = piece(bytes, index);
    const QString &shown = p.display.text;
    if (shown.isEmpty())
        return {offset, offset};
    const qsizetype unit = p.display.unitAt(offset - m_starts[index]);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, shown);
    finder.setPosition(unit);
    qsizetype from = unit;
    if (!finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem))
        from = std::max<qsizetype>(0, finder.toPreviousBoundary());
    finder.setPosition(from);
    qsizetype to = finder.toNextBoundary();
    if (to < 0)
        to = shown.size();
    return {m_starts[index] + p.display.byteOf[static_cast<std::size_t>(from)],
            m_starts[index] + p.display.byteOf[static_cast<std::size_t>(to)]};
}

void LineLayout::draw(QPainter &painter, std::string_view bytes, qreal x, qreal baseline,
                      qreal clipLeft, qreal clipRight, std::size_t selFrom, std::size_t selTo,
                      const QTextCharFormat &selected)
{
    for (std::size_t index = pieceAtX(bytes, clipLeft - x); index < pieceCount(); ++index) {
        measureTo(bytes, index);
        const qreal left = x + m_x[index];
        if (left > clipRight)
            break;
        const Piece &p = piece(bytes, index);
        const QTextLine line = p.line();
        if (!line.isValid())
            continue;
        const std::size_t start = m_starts[index];
        const std::size_t end = m_starts[index + 1];
        QList<QTextLayout::FormatRange> ranges;
        if (selFrom < end && selTo > start) {
            const qsizetype from = p.display.unitAt(std::max(selFrom, start) - start);
            const qsizetype to = p.display.unitAt(std::min(selTo, end) - start);
            ranges.append({static_cast<int>(from), static_cast<int>(to - from), selected});
        }
        // Align the base lines even where a fallback font makes a piece taller.
        p.layout.draw(&painter, QPointF(left, baseline - line.ascent()), ranges);
    }
}

} // namespace sqlext
