#pragma once

// Text forms of values as the loader fetches them: the driver's structures for dates, times
// and GUIDs, and the driver's text of a sql_variant's value. Used by the loader only.

#include "Odbc.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sqlext {

enum class ReadKind;

// SQL Server's structures for time(n) and datetimeoffset(n), laid out as its driver headers
// declare them. Drivers (FreeTDS, Microsoft's) give them for SQL_C_BINARY under ODBC 3.
struct SsTime2
{
    SQLUSMALLINT hour;
    SQLUSMALLINT minute;
    SQLUSMALLINT second;
    SQLUINTEGER fraction; // nanoseconds
};

struct SsTimestampOffset
{
    SQLSMALLINT year;
    SQLUSMALLINT month;
    SQLUSMALLINT day;
    SQLUSMALLINT hour;
    SQLUSMALLINT minute;
    SQLUSMALLINT second;
    SQLUINTEGER fraction; // nanoseconds
    SQLSMALLINT timezoneHour;
    SQLSMALLINT timezoneMinute; // same sign as the hours
};

// Room for the longest text of a date, time or GUID value.
struct ValueTextBuffer
{
    char text[48];
};

// The text form of a fetched date/time structure of the kind; scale as dateTimeTextForm
// takes it (< 0 for datetime and smalldatetime).
std::string_view dateTimeStructText(ReadKind kind, const char *element, int scale,
                                    ValueTextBuffer &buffer);

// The text form of a datetime or smalldatetime from the bytes FreeTDS gives for SQL_C_BINARY
// (the server's own: days since 1900-01-01 and 1/300 s, or days and minutes); nothing when
// the bytes are not of that length.
std::optional<std::string_view> legacyDateTimeText(const char *bytes, SQLLEN length,
                                                   ValueTextBuffer &buffer);

// "6F9619FF-8B86-D011-B42D-00C04FC964FF": upper-case hex in the groups of the GUID's fields,
// the form formatGuid gives the driver's text.
std::string_view guidText(const SQLGUID &guid, ValueTextBuffer &buffer);

// The exact text of a decimal, numeric or money value in the bytes FreeTDS gives for
// SQL_C_BINARY (a SQL_NUMERIC_STRUCT; money's 8 bytes, high half first, or smallmoney's 4,
// in ten-thousandths), as normalizeDecimal gives the driver's text; nothing when the bytes
// are not of that form.
std::optional<std::string_view> exactNumberText(const char *bytes, SQLLEN length,
                                                ValueTextBuffer &buffer);

// The declaration of a variant's base type from its properties, as CAST takes it.
std::string variantDeclaration(const std::string &base, int precision, int scale, int maxLength);

// A variant's value text as its base type's own column would give it.
std::string variantValue(const std::string &base, int scale, const std::string &driverText,
                         const std::optional<std::string> &exactFloat);

// The scale a date/time column's text is formed with: < 0 for the types whose fraction is
// shown only when not zero (datetime, smalldatetime), else the fractional digits.
int dateTimeScale(std::string_view sqlType, int declaredScale);

// Whether a collation's char/varchar bytes are in code page 1252: the Latin1_General
// collations (Windows and SQL ones of code page 1), not their UTF-8 forms. A name it does not
// know gives false, so the driver converts that text as before.
bool isCodePage1252Collation(std::string_view collation);

// Code page 1252 bytes as UTF-8. The five bytes the code page leaves undefined become the
// characters of the same number (U+0081, ...), as Windows and SQL Server convert them, so that
// an N'...' literal puts the same byte back.
void appendCodePage1252(std::string &out, std::string_view bytes);

} // namespace sqlext
