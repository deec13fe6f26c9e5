// Insert composition speed for 20-column rows: lines and bytes of statement text per second.
// The rows vary (65 536 generated rows, about 10 MB of values, walked in a scattered order), so
// the figure includes reading values that are not in the cache. Five repetitions; Google
// Benchmark prints the load average in its header, and min / median / max after the runs.

#include "RowScript.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace sqlext;

namespace {

struct Column
{
    const char *name;
    TFieldType type;
    const char *sqlType;
    const char *value; // nullptr: NULL
};

const Column kColumns[20] = {
    {"id", ftInteger, "int", "1048576"},
    {"code", ftString, "varchar", "ORD-2024-000317"},
    {"customer", ftWideString, "nvarchar", "Müller Feinkost GmbH"},
    {"city", ftWideString, "nvarchar", "上海市浦东新区"},
    {"quantity", ftSmallint, "smallint", "12"},
    {"price", ftBCD, "decimal", "1234.56"},
    {"discount", ftFloat, "float", "0.075"},
    {"paid", ftBoolean, "bit", "True"},
    {"ordered", ftDateTime, "datetime", "2024-03-01T09:30:00"},
    {"shipped", ftDateTime, "datetime2", "2024-03-02T17:45:12.1234567"},
    {"due", ftDate, "date", "2024-03-15"},
    {"note", ftString, "varchar", "Leave at the back door, it's open"},
    {"row_guid", ftGuid, "uniqueidentifier", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
    {"checksum", ftVarBytes, "varbinary", "0x9F86D081884C7D65"},
    {"weight", ftFloat, "real", "2.5"},
    {"total", ftBCD, "money", "14814.72"},
    {"status", ftFixedChar, "char", "OPEN"},
    {"warehouse", ftLargeint, "bigint", "9007199254740993"},
    {"remark", ftWideString, "nvarchar", nullptr},
    {"updated_by", ftString, "varchar", "svc_orders"},
};

// A value of the column's kind that differs from row to row, in the form the loader gives.
std::string variedValue(const Column &c, std::mt19937 &random)
{
    const std::string sample = c.value ? c.value : "";
    char buffer[64];
    switch (c.type) {
    case ftInteger:
    case ftSmallint:
    case ftLargeint:
        return std::to_string(random() % 2000000000u);
    case ftBCD:
        std::snprintf(buffer, sizeof buffer, "%u.%02u", unsigned(random() % 1000000),
                      unsigned(random() % 100));
        return buffer;
    case ftFloat:
        std::snprintf(buffer, sizeof buffer, "%.17g", double(random()) / 7919.0);
        return buffer;
    case ftBoolean:
        return random() % 2 ? "True" : "False";
    case ftDateTime:
    case ftDate: {
        std::string t = sample;
        std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", 1990 + unsigned(random() % 40),
                      1 + unsigned(random() % 12), 1 + unsigned(random() % 28));
        t.replace(0, 10, buffer);
        return t;
    }
    case ftGuid:
        std::snprintf(buffer, sizeof buffer, "%08X-%04X-%04X-%04X-%08X%04X", unsigned(random()),
                      unsigned(random() % 65536), unsigned(random() % 65536),
                      unsigned(random() % 65536), unsigned(random()), unsigned(random() % 65536));
        return buffer;
    case ftVarBytes:
        std::snprintf(buffer, sizeof buffer, "0x%08X%08X", unsigned(random()), unsigned(random()));
        return buffer;
    default: {
        // Text of varied length: the sample cut or repeated, with a row number; a quote in
        // some rows.
        std::string t = sample + " " + std::to_string(random() % 100000);
        t.resize(std::max<std::size_t>(1, random() % (2 * t.size() + 1)), 'x');
        if (random() % 8 == 0)
            t += "'s";
        return t;
    }
    }
}

void insertTwentyColumns(benchmark::State &state)
{
    std::vector<FieldInfo> fields;
    for (const Column &c : kColumns) {
        FieldInfo f;
        f.name = c.name;
        f.type = c.type;
        f.sqlType = c.sqlType;
        fields.push_back(f);
    }
    const RowScripter scripter({"sales", "Orders"}, fields, {"id"});

    // The rows' texts, each row's values apart in memory as loaded rows are.
    constexpr std::size_t kRows = 65536;
    std::mt19937 random(20240301);
    std::vector<std::string> texts;
    std::vector<bool> nulls;
    texts.reserve(kRows * 20);
    for (std::size_t r = 0; r < kRows; ++r) {
        for (const Column &c : kColumns) {
            nulls.push_back(c.value == nullptr && random() % 4 != 0);
            texts.push_back(variedValue(c, random));
        }
    }
    std::vector<std::uint32_t> order(kRows);
    for (std::size_t r = 0; r < kRows; ++r)
        order[r] = std::uint32_t(r);
    std::shuffle(order.begin(), order.end(), random);

    constexpr int kLinesPerBatch = 1000;
    std::vector<CellRef> values(20);
    std::string out;
    std::size_t bytes = 0;
    std::int64_t lines = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        out.clear();
        for (int i = 0; i < kLinesPerBatch; ++i) {
            const std::size_t row = order[next++ % kRows];
            for (std::size_t j = 0; j < 20; ++j) {
                const std::size_t at = row * 20 + j;
                values[j] = nulls[at] ? CellRef{true, {}} : CellRef{false, texts[at]};
            }
            scripter.appendInsert(out, values);
            out += '\n';
        }
        benchmark::DoNotOptimize(out.data());
        bytes += out.size();
        lines += kLinesPerBatch;
    }
    state.SetItemsProcessed(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["line_bytes"] = double(out.size()) / kLinesPerBatch;
}
double minimumOf(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

double maximumOf(const std::vector<double> &v)
{
    return *std::max_element(v.begin(), v.end());
}

BENCHMARK(insertTwentyColumns)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimumOf)
    ->ComputeStatistics("max", maximumOf);

} // namespace

BENCHMARK_MAIN();
