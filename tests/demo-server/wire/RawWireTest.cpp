// The live server against a hand-driven socket: malformed packets, vanishing clients and the
// exact shape of an attention acknowledgement.

#include "RawClient.h"
#include "WireServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace demo;
using namespace demo::test;

namespace {

class WireRaw : public ::testing::Test
{
protected:
    bool waitForBigToFinish()
    {
        for (int i = 0; i < 500 && !m_server.engine.bigFinished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_server.engine.bigFinished;
    }

    WireServer m_server;
};

const std::string kDoneAttention("\xFD\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 13);

} // namespace

TEST_F(WireRaw, MalformedPacketsCloseOnlyTheirConnection)
{
    RawClient bystander(m_server.port());
    ASSERT_TRUE(bystander.login("sa", m_server.password()));

    const std::string bad[] = {
        std::string("\x12\x01\x00\x03\x00\x00\x01\x00", 8), // length below the header
        std::string("\x10\x01\x00\x20\x00\x00\x01\x00", 8) + std::string(24, '\x07'), // LOGIN7
        std::string("\x01\x01\x00\x10\x00\x00\x01\x00", 8) + std::string(8, '\x00'),  // no login
    };
    for (const std::string &bytes : bad) {
        RawClient c(m_server.port());
        c.sendBytes(bytes);
        EXPECT_TRUE(c.closedByServer()) << testing::PrintToString(bytes);
    }
    // After login: a batch whose ALL_HEADERS claims more than there is.
    RawClient c(m_server.port());
    ASSERT_TRUE(c.login("sa", m_server.password()));
    c.send(tds::kSqlBatch, std::string("\xFF\x00\x00\x00", 4) + "x");
    EXPECT_TRUE(c.closedByServer());

    bystander.send(tds::kSqlBatch, RawClient::batch("select 1"));
    const auto reply = bystander.readMessage();
    ASSERT_TRUE(reply);
    EXPECT_EQ(uint8_t(reply->front()), tds::kTokenColMetadata);
}

TEST_F(WireRaw, WrongPasswordGetsErrorAndClose)
{
    RawClient c(m_server.port());
    c.send(tds::kLogin7, RawClient::login7("sa", "guess", ""));
    const auto reply = c.readMessage();
    ASSERT_TRUE(reply);
    EXPECT_EQ(uint8_t(reply->front()), tds::kTokenError);
    EXPECT_NE(reply->find(values::utf8ToUtf16("Login failed for user 'sa'.")), std::string::npos);
    EXPECT_EQ(reply->substr(reply->size() - 13, 3), std::string("\xFD\x02\x00", 3));
    EXPECT_TRUE(c.closedByServer());
}

TEST_F(WireRaw, AClientVanishingMidResultLeavesTheServerHealthy)
{
    {
        RawClient c(m_server.port());
        ASSERT_TRUE(c.login("sa", m_server.password()));
        c.send(tds::kSqlBatch, RawClient::batch("select big 100000000"));
        c.skip(100000); // read a little, then vanish
    }
    ASSERT_TRUE(waitForBigToFinish());
    EXPECT_LT(m_server.engine.bigRowsProduced, 100000000u);
    RawClient again(m_server.port());
    EXPECT_TRUE(again.login("sa", m_server.password()));
}

// A long result is encoded and sent on a second thread; what comes after its rows must still
// follow them, and the rows must be the bytes the encoder writes for them.
TEST_F(WireRaw, ALongResultKeepsItsRowsThenItsErrorInOrder)
{
    RawClient c(m_server.port());
    ASSERT_TRUE(c.login("sa", m_server.password()));
    constexpr uint64_t kRows = 20000;
    c.send(tds::kSqlBatch, RawClient::batch("select big " + std::to_string(kRows) + " error"));
    const auto reply = c.readMessage();
    ASSERT_TRUE(reply);

    const std::vector<ColumnMeta> columns = bigColumns();
    const std::vector<tds::ValueShape> shapes = tds::rowShapes(columns);
    tds::ByteWriter expected;
    tds::writeColMetadata(expected, columns);
    for (uint64_t n = 0; n < kRows; ++n)
        tds::writeRow(expected, columns, shapes, bigRow(n));
    tds::writeMessage(expected, bigError());
    ASSERT_EQ(reply->size(), expected.size() + 13);
    EXPECT_TRUE(reply->compare(0, expected.size(), expected.data()) == 0);
    EXPECT_EQ(reply->substr(expected.size(), 3), std::string("\xFD\x02\x00", 3));

    c.send(tds::kSqlBatch, RawClient::batch("select 1"));
    const auto next = c.readMessage();
    ASSERT_TRUE(next);
    EXPECT_EQ(uint8_t(next->front()), tds::kTokenColMetadata);
}

TEST_F(WireRaw, AttentionEndsTheMessageThenAcknowledgesSeparately)
{
    RawClient c(m_server.port());
    ASSERT_TRUE(c.login("sa", m_server.password()));
    c.send(tds::kSqlBatch, RawClient::batch("select big 100000000"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c.send(tds::kAttention, "");
    // The cut-off result ends as a message of its own (the client never read it), then the
    // acknowledgement comes alone.
    std::optional<std::string> message;
    std::string last;
    while ((message = c.readMessage())) {
        last = *message;
        if (last == kDoneAttention)
            break;
    }
    EXPECT_EQ(last, kDoneAttention);
    ASSERT_TRUE(waitForBigToFinish());

    // An attention after the reply has ended is acknowledged too.
    c.send(tds::kSqlBatch, RawClient::batch("select 1"));
    ASSERT_TRUE(c.readMessage());
    c.send(tds::kAttention, "");
    EXPECT_EQ(c.readMessage(), kDoneAttention);

    c.send(tds::kSqlBatch, RawClient::batch("select 1"));
    const auto reply = c.readMessage();
    ASSERT_TRUE(reply);
    EXPECT_EQ(uint8_t(reply->front()), tds::kTokenColMetadata);
}
