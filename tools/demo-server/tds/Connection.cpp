#include "Connection.h"

#include "RowPipeline.h"
#include "Server.h"
#include "TypeCodec.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace demo::tds {
namespace {

// Before the login only PRELOGIN and LOGIN7 come, each well under a packet on SQL Server.
constexpr size_t kLoginMessageLimit = size_t(128) << 10;
constexpr size_t kMessageLimit = size_t(64) << 20;
// Unanswered input beyond this stays in the socket until the replies have gone out.
constexpr size_t kInputBacklog = size_t(1) << 20;

constexpr uint32_t kTds72 = 0x72090002;
constexpr uint32_t kTds74 = 0x74000004;

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

Message errorMessage(int32_t number, uint8_t severity, std::string text, uint8_t state = 1)
{
    Message m;
    m.number = number;
    m.severity = severity;
    m.state = state;
    m.text = std::move(text);
    return m;
}

Message changedDatabase(const std::string &db)
{
    return errorMessage(5701, 0, "Changed database context to '" + db + "'.", 2);
}

std::string transactionDescriptor(uint64_t id)
{
    ByteWriter w;
    w.u64(id);
    return w.data();
}

} // namespace

// Bytes of whole packets a reply collects before it sends them.
constexpr size_t kSendBatch = 32 * 1024;
// Rows of a result sent from the engine's thread before a second thread takes over the
// encoding and sending: short results stay on one thread.
constexpr uint64_t kDirectRows = 2048;

// Encodes what the engine reports as tokens and streams them in packets of the negotiated size.
// The rows of a long result go through a RowPipeline; every other token first waits for it to
// finish, so the tokens keep their order.
class Connection::Reply : public ResultSink
{
public:
    Reply(Connection &c, uint8_t doneToken)
        : m_c(c)
        , m_doneToken(doneToken)
    {}
    ~Reply() override { m_pipeline.reset(); }

    void setDoneToken(uint8_t token) { m_doneToken = token; }
    bool anyError() const { return m_anyError; }
    bool stopped()
    {
        settle();
        return halted();
    }
    ByteWriter &out()
    {
        settle();
        return m_out;
    }

    void columns(const std::vector<ColumnMeta> &cols) override
    {
        if (stopped())
            return;
        flushPendingDone();
        m_columns = cols;
        m_shapes = rowShapes(m_columns);
        m_hasVariant =
            std::find(m_shapes.begin(), m_shapes.end(), ValueShape::Variant) != m_shapes.end();
        m_hadColumns = true;
        m_rows = 0;
        writeColMetadata(m_out, m_columns);
        flushFullPackets();
    }

    bool row(const std::vector<Value> &values) override
    {
        if (!m_hasVariant && (m_pipeline || startPipeline())) {
            m_views.resize(values.size());
            for (size_t i = 0; i < values.size(); ++i)
                m_views[i] = ValueView{values[i].kind, values[i].i, values[i].d, values[i].s};
            return pushRow(m_views);
        }
        if (stopped())
            return false;
        writeRow(m_out, m_columns, m_shapes, values);
        flushFullPackets();
        return !halted();
    }

    bool rowView(const std::vector<ValueView> &values) override
    {
        if (m_hasVariant)
            return ResultSink::rowView(values);
        if (m_pipeline || startPipeline())
            return pushRow(values);
        if (stopped())
            return false;
        return sendRow(values);
    }

    void done(uint64_t rowCount, bool hasCount, bool error) override
    {
        if (stopped())
            return;
        flushPendingDone();
        m_pendingStatus = uint16_t((hasCount ? kDoneCount : 0) | (error ? kDoneError : 0));
        m_pendingCmd = m_hadColumns ? kCurCmdSelect : 0;
        m_pendingRows = hasCount ? rowCount : 0;
        m_hasPending = true;
        m_hadColumns = false;
        m_anyError = m_anyError || error;
    }

    void message(const Message &m) override
    {
        if (stopped())
            return;
        flushPendingDone();
        writeMessage(m_out, m);
        m_anyError = m_anyError || m.severity > 10;
        flushFullPackets();
    }

    void databaseChanged(const std::string &newDb, const std::string &oldDb) override
    {
        if (stopped())
            return;
        flushPendingDone();
        writeEnvChange(m_out, kEnvDatabase, newDb, oldDb);
        writeMessage(m_out, changedDatabase(newDb));
    }

    bool cancelled() override
    {
        // While the pipeline runs, its thread reads the client.
        if (m_pipeline)
            return m_pipeline->stopped();
        if (!halted())
            m_c.pollInput();
        return halted();
    }

    // Writes the last statement's DONE; `more` when further tokens of this reply follow.
    void flushPendingDone(bool more = true)
    {
        settle();
        if (!m_hasPending)
            return;
        m_hasPending = false;
        writeDone(m_out, m_doneToken, uint16_t(m_pendingStatus | (more ? kDoneMore : 0)),
                  m_pendingCmd, m_pendingRows);
    }

    // Ends a batch: its last DONE carries no "more" flag; an empty batch still gets one.
    void finishBatch()
    {
        if (stopped())
            return;
        if (m_hasPending)
            flushPendingDone(false);
        else
            writeDone(m_out, kTokenDone, kDoneFinal, 0, 0);
    }

    // Sends what is left with end of message; then, after an attention, its acknowledgement.
    void finish()
    {
        settle();
        if (m_c.m_gone)
            return;
        if (m_out.data().empty() && !m_sentAny && !m_c.m_attention)
            writeDone(m_out, kTokenDone, kDoneFinal, 0, 0);
        if (!m_out.data().empty())
            m_c.sendRaw(
                framePackets(kReply, m_out.data(), m_c.m_packetSize, m_c.m_spid, m_c.m_packetId));
        m_out.data().clear();
        if (m_c.m_attention) {
            m_c.m_attention = false;
            ByteWriter ack;
            writeDone(ack, kTokenDone, kDoneAttention, 0, 0);
            m_c.sendMessage(ack.data());
        }
    }

private:
    // Attention or a vanished client. Only while no pipeline runs: its thread owns these.
    bool halted() const { return m_c.m_attention || m_c.m_gone; }

    bool sendRow(const std::vector<ValueView> &values)
    {
        writeRow(m_out, m_columns, m_shapes, values);
        flushFullPackets();
        return !halted();
    }

    // Hands this result's further rows to a second thread once it has proved long.
    bool startPipeline()
    {
        if (++m_rows <= kDirectRows || m_columns.empty() || halted())
            return false;
        try {
            m_pipeline = std::make_unique<RowPipeline>(
                m_columns.size(), [this](const auto &values) { return sendRow(values); },
                [this] {
                    // Between batches, as cancelled() would between rows.
                    if (!halted())
                        m_c.pollInput();
                    return !halted();
                });
        } catch (const std::system_error &) {
            m_rows = 0; // no thread to be had: this result stays on one thread
            return false;
        }
        return true;
    }

    bool pushRow(const std::vector<ValueView> &values)
    {
        if (m_pipeline->push(values))
            return true;
        return !stopped();
    }

    // Waits for the pipeline's thread to send what it was given; the reply is this thread's
    // again afterwards. A row that failed to encode leaves the stream cut inside a row, which
    // no client can read past: the connection ends.
    void settle()
    {
        if (!m_pipeline)
            return;
        const std::unique_ptr<RowPipeline> pipeline = std::move(m_pipeline);
        try {
            pipeline->finish();
        } catch (...) {
            m_c.m_gone = true;
        }
    }

    // Keeps at least one byte back so that the message can always end with a packet. Sends
    // once some packets are full: one system call per packet would cost more than the rows.
    void flushFullPackets()
    {
        const size_t chunk = m_c.m_packetSize - kHeaderSize;
        if (m_out.size() <= std::max(chunk, kSendBatch))
            return;
        const size_t n = (m_out.size() - 1) / chunk * chunk;
        m_c.sendRaw(framePackets(kReply, std::string_view(m_out.data()).substr(0, n),
                                 m_c.m_packetSize, m_c.m_spid, m_c.m_packetId, false));
        m_out.data().erase(0, n);
        m_sentAny = true;
    }

    Connection &m_c;
    uint8_t m_doneToken;
    ByteWriter m_out;
    std::vector<ColumnMeta> m_columns;
    std::vector<ValueShape> m_shapes; // how each column's values are framed
    bool m_hasVariant = false;        // a sql_variant column: rows come as values
    bool m_hadColumns = false;
    bool m_hasPending = false;
    uint16_t m_pendingStatus = 0;
    uint16_t m_pendingCmd = 0;
    uint64_t m_pendingRows = 0;
    bool m_anyError = false;
    bool m_sentAny = false;
    uint64_t m_rows = 0; // of the current result, until the pipeline takes over
    std::unique_ptr<RowPipeline> m_pipeline;
    std::vector<ValueView> m_views;
};

Connection::Connection(int fd, Engine &engine, const ServerOptions &options, uint16_t spid)
    : m_fd(fd)
    , m_engine(engine)
    , m_options(options)
    , m_spid(spid)
    , m_input(kLoginMessageLimit)
{}

Connection::~Connection()
{
    closeSocket();
}

void Connection::interrupt()
{
    const std::lock_guard lock(m_fdMutex);
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void Connection::closeSocket()
{
    const std::lock_guard lock(m_fdMutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void Connection::run()
{
    try {
        m_loginDeadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.loginTimeoutMs);
        const bool loggedIn = login();
        m_loginDeadline.reset();
        m_input.setMaxMessage(kMessageLimit);
        if (loggedIn) {
            Request request;
            while (!m_gone && readRequest(request))
                handle(request);
        }
    } catch (const ProtocolError &) {
        // A malformed request ends this connection only.
    }
    closeSocket();
}

void Connection::takeMessages()
{
    while (auto request = m_input.next()) {
        if (request->type == kAttention) {
            m_attention = true;
        } else {
            m_pendingBytes += request->payload.size();
            m_pending.push_back(std::move(*request));
        }
    }
}

bool Connection::inputRoom() const
{
    return m_pendingBytes + m_input.buffered() < kInputBacklog;
}

void Connection::pollInput(int timeoutMs)
{
    if (m_gone || !inputRoom())
        return;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return;
    char buf[4096];
    const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        m_gone = true;
        return;
    }
    if (n > 0) {
        try {
            m_input.feed(std::string_view(buf, size_t(n)));
            takeMessages();
        } catch (const ProtocolError &) {
            // Malformed input while a reply streams: the reply stops and the connection
            // closes, as for one between requests.
            m_gone = true;
        }
    }
}

bool Connection::readRequest(Request &request)
{
    for (;;) {
        if (m_attention) {
            // An attention that arrived after its request was answered: acknowledge it alone.
            m_attention = false;
            request = Request{};
            request.type = kAttention;
            return true;
        }
        if (!m_pending.empty()) {
            request = std::move(m_pending.front());
            m_pending.pop_front();
            m_pendingBytes -= request.payload.size();
            return true;
        }
        if (m_loginDeadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  *m_loginDeadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{m_fd, POLLIN, 0};
            const int ready = left > 0 ? ::poll(&p, 1, int(left)) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                m_gone = true; // too slow to log in
                return false;
            }
        }
        char buf[16384];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_gone = true;
            return false;
        }
        m_input.feed(std::string_view(buf, size_t(n)));
        takeMessages();
    }
}

void Connection::sendRaw(std::string_view bytes)
{
    while (!bytes.empty() && !m_gone) {
        // Wait until writable, reading the client meanwhile so that an attention is noticed
        // even when the client has stopped reading.
        pollfd p{m_fd, short(inputRoom() ? POLLIN | POLLOUT : POLLOUT), 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            m_gone = true;
            return;
        }
        if (p.revents & POLLIN)
            pollInput();
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            m_gone = true;
            return;
        }
        if (!(p.revents & POLLOUT))
            continue;
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            m_gone = true;
            return;
        }
        bytes.remove_prefix(size_t(n));
    }
}

void Connection::sendMessage(std::string_view payload)
{
    sendRaw(framePackets(kReply, payload, m_packetSize, m_spid, m_packetId));
}

bool Connection::login()
{
    Request request;
    if (!readRequest(request))
        return false;
    if (request.type == kPreLogin) {
        checkPreLogin(request.payload);
        sendMessage(preLoginReply());
        if (!readRequest(request))
            return false;
    }
    if (request.type != kLogin7)
        throw ProtocolError("expected LOGIN7");
    const LoginRequest login = parseLogin7(request.payload);
    m_tdsVersion = std::min(login.tdsVersion, kTds74);

    ByteWriter w;
    auto refuse = [&](const std::vector<Message> &messages) {
        for (const Message &m : messages)
            writeMessage(w, m);
        writeDone(w, kTokenDone, kDoneError, 0, 0);
        sendMessage(w.data());
        return false;
    };
    const Message loginFailed =
        errorMessage(18456, 14, "Login failed for user '" + login.userName + "'.");
    if (m_tdsVersion < kTds72) {
        return refuse(
            {errorMessage(4002, 16, "This server needs TDS 7.2 or later."), loginFailed});
    }
    if (!sameName(login.userName, m_options.login) || login.password != m_options.password)
        return refuse({loginFailed});

    m_user = login.userName;
    m_loginDatabase = login.database.empty() ? "master" : login.database;
    const Message cannotOpen = errorMessage(4060, 11,
                                            "Cannot open database \"" + m_loginDatabase +
                                                "\" requested by the login. The login failed.");
    if (!m_engine.databaseExists(m_loginDatabase))
        return refuse({cannotOpen, loginFailed});
    try {
        m_session = m_engine.openSession(m_user, m_loginDatabase);
    } catch (const std::exception &e) {
        Message m = cannotOpen;
        m.text = e.what();
        return refuse({m, loginFailed});
    }

    const std::string db = m_session->currentDatabase();
    const uint32_t asked = login.packetSize ? login.packetSize : 4096;
    m_packetSize = std::clamp<uint32_t>(asked, 512, 32767);

    writeEnvChange(w, kEnvDatabase, db, "master");
    writeMessage(w, changedDatabase(db));
    writeEnvChangeBytes(w, kEnvCollation, kCollation, {});
    writeEnvChange(w, kEnvLanguage, "us_english", "");
    writeLoginAck(w, m_tdsVersion);
    writeEnvChange(w, kEnvPacketSize, std::to_string(m_packetSize), "4096");
    if (login.featureExtension)
        writeFeatureExtAck(w);
    writeDone(w, kTokenDone, kDoneFinal, 0, 0);
    sendMessage(w.data());
    return !m_gone;
}

void Connection::resetSession()
{
    m_preparedNames.clear();
    m_transaction = 0;
    try {
        m_session = m_engine.openSession(m_user, m_loginDatabase);
    } catch (const std::exception &) {
        m_session = m_engine.openSession(m_user, "master");
    }
}

void Connection::handle(Request &request)
{
    Reply reply(*this, kTokenDone);
    if (request.type == kAttention) {
        m_attention = true;
        reply.finish();
        return;
    }
    if (request.ignore) {
        writeDone(reply.out(), kTokenDone, kDoneError, 0, 0);
        reply.finish();
        return;
    }
    if (request.reset)
        resetSession();
    try {
        switch (request.type) {
        case kSqlBatch: {
            const std::string sql = batchText(request.payload);
            m_session->executeBatch(sql, reply);
            reply.finishBatch();
            break;
        }
        case kRpc: {
            const std::vector<RpcCall> calls = parseRpc(request.payload);
            reply.setDoneToken(kTokenDoneInProc);
            for (size_t i = 0; i < calls.size() && !reply.stopped(); ++i)
                handleRpc(calls[i], reply, i + 1 == calls.size());
            break;
        }
        case kTransactionManager:
            handleTransaction(request, reply);
            break;
        default:
            throw ProtocolError("unexpected packet type");
        }
    } catch (const TooManyParameters &) {
        reply.message(errorMessage(8003, 16,
                                   "The incoming request has too many parameters. The server "
                                   "supports a maximum of 2100 parameters. Reduce the number of "
                                   "parameters and resend the request."));
        reply.done(0, false, true);
        reply.finishBatch();
    } catch (const ProtocolError &) {
        throw;
    } catch (const std::exception &e) {
        // The engine failed outside its own error reporting: tell the client, keep serving.
        reply.message(errorMessage(50000, 16, e.what()));
        reply.done(0, false, true);
        reply.finishBatch();
    }
    reply.finish();
}

void Connection::handleRpc(const RpcCall &call, Reply &reply, bool last)
{
    auto text = [&](size_t i) {
        return i < call.params.size() && call.params[i].value.kind == Value::Kind::Text
                   ? call.params[i].value.s
                   : std::string();
    };
    auto intAt = [&](size_t i) -> int32_t {
        return i < call.params.size() ? int32_t(call.params[i].value.i) : 0;
    };
    // Values after `first`, named from the declaration when the client sent them unnamed.
    auto values = [&](size_t first, const std::vector<std::string> &names) {
        std::vector<Parameter> params;
        for (size_t i = first; i < call.params.size(); ++i) {
            Parameter p = call.params[i];
            if (p.name.empty() && i - first < names.size())
                p.name = names[i - first];
            params.push_back(std::move(p));
        }
        return params;
    };
    auto missing = [&](const char *proc, const char *param) {
        reply.message(errorMessage(201, 16,
                                   std::string("Procedure or function '") + proc +
                                       "' expects parameter '" + param +
                                       "', which was not supplied.",
                                   4));
    };
    const std::string handleName =
        !call.params.empty() && !call.params[0].name.empty() ? call.params[0].name : "@handle";
    std::optional<int32_t> returnHandle;

    switch (call.procId) {
    case kSpExecuteSql: {
        if (call.params.empty() || text(0).empty()) {
            missing("sp_executesql", "@statement");
            break;
        }
        const std::string declaration = text(1);
        m_session->executeSql(text(0), declaration, values(2, declarationNames(declaration)),
                              reply);
        break;
    }
    case kSpPrepare:
    case kSpPrepExec: {
        if (call.params.size() < 3) {
            missing(call.procId == kSpPrepare ? "sp_prepare" : "sp_prepexec", "@stmt");
            break;
        }
        const std::string declaration = text(1);
        const int32_t handle = m_session->prepare(text(2), declaration);
        m_preparedNames[handle] = declarationNames(declaration);
        if (call.procId == kSpPrepExec)
            m_session->execute(handle, values(3, m_preparedNames[handle]), reply);
        returnHandle = handle;
        break;
    }
    case kSpExecute: {
        if (call.params.empty()) {
            missing("sp_execute", "@handle");
            break;
        }
        const int32_t handle = intAt(0);
        const auto names = m_preparedNames.find(handle);
        m_session->execute(
            handle,
            values(1, names != m_preparedNames.end() ? names->second : std::vector<std::string>{}),
            reply);
        break;
    }
    case kSpUnprepare:
        m_session->unprepare(intAt(0));
        m_preparedNames.erase(intAt(0));
        break;
    default:
        reply.message(
            errorMessage(2812, 16,
                         "Could not find stored procedure '" +
                             (call.name.empty() ? std::to_string(call.procId) : call.name) + "'.",
                         62));
        break;
    }
    if (reply.stopped())
        return;
    reply.flushPendingDone();
    writeReturnStatus(reply.out(), reply.anyError() ? -6 : 0);
    if (returnHandle)
        writeReturnValueInt(reply.out(), 0, handleName, *returnHandle);
    writeDone(reply.out(), kTokenDoneProc,
              uint16_t((last ? 0 : kDoneMore) | (reply.anyError() ? kDoneError : 0)), 0, 0);
}

void Connection::handleTransaction(const Request &request, Reply &reply)
{
    const uint16_t type = parseTransactionRequest(request.payload);
    ByteWriter &w = reply.out();
    switch (type) {
    case kTmBegin:
        m_session->beginTransaction();
        m_transaction = m_nextTransaction++;
        writeEnvChangeBytes(w, kEnvBeginTran, transactionDescriptor(m_transaction), {});
        break;
    case kTmCommit:
    case kTmRollback:
        if (type == kTmCommit)
            m_session->commit();
        else
            m_session->rollback();
        writeEnvChangeBytes(w, type == kTmCommit ? kEnvCommitTran : kEnvRollbackTran, {},
                            transactionDescriptor(m_transaction));
        m_transaction = 0;
        break;
    default:
        writeMessage(w, errorMessage(8509, 16, "This transaction request is not supported."));
        writeDone(w, kTokenDone, kDoneError, 0, 0);
        return;
    }
    writeDone(w, kTokenDone, kDoneFinal, 0, 0);
}

} // namespace demo::tds
