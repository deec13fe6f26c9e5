// Encoding of column types and values for COLMETADATA, ROW and RETURNVALUE.

#include "TypeCodecParts.h"

#include "Text.h"

#include <algorithm>
#include <cstdio>

namespace demo::tds {

using namespace values; // character set conversions

using namespace codec;

namespace {

// Appends the bytes of a fixed or short value, without any length prefix. Every value of
// every row passes here, so nothing builds a string of its own on the way.
void appendRawBytes(std::string &out, const ColumnType &t, const ValueView &v)
{
    switch (t.id) {
    case TypeId::TinyInt:
        appendLe(out, uint64_t(asInt(v)), 1);
        break;
    case TypeId::SmallInt:
        appendLe(out, uint64_t(asInt(v)), 2);
        break;
    case TypeId::Int:
        appendLe(out, uint64_t(asInt(v)), 4);
        break;
    case TypeId::BigInt:
        appendLe(out, uint64_t(asInt(v)), 8);
        break;
    case TypeId::Bit:
        out.push_back(asInt(v) ? '\1' : '\0');
        break;
    case TypeId::Real: {
        const float f = float(asReal(v));
        out.append(reinterpret_cast<const char *>(&f), 4);
        break;
    }
    case TypeId::Float: {
        const double d = asReal(v);
        out.append(reinterpret_cast<const char *>(&d), 8);
        break;
    }
    case TypeId::Money:
    case TypeId::SmallMoney:
        appendMoneyBytes(out, asInt(v), t.id == TypeId::SmallMoney);
        break;
    case TypeId::Decimal:
    case TypeId::Numeric:
        appendDecimalBytes(out, v, decimalPrecision(t), t.scale);
        break;
    case TypeId::Date:
        appendLe(out, uint64_t(parseDateTime(TextOf(v)).days), 3);
        break;
    case TypeId::Time:
        appendTimeBytes(out, parseDateTime(TextOf(v)).units, normalScale(t.scale));
        break;
    case TypeId::DateTime2: {
        const DateTimeParts p = parseDateTime(TextOf(v));
        appendTimeBytes(out, p.units, normalScale(t.scale));
        appendLe(out, uint64_t(p.days), 3);
        break;
    }
    case TypeId::DateTimeOffset: {
        const DateTimeParts p = parseDateTime(TextOf(v));
        int64_t utc = p.days * kUnitsPerDay + p.units - int64_t(p.offset) * 600000000;
        const int scale = normalScale(t.scale);
        appendTimeBytes(out, utc % kUnitsPerDay, scale);
        appendLe(out, uint64_t(utc / kUnitsPerDay), 3);
        appendLe(out, uint16_t(int16_t(p.offset)), 2);
        break;
    }
    case TypeId::DateTime: {
        const DateTimeParts p = parseDateTime(TextOf(v));
        int64_t days = p.days - kDaysTo1900;
        int64_t ticks = (p.units * 3 + 50000) / 100000; // 1/300 s
        if (ticks >= 25920000) {
            ticks -= 25920000;
            ++days;
        }
        appendLe(out, uint32_t(int32_t(days)), 4);
        appendLe(out, uint32_t(ticks), 4);
        break;
    }
    case TypeId::SmallDateTime: {
        const DateTimeParts p = parseDateTime(TextOf(v));
        appendLe(out, uint16_t(p.days - kDaysTo1900), 2);
        appendLe(out, uint16_t(p.units / 600000000), 2);
        break;
    }
    case TypeId::UniqueIdentifier:
        appendGuidBytes(out, TextOf(v));
        break;
    case TypeId::Char:
    case TypeId::VarChar:
    case TypeId::Text:
        appendCp1252(out, TextOf(v));
        break;
    case TypeId::NChar:
    case TypeId::NVarChar:
    case TypeId::NText:
    case TypeId::SysName:
    case TypeId::Xml:
        appendUtf16(out, TextOf(v));
        break;
    default:
        out += TextOf(v);
        break;
    }
}

std::string rawBytes(const ColumnType &t, const ValueView &v)
{
    std::string out;
    appendRawBytes(out, t, v);
    return out;
}

void writeCollation(ByteWriter &w)
{
    w.bytes(kCollation);
}

void writeUdtInfo(ByteWriter &w, TypeId id)
{
    const bool hierarchy = id == TypeId::HierarchyId;
    w.u16(hierarchy ? 892 : 0xFFFF);
    writeBVarchar(w, "master");
    writeBVarchar(w, "sys");
    writeBVarchar(w, hierarchy                ? "hierarchyid"
                     : id == TypeId::Geometry ? "geometry"
                                              : "geography");
    const std::string cls = hierarchy                ? "SqlHierarchyId"
                            : id == TypeId::Geometry ? "SqlGeometry"
                                                     : "SqlGeography";
    writeUsVarchar(w, "Microsoft.SqlServer.Types." + cls +
                          ", Microsoft.SqlServer.Types, Version=11.0.0.0, Culture=neutral, "
                          "PublicKeyToken=89845dcd8080cc91");
}

void writePlp(ByteWriter &w, std::string_view data)
{
    w.u64(data.size());
    constexpr size_t chunk = 1 << 20;
    for (size_t at = 0; at < data.size(); at += chunk) {
        const size_t n = std::min(chunk, data.size() - at);
        w.u32(uint32_t(n));
        w.bytes(data.substr(at, n));
    }
    w.u32(0);
}

// sql_variant base type, its property bytes, and the value bytes.
void writeVariant(ByteWriter &w, const Value &v)
{
    ColumnType base = v.variantType.value_or(ColumnType{TypeId::NVarChar, 4000, 0, 0});
    std::string props;
    uint8_t type = 0;
    switch (base.id) {
    case TypeId::TinyInt:
        type = kInt1;
        break;
    case TypeId::SmallInt:
        type = kInt2;
        break;
    case TypeId::Int:
        type = kInt4;
        break;
    case TypeId::BigInt:
        type = kInt8;
        break;
    case TypeId::Bit:
        type = kBit;
        break;
    case TypeId::Real:
        type = kFlt4;
        break;
    case TypeId::Float:
        type = kFlt8;
        break;
    case TypeId::Money:
        type = kMoney;
        break;
    case TypeId::SmallMoney:
        type = kMoney4;
        break;
    case TypeId::DateTime:
        type = kDateTime;
        break;
    case TypeId::SmallDateTime:
        type = kDateTim4;
        break;
    case TypeId::UniqueIdentifier:
        type = kGuid;
        break;
    case TypeId::Date:
        type = kDateN;
        break;
    case TypeId::Decimal:
    case TypeId::Numeric:
        type = base.id == TypeId::Decimal ? kDecimalN : kNumericN;
        base.precision = uint8_t(decimalPrecision(base));
        props = {char(base.precision), char(base.scale)};
        break;
    case TypeId::Time:
    case TypeId::DateTime2:
    case TypeId::DateTimeOffset:
        type = base.id == TypeId::Time        ? kTimeN
               : base.id == TypeId::DateTime2 ? kDateTime2N
                                              : kDateTimeOffsetN;
        base.scale = uint8_t(normalScale(base.scale));
        props = {char(base.scale)};
        break;
    case TypeId::Binary:
    case TypeId::VarBinary:
    case TypeId::Timestamp:
        type = base.id == TypeId::VarBinary ? kBigVarBinary : kBigBinary;
        base.id = TypeId::VarBinary;
        appendLe(props, shortLength(base, 1), 2);
        break;
    case TypeId::Char:
    case TypeId::VarChar:
    case TypeId::Text:
        type = base.id == TypeId::Char ? kBigChar : kBigVarChar;
        props = std::string(kCollation);
        appendLe(props, shortLength(base, 1), 2);
        base.id = TypeId::VarChar;
        break;
    default:
        type = base.id == TypeId::NChar ? kNChar : kNVarChar;
        props = std::string(kCollation);
        appendLe(props, shortLength(base, 2), 2);
        base.id = TypeId::NVarChar;
        break;
    }
    std::string data = rawBytes(base, viewOf(v));
    if (data.size() > kMaxShortValue)
        data.resize(kMaxShortValue);
    w.u32(uint32_t(2 + props.size() + data.size()));
    w.u8(type);
    w.u8(uint8_t(props.size()));
    w.bytes(props);
    w.bytes(data);
}

} // namespace

void writeBVarchar(ByteWriter &w, std::string_view utf8)
{
    std::string u = utf8ToUtf16(utf8);
    if (u.size() > 2 * 255)
        u.resize(2 * 255);
    w.u8(uint8_t(u.size() / 2));
    w.bytes(u);
}

void writeUsVarchar(ByteWriter &w, std::string_view utf8)
{
    std::string u = utf8ToUtf16(utf8);
    if (u.size() > 2 * 32767)
        u.resize(2 * 32767);
    w.u16(uint16_t(u.size() / 2));
    w.bytes(u);
}

std::string readBVarchar(ByteReader &r)
{
    const size_t n = r.u8();
    return utf16ToUtf8(r.bytes(2 * n));
}

std::string readUsVarchar(ByteReader &r)
{
    const size_t n = r.u16();
    return utf16ToUtf8(r.bytes(2 * n));
}

void writeTypeInfo(ByteWriter &w, const ColumnType &t)
{
    switch (t.id) {
    case TypeId::TinyInt:
    case TypeId::SmallInt:
    case TypeId::Int:
    case TypeId::BigInt:
        w.u8(kIntN);
        w.u8(uint8_t(dataSize(t)));
        break;
    case TypeId::Bit:
        w.u8(kBitN);
        w.u8(1);
        break;
    case TypeId::Real:
    case TypeId::Float:
        w.u8(kFltN);
        w.u8(uint8_t(dataSize(t)));
        break;
    case TypeId::Money:
    case TypeId::SmallMoney:
        w.u8(kMoneyN);
        w.u8(uint8_t(dataSize(t)));
        break;
    case TypeId::DateTime:
    case TypeId::SmallDateTime:
        w.u8(kDateTimN);
        w.u8(uint8_t(dataSize(t)));
        break;
    case TypeId::Decimal:
    case TypeId::Numeric:
        w.u8(t.id == TypeId::Decimal ? kDecimalN : kNumericN);
        w.u8(uint8_t(decimalLength(decimalPrecision(t))));
        w.u8(uint8_t(decimalPrecision(t)));
        w.u8(t.scale);
        break;
    case TypeId::Date:
        w.u8(kDateN);
        break;
    case TypeId::Time:
        w.u8(kTimeN);
        w.u8(uint8_t(normalScale(t.scale)));
        break;
    case TypeId::DateTime2:
        w.u8(kDateTime2N);
        w.u8(uint8_t(normalScale(t.scale)));
        break;
    case TypeId::DateTimeOffset:
        w.u8(kDateTimeOffsetN);
        w.u8(uint8_t(normalScale(t.scale)));
        break;
    case TypeId::UniqueIdentifier:
        w.u8(kGuid);
        w.u8(16);
        break;
    case TypeId::Char:
    case TypeId::VarChar:
        w.u8(t.id == TypeId::Char ? kBigChar : kBigVarChar);
        w.u16(t.id == TypeId::VarChar && isMax(t) ? 0xFFFF : shortLength(t, 1));
        writeCollation(w);
        break;
    case TypeId::NChar:
    case TypeId::NVarChar:
    case TypeId::SysName:
        w.u8(t.id == TypeId::NChar ? kNChar : kNVarChar);
        w.u16(t.id == TypeId::NVarChar && isMax(t) ? 0xFFFF : shortLength(t, 2));
        writeCollation(w);
        break;
    case TypeId::Binary:
    case TypeId::VarBinary:
        w.u8(t.id == TypeId::Binary ? kBigBinary : kBigVarBinary);
        w.u16(t.id == TypeId::VarBinary && isMax(t) ? 0xFFFF : shortLength(t, 1));
        break;
    case TypeId::Timestamp:
        w.u8(kBigBinary);
        w.u16(8);
        break;
    case TypeId::Text:
    case TypeId::NText:
        w.u8(t.id == TypeId::Text ? kText : kNText);
        w.u32(0x7FFFFFFF);
        writeCollation(w);
        break;
    case TypeId::Image:
        w.u8(kImage);
        w.u32(0x7FFFFFFF);
        break;
    case TypeId::Xml:
        w.u8(kXml);
        w.u8(0);
        break;
    case TypeId::SqlVariant:
        w.u8(kVariant);
        w.u32(8009);
        break;
    case TypeId::HierarchyId:
    case TypeId::Geometry:
    case TypeId::Geography:
        w.u8(kUdt);
        writeUdtInfo(w, t.id);
        break;
    }
}

void writeColumnMeta(ByteWriter &w, const ColumnMeta &c)
{
    w.u32(c.type.id == TypeId::Timestamp ? kTimestampUserType : 0);
    uint16_t flags = c.nullable ? 0x01 : 0x00;
    if (c.identity)
        flags |= 0x10;
    if (c.computed)
        flags |= 0x20;
    if (!c.identity && !c.computed && c.type.id != TypeId::Timestamp)
        flags |= 0x08;
    w.u16(flags);
    writeTypeInfo(w, c.type);
    if (isLob(c.type.id)) {
        // The owning table's name; the engine does not say, and clients only skip it.
        w.u8(1);
        writeUsVarchar(w, "");
    }
    writeBVarchar(w, c.name);
}

ValueShape shapeOf(const ColumnType &t)
{
    if (t.id == TypeId::SqlVariant)
        return ValueShape::Variant;
    if (isPlp(t))
        return ValueShape::Plp;
    if (isLob(t.id))
        return ValueShape::Lob;
    switch (t.id) {
    case TypeId::TinyInt:
    case TypeId::SmallInt:
    case TypeId::Int:
    case TypeId::BigInt:
        return ValueShape::Integer;
    case TypeId::UniqueIdentifier:
        return ValueShape::Guid;
    case TypeId::Char:
    case TypeId::VarChar:
        return ValueShape::NarrowText;
    case TypeId::NChar:
    case TypeId::NVarChar:
    case TypeId::SysName:
    case TypeId::Binary:
    case TypeId::VarBinary:
    case TypeId::Timestamp:
        return ValueShape::ShortLength;
    default:
        return ValueShape::ByteLength;
    }
}

namespace {

// USHORT length, then the bytes appended in place and cut to the limit.
void writeShortLength(ByteWriter &w, const ColumnType &t, const ValueView &v)
{
    std::string &out = w.data();
    const size_t at = out.size();
    out.append(2, '\0');
    appendRawBytes(out, t, v);
    const size_t n = std::min(out.size() - at - 2, kMaxShortValue);
    out.resize(at + 2 + n);
    w.patch16(at, uint16_t(n));
}

} // namespace

void writeValue(ByteWriter &w, const ColumnType &t, const Value &v)
{
    writeValue(w, shapeOf(t), t, v);
}

void writeValue(ByteWriter &w, ValueShape shape, const ColumnType &t, const Value &v)
{
    if (shape != ValueShape::Variant)
        writeValue(w, shape, t, viewOf(v));
    else if (isNull(v))
        w.u32(0);
    else
        writeVariant(w, v);
}

void writeValue(ByteWriter &w, ValueShape shape, const ColumnType &t, const ValueView &v)
{
    const bool null = isNull(v);
    switch (shape) {
    case ValueShape::Variant: // has no view; the value form above writes it
        w.u32(0);
        return;
    case ValueShape::Plp:
        if (null)
            w.u64(~uint64_t(0));
        else
            writePlp(w, rawBytes(t, v));
        return;
    case ValueShape::Lob: {
        if (null) {
            w.u8(0);
            return;
        }
        const std::string data = rawBytes(t, v);
        w.u8(16);
        w.bytes(std::string(16, '\xAA')); // text pointer: any non-empty value
        w.bytes(std::string(8, '\0'));    // timestamp
        w.u32(uint32_t(data.size()));
        w.bytes(data);
        return;
    }
    case ValueShape::Integer: {
        if (null) {
            w.u8(0);
            return;
        }
        const int bytes = int(dataSize(t));
        w.u8(uint8_t(bytes));
        w.le(uint64_t(asInt(v)), bytes);
        return;
    }
    case ValueShape::Guid:
        if (null) {
            w.u8(0);
            return;
        }
        if (v.kind == Value::Kind::Text) {
            w.u8(16);
            appendGuidBytes(w.data(), v.s);
            return;
        }
        break;
    case ValueShape::NarrowText:
        if (null) {
            w.u16(0xFFFF);
            return;
        }
        // ASCII is the same in code page 1252.
        if (v.kind == Value::Kind::Text && isAsciiText(v.s)) {
            const std::string_view data =
                std::string_view(v.s).substr(0, std::min<size_t>(v.s.size(), kMaxShortValue));
            w.u16(uint16_t(data.size()));
            w.bytes(data);
        } else {
            writeShortLength(w, t, v);
        }
        return;
    case ValueShape::ShortLength:
        if (null)
            w.u16(0xFFFF);
        else
            writeShortLength(w, t, v);
        return;
    case ValueShape::ByteLength:
        if (null) {
            w.u8(0);
            return;
        }
        break;
    }
    // BYTE length, then the bytes.
    std::string &out = w.data();
    const size_t at = out.size();
    out.push_back('\0');
    appendRawBytes(out, t, v);
    out[at] = char(uint8_t(out.size() - at - 1));
}

} // namespace demo::tds
