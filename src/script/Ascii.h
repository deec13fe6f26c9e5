#pragma once

// ASCII character classes shared by the identifier and literal writers.

namespace sqlext {

inline constexpr bool isAsciiLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline constexpr bool isAsciiDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

} // namespace sqlext
