#pragma once

#include <string_view>

namespace sqlext {

// Drops blanks and control characters (code 32 or less) at both ends, as the server box
// reads its text. (Table names are never trimmed: " lead" and "lead" are two tables.)
inline std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

} // namespace sqlext
