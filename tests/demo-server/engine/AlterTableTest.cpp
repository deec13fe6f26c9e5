// ALTER TABLE as SQL Server documents it: columns added to populated tables, defaults and
// check constraints with their names, and the errors for what cannot be changed.

#include "EngineTestSupport.h"

namespace demo::test {
namespace {

class AlterTable : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        ASSERT_EQ(run("create table Stock (id int not null primary key, qty int null);"
                      "insert into Stock values (1, 5), (2, NULL), (3, 7)")
                      .errorText(),
                  "");
    }

    std::vector<int32_t> errors(const std::string &sql) { return run(sql).errorNumbers(); }
};

TEST_F(AlterTable, AddedColumnsFillExistingRowsAsSqlServerDoes)
{
    for (const char *sql : {
             "alter table [Stock] add Code varchar(10) collate Latin1_General_BIN2 "
             "constraint [DF_Stock_Code] default ('x') not null",
             "alter table [Stock] add Note varchar(10) default ('n') null",
             "alter table [Stock] add Filled int default (4) with values",
             "alter table [Stock] add Seq bigint identity(100,10) not null",
             "alter table [Stock] add Twice as ([qty]*(2)) persisted",
             "alter table [Stock] add Ver rowversion",
         })
        EXPECT_EQ(run(sql).errorText(), "") << sql;
    // NOT NULL with a default fills the rows; a nullable column keeps NULL.
    EXPECT_EQ(
        rows("select id, Code, Note, Seq, Twice from Stock order by id"),
        (std::vector<std::string>{"1|x|NULL|100|10", "2|x|NULL|110|NULL", "3|x|NULL|120|14"}));
    // WITH VALUES fills a nullable column too.
    EXPECT_EQ(rows("select count(*) from Stock where Filled = 4"),
              (std::vector<std::string>{"3"}));
    EXPECT_EQ(rows("select count(*) from Stock where Ver is null"),
              (std::vector<std::string>{"0"}));
    EXPECT_EQ(rows("select c.name, c.collation_name, c.is_nullable, c.is_identity "
                   "from sys.columns c where c.object_id = object_id('Stock') "
                   "and c.name in ('Code', 'Seq') order by c.column_id"),
              (std::vector<std::string>{"Code|Latin1_General_BIN2|0|0", "Seq|NULL|0|1"}));
    EXPECT_EQ(rows("select name, definition, is_system_named from sys.default_constraints "
                   "where parent_object_id = object_id('Stock') and definition <> '((4))' "
                   "order by parent_column_id"),
              (std::vector<std::string>{"DF_Stock_Code|('x')|0",
                                        rows("select name from sys.objects where type = 'D' "
                                             "and name like 'DF__Stock__Note__%'")
                                                .at(0) +
                                            "|('n')|1"}));
    EXPECT_EQ(rows("select definition, is_persisted from sys.computed_columns "
                   "where object_id = object_id('Stock')"),
              (std::vector<std::string>{"([qty]*(2))|1"}));
    EXPECT_EQ(rows("select convert(nvarchar(40), seed_value), convert(nvarchar(40), "
                   "increment_value) from sys.identity_columns "
                   "where object_id = object_id('Stock')"),
              (std::vector<std::string>{"100|10"}));
    // New rows take the identity on from the filled ones.
    EXPECT_EQ(run("insert into Stock (id, qty) values (4, 1)").errorText(), "");
    EXPECT_EQ(rows("select Seq, Code from Stock where id = 4"),
              (std::vector<std::string>{"130|x"}));
    EXPECT_EQ(rows("select convert(sysname, databasepropertyex(db_name(), 'Collation'))"),
              (std::vector<std::string>{"SQL_Latin1_General_CP1_CI_AS"}));
}

TEST_F(AlterTable, RefusesWhatSqlServerRefuses)
{
    ASSERT_EQ(run("alter table Stock add Twice as ([qty]*(2)); "
                  "alter table Stock add constraint CK_Stock_qty check ([qty] >= 0); "
                  "alter table Stock add Code int constraint DF_Stock_Code default (0) not null "
                  "constraint CK_Stock_Code check (Code < 100)")
                  .errorText(),
              "");
    const struct
    {
        const char *sql;
        std::vector<int32_t> errors;
    } cases[] = {
        {"alter table Stock add Missing int not null", {4901}},
        {"alter table Stock add qty int null", {2705}},
        {"alter table Stock alter column Twice int null", {4928}},
        {"alter table Stock alter column Nope int null", {4924}},
        // A column with a default, a check or a computed column over it cannot go.
        {"alter table Stock drop column Code", {5074, 5074, 4922}},
        {"alter table Stock drop column qty", {5074, 5074, 4922}},
        {"alter table Stock drop constraint DF_Nothing", {3728}},
        {"alter table Stock alter column Code bigint not null", {5074, 5074, 4922}},
        {"insert into Stock (id, qty) values (9, -1)", {547}},
        {"update Stock set Code = 100 where id = 1", {547}},
        {"alter table Stock add constraint CK_Big check ([qty] > 6)", {547}},
        {"alter table Stock add constraint CK_Stock_qty check ([qty] > 0)", {2714}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errors(c.sql), c.errors) << c.sql;
    // Dropped in the order the column statements write them, everything goes.
    EXPECT_EQ(run("alter table [Stock] drop constraint [DF_Stock_Code]; "
                  "alter table [Stock] drop constraint [CK_Stock_Code]; "
                  "alter table [Stock] drop column Code; "
                  "alter table [Stock] drop column Twice; "
                  "alter table [Stock] drop constraint [CK_Stock_qty]; "
                  "alter table [Stock] drop column qty;")
                  .errorText(),
              "");
    EXPECT_EQ(rows("select name from sys.columns where object_id = object_id('Stock')"),
              (std::vector<std::string>{"id"}));
    EXPECT_EQ(rows("select count(*) from sys.objects where parent_object_id = "
                   "object_id('Stock') and type in ('C', 'D')"),
              (std::vector<std::string>{"0"}));
    EXPECT_EQ(errors("alter table Stock drop column id"), (std::vector<int32_t>{4923}));
}

TEST_F(AlterTable, AlterColumnConvertsAndChecksNulls)
{
    EXPECT_EQ(errors("alter table Stock alter column qty int not null"),
              (std::vector<int32_t>{515}));
    EXPECT_EQ(run("update Stock set qty = 0 where qty is null; "
                  "alter table Stock alter column qty varchar(5) collate Latin1_General_BIN "
                  "not null")
                  .errorText(),
              "");
    EXPECT_EQ(rows("select qty from Stock order by id"),
              (std::vector<std::string>{"5", "0", "7"}));
    EXPECT_EQ(rows("select type_name(system_type_id), max_length, is_nullable, collation_name "
                   "from sys.columns where object_id = object_id('Stock') and name = 'qty'"),
              (std::vector<std::string>{"varchar|5|0|Latin1_General_BIN"}));
    EXPECT_EQ(errors("alter table Stock alter column id int null"),
              (std::vector<int32_t>{5074, 4922}));
}

} // namespace
} // namespace demo::test
