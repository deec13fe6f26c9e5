#pragma once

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
// unless exact; negative, zero or positive.
int compareText(std::string_view a, std::string_view b, bool exact);

} // namespace sqlext
