// demo-tds-drain: the fastest possible client. Logs in, sends one batch, reads and discards
// the reply, and reports how fast the server sent it. It measures the server's own send rate,
// free of any client library's row handling.

#include "Loopback.h"
#include "Protocol.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <iostream>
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
            readExactly(header, kHeaderSize);
            const size_t length = size_t(uint8_t(header[2])) << 8 | uint8_t(header[3]);
            if (length < kHeaderSize)
                throw std::runtime_error("bad packet from the server");
            std::string body(length - kHeaderSize, '\0');
            readExactly(body.data(), body.size());
            total += length;
            tail += body;
            if (tail.size() > keep)
                tail.erase(0, tail.size() - keep);
            if (header[1] & kEndOfMessage)
                return total;
        }
    }

private:
    void readExactly(char *out, size_t n)
    {
        while (n > 0) {
            const ssize_t got = ::recv(m_fd, out, n, 0);
            if (got <= 0)
                throw std::runtime_error("the server closed the connection");
            out += got;
            n -= size_t(got);
        }
    }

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
