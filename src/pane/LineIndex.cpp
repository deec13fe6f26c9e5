#include "LineIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace sqlext {

namespace {

// Calls `found(offset)` for every "\n" in text[from, size). Sixteen bytes at a time where the
// processor has SSE2: a million short lines make a memchr call per line the slow part.
template <typename Found> void forEachBreak(std::string_view text, std::size_t from, Found found)
{
    const char *const base = text.data();
    std::size_t at = from;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i newline = _mm_set1_epi8('\n');
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + at));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newline)));
        while (mask) {
            found(at + static_cast<std::size_t>(std::countr_zero(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; at < text.size(); ++at)
        if (base[at] == '\n')
            found(at);
}

// The start of the line `count` breaks after `from`.
std::uint64_t startAfterBreaks(std::string_view text, std::uint64_t from, std::size_t count)
{
    const char *p = text.data() + from;
    const char *const stop = text.data() + text.size();
    for (; count > 0; --count)
        p = static_cast<const char *>(std::memchr(p, '\n', std::size_t(stop - p))) + 1;
    return std::uint64_t(p - text.data());
}

} // namespace

LineIndex::LineIndex(LineIndex &&other)
    : LineIndex()
{
    *this = std::move(other);
}

LineIndex &LineIndex::operator=(LineIndex &&other)
{
    if (this != &other) {
        m_groupStarts = std::move(other.m_groupStarts);
        m_groupKinds = std::move(other.m_groupKinds);
        m_narrow = std::move(other.m_narrow);
        m_wide = std::move(other.m_wide);
        m_open = std::move(other.m_open);
        m_lines = other.m_lines;
        m_longest = other.m_longest;
        m_longestBytes = other.m_longestBytes;
        other.clear();
    }
    return *this;
}

void LineIndex::clear()
{
    for (auto *v : {&m_groupStarts, &m_wide, &m_open})
        std::vector<std::uint64_t>().swap(*v);
    std::vector<std::uint32_t>().swap(m_groupKinds);
    std::vector<std::uint16_t>().swap(m_narrow);
    m_lines = 0;
    m_longest = 0;
    m_longestBytes = 0;
    push(0);
}

void LineIndex::push(std::uint64_t start)
{
    if ((m_lines & (kGroupLines - 1)) == 0) {
        if (m_lines > 0)
            closeGroup(start);
        m_groupStarts.push_back(start);
        m_open.clear();
    }
    m_open.push_back(start);
    ++m_lines;
}

void LineIndex::closeGroup(std::uint64_t nextStart)
{
    const std::uint64_t base = m_groupStarts.back();
    const std::uint64_t span = nextStart - base;
    if (span <= kScanBytes) {
        m_groupKinds.push_back(Scan);
    } else if (span <= 65536) {
        m_groupKinds.push_back(Narrow | std::uint32_t(m_narrow.size() >> kGroupShift));
        for (const std::uint64_t s : m_open)
            m_narrow.push_back(std::uint16_t(s - base));
    } else {
        m_groupKinds.push_back(Wide | std::uint32_t(m_wide.size() >> kGroupShift));
        m_wide.insert(m_wide.end(), m_open.begin(), m_open.end());
    }
}

std::size_t LineIndex::memoryBytes() const
{
    return (m_groupStarts.capacity() + m_wide.capacity() + m_open.capacity()) * 8 +
           m_groupKinds.capacity() * 4 + m_narrow.capacity() * 2;
}

void LineIndex::build(std::string_view text)
{
    clear();
    extend(text, 0);
    // Trimmed to size: the pools grew by doubling.
    for (auto *v : {&m_groupStarts, &m_wide})
        if (v->capacity() > v->size() + v->size() / 8)
            v->shrink_to_fit();
    if (m_narrow.capacity() > m_narrow.size() + m_narrow.size() / 8)
        m_narrow.shrink_to_fit();
    if (m_groupKinds.capacity() > m_groupKinds.size() + m_groupKinds.size() / 8)
        m_groupKinds.shrink_to_fit();
}

void LineIndex::extend(std::string_view text, std::size_t oldSize)
{
    // The line that was last may have grown; the lines before it are as they were.
    std::size_t line = lineOf(text, oldSize);
    if (line + 1 != m_lines) {
        build(text);
        return;
    }
    // Lengths are taken while the bytes before each break are still in the cache.
    forEachBreak(text, lastStart(), [&](std::size_t at) {
        const std::uint64_t start = lastStart();
        const std::uint64_t bytes = at - start - (at > start && text[at - 1] == '\r' ? 1 : 0);
        if (bytes > m_longestBytes || line == m_longest) {
            m_longest = line;
            m_longestBytes = bytes;
        }
        ++line;
        push(at + 1);
    });
    noteLength(text, line);
}

void LineIndex::noteLength(std::string_view text, std::size_t line)
{
    std::uint64_t bytes = end(text, line) - start(text, line);
    // A "\r" ending the text may become part of a break when more text comes, so it does not
    // count; lengths then only grow and building in parts gives the same answer.
    if (line + 1 == m_lines && bytes > 0 && text.back() == '\r')
        --bytes;
    if (bytes > m_longestBytes || line == m_longest) {
        m_longest = line;
        m_longestBytes = bytes;
    }
}

std::uint64_t LineIndex::start(std::string_view text, std::size_t line) const
{
    const std::size_t group = line >> kGroupShift;
    const std::size_t i = line & (kGroupLines - 1);
    if (group == m_groupKinds.size())
        return m_open[i];
    const std::uint32_t kind = m_groupKinds[group];
    const std::size_t at = (std::size_t(kind & ~kKindMask) << kGroupShift) + i;
    switch (kind & kKindMask) {
    case Narrow:
        return m_groupStarts[group] + m_narrow[at];
    case Wide:
        return m_wide[at];
    default:
        return startAfterBreaks(text, m_groupStarts[group], i);
    }
}

std::uint64_t LineIndex::end(std::string_view text, std::size_t line) const
{
    if (line + 1 >= m_lines)
        return text.size();
    std::uint64_t stop = start(text, line + 1) - 1; // the "\n"
    if (stop > 0 && text[stop - 1] == '\r' && stop - 1 >= start(text, line))
        --stop;
    return stop;
}

std::uint64_t LineIndex::next(std::string_view text, std::size_t line) const
{
    return line + 1 < m_lines ? start(text, line + 1) : text.size();
}

std::string_view LineIndex::line(std::string_view text, std::size_t line) const
{
    const std::uint64_t from = start(text, line);
    return text.substr(from, end(text, line) - from);
}

std::size_t LineIndex::lineOf(std::string_view text, std::uint64_t offset) const
{
    const auto g = std::upper_bound(m_groupStarts.begin(), m_groupStarts.end(), offset);
    const std::size_t group = std::size_t(g - m_groupStarts.begin()) - 1;
    const std::size_t first = group << kGroupShift;
    if (group == m_groupKinds.size())
        return first +
               std::size_t(std::upper_bound(m_open.begin(), m_open.end(), offset) -
                           m_open.begin()) -
               1;
    const std::uint32_t kind = m_groupKinds[group];
    const std::size_t at = std::size_t(kind & ~kKindMask) << kGroupShift;
    const std::uint64_t base = m_groupStarts[group];
    switch (kind & kKindMask) {
    case Narrow: {
        const std::uint16_t *lines = m_narrow.data() + at;
        return first +
               std::size_t(std::upper_bound(lines, lines + kGroupLines, offset - base) - lines) -
               1;
    }
    case Wide: {
        const std::uint64_t *lines = m_wide.data() + at;
        return first + std::size_t(std::upper_bound(lines, lines + kGroupLines, offset) - lines) -
               1;
    }
    default: {
        // The breaks before the offset within this group, which holds a whole group of lines.
        std::size_t breaks = 0;
        forEachBreak(text.substr(0, std::min<std::uint64_t>(offset, text.size())), base,
                     [&](std::size_t) { ++breaks; });
        return first + std::min(breaks, kGroupLines - 1);
    }
    }
}

} // namespace sqlext
