// The demo server through two more clients: FreeTDS's tsql and pytds (python3-tds).

#include "WireServer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

using namespace demo::test;

namespace {

struct ClientRun
{
    // Stays -1 when popen fails or the command does not exit normally.
    int status = -1;
    std::string output;
};

// Runs a command with `input` on its standard input; the command line holds no secrets, they
// travel in the environment.
ClientRun run(const std::string &command, const std::string &input = "")
{
    // The input reaches the command through a file redirected to its standard input. Each call
    // overwrites the same file.
    const std::string inputFile = testing::TempDir() + "wire_client_input.txt";
    // The temporary stream is flushed and closed at the end of this statement, before popen runs
    // the command.
    std::ofstream(inputFile) << input;
    ClientRun r;
    // Standard error is merged into the output, so client error messages such as a refused login
    // can be searched.
    FILE *p = ::popen((command + " < " + inputFile + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.output.append(buf.data(), n);
    const int status = ::pclose(p);
    // The exit code is used only when the process exited normally; a signal gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class WireClients : public ::testing::Test
{
protected:
    // Overwrite is on, so each test's server password replaces any earlier value.
    void SetUp() override { ::setenv("WIRE_TEST_PASSWORD", m_server.password().c_str(), 1); }

    // passwordVar names an environment variable; the shell expands it, so the password never
    // appears in the command text.
    std::string tsql(const std::string &passwordVar) const
    {
        return std::string("TDSVER=7.4 ") + TSQL_PROGRAM + " -H 127.0.0.1 -p " +
               std::to_string(m_server.port()) + " -U sa -P \"$" + passwordVar + "\"";
    }

    WireServer m_server;
};

} // namespace

TEST_F(WireClients, TsqlLogsInRunsBatchesAndIsRefusedWithAWrongPassword)
{
    // The input contains batches ended by go, then exit. The checks below look for values of the
    // types table, the database name after use, and an error message.
    const ClientRun ok = run(tsql("WIRE_TEST_PASSWORD"),
                             "select * from types\ngo\nuse [Shop]\ngo\nselect db_name()\ngo\n"
                             "select error\ngo\nexit\n");
    EXPECT_NE(ok.output.find("-9223372036854775808"), std::string::npos) << ok.output;
    EXPECT_NE(ok.output.find("Grüße 😀"), std::string::npos) << ok.output;
    EXPECT_NE(ok.output.find("6F9619FF-8B86-D011-B42D-00C04FC964FF"), std::string::npos);
    EXPECT_NE(ok.output.find("(1 row affected)"), std::string::npos);
    EXPECT_NE(ok.output.find("Shop"), std::string::npos);
    EXPECT_NE(ok.output.find("Msg 208"), std::string::npos);
    EXPECT_NE(ok.output.find("Invalid object name 'nothere'."), std::string::npos);

    ::setenv("WIRE_TEST_WRONG", "wrong", 1);
    const ClientRun refused = run(tsql("WIRE_TEST_WRONG"), "select 1\ngo\nexit\n");
    EXPECT_NE(refused.output.find("Login failed for user 'sa'."), std::string::npos)
        << refused.output;
    // A refused login must also end tsql with a nonzero status.
    EXPECT_NE(refused.status, 0);
}

TEST_F(WireClients, PytdsReadsEveryTypeAndRunsParameterizedQueries)
{
    // The script gets the port and the password; it makes the checks itself, so only its exit
    // status is tested, and its output is printed on failure.
    const ClientRun r = run(std::string(PYTDS_PYTHON) + " " + PYTDS_SCRIPT + " " +
                            std::to_string(m_server.port()) + " \"$WIRE_TEST_PASSWORD\"");
    EXPECT_EQ(r.status, 0) << r.output;
}
