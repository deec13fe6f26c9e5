// The sqlext command: its arguments, and its output against the composition for every
// table of the fixture and sample databases.

#include "AllRows.h"
#include "ChildProcess.h"
#include "CommandLine.h"
#include "Controller.h"
#include "Messages.h"
#include "Progress.h"
#include "RowScript.h"
#include "ScriptOptions.h"
#include "ScriptOutput.h"
#include "ScriptWalk.h"
#include "TableSteps.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace sqlext {
namespace {

// The demo server loads the fixture and generates Shop.Big with 300000 rows, the line count
// LargeTableStreamsThroughInLittleMemory expects.
const bool kArgumentsSet = [] {
    testing::setDemoServerArguments(
        {"--load", SQLEXT_CATALOGUE_FIXTURE, "--generate", "Shop.Big:300000"});
    return true;
}();

using Outcome = testing::RunResult;

// Reads the file's bytes unchanged. A missing file reads as an empty text.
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
    // SQLEXT_BINARY is the command under test and becomes the first argument. The password goes
    // through SQLEXT_PASSWORD because --password is refused as an argument. runToEnd waits for the
    // child and gives its exit code, standard output, standard error and peak memory.
    std::vector<std::string> argStrings = {SQLEXT_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    return testing::runToEnd(argStrings, {{"SQLEXT_PASSWORD", password}});
}

TEST(CliArgumentsTest, ReadsEveryOptionAndRefusesMistakes)
{
    std::string error;
    // Both "--user=sa" and a value in the next argument are accepted. --table keeps its text
    // unparsed here, dot included.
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
    // Each case pairs an argument list with the text its error must mention. The cases are a
    // missing --script, an unknown kind, --password and --server without a value.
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

// Every case shares one base of server, user, database and table; parse appends the script options
// to it.
TEST(CliArgumentsTest, ReadsTheScriptOptions)
{
    const std::vector<std::string> base = {"--server",   ".", "--user",  "sa",
                                           "--database", "D", "--table", "T"};
    const auto parse = [&](std::vector<std::string> more, std::string &error) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return cli::parseArguments(args, error);
    };
    std::string error;
    const auto plain = parse({"--script", "insert"}, error);
    ASSERT_TRUE(plain) << error;
    // --script insert with no other option gives the default ScriptOptions.
    EXPECT_EQ(plain->scriptOptions, ScriptOptions{});

    const auto all = parse({"--identity-insert", "--script", "upsert", "--rerunnable",
                            "--batch-rows", "1000", "--go-every=50", "--transaction"},
                           error);
    ASSERT_TRUE(all) << error;
    EXPECT_EQ(all->script, cli::ScriptKind::Insert);
    // "upsert" parses as the Insert kind with the upsert flag set. The fields are identity insert,
    // rerunnable, upsert, rows per batch, GO interval and transaction. The third is upsert, as
    // ScriptOptionsGiveTheComposedLines shows by overwriting it.
    EXPECT_EQ(all->scriptOptions, (ScriptOptions{true, true, true, 1000, 50, true}));

    // The rows per batch must be 1 to 1000. A value that is not a number is quoted in the message.
    // --identity-insert is refused for update and --batch-rows for drop-columns. --transaction
    // takes no value.
    const std::pair<std::vector<std::string>, const char *> mistakes[] = {
        {{"--script", "insert", "--batch-rows", "0"}, "1 to 1000"},
        {{"--script", "insert", "--batch-rows", "1001"}, "1 to 1000"},
        {{"--script", "insert", "--batch-rows=ten"}, "\"ten\""},
        {{"--script", "insert", "--go-every", "-5"}, "--go-every"},
        {{"--script", "insert", "--go-every"}, "needs a value"},
        {{"--script", "update", "--identity-insert"}, "--identity-insert"},
        {{"--script", "drop-columns", "--batch-rows", "10"}, "--batch-rows"},
        {{"--script", "insert", "--transaction=yes"}, "--transaction"},
    };
    for (const auto &[args, mentioned] : mistakes) {
        error.clear();
        EXPECT_FALSE(parse(args, error)) << args.back();
        EXPECT_NE(error.find(mentioned), std::string::npos) << error;
    }
    // Options that leave a kind's lines as they are still run.
    EXPECT_TRUE(parse({"--script", "delete", "--rerunnable", "--transaction"}, error));
    EXPECT_TRUE(parse({"--script", "alter-columns", "--rerunnable", "--go-every", "1"}, error));
}

// --where takes one filter: text that could close the query's parenthesis and run a
// statement of its own is refused before anything connects.
TEST(CliArgumentsTest, WhereTakesOnlyAFilter)
{
    const auto parse = [](const std::string &predicate, std::string &error) {
        return cli::parseArguments({"--server", ".", "--user", "sa", "--database", "D", "--table",
                                    "T", "--script", "delete", "--where", predicate},
                                   error);
    };
    // Accepted: semicolons and parentheses inside quotes, brackets or comments; closers doubled
    // inside quoted names; nested block comments; and words such as delete or set used as
    // identifiers. A blank predicate is accepted too.
    for (const char *good : {
             "id = 8",
             "id in (7, 9) -- a trailing comment",
             "title like N'%'';%' and [odd]]name;] = 1 and \"q\"\"x;\" = 2",
             "exists (select 1 from t where t.id = id) /* (; /* nested */ ) */",
             "price is null or (added >= '2008-03-03' and [delete] = 0)",
             "updated = 1 and selection <> 2 and \"set\" = 3",
             "  ",
         }) {
        std::string error;
        EXPECT_TRUE(parse(good, error)) << good << ": " << error;
    }
    // Refused: a parenthesis that does not balance, a second statement after the filter, and an
    // unclosed quote, bracket, double quote or comment. A line comment ends at a carriage return,
    // so the ")" after "--\r" counts as code.
    for (const char *bad : {
             "0=1) delete from t where (1=1",
             "1=1; drop table t",
             "1=1 delete from t",
             "id = 1 exec('x')",
             "(1=1",
             "1=1)",
             "name = 'open",
             "[open = 1",
             "x] = 1",
             "\"open = 1",
             "1=1 /* open",
             "1=1 /* /* */ ) delete from t --",
             "1=1 --\r) delete from t where (1=1",
             "1=1 waitfor delay '0:1'",
         }) {
        std::string error;
        EXPECT_FALSE(parse(bad, error)) << bad;
        // Every refusal begins with "--where: ".
        EXPECT_EQ(error.rfind("--where: ", 0), 0u) << bad << ": " << error;
    }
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

    // Builds every required option except the password, which runSqlext passes in the environment.
    std::vector<std::string> args(const std::string &database, const std::string &table,
                                  const std::string &script) const
    {
        return {"--server", m_server->server, "--user", m_server->user, "--database",
                database,   "--table",        table,    "--script",     script};
    }

    const testing::TestServer *m_server = nullptr;
};

// The lines of a text, sorted.
std::vector<std::string> sortedLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// For every table and every kind: the command writes what the composition gives for all
// rows (or all descriptors), or fails with the composition's message and writes nothing.
TEST_F(CliTest, WritesExactlyTheComposedLines)
{
    // The expected output for each table comes from the same composition functions the window
    // uses, applied to the Controller's data sets. The command's output must match it.
    Controller controller;
    const auto databases =
        controller.connect(m_server->server, m_server->user, m_server->password);
    const char *kinds[] = {"insert",      "update",        "delete",
                           "add-columns", "alter-columns", "drop-columns"};
    std::size_t checked = 0;
    // Each database that the server lacks is skipped. Big is skipped because
    // LargeTableStreamsThroughInLittleMemory covers it.
    for (const std::string database : {"SqlextCat", "Shop"}) {
        if (std::find(databases.begin(), databases.end(), database) == databases.end())
            continue;
        const auto tables = controller.changeDatabase(database).value();
        for (const std::string &table : tables) {
            if (table == "Big")
                continue;
            ASSERT_TRUE(testing::tableClick(controller, table));
            const TableName name = controller.tableName();
            for (std::size_t k = 0; k < std::size(kinds); ++k) {
                ScriptResult expected;
                // Kinds 0 to 2 script rows and kinds 3 to 5 script columns from the descriptors,
                // so the two groups build their expected results differently.
                if (k < 3) {
                    AllRows rows(controller.rows());
                    const RowStatement kind = k == 0   ? RowStatement::Insert
                                              : k == 1 ? RowStatement::Update
                                                       : RowStatement::Delete;
                    const RowScripter scripter(name, rows.fields(), controller.keyColumns());
                    // The table's problems are checked before composing, as the command does. A
                    // table without a key or without a settable column expects only that message.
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
                    AllRows rows(controller.descriptors());
                    const ColumnStatement kind = k == 3   ? ColumnStatement::Add
                                                 : k == 4 ? ColumnStatement::Alter
                                                          : ColumnStatement::Drop;
                    expected =
                        composeColumnScript(kind, name, rows, {}, controller.columnDescriptors());
                }
                const Outcome got = runSqlext(args(database, table, kinds[k]), m_server->password);
                SCOPED_TRACE(database + " " + table + " " + kinds[k]);
                // A message that no row or column was selected is not a failure. The command
                // succeeds and writes only the composed lines, if any.
                const bool empty =
                    expected.message && (*expected.message == messages::kNoRowSelected ||
                                         *expected.message == messages::kNoColumnSelected);
                // Rowversion columns left out of alter lines: the other lines, and a note.
                const bool note = expected.message &&
                                  expected.message->starts_with(messages::kRowversionNotAltered);
                if (note) {
                    EXPECT_EQ(got.exitCode, 0) << got.err;
                    EXPECT_EQ(got.out, expected.lineCount ? expected.text + "\n" : "");
                    EXPECT_NE(got.err.find(*expected.message), std::string::npos) << got.err;
                } else if (expected.error || (expected.message && !empty)) {
                    EXPECT_NE(got.exitCode, 0);
                    EXPECT_EQ(got.out, "");
                    EXPECT_NE(
                        got.err.find(expected.error ? expected.error->message : *expected.message),
                        std::string::npos)
                        << got.err;
                } else {
                    EXPECT_EQ(got.exitCode, 0) << got.err;
                    const std::string want = expected.lineCount ? expected.text + "\n" : "";
                    // Update and delete read only their columns; without an order by, the
                    // server may then read another index, so their lines may come in
                    // another order. Each line stays byte for byte the window's.
                    if (k == 1 || k == 2)
                        EXPECT_EQ(sortedLines(got.out), sortedLines(want));
                    else
                        EXPECT_EQ(got.out, want);
                    EXPECT_EQ(got.err, "");
                }
                ++checked;
            }
        }
    }
    // Guards against passing vacuously when neither database is there, or when they hold too few
    // tables.
    EXPECT_GT(checked, 30u);
}

// With options, too, the command writes what the composition gives; options that need a
// key refuse a table without one.
TEST_F(CliTest, ScriptOptionsGiveTheComposedLines)
{
    Controller controller;
    controller.connect(m_server->server, m_server->user, m_server->password);
    ASSERT_TRUE(controller.changeDatabase("SqlextCat"));
    const std::vector<std::string> options = {
        "--identity-insert", "--rerunnable", "--batch-rows", "2", "--go-every", "2",
        "--transaction"};
    // The same options as the list above, with upsert false; each loop round sets upsert itself.
    const ScriptOptions parsed{true, true, false, 2, 2, true};
    for (const char *table : {"Goods", "Special", "Heap"}) {
        ASSERT_TRUE(testing::tableClick(controller, table));
        for (const bool upsert : {false, true}) {
            AllRows rows(controller.rows());
            ScriptOptions o = parsed;
            o.upsert = upsert;
            const ScriptResult expected =
                composeRowScript(RowStatement::Insert, controller.tableName(), rows,
                                 controller.keyColumns(), {}, o);
            std::vector<std::string> a = args("SqlextCat", table, upsert ? "upsert" : "insert");
            a.insert(a.end(), options.begin(), options.end());
            const Outcome got = runSqlext(a, m_server->password);
            SCOPED_TRACE(std::string(table) + (upsert ? " upsert" : " insert"));
            // Heap has no key (and no rows: the refusal comes all the same).
            if (std::string_view(table) == "Heap") {
                EXPECT_NE(got.exitCode, 0);
                EXPECT_EQ(got.out, "");
                EXPECT_NE(got.err.find(messages::kNoKey), std::string::npos) << got.err;
            } else {
                ASSERT_EQ(got.exitCode, 0) << got.err;
                EXPECT_EQ(got.out, expected.text + "\n");
                EXPECT_NE(got.out.find("begin transaction;"), std::string::npos);
            }
        }
        // drop-columns with --rerunnable must guard each statement with a col_length check.
        AllRows descriptors(controller.descriptors());
        const ScriptResult drops =
            composeColumnScript(ColumnStatement::Drop, controller.tableName(), descriptors, {},
                                controller.columnDescriptors(), parsed);
        std::vector<std::string> a = args("SqlextCat", table, "drop-columns");
        a.insert(a.end(), {"--rerunnable", "--go-every", "2", "--transaction"});
        const Outcome got = runSqlext(a, m_server->password);
        ASSERT_EQ(got.exitCode, 0) << got.err;
        EXPECT_EQ(got.out, drops.text + "\n");
        EXPECT_NE(got.out.find("if col_length("), std::string::npos);
    }
}

TEST_F(CliTest, GoodsStatementsAsTheWindowWritesThem)
{
    const Outcome got = runSqlext(args("SqlextCat", "Goods", "delete"), m_server->password);
    ASSERT_EQ(got.exitCode, 0) << got.err;
    // The key id is numeric, so it appears unquoted, and the dbo table is named without its
    // schema.
    EXPECT_EQ(got.out, "delete from [Goods] where id=7;\n"
                       "delete from [Goods] where id=8;\n"
                       "delete from [Goods] where id=9;\n");
}

// --table names one table exactly: " lead" is not "lead", a dbo table named
// "sales.Customer" is not sales.Customer.
TEST_F(CliTest, TableIsTheOneItsExactNameNames)
{
    // An empty expected output means the name must be refused, and standard error must repeat it.
    const struct
    {
        std::string table;
        std::string out; // empty: refused
    } cases[] = {
        {"lead", "delete from [lead] where id=1;\ndelete from [lead] where id=2;\n"},
        {"[lead]", "delete from [lead] where id=1;\ndelete from [lead] where id=2;\n"},
        {"[ lead]", "delete from [ lead] where id=1;\ndelete from [ lead] where id=3;\n"},
        {"dbo.[ lead]", "delete from [ lead] where id=1;\ndelete from [ lead] where id=3;\n"},
        {" lead", ""},
        {"lead ", ""},
        {"[sales.Customer]",
         "delete from [sales.Customer] where id=1;\ndelete from [sales.Customer] where id=2;\n"},
        {"dbo.[sales.Customer]",
         "delete from [sales.Customer] where id=1;\ndelete from [sales.Customer] where id=2;\n"},
        {"sales.Customer", "delete from [sales].[Customer] where id='1';\n"
                           "delete from [sales].[Customer] where id='2';\n"
                           "delete from [sales].[Customer] where id='3';\n"},
        {"[sales].[Customer]", "delete from [sales].[Customer] where id='1';\n"
                               "delete from [sales].[Customer] where id='2';\n"
                               "delete from [sales].[Customer] where id='3';\n"},
        {"Customer", ""},
        {"sales.Customer.x", ""},
        {"[lead", ""},
    };
    for (const auto &c : cases) {
        const Outcome got = runSqlext(args("Shop", c.table, "delete"), m_server->password);
        SCOPED_TRACE("--table '" + c.table + "'");
        if (c.out.empty()) {
            EXPECT_NE(got.exitCode, 0);
            EXPECT_EQ(got.out, "");
            EXPECT_NE(got.err.find(c.table), std::string::npos) << got.err;
        } else {
            EXPECT_EQ(got.exitCode, 0) << got.err;
            EXPECT_EQ(got.out, c.out);
        }
    }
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
    // An unreachable server's message is only required to begin with the program's "sqlext:"
    // prefix. Arguments with only --server must name the missing --user.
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

// The lines of a text, each with its line break.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin + 1));
    return lines;
}

TEST_F(CliTest, WhereKeepsTheRowsItsPredicateHolds)
{
    const Outcome all = runSqlext(args("SqlextCat", "Goods", "update"), m_server->password);
    ASSERT_EQ(all.exitCode, 0) << all.err;
    // The baseline holds Goods' three update lines, in order, so each predicate's expected output
    // is a join of those lines.
    const std::vector<std::string> lines = linesOf(all.out); // ids 7, 8, 9
    ASSERT_EQ(lines.size(), 3u);

    // A blank predicate is the same as giving no filter.
    const std::pair<const char *, std::string> cases[] = {
        {"id = 8", lines[1]},
        {"id in (7, 9) -- a trailing comment", lines[0] + lines[2]},
        {"title like N'%''%'", lines[1]},
        {"price is null or added >= '2008-03-03'", lines[1] + lines[2]},
        {"1 = 0", ""},
        {"  ", all.out},
    };
    for (const auto &[predicate, expected] : cases) {
        auto a = args("SqlextCat", "Goods", "update");
        a.insert(a.end(), {"--where", predicate});
        const Outcome got = runSqlext(a, m_server->password);
        EXPECT_EQ(got.exitCode, 0) << predicate << ": " << got.err;
        EXPECT_EQ(got.out, expected) << predicate;
    }

    // The server's refusal of a predicate reaches the user, with nothing written.
    auto bad = args("SqlextCat", "Goods", "insert");
    bad.insert(bad.end(), {"--where", "no_such_column = 1"});
    const Outcome refused = runSqlext(bad, m_server->password);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("no_such_column"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("SQLSTATE"), std::string::npos) << refused.err;

    std::string error;
    // --where is refused for a column kind, since column kinds read descriptors rather than rows.
    EXPECT_FALSE(
        cli::parseArguments({"--server", ".", "--user", "sa", "--database", "D", "--table", "T",
                             "--script", "drop-columns", "--where", "1 = 1"},
                            error));
    EXPECT_NE(error.find("--where"), std::string::npos) << error;
}

// The server stops the rows with an error after sending some (a division by zero met on the
// way): the command fails with the server's message, and an old output file stays as it was.
TEST_F(CliTest, AnErrorAfterTheFirstRowsFailsTheWholeScript)
{
    namespace fs = std::filesystem;
    // A fresh directory from mkdtemp, so that counting its entries proves no temporary file is
    // left behind.
    std::string dirTemplate = (fs::temp_directory_path() / "sqlext-midway-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dirTemplate.data()), nullptr);
    const fs::path file = fs::path(dirTemplate) / "rows.sql";

    struct Case
    {
        const char *database, *table, *predicate;
    };
    // The error comes after rows 7 and 8 of Goods, after AllTypes' long values are read one row at
    // a time, or after many blocks of Big.
    std::vector<Case> cases = {
        {"SqlextCat", "Goods", "1/(id-9) is not null"},    // rows 7 and 8 come first
        {"SqlextCat", "AllTypes", "1/(id-2) is not null"}, // long values: row by row
    };
    if (m_server->demo)
        cases.push_back({"Shop", "Big", "1/(id-100000) is not null"}); // many blocks first
    for (const Case &c : cases) {
        for (const bool toFile : {false, true}) {
            // Rewritten before each run, so every run starts from the same old file.
            std::ofstream(file, std::ios::binary) << "an older script\n";
            auto a = args(c.database, c.table, "insert");
            a.insert(a.end(), {"--where", c.predicate});
            if (toFile)
                a.insert(a.end(), {"--output", file.string()});
            const Outcome got = runSqlext(a, m_server->password);
            // The exit code must be exactly 1, not just nonzero.
            EXPECT_EQ(got.exitCode, 1) << c.table;
            EXPECT_NE(got.err.find("Divide by zero"), std::string::npos) << got.err;
            EXPECT_NE(got.err.find("8134"), std::string::npos) << got.err;
            EXPECT_EQ(slurp(file.string()), "an older script\n") << c.table;
            // Only the old file remains in the directory: any temporary file was removed.
            EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()),
                                    fs::directory_iterator()),
                      1)
                << c.table;
        }
    }
    fs::remove_all(file.parent_path());
}

// The file holds the whole script or is left as it was; no partial or temporary file stays.
TEST_F(CliTest, OutputFileIsReplacedOnlyByAWholeScript)
{
    namespace fs = std::filesystem;
    std::string dirTemplate = (fs::temp_directory_path() / "sqlext-output-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dirTemplate.data()), nullptr);
    const fs::path dir = dirTemplate;
    const fs::path file = dir / "goods.sql";
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        return names;
    };
    const auto withOutput = [&](std::vector<std::string> a) {
        a.insert(a.end(), {"--output", file.string()});
        return a;
    };

    struct Case
    {
        const char *what;
        std::vector<std::string> args;
        std::string password;
    };
    auto badWhere = args("SqlextCat", "Goods", "insert");
    badWhere.insert(badWhere.end(), {"--where", "no_such_column = 1"});
    // Failures of the login, the table, the key and the predicate, all before any script is
    // written.
    const Case failures[] = {
        {"refused login", args("SqlextCat", "Goods", "insert"), m_server->password + "x"},
        {"unknown table", args("SqlextCat", "NoSuchTable", "insert"), m_server->password},
        {"no key", args("SqlextCat", "Heap", "delete"), m_server->password},
        {"refused predicate", badWhere, m_server->password},
    };
    // No file before: none after.
    for (const Case &c : failures) {
        const Outcome got = runSqlext(withOutput(c.args), c.password);
        EXPECT_NE(got.exitCode, 0) << c.what;
        EXPECT_TRUE(entries().empty()) << c.what;
    }

    const Outcome toStdout = runSqlext(args("SqlextCat", "Goods", "insert"), m_server->password);
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
    for (const char *kind : {"alter-columns", "insert"}) {
        {
            // The old file is longer than the new script, so a file that was overwritten rather
            // than replaced would keep a tail of "x".
            std::ofstream(file, std::ios::binary) << "an older, longer script\n"
                                                  << std::string(99, 'x');
        }
        const Outcome got =
            runSqlext(withOutput(args("SqlextCat", "Goods", kind)), m_server->password);
        EXPECT_EQ(got.exitCode, 0) << got.err;
        EXPECT_EQ(got.out, "");
        const Outcome expected = runSqlext(args("SqlextCat", "Goods", kind), m_server->password);
        EXPECT_EQ(slurp(file.string()), expected.out) << kind;
        EXPECT_EQ(entries(), std::vector<std::string>{"goods.sql"});
    }
    // insert ran last, so the file holds the same bytes as the standard output run.
    EXPECT_EQ(slurp(file.string()), toStdout.out);

    // An old file stays untouched.
    for (const Case &c : failures) {
        const Outcome got = runSqlext(withOutput(c.args), c.password);
        EXPECT_NE(got.exitCode, 0) << c.what;
        EXPECT_EQ(slurp(file.string()), toStdout.out) << c.what;
        EXPECT_EQ(entries(), std::vector<std::string>{"goods.sql"}) << c.what;
    }
    fs::remove_all(dir);
}

// A table far larger than the command's memory goes through it whole, in order.
TEST_F(CliTest, LargeTableStreamsThroughInLittleMemory)
{
    // The table is generated only by the demo server.
    if (!m_server->demo)
        GTEST_SKIP() << "the generated table Big is the demo server's";
    // The memory run comes first: a spawned child's peak includes what this process held
    // when it started the child.
    {
        const Outcome inserts = runSqlext(args("Shop", "Big", "insert"), m_server->password);
        ASSERT_EQ(inserts.exitCode, 0) << inserts.err;
        // The insert script is checked to exceed 60 MiB.
        ASSERT_GT(inserts.out.size(), std::size_t(60) << 20);
        // Holding the rows or the text would take more than the whole output.
        EXPECT_LT(inserts.peakKilobytes * 1024, long(inserts.out.size() / 2))
            << "peak " << inserts.peakKilobytes << " kB for " << inserts.out.size() << " bytes";
    }

    const Outcome got = runSqlext(args("Shop", "Big", "delete"), m_server->password);
    ASSERT_EQ(got.exitCode, 0) << got.err;
    const std::vector<std::string> lines = linesOf(got.out);
    // Exactly 300000 delete lines, in id order from 1 to 300000.
    ASSERT_EQ(lines.size(), 300000u);
    EXPECT_EQ(lines.front(), "delete from [Big] where id=1;\n");
    EXPECT_EQ(lines.back(), "delete from [Big] where id=300000;\n");
    EXPECT_EQ(got.err, ""); // no progress without a terminal
}

// A failure after part of the script is written (the server ends the result with an error):
// the partial text never reaches the file.
TEST(CliScriptOutputTest, UncommittedTextLeavesNoTrace)
{
    namespace fs = std::filesystem;
    std::string dirTemplate = (fs::temp_directory_path() / "sqlext-part-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dirTemplate.data()), nullptr);
    const fs::path dir = dirTemplate;
    const fs::path file = dir / "out.sql";
    const auto entryCount = [&] {
        return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    };

    for (const bool existed : {false, true}) {
        if (existed)
            std::ofstream(file) << "old\n";
        {
            // ScriptOutput writes to a temporary file beside the target. Destroying it without
            // commit removes that file and leaves the target untouched.
            cli::ScriptOutput output(file.string());
            // 3 << 20 is 3 MiB, more than a small buffer holds, so the text has reached the
            // temporary file.
            output.write(std::string(3 << 20, 'x'));
            EXPECT_EQ(entryCount(), existed ? 2 : 1); // the temporary file beside it
        }
        EXPECT_EQ(fs::exists(file), existed);
        if (existed) {
            EXPECT_EQ(slurp(file.string()), "old\n");
        }
        EXPECT_EQ(entryCount(), existed ? 1 : 0);
    }

    {
        cli::ScriptOutput output(file.string());
        output.write("new\n");
        EXPECT_EQ(slurp(file.string()), "old\n"); // not before the commit
        // commit puts the temporary file in place of the target, and only then does the new text
        // appear.
        output.commit();
    }
    EXPECT_EQ(slurp(file.string()), "new\n");
    EXPECT_EQ(entryCount(), 1);

    // A folder that is not there: refused at once.
    EXPECT_THROW(cli::ScriptOutput((dir / "missing" / "out.sql").string()), std::runtime_error);
    fs::remove_all(dir);
}

TEST(CliProgressTest, ShowsCountAndRateAtMostFourTimesASecond)
{
    using namespace std::chrono_literals;
    // A fixed start time and explicit times make the output independent of the real clock.
    const auto start = cli::Progress::Clock::time_point{};
    std::ostringstream shown;
    cli::Progress progress(&shown, start);
    // At 100 ms nothing is shown yet.
    progress.update(1000, start + 100ms);
    EXPECT_EQ(shown.str(), "");
    // At 500 ms, 5000 rows over 0.5 s gives 10000 rows/s. "\r" returns to the start of the line
    // and "\x1b[K" erases the rest of it.
    progress.update(5000, start + 500ms);
    EXPECT_EQ(shown.str(), "\r5000 rows, 10000 rows/s\x1b[K");
    // 100 ms after the last line shown, nothing new appears.
    progress.update(6000, start + 600ms);
    EXPECT_EQ(shown.str(), "\r5000 rows, 10000 rows/s\x1b[K");
    // finish shows the final count and average, 8000 rows over 1 s, and ends the line.
    progress.finish(8000, start + 1s);
    EXPECT_EQ(shown.str(), "\r5000 rows, 10000 rows/s\x1b[K\r8000 rows, 8000 rows/s\x1b[K\n");

    // A quick run shows nothing at all, and no stream means nothing either.
    std::ostringstream quiet;
    cli::Progress quick(&quiet, start);
    quick.update(10, start + 10ms);
    // A run that finishes within 20 ms without ever showing a line shows no final line either.
    quick.finish(10, start + 20ms);
    EXPECT_EQ(quiet.str(), "");
    // A null stream is allowed; update and finish then write nothing.
    cli::Progress none(nullptr, start);
    none.update(10, start + 1s);
    none.finish(10, start + 2s);
}

} // namespace
} // namespace sqlext
