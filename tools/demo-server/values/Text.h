#pragma once

// Character set conversions between the engine's UTF-8 and the wire: UTF-16LE for n-types,
// names and SQL text; code page 1252 for char/varchar/text under the server collation.

#include <string>
#include <string_view>

namespace demo::values {

// Invalid UTF-8 becomes U+FFFD; code points above U+FFFF become surrogate pairs.
std::string utf8ToUtf16(std::string_view utf8);
// Odd trailing byte and unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::string_view utf16);
// Characters that code page 1252 lacks become '?', as SQL Server does on conversion.
std::string utf8ToCp1252(std::string_view utf8);
std::string cp1252ToUtf8(std::string_view bytes);
// The same conversions appended to `out`; ASCII text is copied without decoding.
void appendUtf16(std::string &out, std::string_view utf8);
void appendCp1252(std::string &out, std::string_view utf8);

} // namespace demo::values
