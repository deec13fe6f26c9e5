// The demo-server program against clients that misbehave: too many of them, too slow, too
// large, sending without reading, breaking the framing while a reply streams. Each runs the
// program in a child process, so that a crash or a descriptor limit stays there.

#include "ChildProcess.h"
#include "RawClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace demo;
using namespace demo::test;
using sqlext::testing::ChildProcess;

namespace {

// `demo-server --port 0 ...` in a child, optionally with a lower limit of open files.
class ServerProcess
{
public:
    explicit ServerProcess(std::vector<std::string> extra, rlim_t openFiles = 0)
    {
        std::random_device rd;
        m_password = "H" + std::to_string(rd()) + "!";
        std::vector<std::string> args = {
            DEMO_SERVER_PROGRAM,    "--port", "0", "--login", "sa", "--password-env",
            "WIRE_HOSTILE_PASSWORD"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_child = std::make_unique<ChildProcess>(
            std::move(args),
            ChildProcess::Options{.environment = {{"WIRE_HOSTILE_PASSWORD", m_password}},
                                  .openFiles = openFiles});
        if (const auto port =
                m_child->waitForLine("listening on 127.0.0.1:", std::chrono::seconds(60)))
            m_port = uint16_t(std::stoi(*port));
    }
    uint16_t port() const { return m_port; }
    const std::string &password() const { return m_password; }
    // Still running (not crashed).
    bool alive() const { return m_child->running(); }

private:
    std::unique_ptr<ChildProcess> m_child;
    uint16_t m_port = 0;
    std::string m_password;
};

// Whether a fresh client can log in within about `seconds`, trying again meanwhile.
bool loginWithin(const ServerProcess &server, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        RawClient c(server.port());
        if (c.connected() && c.login("sa", server.password()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::string utf16(const std::string &ascii)
{
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

TEST(WireHostile, RunningOutOfDescriptorsHealsOnceClientsLeave)
{
    ServerProcess server({}, 40);
    ASSERT_NE(server.port(), 0);
    {
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < 60; ++i)
            idle.push_back(std::make_unique<RawClient>(server.port()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(loginWithin(server, 5));
    EXPECT_TRUE(server.alive());
}

TEST(WireHostile, ConnectionsBeyondTheLimitAreRefused)
{
    ServerProcess server({"--max-connections", "2"});
    ASSERT_NE(server.port(), 0);
    auto first = std::make_unique<RawClient>(server.port());
    RawClient second(server.port());
    ASSERT_TRUE(first->login("sa", server.password()));
    ASSERT_TRUE(second.login("sa", server.password()));
    RawClient third(server.port());
    EXPECT_TRUE(third.closedByServer(3000));
    first.reset();
    EXPECT_TRUE(loginWithin(server, 5));
}

TEST(WireHostile, SlowAndOversizedLoginsAreCutOff)
{
    ServerProcess server({"--login-timeout", "1"});
    ASSERT_NE(server.port(), 0);
    RawClient silent(server.port());
    EXPECT_TRUE(silent.closedByServer(4000));

    // A PRELOGIN that never ends: the server stops long before it has taken 4 MB.
    RawClient huge(server.port());
    std::string packet(4096, 'x');
    packet[0] = char(tds::kPreLogin);
    packet[1] = 0; // not the end of the message
    packet[2] = char(4096 >> 8);
    packet[3] = char(4096 & 0xFF);
    for (int i = 0; i < 1024; ++i)
        huge.sendBytes(packet);
    EXPECT_TRUE(huge.closedByServer(4000));
    EXPECT_TRUE(loginWithin(server, 5));
}

TEST(WireHostile, MoreThan2100ParametersAreAnErrorNotADisconnect)
{
    ServerProcess server({});
    ASSERT_NE(server.port(), 0);
    RawClient c(server.port());
    ASSERT_TRUE(c.login("sa", server.password()));
    tds::ByteWriter w;
    w.bytes(tds::buildBatch("")); // ALL_HEADERS alone
    w.u16(0xFFFF);
    w.u16(tds::kSpExecuteSql);
    w.u16(0);
    for (int i = 0; i < 2101; ++i) {
        w.u8(0);    // unnamed
        w.u8(0);    // input
        w.u8(0x26); // INTN
        w.u8(4);
        w.u8(4);
        w.u32(uint32_t(i));
    }
    c.send(tds::kRpc, w.data());
    const auto reply = c.readMessage();
    ASSERT_TRUE(reply.has_value());
    EXPECT_NE(reply->find(std::string("\xAA", 1)), std::string::npos);
    EXPECT_NE(reply->find(std::string("\x43\x1F\0\0", 4)), std::string::npos); // 8003
    c.send(tds::kSqlBatch, RawClient::batch("select 1"));
    const auto after = c.readMessage();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->find(std::string("\xAA", 1)), std::string::npos);
}

TEST(WireHostile, ABrokenPacketWhileRowsStreamClosesTheConnection)
{
    ServerProcess server({"--generate", "Shop.Big:200000", "--load", SAMPLES_DIR "/shop.sql"});
    ASSERT_NE(server.port(), 0);
    RawClient c(server.port());
    ASSERT_TRUE(c.login("sa", server.password()));
    c.send(tds::kSqlBatch, RawClient::batch("select * from Shop..Big"));
    c.skip(256 << 10);
    c.sendBytes(std::string("\x01\x01\x00\x03\x00\x00\x01\x00", 8)); // length 3: no packet
    std::string rest;
    for (;;) {
        auto part = c.readMessage(3000);
        if (!part)
            break;
        rest += *part;
    }
    EXPECT_EQ(rest.find(utf16("packet")), std::string::npos) << "an error about the packet";
    EXPECT_TRUE(c.closedByServer(3000));
    EXPECT_TRUE(loginWithin(server, 5));
}

TEST(WireHostile, AClientThatSendsWithoutReadingIsHeldBack)
{
    ServerProcess server({"--generate", "Shop.Big:200000", "--load", SAMPLES_DIR "/shop.sql"});
    ASSERT_NE(server.port(), 0);
    RawClient c(server.port());
    ASSERT_TRUE(c.login("sa", server.password()));
    // Each request is large, and each answer larger: about 60 kB of comment per query.
    uint8_t id = 1;
    const std::string message = tds::framePackets(
        tds::kSqlBatch,
        RawClient::batch("select * from Shop..Big /*" + std::string(30000, '.') + "*/"), 4096, 0,
        id);
    size_t sent = 0, at = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (sent < (size_t(96) << 20) && std::chrono::steady_clock::now() < end) {
        const size_t n = c.sendSome(std::string_view(message).substr(at));
        if (n == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        at = (at + n) % message.size();
        sent += n;
    }
    // Socket buffers take some megabytes; a server that read on would have taken them all.
    EXPECT_LT(sent, size_t(40) << 20);
    EXPECT_TRUE(server.alive());
}

} // namespace
