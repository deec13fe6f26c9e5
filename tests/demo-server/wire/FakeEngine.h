#pragma once

// A stand-in for the T-SQL engine: a few fixed answers, enough to drive every path of the wire
// side from real clients. Batches it knows:
//   select * from types      one row with every type at an edge value (typeColumns())
//   select nulls             the same columns, all NULL
//   select big N             N generated rows, produced lazily, stopping when cancelled
//   select big N error       the same rows, then error 8115 (an error met after the rows)
//   select two               two result sets with an informational message between
//   select error             error 208
//   select db_name()         the current database
//   use [name] / set ...     database change (or error 911) / accepted
// sp_executesql and prepared statements answer one row echoing every parameter.

#include "Engine.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace demo::test {

struct TypeCase
{
    ColumnMeta column;
    Value value;
};
const std::vector<TypeCase> &typeColumns();

// The columns and rows of "select big N", and the error that "select big N error" ends with.
std::vector<ColumnMeta> bigColumns();
std::vector<Value> bigRow(uint64_t n);
Message bigError();

class FakeEngine : public Engine
{
public:
    bool databaseExists(const std::string &name) const override;
    std::unique_ptr<Session> openSession(const std::string &login,
                                         const std::string &database) override;
    void loadScript(const std::string &, ResultSink &) override {}
    void generateLargeTable(const std::string &, const std::string &, uint64_t) override {}

    // Rows the last "select big" produced before it ended; reset when one starts.
    std::atomic<uint64_t> bigRowsProduced{0};
    std::atomic<bool> bigFinished{false};
    std::atomic<int> transactions{0};
};

} // namespace demo::test
