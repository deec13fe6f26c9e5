#pragma once

#include "DataSet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sqlext {

// The selected rows of one grid, one bit per load position. This is the source of truth:
// the view only paints from it, and the selected-rows list is derived from it.
class RowSelection
{
public:
    void reset(std::size_t rows);
    std::size_t size() const { return m_rows; }

    bool contains(TBookmark row) const
    {
        return row < m_rows && (m_words[row >> 6] >> (row & 63) & 1u);
    }
    void set(TBookmark row, bool selected)
    {
        if (row >= m_rows)
            return;
        std::uint64_t &word = m_words[row >> 6];
        const std::uint64_t bit = std::uint64_t(1) << (row & 63);
        if (((word & bit) != 0) == selected)
            return;
        word ^= bit;
        m_count = selected ? m_count + 1 : m_count - 1;
        ++m_version;
    }
    // Returns the new state of the row.
    bool toggle(TBookmark row);
    // Load positions first..last, both included.
    void setRange(TBookmark first, TBookmark last, bool selected);
    void selectAll();
    void clear();

    std::size_t count() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Changes whenever the set of rows changes; lets readers cache what they derive.
    std::uint64_t version() const { return m_version; }

    // Appends the selected load positions in ascending order.
    void collect(std::vector<TBookmark> &out) const;

private:
    std::vector<std::uint64_t> m_words;
    std::size_t m_rows = 0;
    std::size_t m_count = 0;
    std::uint64_t m_version = 0;
};

// The selected-rows list the script walks read: bookmarks in ascending load order, each once.
// Derived on demand from the grid's selection; a sort does not change it.
class TBookmarkListEh
{
public:
    explicit TBookmarkListEh(const RowSelection &selection)
        : m_selection(&selection)
    {}

    int Count() const;
    TBookmark Item(int index) const;
    TBookmark operator[](int index) const { return Item(index); }
    // Index of the entry by halving, or -1.
    int IndexOf(TBookmark bookmark) const;

    const std::vector<TBookmark> &Items() const;
    std::vector<TBookmark>::const_iterator begin() const { return Items().begin(); }
    std::vector<TBookmark>::const_iterator end() const { return Items().end(); }

private:
    const RowSelection *m_selection;
    mutable std::vector<TBookmark> m_items;
    mutable std::uint64_t m_version = ~std::uint64_t(0);
};

} // namespace sqlext
