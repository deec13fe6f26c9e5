#include "LineIndex.h"

#include <algorithm>
#include <bit>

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

} // namespace

LineIndex::LineIndex(LineIndex &&other)
    : m_starts(std::move(other.m_starts))
    , m_longest(other.m_longest)
    , m_longestBytes(other.m_longestBytes)
{
    other.clear();
}

LineIndex &LineIndex::operator=(LineIndex &&other)
{
    if (this != &other) {
        m_starts = std::move(other.m_starts);
        m_longest = other.m_longest;
        m_longestBytes = other.m_longestBytes;
        other.clear();
    }
    return *this;
}

void LineIndex::clear()
{
    m_starts.assign(1, 0);
    m_starts.shrink_to_fit();
    m_longest = 0;
    m_longestBytes = 0;
}

void LineIndex::build(std::string_view text)
{
    // One pass over the text: reading it twice costs more than growing the index and
    // trimming it to size afterwards.
    std::vector<std::uint64_t> starts;
    starts.reserve(text.size() / 128 + 1);
    starts.push_back(0);
    m_starts.swap(starts);
    m_longest = 0;
    m_longestBytes = 0;
    extend(text, 0);
    if (m_starts.capacity() > m_starts.size() + m_starts.size() / 8)
        m_starts.shrink_to_fit();
}

void LineIndex::extend(std::string_view text, std::size_t oldSize)
{
    // The line that was last may have grown.
    std::size_t line = lineOf(oldSize);
    m_starts.resize(line + 1);
    // Lengths are taken while the bytes before each break are still in the cache.
    forEachBreak(text, m_starts.back(), [&](std::size_t at) {
        const std::uint64_t start = m_starts.back();
        const std::uint64_t bytes = at - start - (at > start && text[at - 1] == '\r' ? 1 : 0);
        if (bytes > m_longestBytes || line == m_longest) {
            m_longest = line;
            m_longestBytes = bytes;
        }
        ++line;
        m_starts.push_back(at + 1);
    });
    noteLength(text, line);
}

void LineIndex::noteLength(std::string_view text, std::size_t line)
{
    std::uint64_t bytes = end(text, line) - m_starts[line];
    // A "\r" ending the text may become part of a break when more text comes, so it does not
    // count; lengths then only grow and building in parts gives the same answer.
    if (line + 1 == m_starts.size() && bytes > 0 && text.back() == '\r')
        --bytes;
    if (bytes > m_longestBytes || line == m_longest) {
        m_longest = line;
        m_longestBytes = bytes;
    }
}

std::uint64_t LineIndex::end(std::string_view text, std::size_t line) const
{
    if (line + 1 >= m_starts.size())
        return text.size();
    std::uint64_t stop = m_starts[line + 1] - 1; // the "\n"
    if (stop > m_starts[line] && text[stop - 1] == '\r')
        --stop;
    return stop;
}

std::uint64_t LineIndex::next(std::string_view text, std::size_t line) const
{
    return line + 1 < m_starts.size() ? m_starts[line + 1] : text.size();
}

std::string_view LineIndex::line(std::string_view text, std::size_t line) const
{
    const std::uint64_t from = m_starts[line];
    return text.substr(from, end(text, line) - from);
}

std::size_t LineIndex::lineOf(std::uint64_t offset) const
{
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
    return static_cast<std::size_t>(it - m_starts.begin()) - 1;
}

} // namespace sqlext
