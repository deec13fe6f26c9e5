#pragma once

// Short copies without a call: most values and pieces of a line are a few bytes.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace sqlext {

// Copies text to `to`, which has room for it. Fixed-size copies the compiler inlines cost
// less than a call of memcpy per value.
inline void copyText(char *to, std::string_view text)
{
    const char *from = text.data();
    const std::size_t n = text.size();
    if (n > 16 && n <= 32) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8 && n <= 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
}

} // namespace sqlext
