// sqlext-batch-bench [ROWS] [PASSES] [single|multi]: multi-row inserts against single-row
// inserts (the last argument runs only one of the two forms into the server).
//
// Loads the generated table Big (ROWS rows, default 1 000 000) from the demo server (or the
// server named by SQLEXT_TEST_SERVER/USER/PASSWORD, whose Shop database must hold Big),
// composes two insert scripts for a table of the same columns: one row per statement with
// a go line after every 1000 statements, and 1000 rows per statement with a go line after
// each; both send 1000 rows per batch, the way sqlcmd sends a file. It prints the
// composition speed of each form (CPU time of the composing thread), then runs each script into an
// emptied copy table batch by batch and prints the times: min / median / max over PASSES (default
// 1; 0 composes only) runs, with the load average before and after.

#include "Controller.h"
#include "Odbc.h"
#include "RowScript.h"
#include "ScriptWriter.h"
#include "TableSteps.h"
#include "TestServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace sqlext;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of this thread: on a machine shared with other work the wall clock would measure
// the other work too.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one.empty() ? "n/a" : one + " " + five + " " + fifteen;
}

struct Spread
{
    double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// Hands each finished batch (the text between go lines) to a callback; counts the bytes.
class Batches : public LineOut
{
public:
    template <typename F>
    explicit Batches(F &&onBatch)
        : m_onBatch(std::forward<F>(onBatch))
    {}
    std::string &beginLine() override
    {
        m_lineStart = m_text.size();
        return m_text;
    }
    void endLine() override
    {
        if (m_text.compare(m_lineStart, std::string::npos, "go") == 0) {
            m_text.resize(m_lineStart);
            flush();
        } else {
            m_text += '\n';
        }
    }
    void flush()
    {
        if (m_text.empty())
            return;
        bytes += m_text.size();
        m_onBatch(m_text);
        m_text.clear();
    }
    std::size_t bytes = 0;

private:
    std::function<void(const std::string &)> m_onBatch;
    std::string m_text;
    std::size_t m_lineStart = 0;
};

// The whole script of one form, handed on batch by batch.
template <typename F>
std::size_t writeScript(const TDataSet &data, const RowScripter &scripter, const TableName &table,
                        const ScriptOptions &options, F &&onBatch)
{
    RowScriptWriter writer(scripter, RowStatement::Insert, table, options);
    Batches out(std::forward<F>(onBatch));
    const RowStore &store = data.Rows();
    std::vector<CellRef> values(data.FieldCount());
    writer.begin(out);
    for (std::size_t r = 0; r < data.RecordCount(); ++r) {
        for (std::size_t j = 0; j < values.size(); ++j)
            values[j] = CellRef{store.isNull(r, j), store.text(r, j)};
        writer.row(out, values);
    }
    writer.end(out);
    out.flush();
    return out.bytes;
}

void runBatch(Connection &connection, const std::string &batch)
{
    Statement statement(connection);
    statement.execute(batch);
    for (;;) {
        const SQLRETURN ret = SQLMoreResults(statement.handle());
        if (ret == SQL_NO_DATA)
            break;
        statement.check(ret, "Reading results");
    }
}

} // namespace

int main(int argc, char **argv)
{
    const unsigned long long rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000ULL;
    const int passes = argc > 2 ? std::max(0, std::atoi(argv[2])) : 1;
    const std::string only = argc > 3 ? argv[3] : "";
    testing::setDemoServerArguments({"--generate", "Shop.Big:" + std::to_string(rows)});
    const testing::TestServer *server = testing::requireServer();
    if (!server) {
        std::fprintf(stderr, "no server: %s\n", testing::whyNoServer().c_str());
        return 1;
    }
    std::printf("load average before: %s\n", loadAverage().c_str());

    Controller controller;
    try {
        auto start = Clock::now();
        controller.connect(server->server, server->user, server->password);
        controller.changeDatabase("Shop");
        testing::tableClick(controller, "Big");
        std::printf("loaded %zu rows in %.2f s\n", controller.rows().RecordCount(),
                    secondsSince(start));
        // A table of Big's columns to run the scripts into.
        Statement(controller.connection())
            .execute("if object_id(N'BatchTarget') is not null drop table BatchTarget;"
                     "create table BatchTarget (id int NOT NULL PRIMARY KEY, code varchar(20) "
                     "NOT NULL, name nvarchar(50) NULL, price decimal(12,2) NULL, qty int NOT "
                     "NULL, added datetime NULL, active bit NOT NULL, ratio float NULL, note "
                     "varchar(100) NULL, guid uniqueidentifier NOT NULL, small smallint NOT "
                     "NULL)");
    } catch (const DbError &e) {
        std::fprintf(stderr, "setting up failed: %s\n", e.what());
        return 1;
    }
    const TDataSet &data = controller.rows();
    const TableName target{"", "BatchTarget"};
    const RowScripter scripter(target, data.Fields(), controller.keyColumns());

    struct Form
    {
        const char *name;
        ScriptOptions options;
    };
    Form forms[2] = {{"single-row inserts, go every 1000", {}},
                     {"1000-row inserts, go after each", {}}};
    forms[0].options.goEvery = 1000;
    forms[1].options.batchRows = kMaxBatchRows;
    forms[1].options.goEvery = 1;

    for (const Form &form : forms) {
        std::vector<double> compose;
        std::size_t bytes = 0;
        for (int pass = 0; pass < 5; ++pass) {
            const double start = threadSeconds();
            bytes = writeScript(data, scripter, target, form.options, [](const std::string &) {});
            compose.push_back(threadSeconds() - start);
        }
        const Spread c = spread(compose);
        std::printf("%s: composed %.1f MB; 5 passes %.3f / %.3f / %.3f s CPU (min / median / "
                    "max), %.2f GB/s at the median\n",
                    form.name, bytes / 1e6, c.min, c.median, c.max, bytes / c.median / 1e9);
    }
    for (const Form &form : forms) {
        if (passes == 0)
            break;
        if ((only == "single" && form.options.batchRows > 1) ||
            (only == "multi" && form.options.batchRows == 1))
            continue;
        std::vector<double> runs;
        for (int pass = 0; pass < passes; ++pass) {
            try {
                Statement(controller.connection()).execute("truncate table BatchTarget");
                const auto start = Clock::now();
                writeScript(data, scripter, target, form.options,
                            [&](const std::string &b) { runBatch(controller.connection(), b); });
                runs.push_back(secondsSince(start));
            } catch (const DbError &e) {
                std::fprintf(stderr, "%s failed: %s\n", form.name, e.what());
                return 1;
            }
        }
        const Spread r = spread(runs);
        std::printf("%s: ran into the server in %.2f / %.2f / %.2f s (min / median / max of "
                    "%d), %.0f rows/s at the median\n",
                    form.name, r.min, r.median, r.max, passes,
                    double(data.RecordCount()) / r.median);
    }
    Statement(controller.connection()).execute("drop table BatchTarget");
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
