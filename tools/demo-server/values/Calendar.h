#pragma once

// Proleptic Gregorian dates as day numbers, day 0 being 0001-01-01 (SQL Server's date and
// datetime2 count from there; datetime from 1900-01-01, day 693595).

#include <cstdint>

namespace demo::values {

int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(int64_t days, int &year, int &month, int &day);

} // namespace demo::values
