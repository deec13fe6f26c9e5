// The wire encodings and parsers on their own: character sets, decimals and dates, parameter
// decoding against value encoding, packet reassembly, and a replay of malformed inputs.

#include "Calendar.h"
#include "DecimalText.h"
#include "FakeEngine.h"
#include "Fuzzing.h"
#include "Protocol.h"
#include "RawClient.h"
#include "Text.h"
#include "TypeCodec.h"

#include <gtest/gtest.h>

using namespace demo;
using namespace demo::tds;
using namespace demo::values;
using demo::test::typeColumns;

namespace {

std::string utf16(std::initializer_list<uint16_t> units)
{
    std::string out;
    for (uint16_t u : units) {
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    }
    return out;
}

std::string packet(uint8_t type, uint8_t status, std::string_view payload, size_t length = 0)
{
    const size_t n = length ? length : payload.size() + kHeaderSize;
    std::string out = {char(type), char(status), char(n >> 8), char(n & 0xFF), 0, 0, 1, 0};
    return out + std::string(payload);
}

} // namespace

TEST(WireText, Utf16RoundTripsIncludingSurrogatePairs)
{
    const struct
    {
        std::string utf8;
        std::string utf16;
    } cases[] = {
        {"", ""},
        {"A", utf16({0x41})},
        {"é", utf16({0xE9})},
        {"中文", utf16({0x4E2D, 0x6587})},
        {"😀", utf16({0xD83D, 0xDE00})},
        {"a😀b", utf16({0x61, 0xD83D, 0xDE00, 0x62})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(WireText, LoneSurrogatesAreKeptBothWays)
{
    // nvarchar holds any UTF-16 code unit: a lone surrogate is stored as its own 3-byte
    // sequence and sent back as the same unit.
    EXPECT_EQ(utf16ToUtf8(utf16({0xD83D})), "\xED\xA0\xBD");
    EXPECT_EQ(utf16ToUtf8(utf16({0xDE00, 0x41})), "\xED\xB8\x80"
                                                  "A");
    EXPECT_EQ(utf8ToUtf16("\xED\xA0\xBD"), utf16({0xD83D}));
    EXPECT_EQ(utf8ToUtf16("a\xED\xB8\x80"), utf16({0x61, 0xDE00}));
}

TEST(WireText, BrokenInputBecomesReplacementCharacters)
{
    EXPECT_EQ(utf16ToUtf8(std::string("A\0B", 3)), "A\xEF\xBF\xBD"); // odd byte count
    EXPECT_EQ(utf8ToUtf16("\xC3"), utf16({0xFFFD}));                 // truncated sequence
    EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), utf16({0xFFFD, 0xFFFD}));     // overlong
}

TEST(WireText, Cp1252CoversItsHighRangeAndReplacesTheRest)
{
    const struct
    {
        std::string utf8;
        std::string cp1252;
    } cases[] = {
        {"café", "caf\xE9"},          {"€", "\x80"}, {"‰", "\x89"}, {"Ÿ", "\x9F"}, {"ÿ", "\xFF"},
        {"\u0081\u009D", "\x81\x9D"}, // undefined bytes: the code points of their number
    };
    for (const auto &c : cases) {
        EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
        EXPECT_EQ(cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
    }
    EXPECT_EQ(utf8ToCp1252("中😀"), "??");
}

TEST(WireTypes, DecimalTextAndMagnitude)
{
    const struct
    {
        std::string text;
        int scale;
        bool negative;
        uint64_t magnitude;
        std::string canonical;
    } cases[] = {
        {"0", 0, false, 0, "0"},
        {"-12.34", 4, true, 123400, "-12.3400"},
        {"12.3456", 2, false, 1234, "12.34"},
        {".5", 2, false, 50, "0.50"},
        {"-0.00", 2, false, 0, "0.00"},
        {"+7", 3, false, 7000, "7.000"},
    };
    for (const auto &c : cases) {
        bool negative = true;
        unsigned __int128 magnitude = 0;
        parseDecimal(c.text, c.scale, negative, magnitude);
        EXPECT_EQ(negative, c.negative) << c.text;
        EXPECT_TRUE(magnitude == c.magnitude) << c.text;
        EXPECT_EQ(values::decimalText(negative, magnitude, c.scale), c.canonical);
    }
    // 38 digits need the full 128 bits.
    bool negative = false;
    unsigned __int128 magnitude = 0;
    const std::string widest = "99999999999999999999999999999999999999";
    parseDecimal(widest, 0, negative, magnitude);
    EXPECT_EQ(values::decimalText(negative, magnitude, 0), widest);
}

TEST(WireTypes, CalendarDaysAcrossTheWholeRange)
{
    const struct
    {
        int y, m, d;
        int64_t days;
    } cases[] = {
        {1, 1, 1, 0},          {1, 3, 1, 59},         {1900, 1, 1, 693595},
        {2000, 2, 29, 730178}, {2024, 2, 29, 738944}, {9999, 12, 31, 3652058},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(values::daysFromCivil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.y, c.m, c.d);
        EXPECT_EQ(civilFromDays(c.days), text);
    }
}

// A parameter encoded the way a column value is encoded must decode to the same value: this
// checks the encoder and the RPC decoder against each other for every type they share.
// sql_variant: LONG total, base type, property byte count, properties, data. tsql shows a
// wrong int only after a character value in the same column: FreeTDS keeps that value's text
// conversion for the later rows; the bytes below are what SQL Server sends as well.
// Row values of the types the server writes without an intermediate string: the bytes as
// TDS defines them (GUID groups one to three little-endian, in either letter case), and
// text that is not ASCII still converted to code page 1252.
TEST(WireTypes, RowValuesOfCommonTypes)
{
    auto text = [](std::string s) {
        Value v;
        v.kind = Value::Kind::Text;
        v.s = std::move(s);
        return v;
    };
    auto number = [](int64_t i) {
        Value v;
        v.kind = Value::Kind::Int;
        v.i = i;
        return v;
    };
    const struct
    {
        ColumnType type;
        Value value;
        std::string bytes;
    } cases[] = {
        {{TypeId::UniqueIdentifier},
         text("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
         std::string("\x10\xFF\x19\x96\x6F\x86\x8B\x11\xD0\xB4\x2D\x00\xC0\x4F\xC9\x64\xFF", 17)},
        {{TypeId::UniqueIdentifier},
         text("6f9619ff-8b86-d011-b42d-00c04fc964ff"),
         std::string("\x10\xFF\x19\x96\x6F\x86\x8B\x11\xD0\xB4\x2D\x00\xC0\x4F\xC9\x64\xFF", 17)},
        {{TypeId::Int}, number(-2), std::string("\x04\xFE\xFF\xFF\xFF", 5)},
        {{TypeId::SmallInt}, number(258), std::string("\x02\x02\x01", 3)},
        {{TypeId::VarChar, 10},
         text("ab"),
         std::string("\x02\x00"
                     "ab",
                     4)},
        {{TypeId::VarChar, 10}, text("\xE2\x82\xAC"), std::string("\x01\x00\x80", 3)},
        // Laid out as stored but with a letter that is no hex digit: the digits are still
        // read wherever they stand and the lone last one is dropped.
        {{TypeId::UniqueIdentifier},
         text("6F9619FF-8B86-D011-B42D-00C04FC964FG"),
         std::string("\x10\xFF\x19\x96\x6F\x86\x8B\x11\xD0\xB4\x2D\x00\xC0\x4F\xC9\x64\x00", 17)},
        // ASCII, a Latin letter and a surrogate pair, in UTF-16 after a USHORT byte count.
        {{TypeId::NVarChar, 10},
         text("a\xC3\xA9\xF0\x9F\x98\x80"),
         std::string("\x08\x00"
                     "a\x00\xE9\x00\x3D\xD8\x00\xDE",
                     10)},
        {{TypeId::Decimal, 0, 12, 2},
         text("-12.34"),
         std::string("\x09\x00\xD2\x04\x00\x00\x00\x00\x00\x00", 10)},
        {{TypeId::DateTime},
         text("1900-01-02 00:00:00.003"),
         std::string("\x08\x01\x00\x00\x00\x01\x00\x00\x00", 9)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.s);
        ByteWriter w;
        writeValue(w, c.type, c.value);
        EXPECT_EQ(w.data(), c.bytes);
    }
}

TEST(WireTypes, VariantCarriesItsBaseTypeAndProperties)
{
    auto value = [](Value::Kind kind, int64_t i, std::string s, ColumnType base) {
        Value v;
        v.kind = kind;
        v.i = i;
        v.s = std::move(s);
        v.variantType = base;
        return v;
    };
    auto hex = [](const std::string &bytes) {
        std::string out;
        for (unsigned char c : bytes) {
            static const char *digits = "0123456789ABCDEF";
            out += {digits[c >> 4], digits[c & 15], ' '};
        }
        return out;
    };
    const struct
    {
        Value value;
        const char *bytes;
    } cases[] = {
        {value(Value::Kind::Int, 42, "", {TypeId::Int}), "06 00 00 00 38 00 2A 00 00 00 "},
        {value(Value::Kind::Int, -2, "", {TypeId::SmallInt}), "04 00 00 00 34 00 FE FF "},
        {value(Value::Kind::Int, 7, "", {TypeId::TinyInt}), "03 00 00 00 30 00 07 "},
        {value(Value::Kind::Int, 1, "", {TypeId::Bit}), "03 00 00 00 32 00 01 "},
        {value(Value::Kind::Int, 5, "", {TypeId::BigInt}),
         "0A 00 00 00 7F 00 05 00 00 00 00 00 00 00 "},
        {value(Value::Kind::Text, 0, "12.34", {TypeId::Decimal, 0, 5, 2}),
         "09 00 00 00 6A 02 05 02 01 D2 04 00 00 "},
        {value(Value::Kind::Text, 0, "ab", {TypeId::NVarChar, 10}),
         "0D 00 00 00 E7 07 09 04 D0 00 34 14 00 61 00 62 00 "},
        {value(Value::Kind::Text, 0, "ab", {TypeId::VarChar, 10}),
         "0B 00 00 00 A7 07 09 04 D0 00 34 0A 00 61 62 "},
        {value(Value::Kind::Blob, 0, std::string("\x01\x02", 2), {TypeId::VarBinary, 4}),
         "06 00 00 00 A5 02 04 00 01 02 "},
        {value(Value::Kind::Text, 0, "0001-01-02", {TypeId::Date}), "05 00 00 00 28 00 01 00 00 "},
    };
    for (const auto &c : cases) {
        ByteWriter w;
        writeValue(w, ColumnType{TypeId::SqlVariant, 0, 0, 0}, c.value);
        EXPECT_EQ(hex(w.data()), c.bytes);
    }
}

TEST(WireTypes, ParametersDecodeWhatValuesEncode)
{
    for (const auto &t : typeColumns()) {
        const TypeId id = t.column.type.id;
        if (id == TypeId::Text || id == TypeId::NText || id == TypeId::Image ||
            id == TypeId::HierarchyId)
            continue; // these differ between rows and RPC by design
        SCOPED_TRACE(t.column.name);
        ByteWriter w;
        writeBVarchar(w, "@" + t.column.name);
        w.u8(0);
        writeTypeInfo(w, t.column.type);
        writeValue(w, t.column.type, t.value);
        ByteReader r(w.data());
        const Parameter p = readParameter(r);
        EXPECT_TRUE(r.atEnd());
        EXPECT_EQ(p.name, "@" + t.column.name);
        EXPECT_EQ(p.value.kind, t.value.kind);
        EXPECT_EQ(p.value.i, t.value.i);
        EXPECT_EQ(p.value.d, t.value.d);
        EXPECT_EQ(p.value.s, t.value.s);
        EXPECT_EQ(p.value.variantType.has_value(), t.value.variantType.has_value());
        EXPECT_EQ(p.type.scale, t.column.type.scale);
    }
}

TEST(WireFraming, ReassemblesSplitMessagesAndSeparatesAttention)
{
    MessageAssembler a;
    const std::string bytes = packet(kSqlBatch, 0, "abc") + packet(kAttention, 1, "") +
                              packet(kSqlBatch, kEndOfMessage | kResetConnection, "de");
    // Byte by byte, as a slow network might deliver it.
    std::vector<Request> got;
    for (char c : bytes) {
        a.feed(std::string_view(&c, 1));
        while (auto r = a.next())
            got.push_back(std::move(*r));
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, kAttention);
    EXPECT_EQ(got[1].type, kSqlBatch);
    EXPECT_EQ(got[1].payload, "abcde");
    EXPECT_FALSE(got[1].reset); // the reset bit counts on the first packet only
}

TEST(WireFraming, RejectsBadLengthsTypeChangesAndOversizedMessages)
{
    const struct
    {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"length below the header", packet(kSqlBatch, 1, "", 7)},
        {"length beyond the packet limit", packet(kSqlBatch, 1, "", 40000)},
        {"type changes mid-message", packet(kSqlBatch, 0, "ab") + packet(kRpc, 1, "cd")},
        {"message over the limit", packet(kSqlBatch, 0, std::string(3000, 'x')) +
                                       packet(kSqlBatch, 1, std::string(3000, 'x'))},
    };
    for (const auto &c : cases) {
        MessageAssembler a(4096);
        a.feed(c.bytes);
        EXPECT_THROW(
            {
                while (a.next()) {
                }
            },
            ProtocolError)
            << c.what;
    }
}

TEST(WireFraming, RepliesSplitToThePacketSize)
{
    uint8_t id = 1;
    const std::string framed = framePackets(kReply, std::string(1000, 'x'), 512, 51, id);
    ASSERT_EQ(framed.size(), 1000u + 2 * kHeaderSize);
    EXPECT_EQ(uint8_t(framed[1]), 0);                           // first packet: more follows
    EXPECT_EQ(uint8_t(framed[512 + 1]), 1);                     // last packet: end of message
    EXPECT_EQ(uint8_t(framed[512 + 6]), 2);                     // packet ids count up
    EXPECT_EQ(framed.substr(4, 2), std::string("\x00\x33", 2)); // SPID 51
}

TEST(WireRequests, Login7UsesOffsetsAndDeobfuscatesThePassword)
{
    const std::string payload = test::RawClient::login7("sa", "Pä$s😀", "Shop");
    const LoginRequest login = parseLogin7(payload);
    EXPECT_EQ(login.userName, "sa");
    EXPECT_EQ(login.password, "Pä$s😀");
    EXPECT_EQ(login.database, "Shop");
    EXPECT_EQ(login.tdsVersion, 0x74000004u);
    EXPECT_EQ(login.packetSize, 4096u);
}

TEST(WireRequests, DeclarationsNameTheParameters)
{
    const struct
    {
        std::string declaration;
        std::vector<std::string> names;
    } cases[] = {
        {"", {}},
        {"@P1 INT", {"@P1"}},
        {"@P1 INT,@P2 VARCHAR(20)", {"@P1", "@P2"}},
        {"@a decimal(10, 2), @b nvarchar(max) output ,@c int", {"@a", "@b", "@c"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(declarationNames(c.declaration), c.names) << c.declaration;
}

// Crafted malformed requests: each must end in a rejected parse, never a crash or a hang.
// The fuzz target runs the same function over generated inputs.
TEST(WireReplay, MalformedRequestsAreRejectedQuietly)
{
    std::string login = test::RawClient::login7("sa", "pw", "db");
    std::string loginBadOffset = login;
    loginBadOffset[40] = char(0xF0); // user name offset far past the end
    std::string loginLongName = login;
    loginLongName[42] = char(0xFF); // 255 characters claimed
    const std::string allHeaders("\x04\x00\x00\x00", 4);
    const std::string rpcHead = allHeaders + std::string("\xFF\xFF\x0A\x00\x00\x00", 6);
    const std::string cases[] = {
        "",
        std::string(7, '\x01'),
        packet(kLogin7, 1, login.substr(0, 50)),
        packet(kLogin7, 1, loginBadOffset),
        packet(kLogin7, 1, loginLongName),
        packet(kPreLogin, 1, std::string("\x00\x00\x50\x00\x06\xFF", 6)),
        packet(kPreLogin, 1, std::string(40, '\x01')),
        packet(kSqlBatch, 1, std::string("\xFF\xFF\xFF\x7F", 4) + "x"),
        packet(kRpc, 1, allHeaders + std::string("\x10\x00", 2) + "ab"),
        // nvarchar parameter claiming 60000 bytes
        packet(kRpc, 1, rpcHead + std::string("\x00\x00\xE7\x60\xEA\x09\x04\xD0\x00\x34", 10)),
        // value longer than its declared length
        packet(kRpc, 1,
               rpcHead + std::string("\x00\x00\xE7\x02\x00\x09\x04\xD0\x00\x34\x10\x00", 12)),
        // PLP chunk beyond the message
        packet(kRpc, 1,
               rpcHead + std::string("\x00\x00\xA7\xFF\xFF\x09\x04\xD0\x00\x34", 10) +
                   std::string("\x10\x00\x00\x00\x00\x00\x00\x00\x00\x10\x00\x00", 12)),
        // decimal with an impossible precision, then one with a 200-byte value
        packet(kRpc, 1, rpcHead + std::string("\x00\x00\x6A\x11\x40\x02\x05", 7)),
        packet(kRpc, 1, rpcHead + std::string("\x00\x00\x6A\x11\x26\x02\xC8", 7)),
        // sql_variant with a huge total and with an unknown base type
        packet(kRpc, 1, rpcHead + std::string("\x00\x00\x62\x49\x1F\x00\x00\xFF\xFF\x00\x00", 11)),
        packet(kRpc, 1,
               rpcHead +
                   std::string("\x00\x00\x62\x49\x1F\x00\x00\x03\x00\x00\x00\x99\x00\x01", 14)),
        packet(kRpc, 1, rpcHead + std::string("\x00\x00\x99", 3)), // unknown type
        packet(kTransactionManager, 1, allHeaders + "\x05"),
    };
    for (const std::string &c : cases) {
        EXPECT_EQ(parseClientBytes(c), 0) << testing::PrintToString(c);
    }
    // A well-formed request still parses, so the cases above fail for their defect.
    EXPECT_EQ(parseClientBytes(packet(kLogin7, 1, login)), 1);
    EXPECT_EQ(parseClientBytes(packet(
                  kRpc, 1, rpcHead + std::string("\x00\x00\x26\x04\x04\x01\x00\x00\x00", 9))),
              1);
}
