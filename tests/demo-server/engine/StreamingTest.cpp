// Large generated tables stream row by row; cancelling stops them; sessions run side by side;
// parameters of sp_executesql and prepared statements.

#include "EngineTestSupport.h"

#include <atomic>
#include <thread>

namespace demo::test {
namespace {

class Streaming : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        // Each test starts with Big holding 1,000,000 rows; later tests rely on that size when
        // they count the last ten ids, cancel after 1000 rows or select the first 100000.
        engine->generateLargeTable("Shop", "Big", 1000000);
    }
};

TEST_F(Streaming, GeneratedTableHasTypedColumnsWithNulls)
{
    // Fourteen rows are enough to reach row 7, whose price is NULL, and to check that ids run from
    // 1 to 14.
    RecordingSink sink = run("select top 14 * from Big");
    ASSERT_EQ(sink.errorText(), "");
    const auto &cols = sink.results.at(0).columns;
    ASSERT_GE(cols.size(), 10u);
    EXPECT_EQ(cols[0].type.id, TypeId::Int);
    EXPECT_FALSE(cols[0].nullable);
    EXPECT_EQ(cols[3].type.id, TypeId::Decimal);
    EXPECT_EQ(cols[5].type.id, TypeId::DateTime);
    const auto &rs = sink.results[0].rows;
    ASSERT_EQ(rs.size(), 14u);
    EXPECT_EQ(show(rs[0][0]), "1");
    EXPECT_EQ(show(rs[13][0]), "14");
    EXPECT_EQ(show(rs[6][3]), "NULL"); // row 7: price is NULL
    EXPECT_EQ(show(rs[0][3]), "0.37");
    EXPECT_EQ(show(rs[0][5]), "2000-01-01 00:01:00.0000000");
    // Ids are numbered from 1, as rows 0 and 13 show, so the ten ids above 999990 are 999991 to
    // 1000000.
    EXPECT_EQ(rows("select count(*) from Big where id > 999990"), std::vector<std::string>{"10"});
    EXPECT_EQ(rows("select name from sys.tables where name = 'Big'"),
              std::vector<std::string>{"Big"});
    // Inserting into the generated table must fail with exactly one error.
    EXPECT_EQ(run("insert into Big (id) values (0)").errorNumbers().size(), 1u);
    // Calling the generator again with the same table name makes the table hold the new count, 5,
    // instead of the million.
    engine->generateLargeTable("Shop", "Big", 5); // again: the row count changes
    EXPECT_EQ(rows("select count(*) from Big"), std::vector<std::string>{"5"});
}

TEST_F(Streaming, CancelStopsAtOnce)
{
    RecordingSink sink;
    sink.keepRows = false;
    // The test expects streaming to stop after exactly this many rows; with keepRows false, the
    // rows are counted but not stored.
    sink.cancelAfter = 1000;
    // The second statement of the batch must never run, because the first one is cancelled.
    session->executeBatch("select * from Big\nselect 1", sink);
    EXPECT_EQ(sink.rowsSeen, 1000u);
    EXPECT_EQ(sink.results.size(), 1u); // nothing after the cancelled statement runs
    // The cancelled statement reports no completion.
    EXPECT_EQ(sink.dones, 0);
    // The session is usable afterwards.
    EXPECT_EQ(rows("select count(*) from Goods"), std::vector<std::string>{"10"});
}

// While one session streams a long result, others read and write.
TEST_F(Streaming, OtherSessionsWorkWhileOneStreams)
{
    // A second session on Shop, driven from inside the first session's row callback.
    auto writer = engine->openSession("sa", "Shop");
    struct Interleaving : RecordingSink
    {
        Session *other = nullptr;
        RecordingSink otherSink;
        // The check runs before the base counts the row, so the other batch starts once, when
        // rowsSeen is 10. It runs synchronously while the first result is still mid-stream.
        bool row(const std::vector<Value> &v) override
        {
            if (rowsSeen == 10)
                other->executeBatch("insert into Log (at, msg) values (getdate(), N'during') "
                                    "select count(*) from Goods",
                                    otherSink);
            return RecordingSink::row(v);
        }
    } sink;
    sink.keepRows = false;
    sink.other = writer.get();
    session->executeBatch("select * from Big where id <= 100000", sink);
    EXPECT_EQ(sink.rowsSeen, 100000u);
    EXPECT_EQ(sink.otherSink.errorText(), "");
    // Each of the other session's two statements reports a count of 1.
    EXPECT_EQ(sink.otherSink.counts, (std::vector<uint64_t>{1, 1}));
    EXPECT_EQ(rows("select count(*) from Log where msg = N'during'"),
              std::vector<std::string>{"1"});
}

TEST_F(Streaming, ConcurrentSessionsOnThreads)
{
    constexpr int kThreads = 4, kRows = 50;
    // Threads only count failures, atomically. The main thread checks the total after all threads
    // are joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop variable keeps changing. The rest is captured by
        // reference, which stays valid because every thread is joined before the test returns.
        threads.emplace_back([&, t] {
            // No database is given here, so each batch switches to Shop itself with use.
            auto s = engine->openSession("sa", "");
            RecordingSink setup;
            s->executeBatch(
                "use Shop create table T" + std::to_string(t) + " (id int primary key)", setup);
            if (!setup.errorText().empty())
                ++failures;
            for (int i = 0; i < kRows; ++i) {
                RecordingSink sink;
                // Each batch writes to the thread's own table and reads the shared Goods table in
                // the same call.
                s->executeBatch("insert into T" + std::to_string(t) + " values (" +
                                    std::to_string(i) + ") select count(*) from Goods",
                                sink);
                if (!sink.errorText().empty())
                    ++failures;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // Each thread's table must hold exactly kRows rows, so no insert was lost.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(rows("select count(*) from T" + std::to_string(t)),
                  std::vector<std::string>{std::to_string(kRows)});
}

// Builds a Parameter from a name, a declared type and a value; the fourth field is false in every
// use here.
Parameter param(const char *name, ColumnType type, Value v)
{
    return Parameter{name, type, std::move(v), false};
}

// Only the kind and the string are set; the numeric fields are zero.
Value text(const char *s)
{
    return Value{Value::Kind::Text, 0, 0, s, {}};
}

Value integer(int64_t i)
{
    return Value{Value::Kind::Int, i, 0, {}, {}};
}

TEST_F(Streaming, ParametersAreTypedByTheirDeclaration)
{
    RecordingSink sink;
    // A string parameter compared with a datetime column converts like a literal would.
    session->executeSql("select id, title from Goods where added = @P1 or id = @P2",
                        "@P1 nvarchar(30),@P2 int",
                        {param("", {TypeId::NVarChar, 30, 0, 0}, text("2008-03-01")),
                         param("", {TypeId::Int, 0, 0, 0}, integer(8))},
                        sink);
    ASSERT_EQ(sink.errorText(), "");
    ASSERT_EQ(sink.results.at(0).rows.size(), 2u);
    EXPECT_EQ(show(sink.results[0].rows[0][1]), "Green tea");
    // The handle is reused for several executions, each with a different @id.
    int32_t h = session->prepare("select title from Goods where id = @id", "@id int");
    for (int64_t id : {1, 9}) {
        RecordingSink s2;
        session->execute(h, {param("@id", {TypeId::Int, 0, 0, 0}, integer(id))}, s2);
        ASSERT_EQ(s2.errorText(), "");
        EXPECT_EQ(s2.results.at(0).rows.size(), 1u);
    }
    session->unprepare(h);
    RecordingSink gone;
    // After unprepare, the same handle is expected to fail with error 8179.
    session->execute(h, {}, gone);
    EXPECT_EQ(gone.errorNumbers(), std::vector<int32_t>{8179});
    // Inserting through parameters applies the column's conversion rules.
    RecordingSink ins;
    session->executeSql("insert into Goods (id, title, price) values (@P1, @P2, @P3)",
                        "@P1 int,@P2 varchar(50),@P3 decimal(9,3)",
                        {param("", {TypeId::Int, 0, 0, 0}, integer(42)),
                         param("", {TypeId::VarChar, 50, 0, 0}, text("Param")),
                         param("", {TypeId::Decimal, 0, 9, 3}, text("1.005"))},
                        ins);
    EXPECT_EQ(ins.errorText(), "");
    EXPECT_EQ(rows("select price from Goods where id = 42"), std::vector<std::string>{"1.01"});
}

} // namespace
} // namespace demo::test
