#pragma once

#include <string_view>

namespace sqlext {

// The break that ends each line of a script the window shows, copies and saves: CR LF on
// Windows, whose editors and sqlcmd expect it, LF elsewhere; the same rule as sqlext's
// output. A break inside a value is part of the value and stays as stored.
#ifdef _WIN32
inline constexpr std::string_view kScriptLineBreak = "\r\n";
#else
inline constexpr std::string_view kScriptLineBreak = "\n";
#endif

} // namespace sqlext
