// sqlext-compose-bench [ROWS]: insert composition on one core, fed from rows loaded from
// the server. Loads the generated table Big (ROWS rows, default 1 000 000) from the demo
// server (or the server named by SQLEXT_TEST_SERVER/USER/PASSWORD, whose Shop database
// must hold a table Big), then composes every row's insert line into a reused buffer, the
// way sqlext writes its output, and prints bytes and lines per second of the best pass.

#include "../common/BenchStats.h"
#include "Controller.h"
#include "RowScript.h"
#include "TableSteps.h"
#include "TestServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    using namespace sqlext;
    bench::printLoadAverage();
    const unsigned long long rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000ULL;
    testing::setDemoServerArguments({"--generate", "Shop.Big:" + std::to_string(rows)});
    const testing::TestServer *server = testing::requireServer();
    if (!server) {
        std::fprintf(stderr, "no server: %s\n", testing::whyNoServer().c_str());
        return 1;
    }

    Controller controller;
    auto start = std::chrono::steady_clock::now();
    try {
        controller.connect(server->server, server->user, server->password);
        controller.changeDatabase("Shop");
        testing::tableClick(controller, "Big");
    } catch (const DbError &e) {
        std::fprintf(stderr, "loading Big failed: %s\n", e.what());
        return 1;
    }
    const TDataSet &data = controller.rows();
    const std::size_t rowCount = data.RecordCount();
    std::printf("loaded %zu rows of %zu columns in %.2f s\n", rowCount, data.FieldCount(),
                secondsSince(start));

    const RowScripter scripter(controller.tableName(), data.Fields(), controller.keyColumns());
    const RowStore &store = data.Rows();
    std::vector<CellRef> values(data.FieldCount());
    std::string text;
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    text.reserve(kChunk + (kChunk >> 2));

    bench::Runs seconds;
    std::size_t bytes = 0;
    for (int pass = 0; pass < 5; ++pass) {
        bytes = 0;
        text.clear();
        start = std::chrono::steady_clock::now();
        for (std::size_t r = 0; r < rowCount; ++r) {
            for (std::size_t j = 0; j < values.size(); ++j)
                values[j] = CellRef{store.isNull(r, j), store.text(r, j)};
            scripter.appendInsert(text, values);
            text += '\n';
            if (text.size() >= kChunk) {
                bytes += text.size();
                text.clear();
            }
        }
        bytes += text.size();
        const double s = secondsSince(start);
        seconds.add(s);
    }
    std::printf("insert composition: %zu lines, %.1f MB per pass; min / median / max of 5: "
                "%s s; median %.2f GB/s, %.2f M lines/s (target >= 1 GB/s)\n",
                rowCount, double(bytes) / 1e6, seconds.summary("%.3f").c_str(),
                double(bytes) / seconds.median() / 1e9, double(rowCount) / seconds.median() / 1e6);
    return 0;
}
