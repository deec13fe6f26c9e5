// Input meant to break the engine: malformed SET lists, very long operator chains, values at
// the edge of decimal, and many sessions inserting into one identity column at once.

#include "EngineTestSupport.h"

#include <set>
#include <thread>

using namespace demo;
using namespace demo::test;

namespace {

class Hostile : public ShopFixture
{
};

std::string chain(const std::string &item, const std::string &op, int terms)
{
    std::string sql = item;
    for (int i = 1; i < terms; ++i)
        sql += op + item;
    return sql;
}

} // namespace

TEST_F(Hostile, SetSwitchesReadOnAndOffAsWords)
{
    struct Case
    {
        const char *set;
        bool counted; // whether the query after it reports its row count
    };
    const Case cases[] = {
        {"set nocount on", false},
        {"set nocount\ton", false},
        {"set nocount\r\non", false},
        {"SET NOCOUNT OFF", true},
        {"set ansi_nulls, nocount on", false},
        {"set nocount /* on */ off", true},
        {"set nocount on; set nocount off", true},
    };
    for (const Case &c : cases) {
        auto s = engine->openSession("sa", "Shop");
        RecordingSink sink = run(std::string(c.set) + "\nselect 1", s.get());
        EXPECT_EQ(sink.errorText(), "") << c.set;
        EXPECT_EQ(sink.counts.size(), c.counted ? 1u : 0u) << c.set;
    }
    for (const char *bad : {"set nocount on,", "set nocount,", "set nocount", "set nocount 1",
                            "set ansi_nulls, nocount", "set nocount on, off"}) {
        RecordingSink sink = run(bad);
        EXPECT_EQ(sink.errorNumbers(), std::vector<int32_t>{102}) << bad;
    }
}

TEST_F(Hostile, LongChainsAnswerOrRefuseButNeverCrash)
{
    EXPECT_EQ(rows("select " + chain("1", "+", 300)), std::vector<std::string>{"300"});
    EXPECT_EQ(rows("select " + chain("1", "+", 990)), std::vector<std::string>{"990"});
    EXPECT_EQ(rows("select 1 where " + chain("1=1", " and ", 300)), std::vector<std::string>{"1"});
    for (const auto &[item, op] : std::vector<std::pair<std::string, std::string>>{
             {"1", "+"}, {"1", "*"}, {"'a'", "+"}, {"1=1", " and "}, {"1=0", " or "}}) {
        const std::string expr = chain(item, op, 5000);
        for (const std::string &sql :
             {"select " + expr, "select 1 where " + expr, "print " + expr}) {
            RecordingSink sink = run(sql);
            EXPECT_EQ(sink.errorNumbers(), std::vector<int32_t>{191}) << item << op;
        }
    }
    // Chains inside chains, each short enough: the tree they build is what counts.
    std::string nestedChains = "1";
    for (int level = 0; level < 120; ++level)
        nestedChains = "1+(" + nestedChains + ")" + chain("", "+1", 701);
    for (const std::string &sql : {"select " + nestedChains, "select 1 where 1 = " + nestedChains,
                                   "select " + nestedChains + " +"}) {
        RecordingSink sink = run(sql);
        EXPECT_EQ(sink.errorNumbers(), std::vector<int32_t>{191});
    }
    // Chains that reach storage as nested expressions end in the same error.
    RecordingSink columns = run("select " + chain("price", "+", 400) + " from Goods");
    EXPECT_EQ(columns.errorNumbers(), std::vector<int32_t>{191});
    // Deep nesting of another kind is bounded too.
    RecordingSink nested = run("select " + std::string(3000, '(') + "1" + std::string(3000, ')'));
    EXPECT_EQ(nested.errorNumbers(), std::vector<int32_t>{191});
}

TEST_F(Hostile, DecimalOverflowIsAnErrorNotAWrongValue)
{
    for (const char *sql : {
             "select cast(99999999999999999999599999999.999999999 as decimal(38,10))",
             "select cast('99999999999999999999599999999.999999999' as decimal(38,10))",
             "select cast(9999999999999999999999999999999999.99 as decimal(38,10))",
             "select cast(99999999999999999999999999999999999999 as money)",
             "select cast('9999999999999999999999999999999999.9' as smallmoney)",
         }) {
        RecordingSink sink = run(sql);
        EXPECT_EQ(sink.errorNumbers(), std::vector<int32_t>{8115}) << sql;
    }
    EXPECT_EQ(rows("select cast(9999999999999999999999999999.999999999 as decimal(38,10))"),
              std::vector<std::string>{"9999999999999999999999999999.9999999990"});
    EXPECT_EQ(rows("select cast(1.23456789012345678901234567890123456 as decimal(3,2))"),
              std::vector<std::string>{"1.23"});
}

TEST_F(Hostile, ConcurrentInsertsTakeDistinctIdentityValues)
{
    ASSERT_EQ(
        run("create table Ticket (id int identity(1,1) not null, who int not null)").errorText(),
        "");
    constexpr int kSessions = 6, kInserts = 60;
    std::vector<std::thread> threads;
    std::vector<std::string> failures(kSessions);
    for (int k = 0; k < kSessions; ++k)
        threads.emplace_back([&, k] {
            auto s = engine->openSession("sa", "Shop");
            for (int i = 0; i < kInserts; ++i) {
                RecordingSink sink;
                s->executeBatch("insert into Ticket (who) values (" + std::to_string(k) + ")",
                                sink);
                failures[size_t(k)] += sink.errorText();
            }
        });
    for (auto &t : threads)
        t.join();
    for (const std::string &f : failures)
        EXPECT_EQ(f, "");
    const auto ids = rows("select id from Ticket");
    EXPECT_EQ(ids.size(), size_t(kSessions * kInserts));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}
