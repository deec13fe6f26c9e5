// What scripts made to run unattended on a server rely on: guards (if exists / col_length),
// identity insert, multi-row VALUES, go left to the client, xact_abort and noexec.

#include "EngineTestSupport.h"

namespace demo::test {
namespace {

using Ready = ShopFixture;

TEST_F(Ready, ColLengthIsTheByteLengthOrNull)
{
    EXPECT_EQ(rows("select col_length('Goods', 'title'), col_length(N'[dbo].[Goods]', N'ID'), "
                   "col_length('OrderLine', 'note'), col_length('Goods', 'nosuch'), "
                   "col_length('nosuch', 'id'), col_length(NULL, 'id')"),
              std::vector<std::string>{"50|4|200|NULL|NULL|NULL"});
    EXPECT_EQ(rows("select col_length(N'[sales].[价格表]', N'sku')").size(), 1u);
    RecordingSink guard = run("if col_length(N'[Goods]', N'title') is null print 'missing'\n"
                              "if col_length(N'[Goods]', N'colour') is null print 'no colour'\n"
                              "if col_length(N'[Goods]', N'title') is not null print 'title'");
    EXPECT_EQ(guard.errorText(), "");
    ASSERT_EQ(guard.messages.size(), 2u);
    EXPECT_EQ(guard.messages[0].text, "no colour");
    EXPECT_EQ(guard.messages[1].text, "title");
}

TEST_F(Ready, GuardedInsertsAndUpsertsRunTwice)
{
    const std::string script =
        "if not exists (select * from [Goods] where id=11) "
        "insert into [Goods](id,title,price,instock,added) values(11,'Puer','1.5',1,NULL);\n"
        "if exists (select * from [Goods] where id=7) update [Goods] set title='Green tea 2',"
        "price='36',instock=1,added=NULL where id=7 else insert into [Goods](id,title,price,"
        "instock,added) values(7,'Green tea 2','36',1,NULL);\n"
        "if exists (select * from [Goods] where id=12) update [Goods] set title='New',"
        "price=NULL,instock=NULL,added=NULL where id=12 else insert into [Goods](id,title,price,"
        "instock,added) values(12,'New',NULL,NULL,NULL);\n"
        "if not exists (select * from [Pair] where a=1 and b=1) "
        "insert into [Pair](a,b) values(1,1);";
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(run(script).errorText(), "") << pass;
        EXPECT_EQ(
            rows("select id, title, price from Goods where id in (7, 11, 12) order by id"),
            (std::vector<std::string>{"7|Green tea 2|36.00", "11|Puer|1.50", "12|New|NULL"}));
        EXPECT_EQ(rows("select count(*) from Goods"), std::vector<std::string>{"12"});
        EXPECT_EQ(rows("select count(*) from Pair"), std::vector<std::string>{"3"});
    }
}

TEST_F(Ready, MultiRowInsertsWithIdentityValues)
{
    std::string sql = "set identity_insert [Invoice] on;\n"
                      "insert into [Invoice](id,customer,qty,unitprice,issued) values";
    for (int i = 0; i < 1000; ++i)
        sql += (i ? ",\n(" : "(") + std::to_string(1000 + i) + ",N'c',1,'1','2009-01-01')";
    sql += ";\nset identity_insert [Invoice] off;";
    EXPECT_EQ(run(sql).errorText(), "");
    EXPECT_EQ(rows("select count(*), min(id), max(id) from Invoice where id >= 1000"),
              std::vector<std::string>{"1000|1000|1999"});
    // Off again: explicit identity values are refused.
    EXPECT_EQ(run("insert into [Invoice](id,customer,qty,unitprice) values(5000,N'x',1,1)")
                  .errorNumbers(),
              std::vector<int32_t>{544});
}

// go separates batches for sqlcmd and query windows; the server never sees it as T-SQL.
TEST_F(Ready, GoIsNoStatement)
{
    RecordingSink sink = run("delete from [Pair] where a = 1;\ngo\nselect 2");
    EXPECT_EQ(sink.errorNumbers(), std::vector<int32_t>{102});
    EXPECT_TRUE(sink.results.empty());
    EXPECT_EQ(rows("select count(*) from Pair"), std::vector<std::string>{"3"});
}

TEST_F(Ready, XactAbortRollsTheTransactionBackAndEndsTheBatch)
{
    RecordingSink failed = run("set xact_abort on;\nbegin transaction;\n"
                               "insert into [Pair](a,b) values(9,9);\n"
                               "insert into [Pair](a,b) values(1,1);\n"
                               "insert into [Pair](a,b) values(9,10);\n"
                               "commit transaction;");
    EXPECT_EQ(failed.errorNumbers(), std::vector<int32_t>{2627});
    EXPECT_EQ(rows("select @@trancount, count(*) from Pair"), std::vector<std::string>{"0|3"});
    // Without a transaction the batch still ends at the error; what ran before stays.
    RecordingSink bare = run("insert into [Pair](a,b) values(9,9);\n"
                             "insert into [Pair](a,b) values(1,1);\nselect 1");
    EXPECT_EQ(bare.errorNumbers(), std::vector<int32_t>{2627});
    EXPECT_TRUE(bare.results.empty());
    EXPECT_EQ(rows("select count(*) from Pair"), std::vector<std::string>{"4"});
    // Off: the statement alone fails and the batch goes on.
    RecordingSink off = run("set xact_abort off;\ninsert into [Pair](a,b) values(1,1);\nselect 1");
    EXPECT_EQ(off.errorNumbers(), std::vector<int32_t>{2627});
    EXPECT_EQ(off.results.size(), 1u);
}

TEST_F(Ready, LaterBatchesOfAFailedTransactionAreOnlyCompiled)
{
    const char *batches[] = {
        "set xact_abort on;\nbegin transaction;\ninsert into [Pair](a,b) values(9,9);\n"
        "insert into [Pair](a,b) values(1,1);",
        "if @@trancount = 0 set noexec on;\ninsert into [Pair](a,b) values(9,10);",
        "if @@trancount = 0 set noexec on;\ncommit transaction;",
        "set noexec off;",
    };
    std::vector<int32_t> errors;
    for (const char *batch : batches)
        for (int32_t e : run(batch).errorNumbers())
            errors.push_back(e);
    EXPECT_EQ(errors, std::vector<int32_t>{2627});
    EXPECT_EQ(rows("select count(*) from Pair"), std::vector<std::string>{"3"});
    // The same batches without a failure commit everything.
    for (std::string batch : batches) {
        if (const auto at = batch.find("values(1,1)"); at != std::string::npos)
            batch.replace(at, 11, "values(8,8)");
        EXPECT_EQ(run(batch).errorText(), "") << batch;
    }
    EXPECT_EQ(rows("select count(*) from Pair"), std::vector<std::string>{"6"});
}

// The guarded column lines run twice; the second run changes nothing.
TEST_F(Ready, GuardedColumnLinesRunTwice)
{
    const std::string script =
        "if col_length(N'[Goods]', N'note') is null alter table [Goods] add note nvarchar(20) "
        "null;\n"
        "if col_length(N'[Goods]', N'added') is not null alter table [Goods] drop column "
        "added;";
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(run(script).errorText(), "") << pass;
        EXPECT_EQ(rows("select name from sys.columns where object_id = object_id('Goods') "
                       "order by column_id"),
                  (std::vector<std::string>{"id", "title", "price", "instock", "note"}));
    }
}

} // namespace
} // namespace demo::test
