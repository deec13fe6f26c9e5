#pragma once

// The canonical text of an exact number: digits, a point before the last `scale` of them (at
// least one digit before it), a minus sign when negative. "-0.50", "12", "0.007".

#include <string>

namespace demo::values {

std::string decimalText(bool negative, unsigned __int128 magnitude, int scale);

} // namespace demo::values
