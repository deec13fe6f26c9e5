#pragma once

// TDS messages: packet reassembly, PRELOGIN, LOGIN7, RPC and transaction-manager requests on
// the way in; reply tokens on the way out. No sockets here, so the fuzz target and the tests
// drive the same parsers as the server.

#include "Bytes.h"
#include "Engine.h"
#include "TypeCodec.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace demo::tds {

enum PacketType : uint8_t {
    kSqlBatch = 0x01,
    kRpc = 0x03,
    kReply = 0x04,
    kAttention = 0x06,
    kTransactionManager = 0x0E,
    kLogin7 = 0x10,
    kPreLogin = 0x12,
};

enum PacketStatus : uint8_t {
    kEndOfMessage = 0x01,
    kIgnore = 0x02,
    kResetConnection = 0x08,
    kResetConnectionSkipTran = 0x10,
};

inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kMaxPacketSize = 32768;

struct Request
{
    uint8_t type = 0;
    bool ignore = false;
    bool reset = false;
    std::string payload;
};

// A well-formed RPC with more parameters than SQL Server takes: refused with error 8003, the
// connection stays.
class TooManyParameters : public ProtocolError
{
public:
    using ProtocolError::ProtocolError;
};

// Collects packets into whole messages. Attention packets are whole messages of their own.
class MessageAssembler
{
public:
    explicit MessageAssembler(size_t maxMessage = 64u << 20)
        : m_maxMessage(maxMessage)
    {}
    void feed(std::string_view bytes) { m_buffer.append(bytes); }
    void setMaxMessage(size_t maxMessage) { m_maxMessage = maxMessage; }
    // Bytes received and not yet handed out as whole messages.
    size_t buffered() const { return m_buffer.size() - m_consumed + m_current.payload.size(); }
    // The next complete message; throws ProtocolError on a bad header or an oversized message.
    std::optional<Request> next();
    bool midMessage() const { return m_started || !m_buffer.empty(); }

private:
    size_t m_maxMessage;
    std::string m_buffer;
    size_t m_consumed = 0;
    Request m_current;
    bool m_started = false;
};

// Splits a reply into packets of at most `packetSize` bytes, the last one marked end of message.
std::string framePackets(uint8_t type, std::string_view payload, size_t packetSize, uint16_t spid,
                         uint8_t &packetId, bool endOfMessage = true);

// ---- requests ----

void checkPreLogin(std::string_view payload); // throws on a malformed option table
std::string preLoginReply();

struct LoginRequest
{
    uint32_t tdsVersion = 0; // as the client sends it, e.g. 0x74000004
    uint32_t packetSize = 0;
    std::string hostName, userName, password, appName, serverName, libraryName, language, database;
    bool featureExtension = false;
};
LoginRequest parseLogin7(std::string_view payload);

// SQL batch, RPC and transaction-manager payloads start with ALL_HEADERS.
std::string_view skipAllHeaders(std::string_view payload);
std::string batchText(std::string_view payload); // UTF-8

enum ProcId : uint16_t {
    kSpExecuteSql = 10,
    kSpPrepare = 11,
    kSpExecute = 12,
    kSpPrepExec = 13,
    kSpUnprepare = 15,
};

struct RpcCall
{
    uint16_t procId = 0; // 0 when called by name
    std::string name;
    std::vector<Parameter> params;
};
// Every call of one RPC message; names like "sp_executesql" map to their ProcID.
std::vector<RpcCall> parseRpc(std::string_view payload);

// "@P1 int,@P2 varchar(20) output" -> {"@P1", "@P2"}.
std::vector<std::string> declarationNames(std::string_view declaration);

enum TransactionRequest : uint16_t {
    kTmBegin = 5,
    kTmCommit = 7,
    kTmRollback = 8,
};
uint16_t parseTransactionRequest(std::string_view payload);

// Client side, for the drain tool and the tests: a LOGIN7 with SQL authentication, TDS 7.4.
std::string buildLogin7(const std::string &user, const std::string &password,
                        const std::string &database, uint32_t packetSize = 4096);
// A SQL batch payload: ALL_HEADERS with an auto-commit transaction descriptor, then the text.
std::string buildBatch(const std::string &sql);

// ---- reply tokens ----

enum DoneStatus : uint16_t {
    kDoneFinal = 0x00,
    kDoneMore = 0x01,
    kDoneError = 0x02,
    kDoneCount = 0x10,
    kDoneAttention = 0x20,
};
enum Token : uint8_t {
    kTokenColMetadata = 0x81,
    kTokenRow = 0xD1,
    kTokenNbcRow = 0xD2,
    kTokenDone = 0xFD,
    kTokenDoneProc = 0xFE,
    kTokenDoneInProc = 0xFF,
    kTokenError = 0xAA,
    kTokenInfo = 0xAB,
    kTokenEnvChange = 0xE3,
    kTokenLoginAck = 0xAD,
    kTokenReturnStatus = 0x79,
    kTokenReturnValue = 0xAC,
    kTokenFeatureExtAck = 0xAE,
};
enum EnvChange : uint8_t {
    kEnvDatabase = 1,
    kEnvLanguage = 2,
    kEnvPacketSize = 4,
    kEnvCollation = 7,
    kEnvBeginTran = 8,
    kEnvCommitTran = 9,
    kEnvRollbackTran = 10,
};

inline constexpr const char *kServerName = "DEMO";
inline constexpr uint16_t kCurCmdSelect = 0xC1;

void writeDone(ByteWriter &w, uint8_t token, uint16_t status, uint16_t curCmd, uint64_t rows);
void writeMessage(ByteWriter &w, const Message &m);
void writeEnvChange(ByteWriter &w, uint8_t type, std::string_view newValue,
                    std::string_view oldValue);
void writeEnvChangeBytes(ByteWriter &w, uint8_t type, std::string_view newValue,
                         std::string_view oldValue);
void writeLoginAck(ByteWriter &w, uint32_t tdsVersion);
void writeFeatureExtAck(ByteWriter &w);
void writeReturnStatus(ByteWriter &w, int32_t status);
void writeReturnValueInt(ByteWriter &w, uint16_t ordinal, std::string_view name, int32_t value);
void writeColMetadata(ByteWriter &w, const std::vector<ColumnMeta> &columns);
// Each column's shape, chosen once for all rows of a result.
std::vector<ValueShape> rowShapes(const std::vector<ColumnMeta> &columns);
void writeRow(ByteWriter &w, const std::vector<ColumnMeta> &columns,
              const std::vector<ValueShape> &shapes, const std::vector<Value> &values);
void writeRow(ByteWriter &w, const std::vector<ColumnMeta> &columns,
              const std::vector<ValueShape> &shapes, const std::vector<ValueView> &values);

} // namespace demo::tds
