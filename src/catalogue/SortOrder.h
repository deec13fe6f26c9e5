#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sqlext {

class RowStore;
struct FieldInfo;

// The load positions of all rows ordered by one column, described by field: numbers by value,
// datetimeoffset by the instant, other dates and times by their text, other texts without
// regard to ASCII case; equal values keep their load order; NULLs come first ascending and
// last descending. Large objects are the caller's to refuse.
std::vector<std::uint32_t> sortOrder(const RowStore &rows, std::size_t column,
                                     const FieldInfo &field, bool descending);

// The order of two texts in that sort: byte by byte, ASCII letters without regard to case
// unless exact; negative, zero or positive. Inline: it runs for every pair of rows compared.
inline int compareText(std::string_view a, std::string_view b, bool exact)
{
    if (exact)
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace sqlext
