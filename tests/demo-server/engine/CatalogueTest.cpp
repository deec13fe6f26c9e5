// The catalogue views over the sample database, and the catalogue queries the tool sends.

#include "EngineTestSupport.h"

namespace demo::test {
namespace {

using Catalogue = ShopFixture;

TEST_F(Catalogue, ToolQueriesAsFirstWritten)
{
    auto master = engine->openSession("sa", "");
    EXPECT_EQ(rows("select name from master..sysdatabases", master.get()),
              (std::vector<std::string>{"master", "tempdb", "model", "msdb", "Shop"}));
    EXPECT_EQ(
        rows("select name from Shop..sysobjects where type='U' and name<>'dtproperties'",
             master.get()),
        (std::vector<std::string>{"Goods", "OrderLine", "Log", "Pair", "Visit", "Supplier", "Tag",
                                  "Invoice", "Order Details", "O'Brien's Notes", "Odd]Name",
                                  "Customer", "价格表", "AllTypes", "TimePrecision"}));
    EXPECT_EQ(
        rows("select a.name as 列名 ,b.name as 类型, a.length as 长度, a.scale as 标度, "
             "a.isnullable as 允许空 from Shop..syscolumns a, Shop..systypes b, "
             "Shop..sysobjects c  where a.xtype = b.xusertype and a.id = c.id  and "
             "c.xtype='u' and c.status>0 and c.name='Goods' order by a.colorder"),
        (std::vector<std::string>{"id|int|4|0|0", "title|varchar|50|NULL|0", "price|decimal|5|2|1",
                                  "instock|bit|1|0|1", "added|datetime|8|3|1"}));
    RecordingSink data = run("select * from [Shop]..[Goods]");
    ASSERT_EQ(data.results.size(), 1u);
    EXPECT_EQ(data.results[0].rows.size(), 10u);
    EXPECT_EQ(data.results[0].columns[2].type.id, TypeId::Decimal);
    const char *keyQuery = "select syscolumns.name from syscolumns inner join sysindexkeys on "
                           "syscolumns.id = sysindexkeys.id  and syscolumns.colid = "
                           "sysindexkeys.colid where sysindexkeys.indid = 1 and "
                           "sysindexkeys.id = object_id('";
    EXPECT_EQ(rows(std::string(keyQuery) + "OrderLine')"),
              (std::vector<std::string>{"orderno", "lineno"}));
    EXPECT_TRUE(rows(std::string(keyQuery) + "Log')").empty());
    // The old query takes a non-unique clustered index for a key.
    EXPECT_EQ(rows(std::string(keyQuery) + "Supplier')"), std::vector<std::string>{"city"});
    // An apostrophe in the name breaks the unescaped text, as on SQL Server.
    EXPECT_EQ(run(std::string(keyQuery) + "O'Brien's Notes')").errorNumbers().at(0), 102);
}

// The mended queries: sys.* views, names as N'' literals, bracketed or as parameters.
TEST_F(Catalogue, MendedDescriptorQueryGivesDeclaredLengths)
{
    const char *query =
        "select c.name as 列名, t.name as 类型, "
        "case when t.name in (N'nchar', N'nvarchar') and c.max_length <> -1 "
        "then c.max_length / 2 when t.name in (N'decimal', N'numeric') then c.precision "
        "else c.max_length end as 长度, c.scale as 标度, c.is_nullable as 允许空, "
        "c.is_identity, c.is_computed, "
        "case when t.system_type_id = 189 then 1 else 0 end as is_rowversion "
        "from [Shop].sys.columns c join [Shop].sys.types t on t.user_type_id = c.user_type_id "
        "where c.object_id = object_id(N'[Shop].[dbo].[Invoice]') order by c.column_id";
    EXPECT_EQ(rows(query),
              (std::vector<std::string>{"id|int|4|0|0|1|0|0", "customer|nvarchar|50|0|0|0|0|0",
                                        "qty|int|4|0|0|0|0|0", "unitprice|money|8|4|0|0|0|0",
                                        "total|money|8|4|1|0|1|0", "issued|date|3|0|0|0|0|0",
                                        "ver|timestamp|8|0|0|0|0|1"}));
    RecordingSink sink;
    session->executeSql("select c.name, c.max_length, c.precision, c.scale, t.name "
                        "from sys.columns c join sys.types t on t.user_type_id = c.user_type_id "
                        "where c.object_id = object_id(@P1) order by c.column_id",
                        "@P1 nvarchar(300)",
                        {Parameter{"@P1",
                                   {TypeId::NVarChar, 300, 0, 0},
                                   Value{Value::Kind::Text, 0, 0, "dbo.AllTypes", {}},
                                   false}},
                        sink);
    EXPECT_EQ(sink.errorText(), "");
}

TEST_F(Catalogue, TypeNamesOfAliasAndClrTypes)
{
    // sysname is an alias of nvarchar; the CLR types share system type 240, which names no type.
    EXPECT_EQ(
        rows("select c.name, t.name, b.name, c.system_type_id from sys.columns c "
             "inner join sys.tables o on o.object_id = c.object_id "
             "inner join sys.schemas s on s.schema_id = o.schema_id "
             "inner join sys.types t on t.user_type_id = c.user_type_id "
             "left join sys.types b on b.user_type_id = c.system_type_id "
             "where s.name = N'dbo' and o.name = N'AllTypes' and c.name in "
             "(N'c_sysname', N'c_geometry', N'c_rowversion') order by c.column_id"),
        (std::vector<std::string>{"c_sysname|sysname|nvarchar|231", "c_geometry|geometry|NULL|240",
                                  "c_rowversion|timestamp|timestamp|189"}));
}

TEST_F(Catalogue, InformationSchemaViews)
{
    EXPECT_EQ(rows("select TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE from "
                   "INFORMATION_SCHEMA.TABLES where TABLE_SCHEMA = 'sales' order by TABLE_NAME"),
              (std::vector<std::string>{"Shop|sales|Customer|BASE TABLE",
                                        "Shop|sales|价格表|BASE TABLE"}));
    EXPECT_EQ(rows("select COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, "
                   "NUMERIC_SCALE, IS_NULLABLE, COLUMN_DEFAULT from information_schema.columns "
                   "where TABLE_NAME = N'Invoice' and COLUMN_NAME in ('customer', 'unitprice', "
                   "'issued') order by ORDINAL_POSITION"),
              (std::vector<std::string>{"customer|nvarchar|50|NULL|NULL|NO|NULL",
                                        "unitprice|money|NULL|19|4|NO|NULL",
                                        "issued|date|NULL|NULL|NULL|NO|('2008-03-01')"}));
}

TEST_F(Catalogue, BestRowIdentifierFromKeysAndUniqueIndexes)
{
    // Primary key columns, clustered or not.
    const char *pk = "select c.name from sys.indexes i "
                     "join sys.index_columns ic on ic.object_id = i.object_id and "
                     "ic.index_id = i.index_id "
                     "join sys.columns c on c.object_id = ic.object_id and "
                     "c.column_id = ic.column_id "
                     "where i.object_id = object_id(@P1) and i.is_primary_key = 1 "
                     "and ic.is_included_column = 0 order by ic.key_ordinal";
    auto keys = [&](const std::string &table, const char *query) {
        RecordingSink sink;
        Value name{Value::Kind::Text, 0, 0, table, {}};
        session->executeSql(query, "@P1 nvarchar(300)",
                            {Parameter{"@P1", {TypeId::NVarChar, 300, 0, 0}, name, false}}, sink);
        EXPECT_EQ(sink.errorText(), "") << table;
        std::vector<std::string> out;
        for (const auto &r : sink.results.at(0).rows)
            out.push_back(show(r[0]));
        return out;
    };
    EXPECT_EQ(keys("dbo.Supplier", pk), std::vector<std::string>{"code"});
    EXPECT_EQ(keys("[dbo].[Order Details]", pk), std::vector<std::string>{"Order ID"});
    EXPECT_EQ(keys("sales.[价格表]", pk), std::vector<std::string>{"编号"});
    EXPECT_EQ(keys("[dbo].[Odd]]Name]", pk), std::vector<std::string>{"a]b"});
    EXPECT_TRUE(keys("dbo.Tag", pk).empty());
    // Unique, enabled, unfiltered indexes whose key columns are all not nullable.
    const char *unique =
        "select i.index_id, count(*) from sys.indexes i "
        "join sys.index_columns ic on ic.object_id = i.object_id and ic.index_id = i.index_id "
        "where i.object_id = object_id(@P1) and i.is_unique = 1 and i.is_disabled = 0 "
        "and i.has_filter = 0 and ic.is_included_column = 0 and not exists ("
        "select 1 from sys.index_columns k join sys.columns c on c.object_id = k.object_id "
        "and c.column_id = k.column_id where k.object_id = i.object_id and "
        "k.index_id = i.index_id and c.is_nullable = 1) "
        "group by i.index_id order by count(*), i.index_id";
    EXPECT_EQ(keys("dbo.Tag", unique), std::vector<std::string>{"2"});
    EXPECT_TRUE(keys("dbo.Visit", unique).empty()); // non-unique clustered index: no key
    EXPECT_TRUE(keys("dbo.Log", unique).empty());
}

TEST_F(Catalogue, CompatibilityViewsCarrySqlServerNumbers)
{
    EXPECT_EQ(rows("select name, xtype, xusertype, length, prec, scale, status & 0x80, "
                   "isnullable from syscolumns where id = object_id('AllTypes') and name in "
                   "('c_nvarchar', 'c_nvarcharmax', 'c_decimal', 'c_datetime2', 'c_time', "
                   "'c_datetimeoffset', 'c_sysname', 'c_xml', 'c_text', 'c_rowversion', "
                   "'c_hierarchyid') order by colid"),
              (std::vector<std::string>{
                  "c_decimal|106|106|17|38|10|0|1", "c_time|41|41|5|16|7|0|1",
                  "c_datetime2|42|42|8|27|7|0|1", "c_datetimeoffset|43|43|10|34|7|0|1",
                  "c_text|35|35|16|0|NULL|0|1", "c_nvarchar|231|231|100|50|NULL|0|1",
                  "c_nvarcharmax|231|231|-1|-1|NULL|0|1", "c_xml|241|241|-1|-1|NULL|0|1",
                  "c_sysname|231|256|256|128|NULL|0|1", "c_hierarchyid|240|128|892|-1|NULL|0|1",
                  "c_rowversion|189|189|8|8|NULL|0|0"}));
    EXPECT_EQ(rows("select status & 0x80 from syscolumns where id = object_id('Invoice') and "
                   "name = 'id'"),
              std::vector<std::string>{"128"});
    EXPECT_EQ(rows("select count(*) from systypes"), std::vector<std::string>{"34"});
    EXPECT_EQ(rows("select name, xtype, xusertype from systypes where name in ('int', "
                   "'sysname', 'hierarchyid', 'timestamp') order by xusertype"),
              (std::vector<std::string>{"int|56|56", "hierarchyid|240|128", "timestamp|189|189",
                                        "sysname|231|256"}));
    // indid 0 for a heap, 1 for the clustered index, more for the others.
    EXPECT_EQ(rows("select o.name, i.indid, i.name, i.status from sysindexes i join sysobjects o "
                   "on o.id = i.id where o.name in ('Log', 'Goods', 'Supplier') "
                   "order by o.name, i.indid"),
              (std::vector<std::string>{"Goods|1|" +
                                            rows("select name from sysobjects where "
                                                 "xtype = 'PK' and parent_obj = "
                                                 "object_id('Goods')")
                                                .at(0) +
                                            "|2066",
                                        "Log|0|NULL|0", "Supplier|1|IX_Supplier_city|16",
                                        "Supplier|2|" +
                                            rows("select name from sys.objects "
                                                 "where type = 'PK' and "
                                                 "parent_object_id = "
                                                 "object_id('Supplier')")
                                                .at(0) +
                                            "|2050"}));
    EXPECT_EQ(rows("select colid, keyno from sysindexkeys where id = object_id('OrderLine') "
                   "and indid = 1 order by keyno"),
              (std::vector<std::string>{"1|1", "2|2"}));
}

TEST_F(Catalogue, SysViewsDescribeKeysIdentityAndComputedColumns)
{
    EXPECT_EQ(rows("select i.name, i.type, i.is_unique, i.is_primary_key, "
                   "i.is_unique_constraint, i.has_filter from sys.indexes i "
                   "where i.object_id = object_id(N'dbo.Visit')"),
              std::vector<std::string>{"IX_Visit_at|1|0|0|0|0"});
    EXPECT_EQ(rows("select s.name, t.name from sys.tables t join sys.schemas s "
                   "on s.schema_id = t.schema_id where s.name <> 'dbo' order by t.name"),
              (std::vector<std::string>{"sales|Customer", "sales|价格表"}));
    EXPECT_EQ(rows("select name, seed_value, increment_value, last_value "
                   "from sys.identity_columns where object_id = object_id('Invoice')"),
              std::vector<std::string>{"id|100|5|110"});
    EXPECT_EQ(rows("select name, is_computed, definition from sys.computed_columns"),
              std::vector<std::string>{"total|1|([qty]*[unitprice])"});
    run("create table Calc (a int, b varchar(5), c as a * 2 + 1, d as upper(b) + N'x', "
        "e as cast(a as varchar(10)), f as case when a > 0 then 1 else 0 end)\n"
        "insert into Calc (a, b) values (4, 'ab')");
    EXPECT_EQ(rows("select definition from sys.computed_columns where object_id = "
                   "object_id('Calc') order by column_id"),
              (std::vector<std::string>{"([a]*(2)+(1))", "(upper([b])+N'x')",
                                        "(CONVERT([varchar](10),[a]))",
                                        "(case when a > 0 then 1 else 0 end)"}));
    EXPECT_EQ(rows("select c, d, e, f from Calc"), std::vector<std::string>{"9|ABx|4|1"});
    EXPECT_EQ(rows("select columnproperty(object_id('Invoice'), 'id', 'IsIdentity'), "
                   "columnproperty(object_id('Invoice'), 'total', 'IsComputed'), "
                   "type_name(56), schema_name(), db_name(), object_name(object_id('Goods'))"),
              std::vector<std::string>{"1|1|int|dbo|Shop|Goods"});
    EXPECT_EQ(rows("select object_id('Shop..Goods') - object_id('[dbo].[Goods]'), "
                   "object_id('sales.Customer') - object_id('Shop.sales.Customer'), "
                   "object_id('nosuch')"),
              std::vector<std::string>{"0|0|NULL"});
    EXPECT_EQ(rows("select name, database_id from sys.databases where database_id > 4"),
              std::vector<std::string>{"Shop|5"});
}

} // namespace
} // namespace demo::test
