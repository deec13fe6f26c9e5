#pragma once

// One client connection: login, then requests until the client leaves. Replies stream to the
// socket packet by packet while the engine produces rows; an attention from the client stops
// the engine at the next row.

#include "Bytes.h"
#include "Engine.h"
#include "Protocol.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace demo::tds {

struct ServerOptions;

class Connection
{
public:
    Connection(int fd, Engine &engine, const ServerOptions &options, uint16_t spid);
    ~Connection();
    void run();
    // From another thread: wakes a blocked read or write so that run() returns.
    void interrupt();

private:
    class Reply;
    friend class Reply;

    bool login();
    bool readRequest(Request &request);
    void handle(Request &request);
    void handleRpc(const RpcCall &call, Reply &reply, bool last);
    void handleTransaction(const Request &request, Reply &reply);
    void resetSession();
    void sendMessage(std::string_view payload);
    void sendRaw(std::string_view bytes);
    // Reads whatever has arrived without blocking; notes attentions and a vanished client.
    void pollInput(int timeoutMs = 0);
    void takeMessages();

    int m_fd;
    Engine &m_engine;
    const ServerOptions &m_options;
    uint16_t m_spid;
    uint8_t m_packetId = 1;
    size_t m_packetSize = 4096;
    uint32_t m_tdsVersion = 0x74000004;
    std::string m_user;
    std::string m_loginDatabase;
    std::unique_ptr<Session> m_session;
    std::map<int32_t, std::vector<std::string>> m_preparedNames;
    uint64_t m_transaction = 0;
    uint64_t m_nextTransaction = 1;

    // Whether to take in more of the client's bytes: not while what it sent and the server
    // has not answered yet is over a bound (a client that sends without reading).
    bool inputRoom() const;

    MessageAssembler m_input;
    std::deque<Request> m_pending;
    size_t m_pendingBytes = 0;
    // Until the login is complete: when the client must have finished it.
    std::optional<std::chrono::steady_clock::time_point> m_loginDeadline;
    bool m_attention = false;
    bool m_gone = false;
};

} // namespace demo::tds
