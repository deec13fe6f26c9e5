#include "LineIndex.h"

#include <algorithm>
#include <cstring>

namespace sqlext {

namespace {

std::size_t countBreaks(std::string_view text, std::size_t from)
{
    std::size_t count = 0;
    const char *p = text.data() + from;
    const char *const stop = text.data() + text.size();
    while (p < stop) {
        const void *hit = std::memchr(p, '\n', static_cast<std::size_t>(stop - p));
        if (!hit)
            break;
        ++count;
        p = static_cast<const char *>(hit) + 1;
    }
    return count;
}

} // namespace

void LineIndex::clear()
{
    m_starts.assign(1, 0);
    m_starts.shrink_to_fit();
    m_longest = 0;
    m_longestBytes = 0;
}

void LineIndex::build(std::string_view text)
{
    // Counting first gives one exact allocation instead of a vector that doubles.
    std::vector<std::uint64_t> starts;
    starts.reserve(countBreaks(text, 0) + 1);
    starts.push_back(0);
    m_starts.swap(starts);
    m_longest = 0;
    m_longestBytes = 0;
    extend(text, 0);
}

void LineIndex::extend(std::string_view text, std::size_t oldSize)
{
    // The line that was last may have grown.
    std::size_t line = lineOf(oldSize);
    m_starts.resize(line + 1);
    const char *const base = text.data();
    const char *p = base + m_starts.back();
    const char *const stop = base + text.size();
    while (p < stop) {
        const void *hit = std::memchr(p, '\n', static_cast<std::size_t>(stop - p));
        if (!hit)
            break;
        p = static_cast<const char *>(hit) + 1;
        m_starts.push_back(static_cast<std::uint64_t>(p - base));
        noteLength(text, line++);
    }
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
