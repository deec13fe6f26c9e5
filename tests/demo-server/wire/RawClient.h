#pragma once

// A bare TDS client for what real clients never send: malformed packets, a vanishing peer,
// hand-made attentions.

#include "Bytes.h"
#include "Loopback.h"
#include "Protocol.h"
#include "Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace demo::test {

class RawClient
{
public:
    explicit RawClient(uint16_t port)
    {
        m_fd = tds::connectLoopback(port);
        m_connected = m_fd >= 0;
    }
    ~RawClient() { close(); }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool connected() const { return m_connected; }

    void sendBytes(std::string_view bytes)
    {
        ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // What the socket takes at once without waiting; 0 when it takes nothing.
    size_t sendSome(std::string_view bytes)
    {
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return n > 0 ? size_t(n) : 0;
    }
    void send(uint8_t type, std::string_view payload)
    {
        uint8_t id = 1;
        sendBytes(tds::framePackets(type, payload, 4096, 0, id));
    }

    // The payload of the next whole reply message; nullopt when the server closed or is silent.
    std::optional<std::string> readMessage(int timeoutMs = 5000)
    {
        std::string payload;
        for (;;) {
            std::string header;
            if (!readExactly(header, tds::kHeaderSize, timeoutMs))
                return std::nullopt;
            const size_t length = size_t(uint8_t(header[2])) << 8 | uint8_t(header[3]);
            std::string body;
            if (length < tds::kHeaderSize ||
                !readExactly(body, length - tds::kHeaderSize, timeoutMs))
                return std::nullopt;
            payload += body;
            if (header[1] & tds::kEndOfMessage)
                return payload;
        }
    }

    // Reads and drops about `n` bytes of whatever the server sends.
    void skip(size_t n, int timeoutMs = 5000)
    {
        std::string dropped;
        readExactly(dropped, n, timeoutMs);
    }

    // True when the server closes the connection within the timeout.
    bool closedByServer(int timeoutMs = 5000)
    {
        std::string sink;
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return false;
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return true;
        }
    }

    bool login(const std::string &user, const std::string &password)
    {
        send(tds::kLogin7, login7(user, password, ""));
        const auto reply = readMessage();
        return reply && reply->find('\xAD') != std::string::npos &&
               reply->find(std::string("\xAA", 1)) == std::string::npos;
    }

    static std::string login7(const std::string &user, const std::string &password,
                              const std::string &database)
    {
        return tds::buildLogin7(user, password, database);
    }

    static std::string batch(const std::string &sql) { return tds::buildBatch(sql); }

private:
    bool readExactly(std::string &out, size_t n, int timeoutMs)
    {
        while (out.size() < n) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return false;
            char buf[65536];
            const ssize_t got = ::recv(m_fd, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0)
                return false;
            out.append(buf, size_t(got));
        }
        return true;
    }

    int m_fd = -1;
    bool m_connected = false;
};

} // namespace demo::test
