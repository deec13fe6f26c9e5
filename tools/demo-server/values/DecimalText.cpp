/*
 * Formats a sign, a 128-bit magnitude and a scale as decimal text, writing digits right to left.
 */
#include "DecimalText.h"

namespace demo::values {

std::string decimalText(bool negative, unsigned __int128 magnitude, int scale)
{
    char buffer[48];
    char *end = buffer + sizeof buffer;
    char *p = end;
    int written = 0;
    do {
        *--p = char('0' + int(magnitude % 10));
        magnitude /= 10;
        ++written;
    } while (magnitude != 0);
    std::string digits(p, end);
    // Pads so a digit precedes the point: magnitude 7, scale 3 gives "0007", then "0.007".
    if (written <= scale)
        digits.insert(0, size_t(scale - written + 1), '0');
    if (scale > 0)
        digits.insert(digits.size() - size_t(scale), ".");
    return negative ? "-" + digits : digits;
}

} // namespace demo::values
