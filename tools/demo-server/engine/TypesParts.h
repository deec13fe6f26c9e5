#pragma once

// What the files of the engine's type rules share: the date parts, number and text helpers
// behind conversions, type names and CONVERT's styles. Not for use outside Types*.cpp.

#include "Calendar.h"
#include "Types.h"

#include <cstdint>
#include <string>

namespace demo::types {

struct DateTimeParts
{
    int year = 1900, month = 1, day = 1;
    int64_t ticks = 0; // 100 ns units since midnight
    int offset = 0;    // minutes
    bool hasOffset = false;
};

inline constexpr int64_t kTicksPerDay = 864000000000LL;

// ---- names and numbers ----
std::string trimBlanks(const std::string &s);
std::string msgTypeName(TypeId id);
std::string fmtInt128(__int128 v);
__int128 pow10i(int n);
// Rounds mantissa from scale `from` to scale `to`, half away from zero.
__int128 rescale(__int128 m, int from, int to);
int digitCount(__int128 m);

// ---- dates ----
bool isLeap(int y);
int daysInMonth(int y, int m);
// Days since 0001-01-01 (proleptic Gregorian).
using values::civilFromDays;
using values::daysFromCivil;
std::string formatParts(const DateTimeParts &p, TypeId t);
// Reads the canonical forms back ("yyyy-mm-dd", "hh:mm:ss.fffffff", both, offset).
bool parseCanonical(const std::string &s, DateTimeParts &p);
int monthByName(const std::string &w);
// Parses "hh:mm[:ss[.f|:ms]][ AM|PM]"; returns false when malformed.
bool parseTimePart(const std::string &t, TypeId target, int64_t &ticks);
bool validDate(int y, int m, int d);
int fixYear(int y, size_t digits);
// Date part: "yyyymmdd", numeric with separators, alphabetic month forms.
// Returns 0 ok, 1 malformed, 2 well formed but not a valid date.
int parseDatePart(const std::string &dp, TypeId target, DateOrder order, DateTimeParts &p);
// Returns 0 ok, 1 malformed, 2 out of range.
int parseDateTimeString(const std::string &text, TypeId target, DateOrder order, DateTimeParts &p);
// Rounds the time of day to the precision of the target type, carrying into the date.
void roundForType(DateTimeParts &p, const ColumnType &t);
bool inRange(const DateTimeParts &p, TypeId t);

// ---- numbers, GUIDs and text forms ----
bool parseIntText(const std::string &text, __int128 &out);
bool parseFloatText(const std::string &text, double &out);
__int128 intRangeMin(TypeId t);
__int128 intRangeMax(TypeId t);
std::string hexOf(const std::string &bytes);
std::string guidFromBytes(const std::string &b);
std::string guidToBytes(const std::string &g);
bool parseGuid(const std::string &text, std::string &out);
std::string formatFloat(double d, bool real);
[[noreturn]] void conversionFailed(const std::string &text, TypeId from, TypeId to);
[[noreturn]] void overflow(TypeId from, TypeId to);
[[noreturn]] void clash(TypeId from, TypeId to, bool isExplicit);
// The value as an exact decimal (mantissa, scale); false when it is not numeric.
bool asDecimal(const Value &v, const ColumnType &from, __int128 &m, int &scale);
// A date or time as CONVERT writes it in `style` (0: the type's default form).
std::string dateStyleText(const DateTimeParts &p, TypeId t, int scale, int style);
// SQL Server writes float and real in at most six significant digits, with a
// three-digit exponent when it needs one ("1.23457e+006").
std::string floatStyleText(double d);
std::string toStringForm(const Value &v, const ColumnType &from, int style);

} // namespace demo::types
