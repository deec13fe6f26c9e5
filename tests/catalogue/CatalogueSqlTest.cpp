#include "CatalogueSql.h"
#include "Loader.h"
#include "Odbc.h"

#include <gtest/gtest.h>

namespace sqlext {
namespace {

TEST(CatalogueSqlTest, NamesReachTheTextOnlyQuoted)
{
    const TableName odd{"sales team", "O'Brien]s"};
    const std::string descriptors = descriptorSql(odd);
    EXPECT_NE(descriptors.find("s.name = N'sales team' and o.name = N'O''Brien]s'"),
              std::string::npos)
        << descriptors;
    const std::string keys = keyCandidatesSql(odd);
    EXPECT_NE(keys.find("s.name = N'sales team' and o.name = N'O''Brien]s'"), std::string::npos)
        << keys;
    EXPECT_EQ(rowsSql("My DB", odd), "select * from [My DB].[sales team].[O'Brien]]s]");
    EXPECT_EQ(rowsSql("Shop", TableName{"", "Goods"}), "select * from Shop.dbo.Goods");
    EXPECT_EQ(rowsSql("Shop", TableName{"dbo", "order"}), "select * from Shop.dbo.[order]");
    EXPECT_EQ(rowsSql("Shop", TableName{"", "Goods"}, {"id", "unit price"}, nullptr),
              "select id,[unit price] from Shop.dbo.Goods");
    EXPECT_EQ(rowsSql("Shop", TableName{"", "Goods"}, {}, nullptr, true),
              "select top (0) * from Shop.dbo.Goods");
}

// Each variant brings its base type, precision, scale, length and exact float value along,
// before the table's columns.
TEST(CatalogueSqlTest, VariantsComeWithTheirProperties)
{
    std::vector<ColumnFacts> facts(3);
    facts[0].name = "id";
    facts[0].systemTypeId = 56;
    facts[1].name = "v]1";
    facts[1].systemTypeId = 98;
    facts[2].name = "w";
    facts[2].systemTypeId = 98;
    const std::string sql = rowsSql("Shop", {"dbo", "T"}, &facts);
    const std::string v = "sql_variant_property([v]]1], ";
    EXPECT_EQ(sql.rfind("select cast(" + v + "'BaseType') as nvarchar(128)), cast(" + v +
                            "'Precision') as int), cast(" + v + "'Scale') as int), cast(" + v +
                            "'MaxLength') as int), case when cast(" + v +
                            "'BaseType') as nvarchar(128)) in (N'float', N'real') then cast("
                            "[v]]1] as float) end, cast(sql_variant_property(w, ",
                        0),
              0u)
        << sql;
    EXPECT_NE(sql.find(" then cast(w as float) end, * from Shop.dbo.T"), std::string::npos) << sql;
    EXPECT_EQ(rowsSql("Shop", {"dbo", "T"}, nullptr), "select * from Shop.dbo.T");
}

TEST(CatalogueSqlTest, ListsAndKeysAskWhatTheRulesNeed)
{
    EXPECT_EQ(databaseListSql(), "select name from master..sysdatabases");
    EXPECT_NE(tableListSql().find("o.name <> N'dtproperties'"), std::string::npos);
    const std::string keys = keyCandidatesSql({"dbo", "t"});
    for (const char *part :
         {"i.is_unique = 1", "i.is_disabled = 0", "i.is_hypothetical = 0", "i.has_filter = 0",
          "c.system_type_id", "ic.key_ordinal > 0", "order by i.index_id, ic.key_ordinal"})
        EXPECT_NE(keys.find(part), std::string::npos) << part;
    EXPECT_NE(descriptorSql({"dbo", "t"}).find("order by c.column_id"), std::string::npos);
    // Masks only where the server has them (2016, major version 13, and later).
    EXPECT_EQ(descriptorSql({"dbo", "t"}, 12).find("masked"), std::string::npos);
    EXPECT_NE(descriptorSql({"dbo", "t"}, 13).find("left join sys.masked_columns mc"),
              std::string::npos);
}

// Every table has its own entry, and every entry reads back as its table.
TEST(CatalogueSqlTest, TableEntriesNameOneTableEach)
{
    const struct
    {
        TableName table;
        std::string entry;
    } cases[] = {
        {{"dbo", "Goods"}, "Goods"},
        {{"sales", "Orders"}, "sales.Orders"},
        {{"dbo", "sales.Customer"}, "[sales.Customer]"},
        {{"sales", "Customer"}, "sales.Customer"},
        {{"dbo", " lead"}, "[ lead]"},
        {{"dbo", "lead"}, "lead"},
        {{"dbo", "lead\t"}, "[lead\t]"},
        {{"DBO", "Goods"}, "DBO.Goods"},
        {{"my.schema", "t"}, "[my.schema].t"},
        {{"dbo", "Odd]Name"}, "[Odd]]Name]"},
        {{"dbo", "[x]"}, "[[x]]]"},
        {{"sales", "a b"}, "sales.a b"},
        {{"dbo", "价格表"}, "价格表"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tableEntry(c.table), c.entry);
        EXPECT_EQ(parseTableEntry(c.entry), c.table) << c.entry;
    }
    EXPECT_EQ(tableEntry({"", "Goods"}), "Goods");
}

TEST(CatalogueSqlTest, TypedTableNames)
{
    const struct
    {
        std::string text;
        std::optional<TableName> table;
    } cases[] = {
        {"[sales].[Customer]", TableName{"sales", "Customer"}},
        {"sales.[a.b]", TableName{"sales", "a.b"}},
        {"[sales.Customer]", TableName{"dbo", "sales.Customer"}},
        {"[ lead]", TableName{"dbo", " lead"}},
        {"[a]]]", TableName{"dbo", "a]"}},
        {" lead", std::nullopt}, // blanks at the ends of a bare name: write it in brackets
        {"lead ", std::nullopt},
        {"", std::nullopt},
        {"[]", std::nullopt},
        {".t", std::nullopt},
        {"s.", std::nullopt},
        {"a.b.c", std::nullopt},
        {"[a", std::nullopt},
        {"[a]b", std::nullopt},
        {"a]b", std::nullopt},
        {"[a].[b].[c]", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseTableEntry(c.text), c.table) << c.text;
}

TEST(ColumnFactsTest, DeclaredLengthAndShownType)
{
    struct Case
    {
        const char *type;
        const char *base;
        int systemTypeId;
        int maxLength;
        int precision;
        const char *shown;
        int length;
    };
    const Case cases[] = {
        {"nvarchar", "nvarchar", 231, 80, 0, "nvarchar", 40},
        {"nchar", "nchar", 239, 20, 0, "nchar", 10},
        {"nvarchar", "nvarchar", 231, -1, 0, "nvarchar", -1},
        {"varchar", "varchar", 167, 40, 0, "varchar", 40},
        {"varbinary", "varbinary", 165, -1, 0, "varbinary", -1},
        {"binary", "binary", 173, 16, 0, "binary", 16},
        {"decimal", "decimal", 106, 9, 18, "decimal", 18},
        {"numeric", "numeric", 108, 5, 9, "numeric", 9},
        {"int", "int", 56, 4, 10, "int", 4},
        {"sysname", "nvarchar", 231, 256, 0, "nvarchar", 128},
        {"hierarchyid", "", 240, 892, 0, "hierarchyid", 892},
        {"geography", "hierarchyid", 240, -1, 0, "geography", -1},
        {"timestamp", "timestamp", 189, 8, 0, "timestamp", 8},
    };
    for (const Case &c : cases) {
        ColumnFacts f;
        f.typeName = c.type;
        f.baseTypeName = c.base;
        f.systemTypeId = c.systemTypeId;
        f.maxLength = c.maxLength;
        f.precision = c.precision;
        EXPECT_EQ(f.shownType(), c.shown) << c.type;
        EXPECT_EQ(f.declaredLength(), c.length) << c.type;
    }
}

TEST(ChooseKeyTest, BestRowIdentifier)
{
    using K = KeyCandidate;
    using V = std::vector<std::string>;
    struct Case
    {
        const char *what;
        std::vector<K> candidates;
        V key;
    };
    const Case cases[] = {
        {"no unique index", {}, {}},
        {"primary key in key order", {{1, true, "b", false}, {1, true, "a", false}}, {"b", "a"}},
        {"nonclustered primary key beats a smaller unique index",
         {{2, false, "u", false}, {3, true, "x", false}, {3, true, "y", false}},
         {"x", "y"}},
        {"unique index with a nullable column is no key",
         {{2, false, "n", true}, {3, false, "a", false}, {3, false, "b", false}},
         {"a", "b"}},
        {"fewest columns first",
         {{2, false, "a", false},
          {2, false, "b", false},
          {2, false, "c", false},
          {5, false, "d", false},
          {5, false, "e", false}},
         {"d", "e"}},
        {"lowest index id on a tie", {{4, false, "p", false}, {3, false, "q", false}}, {"q"}},
        {"only nullable unique indexes", {{2, false, "n", true}}, {}},
        {"a rowversion is no key, not even the primary key",
         {{1, true, "rv", false, true}, {2, false, "rv", false, true}, {3, false, "code", false}},
         {"code"}},
        {"nor part of one", {{2, false, "a", false}, {2, false, "rv", false, true}}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(chooseKey(c.candidates), c.key) << c.what;
}

TEST(FieldTypeTest, FollowsTheTypeTable)
{
    struct Case
    {
        const char *type;
        int precision;
        int scale;
        bool isMax;
        bool identity;
        TFieldType expected;
    };
    const Case cases[] = {
        {"tinyint", 3, 0, false, false, ftSmallint},
        {"smallint", 5, 0, false, false, ftSmallint},
        {"int", 10, 0, false, false, ftInteger},
        {"int", 10, 0, false, true, ftAutoInc},
        {"bigint", 19, 0, false, true, ftLargeint},
        {"bit", 1, 0, false, false, ftBoolean},
        {"real", 24, 0, false, false, ftFloat},
        {"float", 53, 0, false, false, ftFloat},
        {"decimal", 9, 0, false, false, ftInteger},
        {"numeric", 10, 0, false, false, ftBCD},
        {"decimal", 9, 2, false, false, ftBCD},
        {"money", 19, 4, false, false, ftBCD},
        {"smallmoney", 10, 4, false, false, ftBCD},
        {"char", 5, 0, false, false, ftFixedChar},
        {"varchar", 20, 0, false, false, ftString},
        {"varchar", 0, 0, true, false, ftMemo},
        {"nchar", 5, 0, false, false, ftWideString},
        {"nvarchar", 20, 0, false, false, ftWideString},
        {"nvarchar", 0, 0, true, false, ftMemo},
        {"text", 0, 0, false, false, ftMemo},
        {"ntext", 0, 0, false, false, ftMemo},
        {"xml", 0, 0, false, false, ftMemo},
        {"binary", 4, 0, false, false, ftBytes},
        {"varbinary", 10, 0, false, false, ftVarBytes},
        {"varbinary", 0, 0, true, false, ftBlob},
        {"timestamp", 8, 0, false, false, ftVarBytes},
        {"hierarchyid", 0, 0, false, false, ftVarBytes},
        {"geography", 0, 0, true, false, ftVarBytes},
        {"image", 0, 0, false, false, ftBlob},
        {"date", 10, 0, false, false, ftDate},
        {"time", 16, 7, false, false, ftTime},
        {"datetime", 23, 3, false, false, ftDateTime},
        {"smalldatetime", 16, 0, false, false, ftDateTime},
        {"datetime2", 27, 7, false, false, ftDateTime},
        {"datetimeoffset", 34, 7, false, false, ftDateTime},
        {"uniqueidentifier", 36, 0, false, false, ftGuid},
        {"sql_variant", 0, 0, false, false, ftVariant},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fieldTypeFor(c.type, c.precision, c.scale, c.isMax, c.identity), c.expected)
            << c.type << " p" << c.precision << " s" << c.scale << (c.isMax ? " max" : "");
}

TEST(DateTimeTextTest, DriverTextsBecomeTextForms)
{
    struct Case
    {
        const char *driver;
        const char *type;
        int scale;
        const char *expected;
    };
    const Case cases[] = {
        {"2008-03-01", "date", 0, "2008-03-01"},
        {"1-01-01", "date", 0, "0001-01-01"},
        {"1-01-01 00:00:00.0000000", "datetime2", 7, "0001-01-01T00:00:00.0000000"},
        {"2008-03-01 00:00:00.000", "datetime", -1, "2008-03-01T00:00:00"},
        {"2008-03-02 09:30:00.003", "datetime", -1, "2008-03-02T09:30:00.003"},
        {"2079-06-06 23:59:00", "smalldatetime", -1, "2079-06-06T23:59:00"},
        {"0001-01-01 00:00:00.0000000", "datetime2", 7, "0001-01-01T00:00:00.0000000"},
        {"9999-12-31 23:59:59.9999999", "datetime2", 7, "9999-12-31T23:59:59.9999999"},
        {"2008-03-01 09:30:00.12", "datetime2", 2, "2008-03-01T09:30:00.12"},
        {"23:59:59.997", "time", 3, "23:59:59.997"},
        {"09:30:00", "time", 0, "09:30:00"},
        {"2008-03-01 09:30:00.12 +08:00", "datetimeoffset", 2, "2008-03-01T09:30:00.12+08:00"},
        {"2008-03-01 09:30:00 -05:30", "datetimeoffset", 0, "2008-03-01T09:30:00-05:30"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dateTimeTextForm(c.driver, c.type, c.scale), c.expected) << c.driver;
}

TEST(WideTextTest, RoundTripsBeyondTheBasicPlane)
{
    const std::string samples[] = {"", "abc", "绿茶", "𝄞 clef 😀", "mixed é ü 中 𠀀"};
    for (const std::string &s : samples) {
        const auto wide = toSqlWide(s);
        EXPECT_EQ(fromSqlWide(wide.data(), wide.size()), s);
    }
    EXPECT_EQ(toSqlWide("😀").size(), 2u); // a surrogate pair
    // Broken UTF-8 becomes the replacement character, never a crash.
    const auto broken = toSqlWide(std::string("a\xE4\xB8", 3));
    EXPECT_EQ(fromSqlWide(broken.data(), broken.size()), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
} // namespace sqlext

namespace sqlext {
namespace {

// One descriptor row in result column order; NULL where the catalogue has nothing.
std::vector<DescriptorCell> descriptorRow(std::vector<const char *> cells)
{
    std::vector<DescriptorCell> row;
    for (const char *c : cells)
        row.push_back(c ? DescriptorCell(c) : DescriptorCell());
    return row;
}

TEST(ColumnFactsTest, DescriptorRowsFoldIntoWholeColumns)
{
    // name, type, base, system type, max length, precision, scale, nullable, identity,
    // computed, user type, type schema, computed definition, persisted, seed, increment,
    // default name, default definition, system named, collation, database collation,
    // sparse, rowguidcol, filestream, check name[, masking function]
    std::vector<ColumnFacts> facts;
    for (const auto &row : {
             descriptorRow({"id",    "decimal", "decimal",
                            "106",   "13",      "25",
                            "0",     "0",       "1",
                            "0",     "0",       "sys",
                            nullptr, nullptr,   "1234567890123456789012",
                            "-3",    nullptr,   nullptr,
                            nullptr, nullptr,   "Latin1_General_CI_AS",
                            "0",     "0",       "0",
                            nullptr}),
             descriptorRow(
                 {"qty",   "int",   "int",      "56",    "4",   "10",    "0",
                  "0",     "0",     "0",        "0",     "sys", nullptr, nullptr,
                  nullptr, nullptr, "DF_t_qty", "((1))", "0",   nullptr, "Latin1_General_CI_AS",
                  "0",     "0",     "0",        "CK_a"}),
             descriptorRow(
                 {"qty",   "int",   "int",      "56",    "4",   "10",    "0",
                  "0",     "0",     "0",        "0",     "sys", nullptr, nullptr,
                  nullptr, nullptr, "DF_t_qty", "((1))", "0",   nullptr, "Latin1_General_CI_AS",
                  "0",     "0",     "0",        "CK_b"}),
             descriptorRow({"total",       "int",   "int",
                            "56",          "4",     "10",
                            "0",           "1",     "0",
                            "1",           "0",     "sys",
                            "([qty]*(2))", "1",     nullptr,
                            nullptr,       nullptr, nullptr,
                            nullptr,       nullptr, "Latin1_General_CI_AS",
                            "0",           "0",     "0",
                            nullptr}),
             descriptorRow({"phone",
                            "Phone",
                            "varchar",
                            "167",
                            "20",
                            "0",
                            "0",
                            "1",
                            "0",
                            "0",
                            "1",
                            "sales",
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            "Latin1_General_BIN",
                            "Latin1_General_CI_AS",
                            "1",
                            "0",
                            "0",
                            nullptr,
                            "partial(1,\"XX\",0)"}),
         })
        foldDescriptorRow(facts, row);
    ASSERT_EQ(facts.size(), 4u);

    const ColumnDescriptor id = facts[0].descriptor();
    EXPECT_EQ(id.type, "decimal");
    EXPECT_EQ(id.length, "25");
    EXPECT_TRUE(id.identity);
    EXPECT_EQ(id.identitySeed, "1234567890123456789012");
    EXPECT_EQ(id.identityIncrement, "-3");

    const ColumnDescriptor qty = facts[1].descriptor();
    EXPECT_EQ(qty.checks, (std::vector<std::string>{"CK_a", "CK_b"}));
    EXPECT_EQ(qty.defaultName, "DF_t_qty");
    EXPECT_EQ(qty.defaultDefinition, "((1))");
    EXPECT_FALSE(qty.defaultSystemNamed);
    EXPECT_TRUE(qty.computed.empty());

    const ColumnDescriptor total = facts[2].descriptor();
    EXPECT_EQ(total.computed, "([qty]*(2))");
    EXPECT_TRUE(total.persisted);
    EXPECT_FALSE(total.definitionHidden);
    // Without VIEW DEFINITION the catalogue gives NULL definitions: no line rather than a
    // different column.
    ColumnFacts hidden = facts[2];
    hidden.computedDefinition.clear();
    EXPECT_TRUE(hidden.descriptor().definitionHidden);
    hidden = facts[0];
    hidden.identitySeed.clear();
    EXPECT_TRUE(hidden.descriptor().definitionHidden);

    const ColumnDescriptor phone = facts[3].descriptor();
    EXPECT_TRUE(phone.userType);
    EXPECT_EQ(phone.typeSchema, "sales");
    EXPECT_EQ(phone.typeName, "Phone");
    EXPECT_EQ(phone.collation, "Latin1_General_BIN");
    EXPECT_EQ(phone.databaseCollation, "Latin1_General_CI_AS");
    EXPECT_TRUE(phone.sparse);
    EXPECT_EQ(columnStatement(ColumnStatement::Add, {"dbo", "t"}, phone),
              "alter table [t] add phone [sales].[Phone] collate Latin1_General_BIN sparse masked "
              "with (function = 'partial(1,\"XX\",0)') null;");
}

} // namespace
} // namespace sqlext
