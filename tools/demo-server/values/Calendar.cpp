/*
 * Converts between proleptic Gregorian dates and day numbers, counting years from March in
 * 400-year eras of 146097 days; the two functions are inverses.
 */
#include "Calendar.h"

namespace demo::values {

// Counting years from March keeps the leap day at the end of a year; 400-year eras repeat.
int64_t daysFromCivil(int year, int month, int day)
{
    const int64_t y = month <= 2 ? int64_t(year) - 1 : year;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Subtracting 306 moves day 0 to 0001-01-01: that date gives y 0, doy 306, doe 306.
    return era * 146097 + doe - 306;
}

void civilFromDays(int64_t days, int &year, int &month, int &day)
{
    // Adding 306 back restores the March-based count that the era arithmetic needs.
    const int64_t z = days + 306;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

} // namespace demo::values
