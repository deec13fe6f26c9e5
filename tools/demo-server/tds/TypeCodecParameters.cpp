// Decoding of RPC parameters: TYPE_INFO and value bytes into the engine's Parameter form.

#include "TypeCodecParts.h"

#include "DecimalText.h"
#include "Text.h"

#include <cstdio>

namespace demo::tds {

using namespace values; // character set conversions

using namespace codec;

namespace {

int64_t signExtend(uint64_t v, size_t bytes)
{
    if (bytes >= 8)
        return int64_t(v);
    const uint64_t sign = uint64_t(1) << (8 * bytes - 1);
    return int64_t((v ^ sign) - sign);
}

constexpr int64_t kMaxDay = 3652058; // 9999-12-31

void checkRange(bool ok)
{
    if (!ok)
        throw ProtocolError("value out of range");
}

// Turns the data bytes of a value of type `t` into the engine's Value.
Value decodeData(const ColumnType &t, std::string_view d)
{
    const size_t n = d.size();
    const size_t expected = dataSize(t);
    if (expected != 0 && n != expected)
        throw ProtocolError("value size does not match its type");
    switch (t.id) {
    case TypeId::TinyInt:
        return intValue(int64_t(readLe(d, 0, 1)));
    case TypeId::SmallInt:
    case TypeId::Int:
    case TypeId::BigInt:
        return intValue(signExtend(readLe(d, 0, int(n)), n));
    case TypeId::Bit:
        return intValue(readLe(d, 0, 1) ? 1 : 0);
    case TypeId::Real:
    case TypeId::Float: {
        Value v;
        v.kind = Value::Kind::Real;
        if (n == 4) {
            float f;
            std::memcpy(&f, d.data(), 4);
            v.d = f;
        } else if (n == 8) {
            std::memcpy(&v.d, d.data(), 8);
        }
        return v;
    }
    case TypeId::Money:
        if (n == 8)
            return intValue(int64_t(readLe(d, 0, 4) << 32 | readLe(d, 4, 4)));
        return intValue(signExtend(readLe(d, 0, 4), 4));
    case TypeId::SmallMoney:
        return intValue(signExtend(readLe(d, 0, 4), 4));
    case TypeId::Decimal:
    case TypeId::Numeric: {
        if (n < 1 || n > 17)
            throw ProtocolError("bad decimal length");
        unsigned __int128 mag = 0;
        for (size_t i = n; i > 1; --i)
            mag = mag << 8 | uint8_t(d[i - 1]);
        return textValue(values::decimalText(d[0] == 0 && mag != 0, mag, t.scale));
    }
    case TypeId::Date: {
        const auto days = int64_t(readLe(d, 0, 3));
        checkRange(days <= kMaxDay);
        return textValue(civilFromDays(days));
    }
    case TypeId::Time:
    case TypeId::DateTime2:
    case TypeId::DateTimeOffset: {
        const size_t tl = size_t(timeLength(t.scale));
        const int64_t units = int64_t(readLe(d, 0, int(tl))) * pow10(7 - t.scale);
        checkRange(units < kUnitsPerDay);
        if (t.id == TypeId::Time)
            return textValue(formatTime(units));
        const auto days = int64_t(readLe(d, tl, 3));
        checkRange(days <= kMaxDay);
        if (t.id == TypeId::DateTime2)
            return textValue(civilFromDays(days) + " " + formatTime(units));
        const int offset = int(int16_t(readLe(d, tl + 3, 2)));
        checkRange(offset >= -840 && offset <= 840);
        int64_t local = days * kUnitsPerDay + units + int64_t(offset) * 600000000;
        return textValue(civilFromDays(local / kUnitsPerDay) + " " +
                         formatTime(local % kUnitsPerDay) + formatOffset(offset));
    }
    case TypeId::DateTime: {
        const int64_t days = int32_t(readLe(d, 0, 4));
        const int64_t ticks = int64_t(readLe(d, 4, 4));
        checkRange(days >= -53690 && days <= kMaxDay - kDaysTo1900 && ticks < 25920000);
        const int64_t ms = (ticks * 10 + 1) / 3; // SQL Server rounds 1/300 s to .000/.003/.007
        return textValue(civilFromDays(days + kDaysTo1900) + " " + formatTime(ms * 10000));
    }
    case TypeId::SmallDateTime: {
        const int64_t days = int64_t(readLe(d, 0, 2));
        const int64_t mins = int64_t(readLe(d, 2, 2));
        checkRange(mins < 1440);
        return textValue(civilFromDays(days + kDaysTo1900) + " " + formatTime(mins * 600000000));
    }
    case TypeId::UniqueIdentifier:
        if (n != 16)
            throw ProtocolError("bad uniqueidentifier length");
        return textValue(guidText(d));
    case TypeId::Char:
    case TypeId::VarChar:
    case TypeId::Text:
        return textValue(cp1252ToUtf8(d));
    case TypeId::NChar:
    case TypeId::NVarChar:
    case TypeId::NText:
    case TypeId::Xml:
        return textValue(utf16ToUtf8(d));
    default: {
        Value v;
        v.kind = Value::Kind::Blob;
        v.s = std::string(d);
        return v;
    }
    }
}

std::string readPlp(ByteReader &r, bool &null)
{
    const uint64_t total = r.u64();
    null = total == ~uint64_t(0);
    std::string out;
    if (null)
        return out;
    if (total != ~uint64_t(0) - 1 && total > kMaxPlpValue)
        throw ProtocolError("value too large");
    for (;;) {
        const uint32_t chunk = r.u32();
        if (chunk == 0)
            break;
        if (out.size() + chunk > kMaxPlpValue)
            throw ProtocolError("value too large");
        out.append(r.bytes(chunk));
    }
    return out;
}

struct FixedType
{
    uint8_t code;
    TypeId id;
    uint8_t length;
};

constexpr FixedType kFixedTypes[] = {
    {kInt1, TypeId::TinyInt, 1},
    {kBit, TypeId::Bit, 1},
    {kInt2, TypeId::SmallInt, 2},
    {kInt4, TypeId::Int, 4},
    {kDateTim4, TypeId::SmallDateTime, 4},
    {kFlt4, TypeId::Real, 4},
    {kMoney, TypeId::Money, 8},
    {kDateTime, TypeId::DateTime, 8},
    {kFlt8, TypeId::Float, 8},
    {kMoney4, TypeId::SmallMoney, 4},
    {kInt8, TypeId::BigInt, 8},
};

TypeId byLength(uint8_t code, uint8_t len)
{
    switch (code) {
    case kIntN:
        switch (len) {
        case 1:
            return TypeId::TinyInt;
        case 2:
            return TypeId::SmallInt;
        case 4:
            return TypeId::Int;
        case 8:
            return TypeId::BigInt;
        }
        break;
    case kBitN:
        if (len == 1)
            return TypeId::Bit;
        break;
    case kFltN:
        if (len == 4 || len == 8)
            return len == 4 ? TypeId::Real : TypeId::Float;
        break;
    case kMoneyN:
        if (len == 4 || len == 8)
            return len == 4 ? TypeId::SmallMoney : TypeId::Money;
        break;
    case kDateTimN:
        if (len == 4 || len == 8)
            return len == 4 ? TypeId::SmallDateTime : TypeId::DateTime;
        break;
    case kGuid:
        if (len == 16)
            return TypeId::UniqueIdentifier;
        break;
    }
    throw ProtocolError("bad TYPE_INFO length");
}

// A BYTE-length value: 0 is NULL, anything longer than the declared maximum is malformed.
Value readByteLenValue(ByteReader &r, const ColumnType &t, uint8_t maxLen)
{
    const uint8_t len = r.u8();
    if (len == 0)
        return {};
    if (len > maxLen)
        throw ProtocolError("value longer than its type");
    return decodeData(t, r.bytes(len));
}

Value readVariant(ByteReader &r, ColumnType &type)
{
    const uint32_t total = r.u32();
    if (total == 0)
        return {};
    if (total < 2 || total > 8009)
        throw ProtocolError("bad sql_variant length");
    ByteReader body(r.bytes(total));
    const uint8_t base = body.u8();
    const uint8_t propBytes = body.u8();
    ByteReader props(body.bytes(propBytes));
    ColumnType bt;
    switch (base) {
    case kDecimalN:
    case kNumericN:
        bt.id = base == kDecimalN ? TypeId::Decimal : TypeId::Numeric;
        bt.precision = props.u8();
        bt.scale = props.u8();
        if (bt.precision < 1 || bt.precision > 38 || bt.scale > bt.precision)
            throw ProtocolError("bad decimal precision");
        break;
    case kDateN:
        bt.id = TypeId::Date;
        break;
    case kTimeN:
    case kDateTime2N:
    case kDateTimeOffsetN:
        bt.id = base == kTimeN        ? TypeId::Time
                : base == kDateTime2N ? TypeId::DateTime2
                                      : TypeId::DateTimeOffset;
        bt.scale = props.u8();
        if (bt.scale > 7)
            throw ProtocolError("bad time scale");
        break;
    case kBigVarBinary:
    case kBigBinary:
        bt.id = base == kBigBinary ? TypeId::Binary : TypeId::VarBinary;
        bt.length = props.u16();
        break;
    case kBigVarChar:
    case kBigChar:
    case kNVarChar:
    case kNChar:
        bt.id = base == kBigVarChar ? TypeId::VarChar
                : base == kBigChar  ? TypeId::Char
                : base == kNVarChar ? TypeId::NVarChar
                                    : TypeId::NChar;
        props.bytes(5);
        bt.length = props.u16();
        if (bt.id == TypeId::NVarChar || bt.id == TypeId::NChar)
            bt.length /= 2;
        break;
    case kGuid:
        bt.id = TypeId::UniqueIdentifier;
        break;
    default: {
        bool found = false;
        for (const FixedType &f : kFixedTypes) {
            if (f.code == base) {
                bt.id = f.id;
                found = true;
            }
        }
        if (!found)
            throw ProtocolError("bad sql_variant base type");
    }
    }
    Value v = decodeData(bt, body.bytes(body.remaining()));
    v.variantType = bt;
    type = ColumnType{TypeId::SqlVariant, 0, 0, 0};
    return v;
}

// A PLP value: NULL, or the data of all its chunks.
Value readPlpValue(ByteReader &r, const ColumnType &t)
{
    bool null = false;
    const std::string data = readPlp(r, null);
    return null ? Value{} : decodeData(t, data);
}

// (N)(VAR)CHAR and (VAR)BINARY with a USHORT maximum, or max sent as PLP.
Value readSizedValue(ByteReader &r, uint8_t code, ColumnType &t)
{
    const bool binary = code == kBigVarBinary || code == kBigBinary;
    const bool wide = code == kNVarChar || code == kNChar;
    t.id = code == kBigVarChar     ? TypeId::VarChar
           : code == kBigChar      ? TypeId::Char
           : code == kNVarChar     ? TypeId::NVarChar
           : code == kNChar        ? TypeId::NChar
           : code == kBigVarBinary ? TypeId::VarBinary
                                   : TypeId::Binary;
    const uint16_t maxLen = r.u16();
    if (!binary)
        r.bytes(5); // collation
    if (maxLen == 0xFFFF) {
        if (code == kBigChar || code == kNChar || code == kBigBinary)
            throw ProtocolError("fixed-length type sent as max");
        t.length = -1;
        return readPlpValue(r, t);
    }
    if (maxLen > kMaxShortValue)
        throw ProtocolError("length beyond 8000 bytes");
    t.length = wide ? maxLen / 2 : maxLen;
    const uint16_t len = r.u16();
    if (len == 0xFFFF)
        return {};
    if (len > maxLen)
        throw ProtocolError("value longer than its type");
    return decodeData(t, r.bytes(len));
}

// text, ntext, image, xml and the CLR types.
Value readLongValue(ByteReader &r, uint8_t code, ColumnType &t)
{
    switch (code) {
    case kXml:
        t.id = TypeId::Xml;
        if (r.u8() != 0) {
            readBVarchar(r);
            readBVarchar(r);
            readUsVarchar(r);
        }
        return readPlpValue(r, t);
    case kUdt: {
        readBVarchar(r);
        readBVarchar(r);
        const std::string name = readBVarchar(r);
        t.id = name == "geometry"    ? TypeId::Geometry
               : name == "geography" ? TypeId::Geography
                                     : TypeId::HierarchyId;
        return readPlpValue(r, t);
    }
    default: {
        t.id = code == kText ? TypeId::Text : code == kNText ? TypeId::NText : TypeId::Image;
        r.u32(); // declared maximum
        if (code != kImage)
            r.bytes(5);
        const uint32_t len = r.u32();
        if (len == 0xFFFFFFFF)
            return {};
        if (len > kMaxPlpValue)
            throw ProtocolError("value too large");
        return decodeData(t, r.bytes(len));
    }
    }
}

} // namespace

Parameter readParameter(ByteReader &r)
{
    Parameter p;
    p.name = readBVarchar(r);
    p.output = (r.u8() & 0x01) != 0;
    const uint8_t code = r.u8();
    ColumnType &t = p.type;
    for (const FixedType &f : kFixedTypes) {
        if (f.code == code) {
            t.id = f.id;
            p.value = decodeData(t, r.bytes(f.length));
            return p;
        }
    }
    switch (code) {
    case kNull:
        t.id = TypeId::Int;
        return p;
    case kIntN:
    case kBitN:
    case kFltN:
    case kMoneyN:
    case kDateTimN:
    case kGuid: {
        const uint8_t maxLen = r.u8();
        t.id = byLength(code, maxLen);
        p.value = readByteLenValue(r, t, maxLen);
        return p;
    }
    case kDecimalN:
    case kNumericN: {
        const uint8_t maxLen = r.u8();
        t.id = code == kDecimalN ? TypeId::Decimal : TypeId::Numeric;
        t.precision = r.u8();
        t.scale = r.u8();
        if (maxLen > 17 || t.precision < 1 || t.precision > 38 || t.scale > t.precision)
            throw ProtocolError("bad decimal TYPE_INFO");
        p.value = readByteLenValue(r, t, maxLen);
        return p;
    }
    case kDateN:
        t.id = TypeId::Date;
        p.value = readByteLenValue(r, t, 3);
        return p;
    case kTimeN:
    case kDateTime2N:
    case kDateTimeOffsetN: {
        t.id = code == kTimeN        ? TypeId::Time
               : code == kDateTime2N ? TypeId::DateTime2
                                     : TypeId::DateTimeOffset;
        t.scale = r.u8();
        if (t.scale > 7)
            throw ProtocolError("bad time scale");
        const int len =
            timeLength(t.scale) + (code == kTimeN ? 0 : 3) + (code == kDateTimeOffsetN ? 2 : 0);
        p.value = readByteLenValue(r, t, uint8_t(len));
        return p;
    }
    case kVarCharLegacy:
    case kCharLegacy:
    case kVarBinaryLegacy:
    case kBinaryLegacy: {
        const bool binary = code == kVarBinaryLegacy || code == kBinaryLegacy;
        t.id = binary ? TypeId::VarBinary : TypeId::VarChar;
        t.length = r.u8();
        const uint8_t len = r.u8();
        if (len == 0xFF || len == 0)
            return p; // NULL
        p.value = decodeData(t, r.bytes(len));
        return p;
    }
    case kBigVarChar:
    case kBigChar:
    case kNVarChar:
    case kNChar:
    case kBigVarBinary:
    case kBigBinary:
        p.value = readSizedValue(r, code, t);
        return p;
    case kText:
    case kNText:
    case kImage:
    case kXml:
    case kUdt:
        p.value = readLongValue(r, code, t);
        return p;
    case kVariant:
        r.u32(); // declared maximum
        p.value = readVariant(r, t);
        return p;
    default:
        throw ProtocolError("unknown parameter type");
    }
}

} // namespace demo::tds
