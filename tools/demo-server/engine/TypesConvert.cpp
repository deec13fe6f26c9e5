// convertValue: one function per target family, SQL Server's numbers and texts for failures.

#include "TypesParts.h"

#include "SqlError.h"
#include "Text.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace demo {

using namespace types;

namespace {

// Conversions by target family; convertValue has handled NULL and sql_variant.

// What every conversion starts from: both type ids and, from a string type, the text.
struct Source
{
    TypeId f, t;
    bool isStr;
    std::string text;
};

// Copies the value's text only when the source is a string type, so each converter can test isStr
// and read text without checking v.kind again.
Source sourceOf(const Value &v, const ColumnType &from, const ColumnType &to)
{
    const bool isStr = isStringType(from.id);
    return {from.id, to.id, isStr, isStr ? v.s : std::string()};
}

// Integers and bit.
Value convertToInteger(const Value &v, const ColumnType &from, const ColumnType &to,
                       const ConvertOptions &opt)
{
    const auto [f, t, isStr, text] = sourceOf(v, from, to);
    // The result is gathered in 128 bits so a value beyond the target's range survives long enough
    // to be reported with its exact digits, for example '99999999999' into int.
    __int128 n = 0;
    if (isStr) {
        // For bit, 'true' and 'false' in any case, with blanks trimmed, are accepted before
        // integer parsing, so ' TRUE ' gives 1.
        if (t == TypeId::Bit) {
            std::string l = lowerCase(trimBlanks(text));
            if (l == "true")
                return intValue(1);
            if (l == "false")
                return intValue(0);
        }
        // When integer parsing fails, bit still accepts any float text, with non-zero meaning 1:
        // '0.5' gives 1 and '0e0' gives 0. Other targets report the conversion failure.
        if (!parseIntText(text, n)) {
            double d;
            if (t == TypeId::Bit && parseFloatText(text, d))
                return intValue(d != 0);
            conversionFailed(text, f, t);
        }
        // A string out of range reports message 248 quoting the text. bit is exempt because any
        // non-zero number becomes 1.
        if (t != TypeId::Bit && (n < intRangeMin(t) || n > intRangeMax(t)))
            throw SqlError(248, 16,
                           "The conversion of the " + msgTypeName(f) + " value '" + text +
                               "' overflowed an " + msgTypeName(t) + " column.");
    } else if (v.kind == Value::Kind::Int) {
        // Money is kept as ten-thousandths, so it is rescaled from scale 4 to 0: 123456, which is
        // 12.3456, becomes 12.
        n = isMoney(f) ? rescale(v.i, 4, 0) : v.i; // money rounds to whole units
    } else if (v.kind == Value::Kind::Real) {
        // NaN and magnitudes above 9.3e18, just past bigint's limit of about 9.22e18, overflow
        // here so the cast below stays defined. Smaller out-of-range values are caught by the
        // checks at the end.
        if (std::isnan(v.d) || std::fabs(v.d) > 9.3e18)
            overflow(f, t);
        n = (__int128)std::trunc(v.d);
    } else if (v.kind == Value::Kind::Text && isExactNumeric(f)) {
        __int128 m;
        int sc;
        decimalParse(v.s, m, sc);
        // Dividing by 10^scale drops the fraction toward zero: '-12.75' is mantissa -1275 with
        // scale 2, giving -12.
        n = m / pow10i(sc); // decimal -> int truncates
    } else if (v.kind == Value::Kind::Blob && isBinaryType(f)) {
        // Only the last width bytes are used, one per byte of the target, so 0x0102030405 into int
        // keeps 0x02030405.
        size_t width = t == TypeId::TinyInt    ? 1
                       : t == TypeId::SmallInt ? 2
                       : t == TypeId::Int      ? 4
                       : t == TypeId::Bit      ? 1
                                               : 8;
        std::string b = v.s.size() > width ? v.s.substr(v.s.size() - width) : v.s;
        uint64_t u = 0;
        for (unsigned char c : b)
            u = (u << 8) | c;
        // The sign is extended only when all width bytes were present and the top bit is set, and
        // never for tinyint or bit. So 0xFFFF into smallint is -1, while 0xFF into int is 255.
        if (width < 8 && b.size() == width && (b[0] & 0x80) && t != TypeId::TinyInt &&
            t != TypeId::Bit)
            u |= ~uint64_t(0) << (width * 8);
        // For bigint the eight bytes fill all 64 bits, so the int64_t cast alone supplies the
        // sign.
        n = int64_t(u);
    } else if (v.kind == Value::Kind::Text && isDateTimeType(f)) {
        clash(f, t, opt.explicitCast);
    } else {
        clash(f, t, opt.explicitCast);
    }
    // bit turns any non-zero result into 1, so it skips the range checks.
    if (t == TypeId::Bit)
        return intValue(n != 0);
    // int and bigint report through overflow. tinyint and smallint give message 220 with the
    // value, for example 300 into tinyint gives 'value = 300'.
    if (n < intRangeMin(t) || n > intRangeMax(t)) {
        if (t == TypeId::Int || t == TypeId::BigInt)
            overflow(f, t);
        throw SqlError(220, 16,
                       "Arithmetic overflow error for data type " + msgTypeName(t) +
                           ", value = " + fmtInt128(n) + ".");
    }
    return intValue(int64_t(n));
}

// Decimal, numeric and money.
Value convertToExact(const Value &v, const ColumnType &from, const ColumnType &to,
                     const ConvertOptions &opt)
{
    const auto [f, t, isStr, text] = sourceOf(v, from, to);
    // An exact number travels as mantissa and scale: 12.34 is 1234 with scale 2.
    __int128 m = 0;
    int sc = 0;
    if (isStr) {
        std::string s = trimBlanks(text);
        // For money, ',' and '$' are dropped wherever they appear, and text made only of them
        // reads as 0: '$1,234.5' becomes '1234.5'.
        if (isMoney(t)) {
            std::string c;
            for (char ch : s)
                if (ch != ',' && ch != '$')
                    c.push_back(ch);
            s = c.empty() ? "0" : c;
        }
        // Text that decimalParse rejects but the float parser accepts goes through
        // decimalFromDouble at the target scale, for decimal and numeric only. Money reports 235
        // and the other targets report 8114.
        if (!decimalParse(s, m, sc)) {
            double d;
            if (parseFloatText(s, d) && !s.empty() && isExactNumeric(t)) {
                // "1e3" reads through float for numeric
                std::string ds = decimalFromDouble(d, to.scale);
                decimalParse(ds, m, sc);
            } else if (isMoney(t)) {
                throw SqlError(235, 16,
                               "Cannot convert a char value to money. The char value has "
                               "incorrect syntax.");
            } else {
                throw SqlError(8114, 16,
                               "Error converting data type " + msgTypeName(f) + " to numeric.");
            }
        }
    } else if (v.kind == Value::Kind::Real) {
        // Non-finite floats and magnitudes of 1e38 or more overflow before formatting, since 1e38
        // already needs 39 digits.
        if (!std::isfinite(v.d) || std::fabs(v.d) >= 1e38)
            overflow(f, t);
        // Money is always formatted with four decimals, whatever to.scale holds.
        int want = isMoney(t) ? 4 : to.scale;
        decimalParse(decimalFromDouble(v.d, want), m, sc);
    } else if (!asDecimal(v, from, m, sc)) {
        if (v.kind == Value::Kind::Blob && isBinaryType(f) && opt.explicitCast)
            clash(f, t, true);
        clash(f, t, opt.explicitCast);
    }
    // Scaling up must not overflow 128 bits before the range checks below see it.
    const int wantScale = isMoney(t) ? 4 : to.scale;
    // Digits after scaling up are counted in advance. 123.4 (m 1234, sc 1) into decimal(5,2) needs
    // 4+2-1 = 5 digits and passes, but into decimal(5,3) it needs 6 and overflows. Money allows 20
    // digits.
    if (wantScale > sc && digitCount(m) + wantScale - sc > (isMoney(t) ? 20 : to.precision))
        overflow(f, t);
    if (isMoney(t)) {
        // Limits in ten-thousandths: the int64 range for money, and the int32 range for
        // smallmoney, which is ±214748.3647.
        __int128 units = rescale(m, sc, 4);
        __int128 lim = t == TypeId::Money ? __int128(std::numeric_limits<int64_t>::max())
                                          : __int128(2147483647);
        if (units > lim || units < -lim - 1)
            overflow(f, t);
        return intValue(int64_t(units));
    }
    // rescale can also lower the scale. The digit count then catches values too wide for the
    // precision: 1234.5 into decimal(4,1) is 12345, five digits, so it overflows.
    __int128 r = rescale(m, sc, to.scale);
    if (digitCount(r) > to.precision)
        overflow(f, t);
    return textValue(decimalFormat(r, to.scale));
}

// Float and real.
Value convertToApprox(const Value &v, const ColumnType &from, const ColumnType &to,
                      const ConvertOptions &opt)
{
    const auto [f, t, isStr, text] = sourceOf(v, from, to);
    double d = 0;
    if (isStr) {
        // A string that does not parse as a float reports 8114, naming both types.
        if (!parseFloatText(text, d))
            throw SqlError(8114, 16,
                           "Error converting data type " + msgTypeName(f) + " to " +
                               msgTypeName(t) + ".");
    } else if (v.kind == Value::Kind::Int) {
        // Money's ten-thousandths are divided back, so 123456 becomes 12.3456.
        d = isMoney(f) ? double(v.i) / 10000.0 : double(v.i);
    } else if (v.kind == Value::Kind::Real) {
        d = v.d;
    } else if (v.kind == Value::Kind::Text && isExactNumeric(f)) {
        // The decimal's canonical text is read directly by strtod.
        d = std::strtod(v.s.c_str(), nullptr);
    } else {
        clash(f, t, opt.explicitCast);
    }
    // real rejects magnitudes above the float maximum. It then drops the extra precision through a
    // float cast, so 0.1 becomes 0.100000001490116.
    if (t == TypeId::Real) {
        if (std::fabs(d) > 3.40282346638528859811704183484516925440e+38)
            overflow(f, t);
        d = double(float(d));
    }
    return realValue(d);
}

// Date and time types.
Value convertToDateTime(const Value &v, const ColumnType &from, const ColumnType &to,
                        const ConvertOptions &opt)
{
    const auto [f, t, isStr, text] = sourceOf(v, from, to);
    DateTimeParts p;
    if (isStr) {
        // A well-formed string that is not a valid date, such as '2021-02-30', reports 242 for
        // datetime and smalldatetime. For the other types it reports 241, like a malformed string.
        int r = parseDateTimeString(text, t, opt.dateOrder, p);
        if (r == 2 && (t == TypeId::DateTime || t == TypeId::SmallDateTime))
            throw SqlError(242, 16,
                           "The conversion of a " + msgTypeName(f) + " data type to a " +
                               msgTypeName(t) + " data type resulted in an out-of-range value.");
        if (r)
            throw SqlError(241, 16,
                           "Conversion failed when converting date and/or time from "
                           "character string.");
        // An offset is accepted only for datetimeoffset, datetime2, date and time, so '2020-01-01
        // 10:00 +02:00' into datetime fails with 241. formatParts writes the offset only for
        // datetimeoffset.
        if (p.hasOffset && t != TypeId::DateTimeOffset && t != TypeId::DateTime2 &&
            t != TypeId::Date && t != TypeId::Time)
            throw SqlError(241, 16,
                           "Conversion failed when converting date and/or time from "
                           "character string.");
    } else if (v.kind == Value::Kind::Text && isDateTimeType(f)) {
        // Another date or time type arrives as its canonical text and is read back into parts.
        parseCanonical(v.s, p);
        // time has no date, so it takes 1900-01-01 for targets that carry a date. time into date
        // is a clash, and so is date into time.
        if (f == TypeId::Time) {
            if (t == TypeId::Date)
                clash(f, t, opt.explicitCast);
            p.year = 1900, p.month = 1, p.day = 1;
        }
        if (f == TypeId::Date && t == TypeId::Time)
            clash(f, t, opt.explicitCast);
    } else if ((v.kind == Value::Kind::Int || v.kind == Value::Kind::Real ||
                (v.kind == Value::Kind::Text && isExactNumeric(f))) &&
               (t == TypeId::DateTime || t == TypeId::SmallDateTime)) {
        // A number counts days from 1900-01-01, with the fraction as part of a day. 1.5 gives
        // 1900-01-02 12:00. floor makes -0.25 give 1899-12-31 18:00.
        double days = v.kind == Value::Kind::Int    ? double(v.i)
                      : v.kind == Value::Kind::Real ? v.d
                                                    : std::strtod(v.s.c_str(), nullptr);
        double whole = std::floor(days);
        int64_t base = daysFromCivil(1900, 1, 1) + int64_t(whole);
        civilFromDays(base, p.year, p.month, p.day);
        // The fraction of the day is rounded to the nearest 100 ns tick.
        p.ticks = int64_t((days - whole) * double(kTicksPerDay) + 0.5);
    } else {
        clash(f, t, opt.explicitCast);
    }
    // Rounding runs before the range check because it can carry into the next day. For example,
    // 9999-12-31 23:59:59.999 into datetime rolls over to year 10000 and fails.
    roundForType(p, to);
    if (!inRange(p, t)) {
        // Strings report 242. Other sources report through overflow.
        if (isStr)
            throw SqlError(242, 16,
                           "The conversion of a " + msgTypeName(f) + " data type to a " +
                               msgTypeName(t) + " data type resulted in an out-of-range value.");
        overflow(f, t);
    }
    // A datetimeoffset without an offset gets +00:00.
    if (t == TypeId::DateTimeOffset && !p.hasOffset)
        p.offset = 0;
    return textValue(formatParts(p, t));
}

// Character types and xml.
Value convertToString(const Value &v, const ColumnType &from, const ColumnType &to,
                      const ConvertOptions &opt)
{
    const auto [f, t, isStr, text] = sourceOf(v, from, to);
    // Bytes into xml, or implicitly into any type, need a binary source. The implicit case into a
    // string type then fails with 257. So only xml, or an explicit CAST or CONVERT, takes bytes
    // through.
    if (v.kind == Value::Kind::Blob) {
        if (t == TypeId::Xml || !opt.explicitCast) {
            if (!isBinaryType(f))
                clash(f, t, opt.explicitCast);
            if (!opt.explicitCast && t != TypeId::Xml)
                throw SqlError(257, 16,
                               "Implicit conversion from data type " + msgTypeName(f) + " to " +
                                   msgTypeName(t) +
                                   " is not allowed. Use the CONVERT function to run "
                                   "this query.");
        }
    } else if (!(f == TypeId::UniqueIdentifier || isDateTimeType(f) || isNumericType(f) || isStr ||
                 f == TypeId::Xml)) {
        clash(f, t, opt.explicitCast);
    }
    Value r;
    // Non-binary values take their text form, with CONVERT's style applied to dates and times.
    if (v.kind != Value::Kind::Blob)
        r = textValue(toStringForm(v, from, opt.style));
    else if (isCharType(t)) // bytes read as the target's character set
        r = textValue(values::cp1252ToUtf8(v.s));
    else if (isNCharType(t))
        r = textValue(values::utf16ToUtf8(v.s));
    else
        r = textValue(v.s);
    // Text is narrowed to code page 1252 only when the target is a char type and the source is
    // neither char nor binary. A char-to-char conversion keeps its text unchanged.
    if (isCharType(t) && !isCharType(f) && v.kind != Value::Kind::Blob)
        r.s = toCodePage1252(r.s);
    // char(5) from 'ab' gives 'ab   '. nchar counts UTF-16 units, so a character outside the BMP
    // counts as 2. Longer text is left for fitsLength and truncateTo.
    if ((t == TypeId::Char || t == TypeId::NChar) && to.length > 0) {
        size_t have = t == TypeId::NChar ? utf16Units(r.s) : utf8Length(r.s);
        if (have < size_t(to.length)) // fixed-length types are padded with blanks
            r.s.append(size_t(to.length) - have, ' ');
    }
    return r;
}

// Binary and CLR types.
Value convertToBinary(const Value &v, const ColumnType &from, const ColumnType &to,
                      const ConvertOptions &opt)
{
    const auto [f, t, isStr, text] = sourceOf(v, from, to);
    std::string bytes;
    if (v.kind == Value::Kind::Blob) {
        // Binary and CLR sources keep their bytes unchanged.
        bytes = v.s;
    } else if (isStr && isClrType(t)) {
        // The CLR types' own text forms are not parsed here.
        throw SqlError(50000, 16,
                       "The demo server reads " + msgTypeName(t) +
                           " values only from binary literals, for example CAST(0x58 AS "
                           "hierarchyid).");
    } else if (isStr) {
        if (!opt.explicitCast)
            throw SqlError(257, 16,
                           "Implicit conversion from data type " + msgTypeName(f) + " to " +
                               msgTypeName(t) +
                               " is not allowed. Use the CONVERT function to run this "
                               "query.");
        // A text's bytes are those of its character set, as it is stored.
        bytes = isCharType(f)    ? values::utf8ToCp1252(v.s)
                : isNCharType(f) ? values::utf8ToUtf16(v.s)
                                 : v.s;
    } else if (v.kind == Value::Kind::Int && (isIntegerType(f) || f == TypeId::Bit)) {
        // An integer gives its big-endian bytes at the source type's width: smallint -2 gives
        // 0xFFFE, and int 1 gives 0x00000001.
        int width = f == TypeId::TinyInt || f == TypeId::Bit ? 1
                    : f == TypeId::SmallInt                  ? 2
                    : f == TypeId::Int                       ? 4
                                                             : 8;
        for (int i = width - 1; i >= 0; --i)
            bytes.push_back(char((uint64_t(v.i) >> (8 * i)) & 0xFF));
    } else if (f == TypeId::UniqueIdentifier) {
        bytes = guidToBytes(v.s);
    } else {
        clash(f, t, opt.explicitCast);
    }
    // Only binary(n) is padded with zero bytes on the right. varbinary and CLR targets keep the
    // byte count, and longer inputs are left for fitsLength.
    if (t == TypeId::Binary && to.length > 0 && bytes.size() < size_t(to.length))
        bytes.append(size_t(to.length) - bytes.size(), '\0');
    return blobValue(bytes);
}

// uniqueidentifier.
Value convertToGuid(const Value &v, const ColumnType &from, const ColumnType &to,
                    const ConvertOptions &opt)
{
    const auto [f, t, isStr, text] = sourceOf(v, from, to);
    if (isStr) {
        std::string g;
        // The text is parsed into the canonical GUID form. Anything parseGuid rejects reports
        // 8169.
        if (!parseGuid(text, g))
            throw SqlError(8169, 16,
                           "Conversion failed when converting from a character string to "
                           "uniqueidentifier.");
        return textValue(g);
    }
    if (v.kind == Value::Kind::Blob && isBinaryType(f)) {
        std::string b = v.s;
        // Binary input is padded with zero bytes, or cut, to exactly 16 bytes before guidFromBytes
        // reads it.
        b.resize(16, '\0');
        return textValue(guidFromBytes(b));
    }
    if (f == TypeId::UniqueIdentifier)
        return v;
    clash(f, t, opt.explicitCast);
}

} // namespace

Value convertValue(const Value &v, const ColumnType &from, const ColumnType &to,
                   const ConvertOptions &opt)
{
    // NULL converts to NULL for every target, without any type checks.
    if (v.kind == Value::Kind::Null) {
        Value n;
        return n;
    }
    const TypeId f = from.id, t = to.id;
    // A variant that records its base type converts from that base, so a variant holding an int
    // behaves as an int.
    if (f == TypeId::SqlVariant && v.variantType) {
        Value inner = v;
        inner.variantType.reset();
        return convertValue(inner, *v.variantType, to, opt);
    }
    // A non-binary variant without a base type reads as bigint, float or nvarchar with length -1,
    // according to its kind. A binary variant goes on to the target dispatch with sql_variant as
    // the source.
    if (f == TypeId::SqlVariant && v.kind != Value::Kind::Blob) {
        // A variant without its base type (a catalogue view's plain number or text).
        const ColumnType base = v.kind == Value::Kind::Int    ? columnType(TypeId::BigInt)
                                : v.kind == Value::Kind::Real ? columnType(TypeId::Float)
                                                              : columnType(TypeId::NVarChar, -1);
        return convertValue(v, base, to, opt);
    }
    // Into sql_variant the value keeps its data and records from as its base type. A string type
    // with no declared length records the actual length: UTF-16 units for Unicode types, so
    // N'héllo' gives 5, and v.s bytes otherwise.
    if (t == TypeId::SqlVariant) {
        Value r = v;
        r.variantType = from;
        if (isStringType(f) && from.length <= 0)
            r.variantType->length = int32_t(isNCharType(f) ? utf16Units(v.s) : v.s.size());
        return r;
    }
    if (isIntegerType(t) || t == TypeId::Bit)
        return convertToInteger(v, from, to, opt);
    if (isExactNumeric(t) || isMoney(t))
        return convertToExact(v, from, to, opt);
    if (isApproxNumeric(t))
        return convertToApprox(v, from, to, opt);
    if (isDateTimeType(t))
        return convertToDateTime(v, from, to, opt);
    if (isStringType(t) || t == TypeId::Xml)
        return convertToString(v, from, to, opt);
    if (isBinaryType(t) || isClrType(t))
        return convertToBinary(v, from, to, opt);
    if (t == TypeId::UniqueIdentifier)
        return convertToGuid(v, from, to, opt);
    // A target that is in none of the families above is reported as a clash.
    clash(f, t, opt.explicitCast);
}

} // namespace demo
