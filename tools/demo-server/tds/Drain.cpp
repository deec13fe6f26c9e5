// demo-tds-drain: the fastest possible client. Logs in, sends one batch, reads and discards
// the reply, and reports how fast the server sent it. It measures the server's own send rate,
// free of any client library's row handling.

#include "Loopback.h"
#include "Protocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace demo::tds;

namespace {

class Socket
{
public:
    explicit Socket(uint16_t port)
    {
        m_fd = connectLoopback(port);
        if (m_fd < 0)
            throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    ~Socket() { ::close(m_fd); }

    void send(uint8_t type, const std::string &payload)
    {
        uint8_t id = 1;
        const std::string bytes = framePackets(type, payload, 4096, 0, id);
        if (::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
            throw std::runtime_error("send failed");
    }

    // Reads one reply message; keeps only its last `keep` bytes. Returns the bytes read.
    uint64_t readMessage(std::string &tail, size_t keep = 64)
    {
        uint64_t total = 0;
        tail.clear();
        for (;;) {
            char header[kHeaderSize];
            take(header, kHeaderSize);
            const size_t length = size_t(uint8_t(header[2])) << 8 | uint8_t(header[3]);
            if (length < kHeaderSize)
                throw std::runtime_error("bad packet from the server");
            // Only the message's last bytes are looked at: the rest is skipped in place.
            size_t body = length - kHeaderSize;
            const size_t skip = body > keep ? body - keep : 0;
            take(nullptr, skip);
            body -= skip;
            const size_t at = tail.size();
            tail.resize(at + body);
            take(tail.data() + at, body);
            if (tail.size() > keep)
                tail.erase(0, tail.size() - keep);
            total += length;
            if (header[1] & kEndOfMessage)
                return total;
        }
    }

private:
    // The next n bytes of the stream into out (or dropped when out is null), read from the
    // socket in large pieces, so that the reader costs the server as little CPU as it can.
    void take(char *out, size_t n)
    {
        while (n > 0) {
            if (m_begin == m_end) {
                const ssize_t got = ::recv(m_fd, m_buffer.get(), kBufferSize, 0);
                if (got <= 0)
                    throw std::runtime_error("the server closed the connection");
                m_begin = 0;
                m_end = size_t(got);
            }
            const size_t piece = std::min(n, m_end - m_begin);
            if (out) {
                std::memcpy(out, m_buffer.get() + m_begin, piece);
                out += piece;
            }
            m_begin += piece;
            n -= piece;
        }
    }

    static constexpr size_t kBufferSize = size_t(256) << 10;
    std::unique_ptr<char[]> m_buffer = std::make_unique<char[]>(kBufferSize);
    size_t m_begin = 0;
    size_t m_end = 0;
    int m_fd = -1;
};

} // namespace

int main(int argc, char **argv)
{
    uint16_t port = 0;
    std::string login = "sa", passwordVar, query;
    uint32_t packetSize = 4096;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--port")
            port = uint16_t(std::atoi(argv[i + 1]));
        else if (arg == "--login")
            login = argv[i + 1];
        else if (arg == "--password-env")
            passwordVar = argv[i + 1];
        else if (arg == "--query")
            query = argv[i + 1];
        else if (arg == "--packet-size")
            packetSize = uint32_t(std::atoi(argv[i + 1]));
    }
    const char *password = passwordVar.empty() ? nullptr : std::getenv(passwordVar.c_str());
    if (!port || !password || query.empty()) {
        std::cerr << "usage: demo-tds-drain --port N --password-env VAR --query SQL"
                     " [--login NAME] [--packet-size BYTES]\n";
        return 2;
    }
    try {
        Socket s(port);
        std::string tail;
        s.send(kLogin7, buildLogin7(login, password, "", packetSize));
        s.readMessage(tail);
        if (tail.find('\xAD') == std::string::npos && tail.size() >= 13 &&
            uint8_t(tail[tail.size() - 12]) & kDoneError)
            throw std::runtime_error("login refused");
        const auto start = std::chrono::steady_clock::now();
        s.send(kSqlBatch, buildBatch(query));
        const uint64_t bytes = s.readMessage(tail);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The reply ends with the statement's DONE token and its row count.
        uint64_t rows = 0;
        if (tail.size() >= 13 && uint8_t(tail[tail.size() - 13]) == kTokenDone) {
            for (int i = 7; i >= 0; --i)
                rows = rows << 8 | uint8_t(tail[tail.size() - 8 + size_t(i)]);
        }
        std::cout << "rows " << rows << ", bytes " << bytes << ", seconds " << seconds
                  << ", rows/s " << uint64_t(double(rows) / seconds) << ", MB/s "
                  << double(bytes) / seconds / 1e6 << std::endl;
    } catch (const std::exception &e) {
        std::cerr << "demo-tds-drain: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
