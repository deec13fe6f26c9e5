#pragma once

// The server that integration tests talk to.
//
// A real SQL Server is used when SQLEXT_TEST_SERVER, SQLEXT_TEST_USER and
// SQLEXT_TEST_PASSWORD are set (load tools/demo-server/samples/*.sql there first).
// Otherwise the demo server is started once per test program on a free loopback port, with
// every sample script loaded (those that create a database first, then by name) and a
// password chosen here, and stopped when the program
// ends. When neither is possible, tests skip with the reason:
//
//     const auto *server = sqlext::testing::requireServer();  // in a TEST body
//     if (!server) GTEST_SKIP() << sqlext::testing::whyNoServer();
//
// or simply SQLEXT_REQUIRE_SERVER(server);

#include <string>
#include <vector>

namespace sqlext::testing {

struct TestServer
{
    std::string server; // what a user types in the server box, e.g. "127.0.0.1,50123"
    std::string user;
    std::string password;
    bool demo = false; // the demo server (tests of demo-only samples can skip otherwise)
    int port = 0;      // the demo server's port
};

// Extra demo-server arguments for this program, e.g. {"--generate", "Shop.Big:100000"};
// call before the first requireServer().
void setDemoServerArguments(std::vector<std::string> args);

// The server, started on first use; nullptr when none can be had.
const TestServer *requireServer();
std::string whyNoServer();

// The demo-server program, or empty when it is not built.
std::string demoServerPath();
// The folder of the sample scripts.
std::string samplesDirectory();

} // namespace sqlext::testing

#define SQLEXT_REQUIRE_SERVER(var)                                                                \
    const ::sqlext::testing::TestServer *var = ::sqlext::testing::requireServer();                \
    if (!var)                                                                                     \
    GTEST_SKIP() << ::sqlext::testing::whyNoServer()
