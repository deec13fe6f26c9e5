// The controller against a live server: the demo server, or a real SQL Server when
// SQLEXT_TEST_SERVER, SQLEXT_TEST_USER and SQLEXT_TEST_PASSWORD are set (with fixture.sql
// loaded there).

#include "Controller.h"
#include "FilteredRows.h"
#include "RowLoad.h"
#include "TableSteps.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace sqlext {
namespace {

// Name of the fixture database. openFixture checks that the server lists it and then makes it
// current, so most tests start from its table list.
constexpr const char *kDatabase = "SqlextCat";

// Runs while the program starts, before any test calls testing::requireServer, so the demo server
// gets the fixture to load and a generated table SqlextCat.Big of 100000 rows. The bool exists
// only so the lambda can run at namespace scope. LargeTableLoads counts on that row count.
const bool kArgumentsSet = [] {
    testing::setDemoServerArguments(
        {"--load", SQLEXT_CATALOGUE_FIXTURE, "--generate", "SqlextCat.Big:100000"});
    return true;
}();

// Linear search. The lists it gets are short lists of database or table names.
bool contains(const std::vector<std::string> &list, const std::string &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Reads one field of every record as text, so a whole column compares with a vector in one
// EXPECT_EQ. A NULL cell becomes "<null>", which keeps it apart from an empty non-null text; for
// example, a date column of two values and two NULLs reads {"0001-01-01", "9999-12-31", "<null>",
// "<null>"}.
std::vector<std::string> column(TDataSet &ds, std::size_t field)
{
    std::vector<std::string> out;
    for (std::size_t r = 0; r < ds.RecordCount(); ++r) {
        const CellRef v = ds.ValueAt(r, field);
        out.push_back(v.isNull ? "<null>" : std::string(v.text));
    }
    return out;
}

// Each test gets a fresh Controller that is not yet connected. The fixture's server details come
// from the shared test server.
class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // requireServer gives null when no server can be used. GTEST_SKIP inside SetUp then skips
        // the test body, so the bodies can use m_server without checking it.
        m_server = testing::requireServer();
        if (!m_server)
            GTEST_SKIP() << testing::whyNoServer();
    }

    // Connected, with the fixture database chosen.
    std::vector<std::string> openFixture()
    {
        // The missing database is reported as a non-fatal failure that names its cause, because
        // changeDatabase on an unknown name throws DbError right after (see FailureTable).
        const auto databases =
            m_controller.connect(m_server->server, m_server->user, m_server->password);
        if (!contains(databases, kDatabase))
            ADD_FAILURE() << "database " << kDatabase << " is missing: load fixture.sql";
        // changeDatabase gives no value for an empty name (EmptyDatabaseNameStopsAfterSettingIt).
        // value_or turns that into an empty table list.
        return m_controller.changeDatabase(kDatabase).value_or(std::vector<std::string>{});
    }

    const testing::TestServer *m_server = nullptr;
    Controller m_controller;
};

TEST_F(ControllerTest, ConnectListsDatabasesInServerOrder)
{
    // connect gives the database names in the order the server lists them, so "master" is expected
    // first.
    const auto names = m_controller.connect(m_server->server, m_server->user, m_server->password);
    EXPECT_TRUE(m_controller.connected());
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names[0], "master");
    EXPECT_TRUE(contains(names, "tempdb"));
    EXPECT_TRUE(contains(names, kDatabase));
    // The databases() data set holds the same names in field 0 as the list that connect returned.
    EXPECT_EQ(column(m_controller.databases(), 0), names);
    m_controller.disconnect();
    EXPECT_FALSE(m_controller.connected());
    // disconnect closes the databases data set as well as dropping the connection.
    EXPECT_FALSE(m_controller.databases().Active());
}

TEST_F(ControllerTest, RefusedLoginAndUnreachableServerFailWithTheMessage)
{
    try {
        // Appending "x" makes the password wrong while the user and server stay valid, so the
        // failure is a refused login rather than a network error.
        m_controller.connect(m_server->server, m_server->user, m_server->password + "x");
        FAIL() << "a wrong password connected";
    } catch (const DbError &e) {
        // DbError carries the server's message, a SQLSTATE and the server's native error number.
        // All three are checked.
        EXPECT_NE(std::string(e.what()).find("Login failed for user"), std::string::npos)
            << e.what();
        EXPECT_FALSE(e.sqlState().empty());
        EXPECT_EQ(e.nativeError(), 18456);
    }
    // A refused login must leave the controller as if connect had never been called.
    EXPECT_FALSE(m_controller.connected());
    EXPECT_FALSE(m_controller.databases().Active());

    // Port 1 on loopback: nobody listens.
    EXPECT_THROW(m_controller.connect("127.0.0.1,1", "sa", "x"), DbError);
    EXPECT_FALSE(m_controller.connected());

    // A failed connect leaves nothing behind: the next one works.
    EXPECT_NO_THROW(m_controller.connect(m_server->server, m_server->user, m_server->password));
}

// dbo tables are listed bare, so there is "Goods" and never "dbo.Goods". Tables of other schemas
// carry their schema, as in "sales.Orders". Blanks and quotes stay as they are. A name with a
// closing bracket is listed bracketed with that bracket doubled: "[Odd]]Name]" is the dbo table
// Odd]Name (see OddNamesAndOtherSchemasLoad).
TEST_F(ControllerTest, TableListShowsSchemasAndOddNamesButNoDtproperties)
{
    const auto tables = openFixture();
    EXPECT_EQ(m_controller.databaseName(), kDatabase);
    for (const char *name : {"Goods", "Heap", "sales.Orders", "Order Details", "O'Brien",
                             "[Odd]]Name]", "AllTypes", "Special"})
        EXPECT_TRUE(contains(tables, name)) << name;
    EXPECT_FALSE(contains(tables, "dtproperties"));
    EXPECT_FALSE(contains(tables, "dbo.Goods"));
    EXPECT_EQ(column(m_controller.tables(), 0), tables);
    // The tables() data set has a single listed column, named "name", whose values equal the
    // returned list.
    EXPECT_EQ(m_controller.tables().Field(0).name, "name");
}

TEST_F(ControllerTest, EmptyDatabaseNameStopsAfterSettingIt)
{
    openFixture();
    ASSERT_TRUE(testing::tableClick(m_controller, "Goods"));
    // An empty name is stored in databaseName, and then changeDatabase returns without a value and
    // without querying the server.
    EXPECT_FALSE(m_controller.changeDatabase("").has_value());
    EXPECT_EQ(m_controller.databaseName(), "");
    // Nothing else changed.
    EXPECT_EQ(m_controller.tableText(), "Goods");
    EXPECT_TRUE(m_controller.rows().Active());
    EXPECT_TRUE(m_controller.tables().Active());
}

TEST_F(ControllerTest, DescriptorsKeepColumnOrderAndDeclaredLengths)
{
    openFixture();
    ASSERT_TRUE(testing::tableClick(m_controller, "AllTypes"));
    EXPECT_EQ(m_controller.tableText(), "AllTypes");
    TDataSet &d = m_controller.descriptors();
    ASSERT_EQ(d.FieldCount(), 5u);
    // The five descriptor columns are column name, type, length, scale and nullability, with their
    // headings in Chinese. Field 4 is checked as "0" or "1" further down.
    const char *names[] = {"列名", "类型", "长度", "标度", "允许空"};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(d.Field(i).name, names[i]);

    struct Expected
    {
        const char *type;
        const char *length;
        const char *scale;
    };
    // Length is the length the server gives for the column. It is -1 for the max types and xml,
    // and fixed values for types such as int (4), sql_variant (8016) and hierarchyid (892). Scale
    // is 0 except for types that carry one. Only these columns are checked; the other rows of the
    // 36 skip past the map lookup.
    const std::map<std::string, Expected> expected = {
        {"id", {"int", "4", "0"}},
        {"c_tinyint", {"tinyint", "1", "0"}},
        {"c_bigint", {"bigint", "8", "0"}},
        {"c_float", {"float", "8", "0"}},
        {"c_decimal", {"decimal", "18", "4"}},
        {"c_decint", {"decimal", "9", "0"}},
        {"c_numeric", {"numeric", "38", "10"}},
        {"c_money", {"money", "8", "4"}},
        {"c_char", {"char", "5", "0"}},
        {"c_varchar", {"varchar", "20", "0"}},
        {"c_varcharmax", {"varchar", "-1", "0"}},
        {"c_nchar", {"nchar", "5", "0"}},
        {"c_nvarchar", {"nvarchar", "20", "0"}},
        {"c_nvarcharmax", {"nvarchar", "-1", "0"}},
        {"c_xml", {"xml", "-1", "0"}},
        {"c_binary", {"binary", "4", "0"}},
        {"c_varbinary", {"varbinary", "10", "0"}},
        {"c_varbinarymax", {"varbinary", "-1", "0"}},
        {"c_date", {"date", "3", "0"}},
        {"c_time", {"time", "4", "3"}},
        {"c_datetime", {"datetime", "8", "3"}},
        {"c_datetime2", {"datetime2", "8", "7"}},
        {"c_dto", {"datetimeoffset", "8", "2"}},
        {"c_guid", {"uniqueidentifier", "16", "0"}},
        {"c_variant", {"sql_variant", "8016", "0"}},
        {"c_sysname", {"nvarchar", "128", "0"}},
        {"c_hierarchyid", {"hierarchyid", "892", "0"}},
    };
    const auto colNames = column(d, 0);
    // Descriptor rows follow the table's column order, from id through c_hierarchyid.
    ASSERT_EQ(colNames.size(), 36u);
    EXPECT_EQ(colNames.front(), "id");
    EXPECT_EQ(colNames[1], "c_tinyint");
    EXPECT_EQ(colNames.back(), "c_hierarchyid");
    for (std::size_t r = 0; r < d.RecordCount(); ++r) {
        const std::string name(d.ValueAt(r, 0).text);
        // In this table only id is NOT NULL, so every other column reads "1".
        EXPECT_EQ(d.ValueAt(r, 4).text, name == "id" ? "0" : "1") << name;
        const auto it = expected.find(name);
        if (it == expected.end())
            continue;
        EXPECT_EQ(d.ValueAt(r, 1).text, it->second.type) << name;
        EXPECT_EQ(d.ValueAt(r, 2).text, it->second.length) << name;
        EXPECT_EQ(d.ValueAt(r, 3).text, it->second.scale) << name;
    }
}

// Row 0 of AllTypes holds a value in every column and row 1 is NULL in every column except id.
// That lets one loop check both the text form of each value and how NULL reads for each type.
TEST_F(ControllerTest, RowsCarryTypesAndTextFormsOfEveryType)
{
    openFixture();
    ASSERT_TRUE(testing::tableClick(m_controller, "AllTypes"));
    TDataSet &rows = m_controller.rows();
    ASSERT_EQ(rows.RecordCount(), 2u);

    struct Expected
    {
        const char *field;
        TFieldType type;
        const char *text;
    };
    // The entries follow the table's field order, and the loop below indexes them by field number.
    // Some mappings are worth noting. decimal(9,0) becomes ftInteger. char and nchar keep their
    // padding ("ab   "). The max types, text, ntext and xml become ftMemo. Binary values print as
    // "0x" plus hex, and an empty varbinary prints as "0x". sql_variant text starts with its base
    // type.
    const Expected expected[] = {
        {"id", ftInteger, "1"},
        {"c_tinyint", ftSmallint, "255"},
        {"c_smallint", ftSmallint, "-32768"},
        {"c_int", ftInteger, "-2147483648"},
        {"c_bigint", ftLargeint, "-9223372036854775808"},
        {"c_bit", ftBoolean, "True"},
        {"c_real", ftFloat, "1.5"},
        {"c_float", ftFloat, "-2.5E-300"},
        {"c_decimal", ftBCD, "12345678901234.5678"},
        {"c_decint", ftInteger, "123456789"},
        {"c_numeric", ftBCD, "1234567890123456789012345678.0123456789"},
        {"c_money", ftBCD, "922337203685477.5807"},
        {"c_smallmoney", ftBCD, "-214748.3648"},
        {"c_char", ftFixedChar, "ab   "},
        {"c_varchar", ftString, "it's"},
        {"c_varcharmax", ftMemo, "long text"},
        {"c_text", ftMemo, "old text"},
        {"c_nchar", ftWideString, "中文   "},
        {"c_nvarchar", ftWideString, "𝄞 clef"},
        {"c_nvarcharmax", ftMemo, "max 😀"},
        {"c_ntext", ftMemo, "ntext 中"},
        {"c_xml", ftMemo, "<a>1</a>"},
        {"c_binary", ftBytes, "0x00FF0000"},
        {"c_varbinary", ftVarBytes, "0x"},
        {"c_varbinarymax", ftBlob, "0xDEADBEEF"},
        {"c_image", ftBlob, "0x0102"},
        {"c_date", ftDate, "9999-12-31"},
        {"c_time", ftTime, "23:59:59.997"},
        {"c_datetime", ftDateTime, "1753-01-01T00:00:00"},
        {"c_smalldatetime", ftDateTime, "2079-06-06T23:59:00"},
        {"c_datetime2", ftDateTime, "0001-01-01T00:00:00.0000000"},
        {"c_dto", ftDateTime, "2008-03-01T09:30:00.12+08:00"},
        {"c_guid", ftGuid, "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"c_variant", ftVariant, "varchar(7) variant"}, // with its base type
        {"c_sysname", ftWideString, "dbo"},
        {"c_hierarchyid", ftVarBytes, "0x58"},
    };
    ASSERT_EQ(rows.FieldCount(), std::size(expected));
    for (std::size_t f = 0; f < rows.FieldCount(); ++f) {
        const Expected &e = expected[f];
        EXPECT_EQ(rows.Field(f).name, e.field);
        EXPECT_EQ(rows.Field(f).type, e.type) << e.field;
        const CellRef first = rows.ValueAt(0, f);
        EXPECT_FALSE(first.isNull) << e.field;
        EXPECT_EQ(first.text, e.text) << e.field;
        const CellRef second = rows.ValueAt(1, f);
        // A NULL reads as empty text with isNull set, never as "<null>". That marker belongs only
        // to column().
        EXPECT_EQ(second.isNull, f != 0) << e.field;
        if (f != 0) {
            EXPECT_EQ(second.text, "") << e.field;
        }
    }
    // sqlType keeps the server's type name where TFieldType merges types. Field 19 (c_nvarcharmax)
    // and field 34 (c_sysname) both read "nvarchar".
    EXPECT_EQ(rows.Field(0).sqlType, "int");
    EXPECT_EQ(rows.Field(19).sqlType, "nvarchar");
    EXPECT_EQ(rows.Field(34).sqlType, "nvarchar"); // sysname
    EXPECT_EQ(rows.Field(35).sqlType, "hierarchyid");
}

// Values at the edges of their types keep the text the grid and the statements take: the
// 1/300 s of datetime as .003/.007/.997, first and last days, offsets of minus minutes only,
// every digit of decimal(38) and money. A row's NULLs read "<null>".
TEST_F(ControllerTest, EdgeValuesKeepTheirTextForms)
{
    // EdgeValues has seven rows. Columns with fewer edge values are NULL after them, so each
    // expected vector has exactly seven entries.
    openFixture();
    ASSERT_TRUE(testing::tableClick(m_controller, "EdgeValues"));
    TDataSet &rows = m_controller.rows();
    const std::string n = "<null>";
    // A datetime with zero ticks drops its fraction ("1753-01-01T00:00:00"), while one with ticks
    // always shows three digits (".500", ".990"). datetime2 and time keep every digit of their
    // declared scale, even zeros (".000", ".0000000").
    const std::map<std::string, std::vector<std::string>> expected = {
        {"id", {"1", "2", "3", "4", "5", "6", "7"}},
        {"c_datetime",
         {"2008-03-01T09:30:00.003", "2008-03-01T09:30:00.007", "9999-12-31T23:59:59.997",
          "1753-01-01T00:00:00", "2008-03-01T23:59:59.997", "2008-03-01T09:30:00.500",
          "2008-03-01T09:30:00.990"}},
        {"c_smalldatetime",
         {"1900-01-01T00:00:00", "2079-06-06T23:59:00", "2008-03-01T09:30:00",
          "2008-03-01T09:30:00", n, n, n}},
        {"c_date", {"0001-01-01", "9999-12-31", "2008-02-29", n, n, n, n}},
        {"c_time0", {"00:00:00", "23:59:59", "12:00:00", n, n, n, n}},
        {"c_time7", {"00:00:00.0000001", "23:59:59.9999999", "09:30:00.1234567", n, n, n, n}},
        {"c_dt2_0",
         {"0001-01-01T00:00:00", "9999-12-31T23:59:59", "2008-03-01T09:30:00", n, n, n, n}},
        {"c_dt2_3",
         {"1999-12-31T23:59:59.999", "2008-03-01T09:30:00.001", "2008-03-01T09:30:00.000", n, n, n,
          n}},
        {"c_dt2_7",
         {"9999-12-31T23:59:59.9999999", "2008-03-01T09:30:00.1200000",
          "2008-03-01T09:30:00.0000000", n, n, n, n}},
        {"c_dto0",
         {"2008-03-01T09:30:00-05:30", "9999-12-31T23:59:59+00:30", "2008-03-01T00:00:00-00:30",
          "2008-03-01T09:30:00-14:00", n, n, n}},
        {"c_dto7",
         {"0001-01-01T00:00:00.0000001-14:00", "9999-12-31T23:59:59.9999999+14:00",
          "2008-03-01T09:30:00.5000000-08:00", "2008-03-01T09:30:00.0000000+00:00", n, n, n}},
        {"c_dec38",
         {"99999999999999999999999999999999999999", "-99999999999999999999999999999999999999", "0",
          "1", n, n, n}},
        {"c_frac38",
         {"0.00000000000000000000000000000000000001", "-0.99999999999999999999999999999999999999",
          "0", n, n, n, n}},
        {"c_num5", {"-0.00001", "0", "0.1", n, n, n, n}},
        {"c_money",
         {"-922337203685477.5808", "922337203685477.5807", "0.0001", "0", "-0.5", n, n}},
        {"c_smallmoney", {"-214748.3648", "214748.3647", "-0.0001", "0", n, n, n}},
    };
    // The map is keyed by field name, so the check does not depend on field order. It still
    // requires the same number of fields, and the ASSERT_NE in the loop requires that every field
    // has an entry.
    ASSERT_EQ(rows.FieldCount(), expected.size());
    for (std::size_t f = 0; f < rows.FieldCount(); ++f) {
        const auto found = expected.find(rows.Field(f).name);
        ASSERT_NE(found, expected.end()) << rows.Field(f).name;
        EXPECT_EQ(column(rows, f), found->second) << found->first;
    }
}

TEST_F(ControllerTest, DatabaseNameWithQuoteBlankAndBracket)
{
    const auto databases =
        m_controller.connect(m_server->server, m_server->user, m_server->password);
    // The name holds a quote, a blank and a closing bracket, so every place that quotes the
    // database name is exercised.
    const std::string odd = "Sqlext O'Cat]";
    ASSERT_TRUE(contains(databases, odd));
    const auto tables = m_controller.changeDatabase(odd);
    ASSERT_TRUE(tables.has_value());
    // This database is expected to hold exactly one table, listed bare because it is in dbo.
    EXPECT_EQ(*tables, std::vector<std::string>{"Odd Table"});
    ASSERT_TRUE(testing::tableClick(m_controller, "Odd Table"));
    // Two descriptor rows, one data row and the key id show that descriptors, rows and keys were
    // all read from the odd database and not from the previous one.
    EXPECT_EQ(m_controller.descriptors().RecordCount(), 2u);
    EXPECT_EQ(m_controller.rows().RecordCount(), 1u);
    EXPECT_EQ(m_controller.keyColumns(), std::vector<std::string>{"id"});
}

TEST_F(ControllerTest, UnicodeRoundTrips)
{
    openFixture();
    ASSERT_TRUE(testing::tableClick(m_controller, "Unicode"));
    TDataSet &rows = m_controller.rows();
    ASSERT_EQ(rows.RecordCount(), 2u);
    // Row 0 mixes CJK text with characters outside the Basic Multilingual Plane, which must
    // survive as whole UTF-8 sequences.
    EXPECT_EQ(rows.ValueAt(0, 1).text, "绿茶 𝄞 😀");
    // Code page 1252 bytes on the wire, one of them undefined there (0x81).
    EXPECT_EQ(rows.ValueAt(0, 2).text, "café €‚ŠŸ ÿ\u0081");
    // Row 1 holds an empty non-null text, which must not read as NULL.
    EXPECT_FALSE(rows.ValueAt(1, 1).isNull);
    EXPECT_EQ(rows.ValueAt(1, 1).text, "");
}

// Special's four columns are an identity column, a plain column, a computed column and a
// rowversion. The identity column is typed ftAutoInc and the rowversion ftVarBytes, with the flag
// set on each.
TEST_F(ControllerTest, SpecialColumnsAreMarked)
{
    openFixture();
    ASSERT_TRUE(testing::tableClick(m_controller, "Special"));
    TDataSet &rows = m_controller.rows();
    ASSERT_EQ(rows.FieldCount(), 4u);
    EXPECT_TRUE(rows.Field(0).identity);
    EXPECT_EQ(rows.Field(0).type, ftAutoInc);
    EXPECT_FALSE(rows.Field(1).identity || rows.Field(1).computed || rows.Field(1).rowversion);
    EXPECT_TRUE(rows.Field(2).computed);
    EXPECT_TRUE(rows.Field(3).rowversion);
    EXPECT_EQ(rows.Field(3).type, ftVarBytes);
    ASSERT_EQ(rows.RecordCount(), 1u);
    // The computed column comes back with its computed value, not its expression.
    EXPECT_EQ(rows.ValueAt(0, 2).text, "6");
    EXPECT_EQ(rows.ValueAt(0, 3).text.size(), 18u); // 0x + 8 bytes
}

TEST_F(ControllerTest, KeyIsTheBestRowIdentifier)
{
    openFixture();
    // keyColumns follows the key's own column order, not the table's: KeyClustered gives b before
    // a. Tables expected to have no best row identifier give an empty list.
    const std::pair<const char *, std::vector<std::string>> cases[] = {
        {"Goods", {"id"}},
        {"KeyClustered", {"b", "a"}},
        {"KeyNonclustered", {"code"}},
        {"KeyUnique", {"code2", "code1"}},
        {"KeyNonUniqueClustered", {}},
        {"Heap", {}},
        {"sales.Orders", {"id"}},
        {"[Odd]]Name]", {"id"}},
    };
    for (const auto &[table, key] : cases) {
        ASSERT_TRUE(testing::tableClick(m_controller, table));
        EXPECT_EQ(m_controller.keyColumns(), key) << table;
        // The keys data set stays open even when it holds no key column, so a key-less table is
        // told apart from a key query that was never run.
        EXPECT_TRUE(m_controller.keys().Active()) << table;
    }
}

TEST_F(ControllerTest, OddNamesAndOtherSchemasLoad)
{
    openFixture();
    struct Case
    {
        const char *entry;
        TableName table;
        std::size_t fields;
        std::size_t rows;
    };
    // The fields are the entry as listed, the schema and name parsed from it, the column count and
    // the row count. The count is checked against both descriptors and row fields. "[Odd]]Name]"
    // parses to dbo and Odd]Name, with the doubled bracket undone.
    const Case cases[] = {
        {"sales.Orders", {"sales", "Orders"}, 2, 1},
        {"Order Details", {"dbo", "Order Details"}, 2, 0},
        {"O'Brien", {"dbo", "O'Brien"}, 1, 0},
        {"[Odd]]Name]", {"dbo", "Odd]Name"}, 2, 1},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(testing::tableClick(m_controller, c.entry)) << c.entry;
        const TableName t = m_controller.tableName();
        EXPECT_EQ(t.schema, c.table.schema) << c.entry;
        EXPECT_EQ(t.name, c.table.name) << c.entry;
        EXPECT_EQ(m_controller.descriptors().RecordCount(), c.fields) << c.entry;
        EXPECT_EQ(m_controller.rows().FieldCount(), c.fields) << c.entry;
        EXPECT_EQ(m_controller.rows().RecordCount(), c.rows) << c.entry;
    }
    // The last table loaded by the loop is [Odd]]Name], and its second column is named "a]b".
    EXPECT_EQ(m_controller.rows().Field(1).name, "a]b");
}

TEST_F(ControllerTest, BlankEntryLoadsNothing)
{
    openFixture();
    ASSERT_TRUE(testing::tableClick(m_controller, "Goods"));
    // A blank entry (spaces and a tab) counts as empty. tableClick returns false and clears the
    // table text, but loads nothing and closes nothing.
    EXPECT_FALSE(testing::tableClick(m_controller, " \t "));
    EXPECT_EQ(m_controller.tableText(), "");
    // Goods' three rows and its keys from the earlier click are still loaded.
    EXPECT_EQ(m_controller.rows().RecordCount(), 3u);
    EXPECT_TRUE(m_controller.keys().Active());
}

// The failure table: what stays in place at each failing step.
TEST_F(ControllerTest, FailureTable)
{
    openFixture();
    ASSERT_TRUE(testing::tableClick(m_controller, "Goods"));

    // Table click, descriptor query: an entry that names no table.
    ASSERT_TRUE(testing::selectEntry(m_controller, "NoSuchTable"));
    EXPECT_EQ(m_controller.tableText(), "NoSuchTable");
    m_controller.openDescriptors(); // an unknown table has no descriptor rows; no error
    EXPECT_EQ(m_controller.descriptors().RecordCount(), 0u);
    EXPECT_TRUE(m_controller.rows().Active()); // previous table's rows
    EXPECT_EQ(m_controller.rows().RecordCount(), 3u);
    // Until the row query runs, the previous table's rows and keys stay in place.
    EXPECT_EQ(m_controller.keyColumns(), std::vector<std::string>{"id"});
    // Row query: fails with the server's message; the data set stays closed.
    try {
        testing::openRows(m_controller);
        FAIL() << "the row query of a missing table ran";
    } catch (const DbError &e) {
        EXPECT_NE(std::string(e.what()).find("NoSuchTable"), std::string::npos) << e.what();
        EXPECT_EQ(e.nativeError(), 208);
        // The server reports the missing object with SQLSTATE 42S02 and native error 208.
        EXPECT_EQ(e.sqlState(), "42S02");
    }
    // The failed row query closes the rows data set. The empty descriptors and the previous keys
    // stay as they were.
    EXPECT_FALSE(m_controller.rows().Active());
    EXPECT_TRUE(m_controller.descriptors().Active());
    EXPECT_EQ(m_controller.keyColumns(), std::vector<std::string>{"id"}); // previous keys

    // Database change, setting the database: databaseName holds the new name, the rest
    // stays.
    ASSERT_TRUE(testing::tableClick(m_controller, "Goods"));
    try {
        m_controller.changeDatabase("NoSuchDatabase");
        FAIL() << "changed to a missing database";
    } catch (const DbError &e) {
        EXPECT_NE(std::string(e.what()).find("NoSuchDatabase"), std::string::npos) << e.what();
    }
    // The new name is stored before the server refuses it, so databaseName no longer matches the
    // database the connection is in.
    EXPECT_EQ(m_controller.databaseName(), "NoSuchDatabase");
    EXPECT_EQ(m_controller.tableText(), "Goods");
    EXPECT_TRUE(m_controller.tables().Active());
    EXPECT_TRUE(m_controller.rows().Active());

    // Every step after a failure can be run again.
    const auto tables = m_controller.changeDatabase(kDatabase);
    ASSERT_TRUE(tables.has_value());
    EXPECT_TRUE(contains(*tables, "Goods"));
    EXPECT_EQ(m_controller.tableText(), "");
    EXPECT_FALSE(m_controller.rows().Active());

    // Disconnect closes everything and keeps the two names.
    ASSERT_TRUE(testing::tableClick(m_controller, "Goods"));
    // Disconnect closes all five data sets but keeps tableText and databaseName, as the next
    // checks show.
    m_controller.disconnect();
    for (TDataSet *ds : {&m_controller.databases(), &m_controller.tables(),
                         &m_controller.descriptors(), &m_controller.rows(), &m_controller.keys()})
        EXPECT_FALSE(ds->Active());
    EXPECT_EQ(m_controller.tableText(), "Goods");
    EXPECT_EQ(m_controller.databaseName(), kDatabase);
    // Steps that need the connection fail cleanly after it.
    EXPECT_THROW(testing::openRows(m_controller), DbError);
}

// The server meets an error after sending some rows: the window's load fails with the
// server's message instead of ending as if the table had ended there.
TEST_F(ControllerTest, RowsEndingInAServerErrorFailTheLoad)
{
    // Each predicate divides by zero once id reaches a given value, so the server sends the rows
    // before that one and then ends the result with an error. In Goods, whose ids are 7, 8 and 9,
    // rows 7 and 8 arrive first. Big exists only where it was generated.
    const auto tables = openFixture();
    struct Case
    {
        const char *table, *predicate;
    };
    std::vector<Case> cases = {{"Goods", "1/(id-9) is not null"},
                               {"AllTypes", "1/(id-2) is not null"}};
    if (contains(tables, "Big"))
        cases.push_back({"Big", "1/(id-50000) is not null"});
    for (const Case &c : cases) {
        ASSERT_TRUE(testing::tableClick(m_controller, c.table));
        // RowLoad runs the filtered row query on the controller's connection, with the column
        // facts of the table just clicked. wait blocks until the load ends.
        RowLoad load(m_controller.connection(),
                     filteredRowsSql(m_controller.databaseName(), m_controller.tableName(),
                                     c.predicate, &m_controller.columnFacts()),
                     m_controller.columnFacts());
        load.wait();
        // The rows that came before the error must not count as a complete, shorter table: the
        // outcome has to be Failed, with the error that ended the result.
        EXPECT_EQ(load.outcome(), RowLoad::Outcome::Failed) << c.table;
        ASSERT_TRUE(load.error().has_value()) << c.table;
        // The load keeps the server's native error (8134) and SQLSTATE (22012) from the error that
        // ended the result.
        EXPECT_EQ(load.error()->nativeError(), 8134) << load.error()->what();
        EXPECT_EQ(load.error()->sqlState(), "22012");
    }
}

TEST_F(ControllerTest, ConnectStartsInMaster)
{
    openFixture();
    // openFixture left the connection in SqlextCat. Disconnecting and connecting again must not
    // carry that database over.
    m_controller.disconnect();
    m_controller.connect(m_server->server, m_server->user, m_server->password);
    // An unqualified catalogue query runs in master again: the fixture table is not there.
    const auto tables = m_controller.changeDatabase("master");
    ASSERT_TRUE(tables.has_value());
    EXPECT_FALSE(contains(*tables, "Goods"));
}

TEST_F(ControllerTest, LargeTableLoads)
{
    // On a real server without the generated table the test is skipped instead of failing.
    if (!contains(openFixture(), "Big"))
        GTEST_SKIP() << "no table Big (the demo server generates it)";
    ASSERT_TRUE(testing::tableClick(m_controller, "Big"));
    // Only openRows is timed, not the click that loaded the descriptors and keys. The duration is
    // recorded as the test property load_ms and printed; no limit is asserted.
    const auto start = std::chrono::steady_clock::now();
    testing::openRows(m_controller);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // 100000 is the row count that kArgumentsSet asked the demo server to generate.
    EXPECT_EQ(m_controller.rows().RecordCount(), 100000u);
    EXPECT_GE(m_controller.rows().FieldCount(), 5u);
    RecordProperty("load_ms", std::to_string(ms));
    std::printf("100000 rows x %zu columns loaded in %lld ms\n", m_controller.rows().FieldCount(),
                static_cast<long long>(ms));
}

} // namespace
} // namespace sqlext
