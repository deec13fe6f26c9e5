// Insert composition speed for a 20-column row: lines and bytes of statement text per second.

#include "RowScript.h"

#include <benchmark/benchmark.h>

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

void insertTwentyColumns(benchmark::State &state)
{
    std::vector<FieldInfo> fields;
    std::vector<CellRef> values;
    for (const Column &c : kColumns) {
        FieldInfo f;
        f.name = c.name;
        f.type = c.type;
        f.sqlType = c.sqlType;
        fields.push_back(f);
        values.push_back(c.value ? CellRef{false, c.value} : CellRef{true, {}});
    }
    const RowScripter scripter({"sales", "Orders"}, fields, {"id"});

    constexpr int kLinesPerBatch = 1000;
    std::string out;
    std::size_t bytes = 0;
    std::int64_t lines = 0;
    for (auto _ : state) {
        out.clear();
        for (int i = 0; i < kLinesPerBatch; ++i) {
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
BENCHMARK(insertTwentyColumns);

} // namespace

BENCHMARK_MAIN();
