#pragma once

#include <string>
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

// A row script as composed, its lines joined by LF, with lineBreak between the lines instead.
// Row lines carry raw breaks only inside text literals ('...', quotes doubled) and bracketed
// names ([...], brackets doubled), so an LF outside both ends a line; the others are kept
// byte for byte.
std::string withLineBreaks(std::string lfJoined, std::string_view lineBreak);

} // namespace sqlext
