#pragma once

// A result sink that records everything, and helpers to run T-SQL against a fresh engine.

#include "Engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace demo::test {

struct ResultSet
{
    std::vector<ColumnMeta> columns;
    std::vector<std::vector<Value>> rows;
};

class RecordingSink : public ResultSink
{
public:
    std::vector<ResultSet> results;
    std::vector<Message> messages;
    std::vector<uint64_t> counts; // rows counted by each statement that counts
    int dones = 0;
    int errorDones = 0;
    std::vector<std::pair<std::string, std::string>> dbChanges;
    size_t cancelAfter = SIZE_MAX; // row() returns false once this many rows arrived
    size_t rowsSeen = 0;

    void columns(const std::vector<ColumnMeta> &cols) override { results.push_back({cols, {}}); }
    bool row(const std::vector<Value> &values) override
    {
        ++rowsSeen;
        if (keepRows)
            results.back().rows.push_back(values);
        return rowsSeen < cancelAfter;
    }
    void done(uint64_t rowCount, bool hasCount, bool error) override
    {
        ++dones;
        if (error)
            ++errorDones;
        if (hasCount)
            counts.push_back(rowCount);
    }
    void message(const Message &m) override { messages.push_back(m); }
    void databaseChanged(const std::string &newDb, const std::string &oldDb) override
    {
        dbChanges.emplace_back(newDb, oldDb);
    }

    bool keepRows = true;

    std::vector<int32_t> errorNumbers() const
    {
        std::vector<int32_t> out;
        for (const auto &m : messages)
            if (m.severity > 10)
                out.push_back(m.number);
        return out;
    }
    std::string errorText() const
    {
        std::string out;
        for (const auto &m : messages)
            if (m.severity > 10)
                out += std::to_string(m.number) + ": " + m.text + "\n";
        return out;
    }
};

// Text of a value for comparisons in tests: integers and reals in decimal, text as is,
// blobs as 0x..., NULL as "NULL".
inline std::string show(const Value &v)
{
    switch (v.kind) {
    case Value::Kind::Null:
        return "NULL";
    case Value::Kind::Int:
        return std::to_string(v.i);
    case Value::Kind::Real: {
        std::ostringstream o;
        o.precision(17);
        o << v.d;
        return o.str();
    }
    case Value::Kind::Text:
        return v.s;
    case Value::Kind::Blob: {
        static const char *h = "0123456789ABCDEF";
        std::string s = "0x";
        for (unsigned char c : v.s) {
            s.push_back(h[c >> 4]);
            s.push_back(h[c & 15]);
        }
        return s;
    }
    }
    return {};
}

inline std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A fresh in-memory engine with the sample scripts loaded, and one session in Shop.
class ShopFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = Engine::create({});
        RecordingSink load;
        for (const char *file : {"shop.sql", "alltypes.sql"})
            engine->loadScript(readFile(std::string(DEMO_SAMPLES_DIR) + "/" + file), load);
        ASSERT_EQ(load.errorText(), "");
        session = engine->openSession("sa", "Shop");
    }

    RecordingSink run(const std::string &sql, Session *s = nullptr)
    {
        RecordingSink sink;
        (s ? s : session.get())->executeBatch(sql, sink);
        return sink;
    }

    // Rows of the single result of `sql`, each value shown as text and joined by '|'.
    std::vector<std::string> rows(const std::string &sql, Session *s = nullptr)
    {
        RecordingSink sink = run(sql, s);
        EXPECT_EQ(sink.errorText(), "") << sql;
        std::vector<std::string> out;
        if (sink.results.empty())
            return out;
        for (const auto &r : sink.results.back().rows) {
            std::string line;
            for (size_t i = 0; i < r.size(); ++i)
                line += (i ? "|" : "") + show(r[i]);
            out.push_back(line);
        }
        return out;
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<Session> session;
};

} // namespace demo::test
