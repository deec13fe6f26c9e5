// How fast the demo server sends a large table: rows per second read by demo-tds-drain, a
// client that only reads, and the server's own CPU time per run. The server runs in this
// process (so its CPU time is this process's), the client in its own.
//
//   bench_demo_send_rate [ROWS] [RUNS] [TABLES]   (defaults: 1000000, 5, "Stored Big")
//
// The client is the demo-tds-drain built beside it, or the one DEMO_TDS_DRAIN names; it asks
// for 32 KiB packets, as the tool does (SEND_RATE_PACKET_SIZE asks for another size).
//
// Two tables of ROWS rows and eleven typed columns (int, varchar, nvarchar, decimal, datetime,
// bit, float, uniqueidentifier, smallint, some NULL): Big, generated as it is read, and
// Stored, a copy of it kept in SQLite, which is what a user's table is.

#include "../common/BenchStats.h"
#include "Server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

#ifndef DEMO_TDS_DRAIN
#define DEMO_TDS_DRAIN "demo-tds-drain"
#endif

using namespace demo;
using sqlext::bench::Runs;

namespace {

struct Capture : ResultSink
{
    void columns(const std::vector<ColumnMeta> &) override {}
    bool row(const std::vector<Value> &) override { return true; }
    void done(uint64_t, bool, bool) override {}
    void message(const Message &m) override
    {
        if (m.severity > 10)
            error = m.text;
    }
    void databaseChanged(const std::string &, const std::string &) override {}
    std::string error;
};

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One drain of `query`: its rows/s line, or an exception.
double drainRowsPerSecond(const std::string &drain, uint16_t port, const std::string &query)
{
    // Packets of the size the tool's connections ask for; SEND_RATE_PACKET_SIZE sets another.
    const char *packet = std::getenv("SEND_RATE_PACKET_SIZE");
    const std::string command = drain + " --port " + std::to_string(port) + " --packet-size " +
                                std::to_string(packet ? std::atoi(packet) : 32767) +
                                " --password-env SEND_RATE_PASSWORD --query \"" + query + "\"";
    FILE *out = ::popen(command.c_str(), "r");
    if (!out)
        throw std::runtime_error("cannot run " + drain);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out))
        text += buffer;
    if (::pclose(out) != 0)
        throw std::runtime_error("the drain failed: " + text);
    const size_t at = text.find("rows/s ");
    if (at == std::string::npos)
        throw std::runtime_error("no rate in the drain's output: " + text);
    return std::strtod(text.c_str() + at + 7, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    const uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string tables = argc > 3 ? argv[3] : "Stored Big";
    const char *drainVar = std::getenv("DEMO_TDS_DRAIN");
    const std::string drain = drainVar ? drainVar : DEMO_TDS_DRAIN;
    sqlext::bench::printLoadAverage();
    try {
        std::random_device rd;
        const std::string password = "B" + std::to_string(rd()) + "!a";
        ::setenv("SEND_RATE_PASSWORD", password.c_str(), 1);

        const auto engine = Engine::create(EngineOptions{});
        engine->generateLargeTable("master", "Big", rows);
        {
            const auto session = engine->openSession("sa", "master");
            Capture capture;
            session->executeBatch(
                "create table Stored (id int not null primary key, code varchar(20) not null, "
                "name nvarchar(50) null, price decimal(12,2) null, qty int not null, "
                "added datetime null, active bit not null, ratio float null, "
                "note varchar(100) null, guid uniqueidentifier not null, "
                "small smallint not null); insert into Stored select * from Big",
                capture);
            if (!capture.error.empty())
                throw std::runtime_error("cannot fill the stored table: " + capture.error);
        }
        tds::Server server(*engine, tds::ServerOptions{"sa", password, 0});
        server.listen();
        server.runInBackground();

        std::printf("rows: %llu, runs: %d\n", static_cast<unsigned long long>(rows), runs);
        for (const char *table : {"Stored", "Big"}) {
            if (tables.find(table) == std::string::npos)
                continue;
            const std::string query = std::string("select * from master.dbo.") + table;
            Runs rate, cpu;
            for (int run = 0; run < runs; ++run) {
                const double before = cpuSeconds();
                rate.add(drainRowsPerSecond(drain, server.port(), query) / 1000.0);
                cpu.add((cpuSeconds() - before) * 1e6 / double(rows));
            }
            std::printf("%-6s k rows/s (min / median / max): %s; server CPU s per 1M rows: %s\n",
                        table, rate.summary("%.0f").c_str(), cpu.summary("%.2f").c_str());
            std::fflush(stdout);
        }
        server.stop();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_demo_send_rate: %s\n", e.what());
        return 1;
    }
    return 0;
}
