#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sqlext {

// Offsets of the line starts in a text; lines end at "\n", and a "\r" right before it belongs
// to the break. One integer per line and nothing else, so a text of a million lines costs
// 8 MB on top of its own bytes.
class LineIndex
{
public:
    LineIndex() { clear(); }
    // A moved-from index is that of an empty text again.
    LineIndex(LineIndex &&other);
    LineIndex &operator=(LineIndex &&other);
    LineIndex(const LineIndex &) = default;
    LineIndex &operator=(const LineIndex &) = default;

    // Indexes the whole text, replacing what was there.
    void build(std::string_view text);
    // The text grew at its end from `oldSize` bytes; indexes the new part.
    void extend(std::string_view text, std::size_t oldSize);
    void clear();

    // Never zero: an empty text is one empty line here.
    std::size_t size() const { return m_starts.size(); }
    std::uint64_t start(std::size_t line) const { return m_starts[line]; }
    // Where the line's own characters end, before its break.
    std::uint64_t end(std::string_view text, std::size_t line) const;
    // Where the next line starts (the text's end for the last line).
    std::uint64_t next(std::string_view text, std::size_t line) const;
    std::string_view line(std::string_view text, std::size_t line) const;
    // The line that holds the offset; an offset inside a break belongs to the line before it.
    std::size_t lineOf(std::uint64_t offset) const;
    // The line with the most bytes, a cheap stand-in for the widest one.
    std::size_t longestLine() const { return m_longest; }
    std::size_t memoryBytes() const { return m_starts.capacity() * sizeof(std::uint64_t); }

private:
    void noteLength(std::string_view text, std::size_t line);

    std::vector<std::uint64_t> m_starts;
    std::size_t m_longest = 0;
    std::uint64_t m_longestBytes = 0;
};

} // namespace sqlext
