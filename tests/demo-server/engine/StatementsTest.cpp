// DDL, DML, literal conversions and error numbers, checked against what SQL Server does.

#include "EngineTestSupport.h"

namespace demo::test {
namespace {

using Statements = ShopFixture;

TEST_F(Statements, SampleRowsReadBackWithTheirStoredForms)
{
    EXPECT_EQ(rows("select id, title, price, instock, added from Goods where id in (7, 8)"),
              (std::vector<std::string>{"7|Green tea|35.50|1|2008-03-01 00:00:00.0000000",
                                        "8|Chef's knife|NULL|NULL|2008-03-02 09:30:00.0000000"}));
    // Identity from its seed and increment, computed column, default, rowversion counter.
    EXPECT_EQ(rows("select id, total, issued, ver from Invoice order by id"),
              (std::vector<std::string>{"100|710000|2008-03-01|0x00000000000007D1",
                                        "105|1299000|2008-03-05|0x00000000000007D2",
                                        "110|12|2008-03-06|0x00000000000007D3"}));
    // Backslash + line break inside a literal continues it; CHAR() builds real line breaks.
    EXPECT_EQ(rows("select c_nvarcharmax, c_varcharmax from AllTypes where id = 4"),
              (std::vector<std::string>{"one line continued|back\\\nslash and CR LF\\\r\nend"}));
}

struct ConversionCase
{
    const char *type;
    const char *literal;
    const char *expected; // value as shown, or "#" + SQL Server's error number
};

class Conversions : public ShopFixture, public ::testing::WithParamInterface<ConversionCase>
{
};

TEST_P(Conversions, LiteralIntoColumnFollowsSqlServer)
{
    const ConversionCase &c = GetParam();
    RecordingSink create = run(std::string("create table Conv (v ") + c.type + ")");
    ASSERT_EQ(create.errorText(), "");
    RecordingSink ins = run(std::string("insert into Conv (v) values (") + c.literal + ")");
    std::string expected = c.expected;
    if (expected[0] == '#') {
        ASSERT_EQ(ins.errorNumbers().size(), 1u) << c.type << " <- " << c.literal;
        EXPECT_EQ("#" + std::to_string(ins.errorNumbers()[0]), expected) << ins.errorText();
        return;
    }
    ASSERT_EQ(ins.errorText(), "") << c.type << " <- " << c.literal;
    EXPECT_EQ(rows("select v from Conv"), std::vector<std::string>{expected})
        << c.type << " <- " << c.literal;
}

const ConversionCase kConversions[] = {
    // integers and bit
    {"int", "'42'", "42"},
    {"int", "' 42 '", "42"},
    {"int", "''", "0"},
    {"int", "'4.2'", "#245"},
    {"int", "'abc'", "#245"},
    {"int", "'99999999999'", "#248"},
    {"int", "2147483648", "#8115"},
    {"int", "12.9", "12"},
    {"tinyint", "256", "#220"},
    {"smallint", "-32769", "#220"},
    {"bigint", "-9223372036854775808", "-9223372036854775808"},
    {"bit", "5", "1"},
    {"bit", "'TRUE'", "1"},
    {"bit", "'x'", "#245"},
    // exact numerics round half away from zero to the scale
    {"decimal(5,2)", "123.456", "123.46"},
    {"decimal(5,2)", "-0.005", "-0.01"},
    {"decimal(5,2)", "1234.5", "#8115"},
    {"decimal(5,2)", "'12.345'", "12.35"},
    {"decimal(5,2)", "'x'", "#8114"},
    {"numeric(3,0)", "2.5", "3"},
    {"decimal(38,0)", "99999999999999999999999999999999999999",
     "99999999999999999999999999999999999999"},
    {"money", "1.23456", "12346"},
    {"money", "'$1,234.50'", "12345000"},
    {"smallmoney", "214748.3648", "#8115"},
    // approximate numerics
    {"float", "'1e3'", "1000"},
    {"real", "0.1", "0.10000000149011612"},
    // date and time: rounding, ranges, forms
    {"datetime", "'2008-03-01 10:00:00.001'", "2008-03-01 10:00:00.0000000"},
    {"datetime", "'2008-03-01 10:00:00.002'", "2008-03-01 10:00:00.0033333"},
    {"datetime", "'2008-03-01 23:59:59.999'", "2008-03-02 00:00:00.0000000"},
    {"datetime", "'1752-12-31'", "#242"},
    {"datetime", "'2008-02-30'", "#242"},
    {"datetime", "'hello'", "#241"},
    {"datetime", "1", "1900-01-02 00:00:00.0000000"},
    {"datetime", "'Mar 1 2008 10:00PM'", "2008-03-01 22:00:00.0000000"},
    {"datetime", "'03/01/2008'", "2008-03-01 00:00:00.0000000"},
    {"smalldatetime", "'2008-03-01 10:00:29.998'", "2008-03-01 10:00:00.0000000"},
    {"smalldatetime", "'2008-03-01 10:00:29.999'", "2008-03-01 10:01:00.0000000"},
    {"smalldatetime", "'2079-06-07'", "#242"},
    {"date", "'2008-02-30'", "#241"},
    {"date", "5", "#206"},
    {"time(3)", "'10:00:00.12345'", "10:00:00.1230000"},
    {"datetime2(2)", "'2008-03-01 10:00:00.125'", "2008-03-01 10:00:00.1300000"},
    {"datetimeoffset(0)", "'2008-03-01T10:00:00+05:30'", "2008-03-01 10:00:00.0000000 +05:30"},
    // character and binary lengths
    {"char(5)", "'ab'", "ab   "},
    {"varchar(3)", "'abcd'", "#8152"},
    {"varchar(3)", "'abc   '", "abc"},
    {"nvarchar(2)", "N'😀'", "😀"},
    {"nvarchar(1)", "N'😀'", "#8152"},
    {"varchar(10)", "42", "42"},
    // Non-Unicode text keeps only what code page 1252 holds.
    {"varchar(20)", "N'Zoë 抹茶 😀 €'", "Zoë ?? ?? €"},
    {"varchar(20)", "'抹茶'", "??"},
    {"nvarchar(20)", "N'抹茶'", "抹茶"},
    {"binary(4)", "0x01", "0x01000000"},
    {"varbinary(2)", "0x010203", "#8152"},
    {"varbinary(10)", "'abc'", "#257"},
    {"uniqueidentifier", "'x'", "#8169"},
    {"uniqueidentifier", "'6f9619ff-8b86-d011-b42d-00c04fc964ff'",
     "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
    {"uniqueidentifier", "0xFF1996F6868B11D0B42D00C04FC964FF",
     "F69619FF-8B86-D011-B42D-00C04FC964FF"}};

INSTANTIATE_TEST_SUITE_P(Engine, Conversions, ::testing::ValuesIn(kConversions));

struct ErrorCase
{
    const char *sql;
    int32_t number;
};

class Errors : public ShopFixture, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(Errors, CarrySqlServerNumbers)
{
    RecordingSink sink = run(GetParam().sql);
    ASSERT_FALSE(sink.errorNumbers().empty()) << GetParam().sql;
    EXPECT_EQ(sink.errorNumbers()[0], GetParam().number) << sink.errorText();
    EXPECT_GE(sink.errorDones, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Errors,
    ::testing::Values(
        ErrorCase{"select * from nosuch", 208}, ErrorCase{"select * from Shop.dbo.nosuch", 208},
        ErrorCase{"select * from nodb..Goods", 208}, ErrorCase{"select nosuch from Goods", 207},
        ErrorCase{"select * from Goods where id =", 102}, ErrorCase{"select from Goods", 156},
        ErrorCase{"select 'abc", 105}, ErrorCase{"use nosuch", 911},
        ErrorCase{"insert into Goods (id, title) values (7, 'dup')", 2627},
        ErrorCase{"insert into Tag (label) values (N'NEW')", 2601},
        // NULL counts as one value in a unique index.
        ErrorCase{"create unique index UX_city on Supplier (city) "
                  "insert into Supplier (code, name) values ('S0010', N'y')",
                  2601},
        ErrorCase{"insert into Supplier (code, name) values ('S0009', N'x') "
                  "create unique index UX_city on Supplier (city)",
                  1505},
        ErrorCase{"insert into Goods (id) values (100)", 515},
        ErrorCase{"insert into Invoice (id, customer, qty, unitprice) values (1, N'x', 1, 1)",
                  544},
        ErrorCase{"insert into Goods (id, title) values (100, REPLICATE('x', 51))", 8152},
        ErrorCase{"insert into Goods (id, title) values ('abc', 'x')", 245},
        ErrorCase{"insert into Goods values (100, 'x')", 213},
        ErrorCase{"insert into Goods (id, title) values (100)", 109},
        ErrorCase{"insert into AllTypes (id, c_rowversion) values (9, 0x01)", 273},
        ErrorCase{"update Goods set title = NULL where id = 7", 515},
        ErrorCase{"update Invoice set id = 1", 8102},
        ErrorCase{"insert into Invoice (customer, qty, unitprice, total) values (N'x', 1, 1, 1)",
                  271},
        ErrorCase{"create table Goods (x int)", 2714}, ErrorCase{"create database Shop", 1801},
        ErrorCase{"create table nope.T (x int)", 2760},
        ErrorCase{"create unique index UX on Log (at)", 1505},
        ErrorCase{"drop table nosuch", 3701}, ErrorCase{"select 1/0", 8134},
        // Values met row by row: a zero divisor or a value that does not convert stops
        // the statement instead of giving NULL.
        ErrorCase{"select 1 / (id - 7) from Goods", 8134},
        ErrorCase{"select id % (id - 7) from Goods", 8134},
        ErrorCase{"select price / (id - 7) from Goods", 8134},
        ErrorCase{"select id from Goods where 1.5 / (id - 7) > 0", 8134},
        ErrorCase{"select id from Goods where cast(title as int) = 1", 245},
        ErrorCase{"select id from Goods where convert(int, title) > 0", 245},
        ErrorCase{"delete from Goods where cast(title as bigint) = 1", 245},
        ErrorCase{"update Goods set price = 1 where cast(title as decimal(9,2)) = 1", 8114},
        ErrorCase{"select cast(title as datetime) from Goods", 241},
        ErrorCase{"select at from Log, Visit", 209}, ErrorCase{"select x.id from Goods", 4104},
        ErrorCase{"select nosuchfunc(1)", 195}, ErrorCase{"select @nope", 137},
        ErrorCase{"set identity_insert Goods on", 8106},
        ErrorCase{"merge Goods using Log on 1 = 1", 102},
        ErrorCase{"alter view v as select 1", 102}, ErrorCase{"while 1 = 1 print 'x'", 102},
        ErrorCase{"select id, title from Goods union select id from Goods", 205},
        ErrorCase{"select * from Goods except select * from Goods", 102},
        ErrorCase{"select id from AllTypes where c_text = 'x'", 402},
        ErrorCase{"select id from AllTypes order by c_ntext", 306},
        ErrorCase{"select year(c_time) from AllTypes", 8116}));

TEST_F(Statements, IfBlocksAndPrint)
{
    RecordingSink sink = run("if object_id('Pair') is not null drop table Pair\n"
                             "if not exists (select 1 from sys.tables where name = 'Pair')\n"
                             "begin\n"
                             "    create table Pair (x int)\n"
                             "    print 'created'\n"
                             "end\n"
                             "else print 'kept'\n"
                             "if db_id('nosuch') is null print N'no such database'");
    EXPECT_EQ(sink.errorText(), "");
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0].text, "created");
    EXPECT_EQ(sink.messages[0].severity, 0);
    EXPECT_EQ(sink.messages[1].text, "no such database");
    EXPECT_EQ(rows("select name from sys.columns where object_id = object_id('Pair')"),
              std::vector<std::string>{"x"});
}

// freebcp asks for a query's columns with SET FMTONLY ON before it runs the query.
TEST_F(Statements, FmtOnlyDescribesWithoutRunning)
{
    RecordingSink sink = run("SET FMTONLY ON select * from Goods "
                             "delete from Goods SET FMTONLY OFF");
    ASSERT_EQ(sink.results.size(), 1u);
    EXPECT_EQ(sink.results[0].columns.size(), 5u);
    EXPECT_TRUE(sink.results[0].rows.empty());
    EXPECT_EQ(rows("select count(*) from Goods"), std::vector<std::string>{"10"});
}

TEST_F(Statements, InsertTakesAtMostAThousandRows)
{
    std::string sql = "insert into Pair (a, b) values (100, 0)";
    for (int i = 1; i <= 1000; ++i)
        sql += ", (100, " + std::to_string(i) + ")";
    EXPECT_EQ(run(sql).errorNumbers(), std::vector<int32_t>{10738});
}

TEST_F(Statements, StatementErrorsContinueTheBatchCompileErrorsEndIt)
{
    RecordingSink dup = run("insert into Goods (id, title) values (7, 'dup')\nselect 1");
    EXPECT_EQ(dup.errorNumbers(), std::vector<int32_t>{2627});
    EXPECT_EQ(dup.messages[0].line, 1);
    EXPECT_EQ(dup.results.size(), 1u);
    RecordingSink missing = run("select 1\nselect * from nosuch\nselect 2");
    EXPECT_EQ(missing.errorNumbers(), std::vector<int32_t>{208});
    EXPECT_EQ(missing.messages[0].line, 2);
    EXPECT_EQ(missing.results.size(), 1u);
    RecordingSink syntax = run("select 1\nselect * from");
    EXPECT_EQ(syntax.errorNumbers(), std::vector<int32_t>{156});
    EXPECT_TRUE(syntax.results.empty()); // nothing of a batch that does not compile runs
    // A multi-row insert is one statement: a failing row leaves no row behind.
    RecordingSink multi = run("insert into Pair (a, b) values (5, 5), (1, 1)");
    EXPECT_EQ(multi.errorNumbers(), std::vector<int32_t>{2627});
    EXPECT_TRUE(rows("select a from Pair where a = 5").empty());
}

TEST_F(Statements, InsertUpdateDeleteCountRowsAndFollowWhere)
{
    RecordingSink ins = run("insert into Log (at, msg) values ('2009-01-01', N'a'), "
                            "('2009-01-02', NULL), ('2009-01-03', N'c')");
    EXPECT_EQ(ins.counts, std::vector<uint64_t>{3});
    RecordingSink upd = run("update Log set msg = N'was null' where msg is null and at > "
                            "'2009-01-01'");
    EXPECT_EQ(upd.counts, std::vector<uint64_t>{1});
    EXPECT_EQ(rows("select msg from Log where at = '2009-01-02'"),
              std::vector<std::string>{"was null"});
    RecordingSink del = run("delete from Log where at >= '2009-01-01' or msg = N'started'");
    EXPECT_EQ(del.counts, std::vector<uint64_t>{5});
    // Comparisons ignore case and trailing blanks, as the default collation does.
    EXPECT_EQ(rows("select id from Goods where title = 'GREEN TEA  '"),
              std::vector<std::string>{"7"});
    // UPDATE reads the old values on the right-hand side and recomputes computed columns.
    run("update Invoice set qty = qty + 1 where id = 100");
    EXPECT_EQ(rows("select qty, total from Invoice where id = 100"),
              std::vector<std::string>{"3|1065000"});
}

TEST_F(Statements, IdentityInsertAndIdentityValues)
{
    EXPECT_EQ(run("set identity_insert Invoice on\n"
                  "insert into Invoice (id, customer, qty, unitprice) values (500, N'x', 1, 1)\n"
                  "set identity_insert Invoice off\n"
                  "insert into Invoice (customer, qty, unitprice) values (N'y', 1, 1)")
                  .errorText(),
              "");
    EXPECT_EQ(run("create unique index UX_customer on Invoice (customer)").errorText(), "");
    EXPECT_EQ(rows("select id from Invoice where id >= 500 order by id"),
              (std::vector<std::string>{"500", "505"}));
    EXPECT_EQ(rows("select scope_identity()"), std::vector<std::string>{"505"});
}

TEST_F(Statements, DateFormatAndLanguageChangeHowAmbiguousDatesRead)
{
    const char *query = "select cast('2008-03-01' as datetime), cast('2008-03-01' as date), "
                        "cast('2008-03-01T00:00:00' as datetime), cast('20080301' as datetime), "
                        "cast('01/03/2008' as datetime)";
    for (const char *setting :
         {"set dateformat dmy", "set language british", "set language Deutsch"}) {
        run(setting);
        EXPECT_EQ(rows(query),
                  std::vector<std::string>{
                      "2008-01-03 00:00:00.0000000|2008-03-01|2008-03-01 00:00:00.0000000|"
                      "2008-03-01 00:00:00.0000000|2008-03-01 00:00:00.0000000"})
            << setting;
    }
    run("set language us_english");
    EXPECT_EQ(rows(query),
              std::vector<std::string>{
                  "2008-03-01 00:00:00.0000000|2008-03-01|2008-03-01 00:00:00.0000000|"
                  "2008-03-01 00:00:00.0000000|2008-01-03 00:00:00.0000000"});
    // The misreading reaches stored rows too.
    run("set dateformat dmy\ninsert into Log (at, msg) values ('2008-03-01 10:00:00', N'dmy')");
    EXPECT_EQ(rows("select at from Log where msg = N'dmy'"),
              std::vector<std::string>{"2008-01-03 10:00:00.0000000"});
    EXPECT_EQ(run("set dateformat xyz").errorNumbers(), std::vector<int32_t>{2741});
}

TEST_F(Statements, UseChangesOnlyThisSessionsDatabase)
{
    auto other = engine->openSession("sa", "");
    EXPECT_EQ(other->currentDatabase(), "master");
    RecordingSink use = run("use [master]", other.get());
    RecordingSink toShop = run("USE shop", other.get());
    ASSERT_EQ(toShop.dbChanges.size(), 1u);
    EXPECT_EQ(toShop.dbChanges[0], (std::pair<std::string, std::string>{"Shop", "master"}));
    EXPECT_EQ(session->currentDatabase(), "Shop");
    EXPECT_EQ(rows("select db_name()", other.get()), std::vector<std::string>{"Shop"});
    EXPECT_THROW(engine->openSession("sa", "nosuch"), std::runtime_error);
    EXPECT_TRUE(engine->databaseExists("SHOP"));
    EXPECT_FALSE(engine->databaseExists("nosuch"));
}

TEST_F(Statements, CastAndConvertToTextFollowTheStyles)
{
    // Stored values and constants give the same text.
    for (const char *src : {"added", "cast('2008-03-02T09:30:00' as datetime)"}) {
        std::string q =
            std::string("select cast(") + src + " as varchar(30)), convert(varchar(30), " + src +
            ", 120), convert(varchar(30), " + src + ", 121), convert(char(10), " + src +
            ", 103), convert(varchar(30), " + src + ", 126) from Goods where id = 8";
        EXPECT_EQ(rows(q), std::vector<std::string>{"Mar  2 2008  9:30AM|2008-03-02 09:30:00|"
                                                    "2008-03-02 09:30:00.000|02/03/2008|"
                                                    "2008-03-02T09:30:00"})
            << src;
    }
    EXPECT_EQ(rows("select cast(unitprice as varchar(20)), cast(total as varchar(20)), "
                   "cast(1234567.0e0 as varchar(20)), cast(issued as varchar(20)) "
                   "from Invoice where id = 100"),
              std::vector<std::string>{"35.50|71.00|1.23457e+006|2008-03-01"});
    EXPECT_EQ(run("select convert(varchar(30), added, 999) from Goods").errorNumbers(),
              std::vector<int32_t>{281});
}

// char/varchar hold code page 1252 bytes, nchar/nvarchar UTF-16LE: casts to and from binary
// and CHAR(n) work in those bytes.
TEST_F(Statements, TextAndBytesConvertInTheirCharacterSets)
{
    EXPECT_EQ(rows("select cast('a' + char(233) as varbinary(10)), "
                   "cast(N'a' + nchar(233) as varbinary(10)), cast(0x61E962 as varchar(10)), "
                   "cast(0x6100E900 as nvarchar(10)), char(128), char(300), "
                   "cast(cast(0x81809D as varchar(5)) as varbinary(5)), cast(0x41 as char(3))"),
              std::vector<std::string>{"0x61E9|0x6100E900|aéb|aé|€|NULL|0x81809D|A  "});
}

TEST_F(Statements, ConversionsAndDivisionRowByRow)
{
    EXPECT_EQ(rows("select id, cast(price as int), try_cast(title as int), 100 / id, "
                   "100 % id, cast(added as date), cast('3' + cast(id as varchar(5)) as int) "
                   "from Goods where id in (1, 8) order by id"),
              (std::vector<std::string>{"1|12|NULL|100|0|2008-01-15|31",
                                        "8|NULL|NULL|12|4|2008-03-02|38"}));
    EXPECT_EQ(rows("select id, cast(price as decimal(9,1)), cast(price as money), "
                   "cast(id as sql_variant) from Goods where cast(added as date) = '2008-01-20'"),
              std::vector<std::string>{"2|48.3|482500|2"});
    RecordingSink conversion = run("select id from Goods where cast(title as int) = 1");
    ASSERT_EQ(conversion.errorNumbers(), std::vector<int32_t>{245});
    EXPECT_EQ(conversion.messages[0].text,
              "Conversion failed when converting the varchar value 'Black tea' to data type int.");
    // A zero divisor ends the statement only; a failed conversion ends the batch.
    RecordingSink divide = run("select 1 / (id - 7) from Goods\nselect 2");
    EXPECT_EQ(divide.errorNumbers(), std::vector<int32_t>{8134});
    EXPECT_EQ(divide.messages[0].text, "Divide by zero error encountered.");
    ASSERT_FALSE(divide.results.empty());
    EXPECT_EQ(divide.results.back().rows.size(), 1u);
    EXPECT_EQ(show(divide.results.back().rows[0][0]), "2");
    RecordingSink cast = run("delete from Goods where cast(title as int) = 1\nselect 2");
    EXPECT_EQ(cast.errorNumbers(), std::vector<int32_t>{245});
    EXPECT_TRUE(cast.results.empty());
    EXPECT_EQ(rows("select count(*) from Goods"), std::vector<std::string>{"10"});
}

TEST_F(Statements, SelectFeatures)
{
    EXPECT_EQ(rows("select top 2 title as 名称, price * 2 as [double] from Goods "
                   "where price is not null order by price desc"),
              (std::vector<std::string>{"Kettle|318.00", "Teapot \"Classic\"|259.80"}));
    EXPECT_EQ(rows("select count(*) from Goods g left join OrderLine o on o.orderno = g.id"),
              std::vector<std::string>{"10"});
    EXPECT_EQ(rows("select g.title from dbo.Goods as g inner join Shop.dbo.Goods h "
                   "on h.id = g.id + 1 where h.title like 'gree%'"),
              std::vector<std::string>{"Kettle"});
    EXPECT_EQ(rows("select upper(msg), count(*) from Log group by msg order by 1"),
              (std::vector<std::string>{"NULL|1", "ORDER 1001 PLACED|1", "STARTED|2"}));
    run("insert into Log (at, msg) values ('2009-05-06', N'STARTED')");
    EXPECT_EQ(rows("select count(*) from Log group by msg having count(*) > 1"),
              std::vector<std::string>{"3"}); // case-insensitive groups
    EXPECT_EQ(rows("select year(at), month(at), day(at) from Log where at > '2009-01-01'"),
              std::vector<std::string>{"2009|5|6"});
    EXPECT_EQ(rows("select id, price from Goods where id < 3 union all "
                   "select orderno - 1000, qty from OrderLine where orderno = 1002 "
                   "union select 1, 12 order by price desc, id"),
              (std::vector<std::string>{"2|48.25", "1|12.00", "2|10.00"}));
    EXPECT_EQ(rows("select isnull(price, 0), 'a' + title from Goods where id = 8"),
              std::vector<std::string>{"0.00|aChef's knife"});
    RecordingSink typed = run("select N'x' as n, 1.50 as d, 7 as i, price from Goods where 1 = 0");
    ASSERT_EQ(typed.results.size(), 1u);
    const auto &cols = typed.results[0].columns;
    EXPECT_EQ(cols[0].name, "n");
    EXPECT_EQ(cols[0].type.id, TypeId::NVarChar);
    EXPECT_EQ(cols[1].type.id, TypeId::Numeric);
    EXPECT_EQ(cols[1].type.scale, 2);
    EXPECT_EQ(cols[2].type.id, TypeId::Int);
    EXPECT_EQ(cols[3].type.id, TypeId::Decimal);
    EXPECT_EQ(cols[3].type.precision, 9);
}

} // namespace
} // namespace demo::test

namespace demo::test {
namespace {

// Whatever arrives, the engine answers with a result or an error and stays usable.
TEST_F(Statements, MalformedInputGetsAnErrorNeverACrash)
{
    const std::string deep(2000, '(');
    const std::vector<std::string> inputs = {"((((",
                                             "select " + deep + "1",
                                             "select 99999999999999999999999999999999999999999",
                                             "create table x (a varchar(99999999999))",
                                             "select 'abc",
                                             "/* unterminated",
                                             "select [abc",
                                             "select N'",
                                             "select @@",
                                             std::string("select \0\xff", 9),
                                             "select 1e999",
                                             "select -",
                                             "insert into",
                                             "select cast(1 as decimal(99,2))",
                                             "select convert(int, 'x')",
                                             "select * from Goods where id = 1 and",
                                             "set",
                                             "use",
                                             "select top (-1) * from Goods",
                                             "select * from Goods g, Goods g",
                                             "insert into Goods (id, title) values (1e300, 'x')",
                                             "select 1 from",
                                             "go"};
    for (const auto &sql : inputs) {
        RecordingSink sink = run(sql);
        EXPECT_FALSE(sink.errorNumbers().empty() && sink.results.empty()) << sql;
    }
    EXPECT_EQ(rows("select count(*) from Goods"), std::vector<std::string>{"10"});
}

} // namespace
} // namespace demo::test

namespace demo::test {
namespace {

TEST_F(Statements, TransactionsCommitAndRollBack)
{
    auto other = engine->openSession("sa", "Shop");
    EXPECT_EQ(run("begin tran\ninsert into Pair (a, b) values (7, 7)\nrollback").errorText(), "");
    EXPECT_TRUE(rows("select a from Pair where a = 7").empty());
    EXPECT_EQ(run("begin transaction\ninsert into Pair (a, b) values (8, 8)\n"
                  "insert into Pair (a, b) values (1, 1)\nselect @@trancount")
                  .errorNumbers(),
              std::vector<int32_t>{2627});
    // The failed statement is undone alone; the transaction goes on and commits.
    run("commit");
    EXPECT_EQ(rows("select a from Pair where a = 8", other.get()), std::vector<std::string>{"8"});
    // Transaction manager requests behave the same way.
    session->beginTransaction();
    run("delete from Pair where a = 8");
    session->rollback();
    EXPECT_EQ(rows("select count(*) from Pair where a = 8"), std::vector<std::string>{"1"});
    EXPECT_EQ(run("commit").errorNumbers(), std::vector<int32_t>{3902});
}

} // namespace
} // namespace demo::test
