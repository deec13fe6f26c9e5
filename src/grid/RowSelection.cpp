#include "RowSelection.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace sqlext {

void RowSelection::reset(std::size_t rows)
{
    m_rows = rows;
    m_words.assign((rows + 63) / 64, 0);
    m_count = 0;
    ++m_version;
}

bool RowSelection::toggle(TBookmark row)
{
    const bool now = !contains(row);
    set(row, now);
    return now;
}

void RowSelection::setRange(TBookmark first, TBookmark last, bool selected)
{
    if (first > last)
        std::swap(first, last);
    if (m_rows == 0 || first >= m_rows)
        return;
    last = std::min<TBookmark>(last, m_rows - 1);
    const std::size_t firstWord = first >> 6;
    const std::size_t lastWord = last >> 6;
    for (std::size_t w = firstWord; w <= lastWord; ++w) {
        const unsigned lo = w == firstWord ? unsigned(first & 63) : 0u;
        const unsigned hi = w == lastWord ? unsigned(last & 63) : 63u;
        const std::uint64_t mask = (~std::uint64_t(0) >> (63 - hi)) & (~std::uint64_t(0) << lo);
        const std::uint64_t before = m_words[w];
        const std::uint64_t after = selected ? before | mask : before & ~mask;
        m_count += std::popcount(after);
        m_count -= std::popcount(before);
        m_words[w] = after;
    }
    ++m_version;
}

void RowSelection::selectAll()
{
    if (m_rows != 0)
        setRange(0, m_rows - 1, true);
}

void RowSelection::clear()
{
    if (m_count == 0)
        return;
    std::fill(m_words.begin(), m_words.end(), 0);
    m_count = 0;
    ++m_version;
}

void RowSelection::collect(std::vector<TBookmark> &out) const
{
    out.reserve(out.size() + m_count);
    for (std::size_t w = 0; w < m_words.size(); ++w) {
        std::uint64_t bits = m_words[w];
        while (bits != 0) {
            out.push_back((w << 6) + std::countr_zero(bits));
            bits &= bits - 1;
        }
    }
}

const std::vector<TBookmark> &TBookmarkListEh::Items() const
{
    if (m_version != m_selection->version()) {
        m_items.clear();
        m_selection->collect(m_items);
        m_version = m_selection->version();
    }
    return m_items;
}

int TBookmarkListEh::Count() const
{
    return static_cast<int>(m_selection->count());
}

TBookmark TBookmarkListEh::Item(int index) const
{
    const std::vector<TBookmark> &items = Items();
    if (index < 0 || std::size_t(index) >= items.size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return items[std::size_t(index)];
}

int TBookmarkListEh::IndexOf(TBookmark bookmark) const
{
    const std::vector<TBookmark> &items = Items();
    const auto it = std::lower_bound(items.begin(), items.end(), bookmark);
    return it != items.end() && *it == bookmark ? int(it - items.begin()) : -1;
}

} // namespace sqlext
