#include "ConnectionString.h"
#include "DbError.h"

#include <gtest/gtest.h>

namespace sqlext {
namespace {

struct ServerBoxCase
{
    const char *typed;
    const char *host;
    const char *port;
    const char *instance;
};

class ServerBoxTest : public ::testing::TestWithParam<ServerBoxCase>
{
};

TEST_P(ServerBoxTest, ReadsWhatUsersType)
{
    const ServerBoxCase &c = GetParam();
    const ServerAddress a = parseServerBox(c.typed);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.instance, c.instance);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ServerBoxTest,
    ::testing::Values(ServerBoxCase{".", "127.0.0.1", "1433", ""},
                      ServerBoxCase{"(local)", "127.0.0.1", "1433", ""},
                      ServerBoxCase{"(LOCAL)", "127.0.0.1", "1433", ""},
                      ServerBoxCase{"localhost", "127.0.0.1", "1433", ""},
                      ServerBoxCase{" LocalHost ", "127.0.0.1", "1433", ""},
                      ServerBoxCase{"db1.example.com", "db1.example.com", "1433", ""},
                      ServerBoxCase{"db1,14330", "db1", "14330", ""},
                      ServerBoxCase{"tcp:db1,14330", "db1", "14330", ""},
                      ServerBoxCase{".,2000", "127.0.0.1", "2000", ""},
                      ServerBoxCase{"db1\\SQLEXPRESS", "db1", "", "SQLEXPRESS"},
                      ServerBoxCase{".\\SQLEXPRESS", "127.0.0.1", "", "SQLEXPRESS"},
                      ServerBoxCase{"10.0.0.5", "10.0.0.5", "1433", ""}));

TEST(BraceValueTest, EnclosesAndDoublesClosingBraces)
{
    const std::pair<const char *, const char *> cases[] = {
        {"", "{}"},        {"sa", "{sa}"},   {"a;b", "{a;b}"},
        {"p}w", "{p}}w}"}, {"}}", "{}}}}}"}, {"x;PWD=y}", "{x;PWD=y}}}"},
        {"{x}", "{{x}}}"},
    };
    for (const auto &[typed, expected] : cases)
        EXPECT_EQ(braceValue(typed), expected) << typed;
}

TEST(ConnectionStringTest, FreeTdsStartsInMasterWithEveryTypedValueInBraces)
{
    // FreeTDS reads a braced value up to the first "};" and does not undouble "}}".
    const std::string s = buildConnectionString("FreeTDS", "db1,1500", "s}a", "p;w}d}");
    EXPECT_EQ(s, "Driver={FreeTDS};Server={db1};Port={1500};TDS_Version=7.4;"
                 "ClientCharset=UTF-8;Encryption=request;PacketSize=32767;"
                 "UID={s}a};PWD={p;w}d}};Database={master};");
    EXPECT_EQ(s.find("Persist Security Info"), std::string::npos);
}

TEST(ConnectionStringTest, FreeTdsRefusesAValueThatWouldEndItsBraces)
{
    for (const auto &[user, password] : {std::pair{"sa", "x};Server={evil"}, {"a};b", "x"}}) {
        try {
            buildConnectionString("FreeTDS", ".", user, password);
            ADD_FAILURE() << "built a string for " << user;
        } catch (const DbError &e) {
            EXPECT_EQ(std::string(e.what()).find("evil"), std::string::npos);
        }
    }
    // Other drivers undouble "}}", so the same values are safe there.
    EXPECT_EQ(buildConnectionString("ODBC Driver 18 for SQL Server", ".", "sa", "x};Server={e"),
              "Driver={ODBC Driver 18 for SQL Server};Server={tcp:127.0.0.1,1433};"
              "Encrypt=Optional;UID={sa};PWD={x}};Server={e};Database={master};");
}

TEST(ConnectionStringTest, InstanceAndMicrosoftDriver)
{
    EXPECT_EQ(buildConnectionString("FreeTDS", "db1\\SQL2019", "u", ""),
              "Driver={FreeTDS};Server={db1\\SQL2019};TDS_Version=7.4;ClientCharset=UTF-8;"
              "Encryption=request;PacketSize=32767;UID={u};PWD={};Database={master};");
    EXPECT_EQ(buildConnectionString("ODBC Driver 18 for SQL Server", ".", "sa", "x"),
              "Driver={ODBC Driver 18 for SQL Server};Server={tcp:127.0.0.1,1433};"
              "Encrypt=Optional;UID={sa};PWD={x};Database={master};");
}

TEST(ConnectionStringTest, RecognisesFreeTdsByNameOrLibrary)
{
    EXPECT_TRUE(isFreeTdsDriver("FreeTDS"));
    EXPECT_TRUE(isFreeTdsDriver("libtdsodbc.so"));
    EXPECT_FALSE(isFreeTdsDriver("ODBC Driver 18 for SQL Server"));
}

} // namespace
} // namespace sqlext
