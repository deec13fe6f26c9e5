#pragma once

// Text forms of values: what the grid shows and what the statements are built from.
// None of them depends on the machine's locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace sqlext {

// Shortest text that reads back as the same value; '.' separator, upper-case 'E'.
void appendFloat(std::string &out, double value);
void appendReal(std::string &out, float value);

// Exact decimal text as the server gives it ("-0035.500" -> "-35.5", "12.000" -> "12").
std::string normalizeDecimal(std::string_view text);

// "True" / "False".
std::string_view formatBoolean(bool value);

// "yyyy-MM-dd"
std::string formatDate(int year, int month, int day);
// "HH:mm:ss" plus '.' and `scale` fractional digits when scale > 0.
std::string formatTime(int hour, int minute, int second, std::uint32_t nanoseconds, int scale);
// "yyyy-MM-ddTHH:mm:ss" plus the fraction: with scale < 0 (datetime, smalldatetime)
// ".fff" only when the milliseconds are not zero; otherwise `scale` digits (datetime2).
std::string formatDateTime(int year, int month, int day, int hour, int minute, int second,
                           std::uint32_t nanoseconds, int scale);
// formatDateTime(...) followed by "+hh:mm" or "-hh:mm".
std::string formatDateTimeOffset(int year, int month, int day, int hour, int minute, int second,
                                 std::uint32_t nanoseconds, int scale, int offsetMinutes);

// "0x" and upper-case hex digits; "0x" for no bytes.
std::string formatBinary(std::string_view bytes);
// 36 characters, upper case, no braces, from any of the usual spellings.
std::string formatGuid(std::string_view text);

} // namespace sqlext
