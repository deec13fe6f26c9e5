#pragma once

// A bare TDS client for what real clients never send: malformed packets, a vanishing peer,
// hand-made attentions.

#include "Bytes.h"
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
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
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
        std::string pw = tds::utf8ToUtf16(password);
        for (char &c : pw) {
            const auto b = uint8_t(c);
            c = char(uint8_t(((b << 4) | (b >> 4)) ^ 0xA5));
        }
        const std::string fields[9] = {tds::utf8ToUtf16("host"),
                                       tds::utf8ToUtf16(user),
                                       pw,
                                       tds::utf8ToUtf16("raw"),
                                       {},
                                       {},
                                       tds::utf8ToUtf16("lib"),
                                       {},
                                       tds::utf8ToUtf16(database)};
        tds::ByteWriter w;
        w.u32(0);          // length, patched below
        w.u32(0x74000004); // TDS 7.4
        w.u32(4096);
        w.bytes(std::string(12, '\0'));
        w.bytes(std::string(4, '\0')); // option flags 1-3, type flags
        w.bytes(std::string(8, '\0')); // time zone, LCID
        size_t offset = 94;
        std::string data;
        for (const std::string &f : fields) {
            w.u16(uint16_t(offset));
            w.u16(uint16_t(f.size() / 2));
            data += f;
            offset += f.size();
        }
        w.bytes(std::string(6, '\0'));  // client id
        w.bytes(std::string(16, '\0')); // SSPI, attach file, change password, SSPI long
        w.bytes(data);
        std::string out = w.data();
        const uint32_t n = uint32_t(out.size());
        for (int i = 0; i < 4; ++i)
            out[size_t(i)] = char((n >> (8 * i)) & 0xFF);
        return out;
    }

    static std::string batch(const std::string &sql)
    {
        tds::ByteWriter w;
        w.u32(22); // ALL_HEADERS with one transaction descriptor header
        w.u32(18);
        w.u16(2);
        w.u64(0);
        w.u32(1);
        w.bytes(tds::utf8ToUtf16(sql));
        return w.data();
    }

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
