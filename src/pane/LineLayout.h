#pragma once

#include "DisplayLine.h"

#include <QFont>
#include <QTextLayout>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class QPainter;

namespace sqlext {

// How one line is drawn: in pieces of about a kilobyte, each laid out only while it is needed,
// so a line holding a megabyte of hex costs what its visible part costs. A piece starts where
// the widths of the pieces before it end; they are measured once, as far as anything asks.
// Offsets are bytes within the line. Every call passes the same line's bytes; none are kept.
class LineLayout
{
public:
    LineLayout(std::string_view bytes, const QFont &font, ControlGlyphs controls);
    ~LineLayout();

    qreal xOf(std::string_view bytes, std::size_t offset);
    // The character boundary nearest to x.
    std::size_t offsetAt(std::string_view bytes, qreal x);
    // The next and previous cursor places (whole characters, or word starts); the line's ends
    // stay where they are.
    std::size_t next(std::string_view bytes, std::size_t offset, bool words);
    std::size_t previous(std::string_view bytes, std::size_t offset, bool words);
    std::pair<std::size_t, std::size_t> wordAt(std::string_view bytes, std::size_t offset);

    // The width measured so far: the line's width once all of it is measured.
    qreal measuredWidth() const { return m_x.back(); }
    qreal measureAll(std::string_view bytes);
    // Where the line ends, when that is at or left of `limit`; measures no further than that.
    std::optional<qreal> endBefore(std::string_view bytes, qreal limit);

    // Draws the pieces that meet [clipLeft, clipRight]; x is the line's start, baseline its
    // base line, [selFrom, selTo) the selected bytes of the line.
    void draw(QPainter &painter, std::string_view bytes, qreal x, qreal baseline, qreal clipLeft,
              qreal clipRight, std::size_t selFrom, std::size_t selTo,
              const QTextCharFormat &selected);

private:
    struct Piece;

    std::size_t pieceCount() const { return m_starts.size() - 1; }
    std::size_t pieceOf(std::size_t offset) const;
    std::size_t pieceAtX(std::string_view bytes, qreal x);
    Piece &piece(std::string_view bytes, std::size_t index);
    // One cursor step from offset within the piece at index.
    std::size_t step(std::string_view bytes, std::size_t index, std::size_t offset, bool words,
                     bool forward);
    void measureNext(std::string_view bytes);
    void measureTo(std::string_view bytes, std::size_t index);

    QFont m_font;
    ControlGlyphs m_controls;
    std::vector<std::size_t> m_starts; // where each piece starts, then the line's length
    std::vector<qreal> m_x;            // where the measured pieces start, then where they end
    std::unordered_map<std::size_t, std::unique_ptr<Piece>> m_pieces;
};

} // namespace sqlext
