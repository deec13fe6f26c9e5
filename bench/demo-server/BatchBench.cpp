// How the demo server's batch time grows with the number of statements: one batch of N
// short statements, N from 5 000 to 40 000, a few runs each. A linear engine keeps the time
// per statement flat.

#include "Engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class CountingSink : public demo::ResultSink
{
public:
    void columns(const std::vector<demo::ColumnMeta> &) override {}
    bool row(const std::vector<demo::Value> &) override { return true; }
    void done(uint64_t, bool, bool error) override { errors += error; }
    void message(const demo::Message &) override {}
    void databaseChanged(const std::string &, const std::string &) override {}
    int errors = 0;
};

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    double load[3] = {};
    const auto engine = demo::Engine::create({});
    const auto session = engine->openSession("sa", "master");
    CountingSink setup;
    session->executeBatch("create table Nums (n int not null)", setup);
    struct Shape
    {
        const char *name;
        std::string (*statement)(int);
    };
    const Shape shapes[] = {
        {"select", [](int i) { return "select " + std::to_string(i) + "\n"; }},
        {"insert", [](int i) { return "insert into Nums values (" + std::to_string(i) + ");\n"; }},
    };
    std::printf("%-7s %8s %10s %10s %10s %14s\n", "shape", "stmts", "min s", "median s", "max s",
                "us/stmt (med)");
    for (const Shape &shape : shapes) {
        for (int n : {5000, 10000, 20000, 40000}) {
            std::string batch;
            for (int i = 0; i < n; ++i)
                batch += shape.statement(i);
            std::vector<double> times;
            for (int r = 0; r < runs; ++r) {
                CountingSink sink;
                const auto start = std::chrono::steady_clock::now();
                session->executeBatch(batch, sink);
                times.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                        .count());
                if (sink.errors)
                    std::fprintf(stderr, "%d statements failed\n", sink.errors);
            }
            std::sort(times.begin(), times.end());
            const double median = times[times.size() / 2];
            std::printf("%-7s %8d %10.3f %10.3f %10.3f %14.1f\n", shape.name, n, times.front(),
                        median, times.back(), median / n * 1e6);
        }
    }
    if (getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
