#include "Protocol.h"

#include "Text.h"
#include "TypeCodec.h"

#include <algorithm>
#include <cctype>

namespace demo::tds {

using namespace values; // character set conversions

// ---- framing ----

std::optional<Request> MessageAssembler::next()
{
    for (;;) {
        const size_t available = m_buffer.size() - m_consumed;
        if (available < kHeaderSize)
            break;
        const char *h = m_buffer.data() + m_consumed;
        const auto type = uint8_t(h[0]);
        const auto status = uint8_t(h[1]);
        const size_t length = size_t(uint8_t(h[2])) << 8 | uint8_t(h[3]);
        if (length < kHeaderSize || length > kMaxPacketSize)
            throw ProtocolError("bad packet length");
        if (available < length)
            break;
        std::string_view payload(h + kHeaderSize, length - kHeaderSize);
        m_consumed += length;
        if (type == kAttention) {
            Request attention;
            attention.type = kAttention;
            return attention;
        }
        if (!m_started) {
            m_current = Request{};
            m_current.type = type;
            m_current.reset = (status & (kResetConnection | kResetConnectionSkipTran)) != 0;
            m_started = true;
        } else if (type != m_current.type) {
            throw ProtocolError("packet type changed inside a message");
        }
        if (m_current.payload.size() + payload.size() > m_maxMessage)
            throw ProtocolError("message too large");
        m_current.payload.append(payload);
        if (status & kIgnore)
            m_current.ignore = true;
        if (status & kEndOfMessage) {
            m_started = false;
            return std::move(m_current);
        }
    }
    m_buffer.erase(0, m_consumed);
    m_consumed = 0;
    return std::nullopt;
}

std::string framePackets(uint8_t type, std::string_view payload, size_t packetSize, uint16_t spid,
                         uint8_t &packetId, bool endOfMessage)
{
    const size_t chunk = packetSize - kHeaderSize;
    std::string out;
    out.reserve(payload.size() + (payload.size() / chunk + 1) * kHeaderSize);
    size_t at = 0;
    do {
        const size_t n = std::min(chunk, payload.size() - at);
        const bool last = at + n == payload.size();
        const size_t length = n + kHeaderSize;
        out.push_back(char(type));
        out.push_back(char(last && endOfMessage ? kEndOfMessage : 0));
        out.push_back(char(length >> 8));
        out.push_back(char(length & 0xFF));
        out.push_back(char(spid >> 8));
        out.push_back(char(spid & 0xFF));
        out.push_back(char(packetId++));
        out.push_back('\0');
        out.append(payload.substr(at, n));
        at += n;
    } while (at < payload.size());
    return out;
}

// ---- PRELOGIN ----

void checkPreLogin(std::string_view payload)
{
    ByteReader r(payload);
    for (int options = 0;; ++options) {
        const uint8_t token = r.u8();
        if (token == 0xFF)
            return;
        const size_t offset = r.be16();
        const size_t length = r.be16();
        if (offset + length > payload.size() || options > 64)
            throw ProtocolError("bad PRELOGIN option");
    }
}

std::string preLoginReply()
{
    // VERSION, ENCRYPTION (not supported), INSTOPT, THREADID (empty), MARS (off).
    struct Option
    {
        uint8_t token;
        std::string_view data;
    };
    const Option options[] = {
        {0x00, std::string_view("\x0F\x00\x07\xD0\x00\x00", 6)},
        {0x01, std::string_view("\x02", 1)},
        {0x02, std::string_view("\x00", 1)},
        {0x03, std::string_view()},
        {0x04, std::string_view("\x00", 1)},
    };
    ByteWriter w;
    size_t offset = std::size(options) * 5 + 1;
    for (const Option &o : options) {
        w.u8(o.token);
        w.be16(uint16_t(offset));
        w.be16(uint16_t(o.data.size()));
        offset += o.data.size();
    }
    w.u8(0xFF);
    for (const Option &o : options)
        w.bytes(o.data);
    return w.data();
}

// ---- LOGIN7 ----

namespace {

constexpr size_t kLoginFixedSize = 94;
constexpr size_t kMaxNameChars = 128;

std::string loginField(std::string_view payload, size_t pairAt, bool password = false)
{
    ByteReader r(payload);
    r.seek(pairAt);
    const size_t offset = r.u16();
    const size_t chars = r.u16();
    if (chars == 0)
        return {};
    if (chars > kMaxNameChars)
        throw ProtocolError("LOGIN7 field too long");
    r.seek(offset);
    std::string bytes(r.bytes(2 * chars));
    if (password) {
        for (char &c : bytes) {
            const auto x = uint8_t(uint8_t(c) ^ 0xA5);
            c = char(uint8_t((x << 4) | (x >> 4)));
        }
    }
    return utf16ToUtf8(bytes);
}

} // namespace

LoginRequest parseLogin7(std::string_view payload)
{
    if (payload.size() < kLoginFixedSize)
        throw ProtocolError("LOGIN7 too short");
    ByteReader r(payload);
    LoginRequest login;
    r.seek(4);
    login.tdsVersion = r.u32();
    login.packetSize = r.u32();
    r.seek(27);
    const uint8_t optionFlags3 = r.u8();
    login.hostName = loginField(payload, 36);
    login.userName = loginField(payload, 40);
    login.password = loginField(payload, 44, true);
    login.appName = loginField(payload, 48);
    login.serverName = loginField(payload, 52);
    login.libraryName = loginField(payload, 60);
    login.language = loginField(payload, 64);
    login.database = loginField(payload, 68);
    if (optionFlags3 & 0x10) {
        // ibExtension points to a DWORD offset of the FeatureExt block; check it is there.
        r.seek(56);
        const size_t at = r.u16();
        const size_t length = r.u16();
        if (length >= 4) {
            r.seek(at);
            const size_t featureAt = r.u32();
            if (featureAt >= payload.size())
                throw ProtocolError("FeatureExt beyond LOGIN7");
        }
        login.featureExtension = true;
    }
    return login;
}

std::string buildLogin7(const std::string &user, const std::string &password,
                        const std::string &database, uint32_t packetSize)
{
    std::string pw = utf8ToUtf16(password);
    for (char &c : pw) {
        const auto b = uint8_t(c);
        c = char(uint8_t(((b << 4) | (b >> 4)) ^ 0xA5));
    }
    const std::string fields[9] = {utf8ToUtf16("localhost"),
                                   utf8ToUtf16(user),
                                   pw,
                                   utf8ToUtf16("demo"),
                                   {},
                                   {},
                                   utf8ToUtf16("demo-tds"),
                                   {},
                                   utf8ToUtf16(database)};
    ByteWriter w;
    w.u32(0); // length, patched below
    w.u32(0x74000004);
    w.u32(packetSize);
    w.bytes(std::string(12, '\0')); // client version, process id, connection id
    w.bytes(std::string(4, '\0'));  // option flags 1-3, type flags
    w.bytes(std::string(8, '\0'));  // time zone, LCID
    size_t offset = kLoginFixedSize;
    std::string data;
    for (const std::string &f : fields) {
        w.u16(uint16_t(offset));
        w.u16(uint16_t(f.size() / 2));
        data += f;
        offset += f.size();
    }
    w.bytes(std::string(6, '\0'));  // client id
    w.bytes(std::string(16, '\0')); // SSPI, attach file, change password, long SSPI
    w.bytes(data);
    std::string out = w.data();
    const auto n = uint32_t(out.size());
    for (size_t i = 0; i < 4; ++i)
        out[i] = char((n >> (8 * i)) & 0xFF);
    return out;
}

std::string buildBatch(const std::string &sql)
{
    ByteWriter w;
    w.u32(22); // ALL_HEADERS: one transaction descriptor header
    w.u32(18);
    w.u16(2);
    w.u64(0);
    w.u32(1);
    w.bytes(utf8ToUtf16(sql));
    return w.data();
}

// ---- batch, RPC, transaction manager ----

std::string_view skipAllHeaders(std::string_view payload)
{
    ByteReader r(payload);
    const uint32_t total = r.u32();
    if (total < 4 || total > payload.size())
        throw ProtocolError("bad ALL_HEADERS length");
    return payload.substr(total);
}

std::string batchText(std::string_view payload)
{
    return utf16ToUtf8(skipAllHeaders(payload));
}

namespace {

constexpr size_t kMaxParameters = 2100;

uint16_t procIdByName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name = name.substr(dot + 1);
    static const std::pair<const char *, uint16_t> known[] = {
        {"sp_executesql", kSpExecuteSql}, {"sp_prepare", kSpPrepare},
        {"sp_execute", kSpExecute},       {"sp_prepexec", kSpPrepExec},
        {"sp_unprepare", kSpUnprepare},
    };
    for (const auto &[n, id] : known) {
        if (name == n)
            return id;
    }
    return 0;
}

} // namespace

std::vector<RpcCall> parseRpc(std::string_view payload)
{
    ByteReader r(skipAllHeaders(payload));
    std::vector<RpcCall> calls;
    while (!r.atEnd()) {
        RpcCall call;
        const uint16_t nameLength = r.u16();
        if (nameLength == 0xFFFF) {
            call.procId = r.u16();
        } else {
            if (nameLength == 0 || nameLength > 1024)
                throw ProtocolError("bad procedure name length");
            call.name = utf16ToUtf8(r.bytes(2 * size_t(nameLength)));
            call.procId = procIdByName(call.name);
        }
        r.u16(); // option flags
        while (!r.atEnd()) {
            const uint8_t b = r.peek();
            if (b == 0xFF || b == 0xFE || b == 0x80) {
                r.u8(); // next call follows
                break;
            }
            if (call.params.size() >= kMaxParameters)
                throw TooManyParameters("too many parameters");
            call.params.push_back(readParameter(r));
        }
        calls.push_back(std::move(call));
    }
    if (calls.empty())
        throw ProtocolError("empty RPC");
    return calls;
}

std::vector<std::string> declarationNames(std::string_view declaration)
{
    std::vector<std::string> names;
    int depth = 0;
    bool expectName = true;
    for (size_t i = 0; i < declaration.size(); ++i) {
        const char c = declaration[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            expectName = true;
        } else if (expectName && c == '@') {
            size_t end = i + 1;
            while (end < declaration.size() &&
                   !std::isspace(static_cast<unsigned char>(declaration[end])) &&
                   declaration[end] != ',' && declaration[end] != '(')
                ++end;
            names.emplace_back(declaration.substr(i, end - i));
            expectName = false;
            i = end - 1;
        }
    }
    return names;
}

uint16_t parseTransactionRequest(std::string_view payload)
{
    ByteReader r(skipAllHeaders(payload));
    return r.u16();
}

// ---- tokens ----

void writeDone(ByteWriter &w, uint8_t token, uint16_t status, uint16_t curCmd, uint64_t rows)
{
    w.u8(token);
    w.u16(status);
    w.u16(curCmd);
    w.u64(rows);
}

void writeMessage(ByteWriter &w, const Message &m)
{
    w.u8(m.severity > 10 ? kTokenError : kTokenInfo);
    const size_t at = w.size();
    w.u16(0);
    w.i32(m.number);
    w.u8(m.state);
    w.u8(m.severity);
    writeUsVarchar(w, m.text);
    writeBVarchar(w, kServerName);
    writeBVarchar(w, "");
    w.i32(m.line);
    w.patch16(at, uint16_t(w.size() - at - 2));
}

void writeEnvChange(ByteWriter &w, uint8_t type, std::string_view newValue,
                    std::string_view oldValue)
{
    w.u8(kTokenEnvChange);
    const size_t at = w.size();
    w.u16(0);
    w.u8(type);
    writeBVarchar(w, newValue);
    writeBVarchar(w, oldValue);
    w.patch16(at, uint16_t(w.size() - at - 2));
}

void writeEnvChangeBytes(ByteWriter &w, uint8_t type, std::string_view newValue,
                         std::string_view oldValue)
{
    w.u8(kTokenEnvChange);
    w.u16(uint16_t(3 + newValue.size() + oldValue.size()));
    w.u8(type);
    w.u8(uint8_t(newValue.size()));
    w.bytes(newValue);
    w.u8(uint8_t(oldValue.size()));
    w.bytes(oldValue);
}

void writeLoginAck(ByteWriter &w, uint32_t tdsVersion)
{
    w.u8(kTokenLoginAck);
    const size_t at = w.size();
    w.u16(0);
    w.u8(1); // SQL_TSQL
    for (int shift = 24; shift >= 0; shift -= 8)
        w.u8(uint8_t(tdsVersion >> shift));
    writeBVarchar(w, "Microsoft SQL Server");
    w.bytes(std::string_view("\x0F\x00\x07\xD0", 4));
    w.patch16(at, uint16_t(w.size() - at - 2));
}

void writeFeatureExtAck(ByteWriter &w)
{
    w.u8(kTokenFeatureExtAck);
    w.u8(0x0A); // UTF-8 support: not offered
    w.u32(1);
    w.u8(0);
    w.u8(0xFF);
}

void writeReturnStatus(ByteWriter &w, int32_t status)
{
    w.u8(kTokenReturnStatus);
    w.i32(status);
}

void writeReturnValueInt(ByteWriter &w, uint16_t ordinal, std::string_view name, int32_t value)
{
    w.u8(kTokenReturnValue);
    w.u16(ordinal);
    writeBVarchar(w, name);
    w.u8(0x01); // output parameter
    w.u32(0);
    w.u16(0);
    writeTypeInfo(w, ColumnType{TypeId::Int, 0, 0, 0});
    Value v;
    v.kind = Value::Kind::Int;
    v.i = value;
    writeValue(w, ColumnType{TypeId::Int, 0, 0, 0}, v);
}

void writeColMetadata(ByteWriter &w, const std::vector<ColumnMeta> &columns)
{
    w.u8(kTokenColMetadata);
    w.u16(uint16_t(columns.size()));
    for (const ColumnMeta &c : columns)
        writeColumnMeta(w, c);
}

std::vector<ValueShape> rowShapes(const std::vector<ColumnMeta> &columns)
{
    std::vector<ValueShape> shapes;
    shapes.reserve(columns.size());
    for (const ColumnMeta &c : columns)
        shapes.push_back(shapeOf(c.type));
    return shapes;
}

namespace {

template <class V>
void writeRowOf(ByteWriter &w, const std::vector<ColumnMeta> &columns,
                const std::vector<ValueShape> &shapes, const std::vector<V> &values)
{
    static const V null{};
    auto valueAt = [&](size_t i) -> const V & { return i < values.size() ? values[i] : null; };
    bool anyNull = false;
    for (size_t i = 0; i < columns.size() && !anyNull; ++i)
        anyNull = isNull(valueAt(i));
    if (!anyNull) {
        w.u8(kTokenRow);
        for (size_t i = 0; i < columns.size(); ++i)
            writeValue(w, shapes[i], columns[i].type, valueAt(i));
        return;
    }
    w.u8(kTokenNbcRow);
    std::string bitmap((columns.size() + 7) / 8, '\0');
    for (size_t i = 0; i < columns.size(); ++i) {
        if (isNull(valueAt(i)))
            bitmap[i / 8] = char(uint8_t(bitmap[i / 8]) | (1u << (i % 8)));
    }
    w.bytes(bitmap);
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!isNull(valueAt(i)))
            writeValue(w, shapes[i], columns[i].type, valueAt(i));
    }
}

} // namespace

void writeRow(ByteWriter &w, const std::vector<ColumnMeta> &columns,
              const std::vector<ValueShape> &shapes, const std::vector<Value> &values)
{
    writeRowOf(w, columns, shapes, values);
}

void writeRow(ByteWriter &w, const std::vector<ColumnMeta> &columns,
              const std::vector<ValueShape> &shapes, const std::vector<ValueView> &values)
{
    writeRowOf(w, columns, shapes, values);
}

} // namespace demo::tds
