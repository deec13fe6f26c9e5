#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sqlext {

// Offsets of the line starts in a text; lines end at "\n", and a "\r" right before it belongs
// to the break. Lines come in groups of 256 with the start of each group's first line; a
// group of short lines (16 KiB or less in all) keeps nothing more and finds a line by looking
// for its breaks, a group up to 64 KiB keeps a 16-bit offset per line and a longer one a
// 64-bit start. So the index costs at most a few percent of the text whatever the length of
// its lines: well under a megabyte for a million lines of a delete script.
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

    // Every look-up takes the indexed text: groups of short lines are read from it.
    // Never zero: an empty text is one empty line here.
    std::size_t size() const { return m_lines; }
    std::uint64_t start(std::string_view text, std::size_t line) const;
    // Where the line's own characters end, before its break.
    std::uint64_t end(std::string_view text, std::size_t line) const;
    // Where the next line starts (the text's end for the last line).
    std::uint64_t next(std::string_view text, std::size_t line) const;
    std::string_view line(std::string_view text, std::size_t line) const;
    // The line that holds the offset; an offset inside a break belongs to the line before it.
    std::size_t lineOf(std::string_view text, std::uint64_t offset) const;
    // The line with the most bytes, a cheap stand-in for the widest one.
    std::size_t longestLine() const { return m_longest; }
    std::size_t memoryBytes() const;

private:
    static constexpr std::size_t kGroupShift = 8;
    static constexpr std::size_t kGroupLines = std::size_t(1) << kGroupShift;
    static constexpr std::uint64_t kScanBytes = 16384;
    enum Kind : std::uint32_t { Scan = 0, Narrow = 1u << 30, Wide = 2u << 30 };
    static constexpr std::uint32_t kKindMask = 3u << 30;

    void push(std::uint64_t start);
    void closeGroup(std::uint64_t nextStart);
    std::uint64_t lastStart() const { return m_open.back(); }
    void noteLength(std::string_view text, std::size_t line);

    std::vector<std::uint64_t> m_groupStarts; // every group's first line, the open one's too
    std::vector<std::uint32_t> m_groupKinds;  // closed groups: kind | index into its pool
    std::vector<std::uint16_t> m_narrow;      // 256 offsets from the group's start a group
    std::vector<std::uint64_t> m_wide;        // 256 starts a group
    std::vector<std::uint64_t> m_open;        // the starts of the last group's lines so far
    std::size_t m_lines = 0;
    std::size_t m_longest = 0;
    std::uint64_t m_longestBytes = 0;
};

} // namespace sqlext
