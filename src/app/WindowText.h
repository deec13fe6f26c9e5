#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace sqlext {

// Texts of the window made from the libraries' UTF-8 strings.
QString fromUtf8(std::string_view text);

// Counts as the status bar and the indicator show them: with thousands separators.
QString countText(std::size_t n);

// Our own refusals are already worded for the user; the driver's and server's failures get
// a headline and their own text below it.
QString errorText(const std::string &message, const std::string &sqlState, long nativeCode);

} // namespace sqlext
