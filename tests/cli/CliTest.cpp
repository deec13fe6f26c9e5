// The sqlext command: its arguments, and its output against the composition for every
// table of the fixture and sample databases.

#include "AllRows.h"
#include "CommandLine.h"
#include "Controller.h"
#include "Messages.h"
#include "RowScript.h"
#include "ScriptWalk.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace sqlext {
namespace {

const bool kArgumentsSet = [] {
    testing::setDemoServerArguments({"--load", SQLEXT_CATALOGUE_FIXTURE});
    return true;
}();

struct Outcome
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs sqlext with the password in its environment.
Outcome runSqlext(const std::vector<std::string> &args, const std::string &password)
{
    const std::string dir = std::filesystem::temp_directory_path().string();
    std::string outPath = dir + "/sqlext-out-XXXXXX";
    std::string errPath = dir + "/sqlext-err-XXXXXX";
    const int outFd = ::mkstemp(outPath.data());
    const int errFd = ::mkstemp(errPath.data());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> argStrings = {SQLEXT_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char **e = environ; *e; ++e)
        if (std::string_view(*e).rfind("SQLEXT_PASSWORD=", 0) != 0)
            envStrings.emplace_back(*e);
    envStrings.push_back("SQLEXT_PASSWORD=" + password);
    std::vector<char *> envp;
    for (std::string &e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    Outcome outcome;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    outcome.out = slurp(outPath);
    outcome.err = slurp(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return outcome;
}

TEST(CliArgumentsTest, ReadsEveryOptionAndRefusesMistakes)
{
    std::string error;
    const auto options =
        cli::parseArguments({"--server", ".", "--user=sa", "--database", "Shop", "--table",
                             "sales.Orders", "--script", "alter-columns"},
                            error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->server, ".");
    EXPECT_EQ(options->user, "sa");
    EXPECT_EQ(options->database, "Shop");
    EXPECT_EQ(options->table, "sales.Orders");
    EXPECT_EQ(options->script, cli::ScriptKind::AlterColumns);

    const std::vector<std::string> full = {"--server", ".", "--user",   "sa",    "--database", "D",
                                           "--table",  "T", "--script", "insert"};
    const std::pair<std::vector<std::string>, const char *> mistakes[] = {
        {{"--server", ".", "--user", "sa", "--database", "D", "--table", "T"}, "--script"},
        {{"--server", ".", "--user", "sa", "--database", "D", "--table", "T", "--script", "merge"},
         "merge"},
        {{"--password", "x"}, "--password"},
        {{"--server"}, "--server"},
    };
    for (const auto &[args, mentioned] : mistakes) {
        error.clear();
        EXPECT_FALSE(cli::parseArguments(args, error));
        EXPECT_NE(error.find(mentioned), std::string::npos) << error;
    }
    EXPECT_TRUE(cli::parseArguments(full, error));
}

class CliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = testing::requireServer();
        if (!m_server)
            GTEST_SKIP() << testing::whyNoServer();
    }

    std::vector<std::string> args(const std::string &database, const std::string &table,
                                  const std::string &script) const
    {
        return {"--server", m_server->server, "--user", m_server->user, "--database",
                database,   "--table",        table,    "--script",     script};
    }

    const testing::TestServer *m_server = nullptr;
};

// For every table and every kind: the command writes what the composition gives for all
// rows (or all descriptors), or fails with the composition's message and writes nothing.
TEST_F(CliTest, WritesExactlyTheComposedLines)
{
    Controller controller;
    const auto databases =
        controller.connect(m_server->server, m_server->user, m_server->password);
    const char *kinds[] = {"insert",      "update",        "delete",
                           "add-columns", "alter-columns", "drop-columns"};
    std::size_t checked = 0;
    for (const std::string database : {"SqlextCat", "Shop"}) {
        if (std::find(databases.begin(), databases.end(), database) == databases.end())
            continue;
        const auto tables = controller.changeDatabase(database).value();
        for (const std::string &table : tables) {
            if (table == "Big")
                continue;
            ASSERT_TRUE(controller.tableClick(table));
            const TableName name = controller.tableName();
            for (std::size_t k = 0; k < std::size(kinds); ++k) {
                ScriptResult expected;
                if (k < 3) {
                    AllRows rows(controller.qrySjbsj());
                    const RowStatement kind = k == 0   ? RowStatement::Insert
                                              : k == 1 ? RowStatement::Update
                                                       : RowStatement::Delete;
                    const RowScripter scripter(name, rows.fields(), controller.keyColumns());
                    switch (scripter.problem(kind)) {
                    case RowScriptProblem::NoKey:
                        expected.message = std::string(messages::kNoKey);
                        break;
                    case RowScriptProblem::NoSettableColumn:
                        expected.message = std::string(messages::kNoSettableColumn);
                        break;
                    case RowScriptProblem::None:
                        expected = composeRowScript(kind, name, rows, controller.keyColumns());
                        break;
                    }
                } else {
                    AllRows rows(controller.qrySjbjg());
                    const ColumnStatement kind = k == 3   ? ColumnStatement::Add
                                                 : k == 4 ? ColumnStatement::Alter
                                                          : ColumnStatement::Drop;
                    expected = composeColumnScript(kind, name, rows);
                }
                const Outcome got = runSqlext(args(database, table, kinds[k]), m_server->password);
                SCOPED_TRACE(database + " " + table + " " + kinds[k]);
                const bool empty =
                    expected.message && (*expected.message == messages::kNoRowSelected ||
                                         *expected.message == messages::kNoColumnSelected);
                if (expected.error || (expected.message && !empty)) {
                    EXPECT_NE(got.exitCode, 0);
                    EXPECT_EQ(got.out, "");
                    EXPECT_NE(
                        got.err.find(expected.error ? expected.error->message : *expected.message),
                        std::string::npos)
                        << got.err;
                } else {
                    EXPECT_EQ(got.exitCode, 0) << got.err;
                    EXPECT_EQ(got.out, expected.lineCount ? expected.text + "\n" : "");
                    EXPECT_EQ(got.err, "");
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 30u);
}

TEST_F(CliTest, GoodsStatementsAsTheWindowWritesThem)
{
    const Outcome got = runSqlext(args("SqlextCat", "Goods", "delete"), m_server->password);
    ASSERT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.out, "delete from [Goods] where id=7;\n"
                       "delete from [Goods] where id=8;\n"
                       "delete from [Goods] where id=9;\n");
}

TEST_F(CliTest, FailuresGoToStandardErrorWithNothingOnStandardOutput)
{
    struct Case
    {
        const char *what;
        std::vector<std::string> args;
        std::string password;
        std::string mentioned;
    };
    const std::string server = m_server->server;
    const Case cases[] = {
        {"refused login", args("SqlextCat", "Goods", "insert"), m_server->password + "x",
         "Login failed"},
        {"unreachable server",
         {"--server", "127.0.0.1,1", "--user", "sa", "--database", "SqlextCat", "--table", "Goods",
          "--script", "insert"},
         "x",
         "sqlext:"},
        {"unknown database", args("NoSuchDatabase", "Goods", "insert"), m_server->password,
         "NoSuchDatabase"},
        {"unknown table", args("SqlextCat", "NoSuchTable", "insert"), m_server->password,
         "NoSuchTable"},
        {"update without a key", args("SqlextCat", "Heap", "update"), m_server->password,
         std::string(messages::kNoKey)},
        {"bad arguments", {"--server", server}, m_server->password, "--user"},
    };
    for (const Case &c : cases) {
        const Outcome got = runSqlext(c.args, c.password);
        EXPECT_NE(got.exitCode, 0) << c.what;
        EXPECT_EQ(got.out, "") << c.what;
        EXPECT_NE(got.err.find(c.mentioned), std::string::npos) << c.what << ": " << got.err;
    }
}

} // namespace
} // namespace sqlext
