#pragma once

// Code page 1252, the character set of char, varchar and text under the server's default
// collation.

namespace demo::values {

// The byte that stands for code point `cp` in code page 1252, or -1 when it has none; the
// five undefined bytes stand for the code points of their own number.
int cp1252Byte(char32_t cp);
// The code point of a code page 1252 byte; the five undefined bytes stand for themselves.
char32_t cp1252CodePoint(unsigned char byte);

} // namespace demo::values
