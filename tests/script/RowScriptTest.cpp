#include "RowScript.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sqlext;

namespace {

CellRef val(std::string_view text)
{
    return {false, text};
}
const CellRef kNull{true, {}};

FieldInfo field(std::string name, TFieldType type, std::string sqlType)
{
    return {std::move(name), type, std::move(sqlType)};
}

std::string line(const RowScripter &s, RowStatement kind, const std::vector<CellRef> &values)
{
    std::string out;
    s.append(out, kind, values);
    return out;
}

const std::vector<FieldInfo> kGoods = {
    field("id", ftInteger, "int"),          field("title", ftString, "varchar"),
    field("price", ftBCD, "decimal"),       field("instock", ftBoolean, "bit"),
    field("added", ftDateTime, "datetime"),
};

} // namespace

TEST(RowScript, GoodsWorkedExamples)
{
    const RowScripter s({"", "Goods"}, kGoods, {"id"});
    const std::vector<CellRef> row7 = {val("7"), val("Green tea"), val("35.5"), val("True"),
                                       val("2008-03-01T00:00:00")};
    const std::vector<CellRef> row8 = {val("8"), val("Chef's knife"), kNull, kNull,
                                       val("2008-03-02T09:30:00")};
    EXPECT_EQ(line(s, RowStatement::Insert, row7),
              "insert into [Goods](id,title,price,instock,added) "
              "values(7,'Green tea','35.5',1,'2008-03-01T00:00:00');");
    EXPECT_EQ(line(s, RowStatement::Insert, row8),
              "insert into [Goods](id,title,price,instock,added) "
              "values(8,'Chef''s knife',NULL,NULL,'2008-03-02T09:30:00');");
    EXPECT_EQ(line(s, RowStatement::Update, row7),
              "update [Goods] set title='Green tea',price='35.5',instock=1,"
              "added='2008-03-01T00:00:00' where id=7;");
    EXPECT_EQ(line(s, RowStatement::Update, row8),
              "update [Goods] set title='Chef''s knife',price=NULL,instock=NULL,"
              "added='2008-03-02T09:30:00' where id=8;");
    EXPECT_EQ(line(s, RowStatement::Delete, row7), "delete from [Goods] where id=7;");
    EXPECT_EQ(line(s, RowStatement::Delete, row8), "delete from [Goods] where id=8;");
}

TEST(RowScript, CompositeKeyFollowsFieldOrder)
{
    const std::vector<FieldInfo> fields = {
        field("orderno", ftString, "varchar"),
        field("lineno", ftSmallint, "smallint"),
        field("qty", ftInteger, "int"),
        field("note", ftString, "varchar"),
    };
    const RowScripter s({"", "OrderLine"}, fields, {"lineno", "orderno"});
    const std::vector<CellRef> row = {val("A17"), val("2"), val("5"), val("gift")};
    EXPECT_EQ(line(s, RowStatement::Insert, row),
              "insert into [OrderLine](orderno,[lineno],qty,note) values('A17',2,5,'gift');");
    EXPECT_EQ(line(s, RowStatement::Update, row),
              "update [OrderLine] set qty=5,note='gift' where orderno='A17' and [lineno]=2;");
    EXPECT_EQ(line(s, RowStatement::Delete, row),
              "delete from [OrderLine] where orderno='A17' and [lineno]=2;");
}

TEST(RowScript, LiteralForEveryKindOfValue)
{
    const struct
    {
        FieldInfo field;
        std::optional<std::string> text; // nullopt: NULL
        std::string literal;
    } cases[] = {
        {field("v", ftInteger, "int"), "-2147483648", "-2147483648"},
        {field("v", ftSmallint, "tinyint"), "255", "255"},
        {field("v", ftLargeint, "bigint"), "9223372036854775807", "9223372036854775807"},
        {field("v", ftWord, "smallint"), "0", "0"},
        {field("v", ftInteger, "int"), std::nullopt, "NULL"},
        {field("v", ftAutoInc, "int"), "42", "'42'"},
        {field("v", ftFloat, "float"), "-1.7976931348623157E308", "-1.7976931348623157E308"},
        {field("v", ftFloat, "real"), "1E-45", "1.401298464324817E-45"},
        {field("v", ftFloat, "float"), "0.1", "0.1E0"},
        {field("v", ftFloat, ""), "0.5", "0.5E0"},
        {field("v", ftBoolean, "bit"), "True", "1"},
        {field("v", ftBoolean, "bit"), "False", "0"},
        {field("v", ftBoolean, "bit"), std::nullopt, "NULL"},
        {field("v", ftBCD, "decimal"), "-12345678901234567890.123456",
         "'-12345678901234567890.123456'"},
        {field("v", ftBCD, "money"), "-922337203685477.5808", "'-922337203685477.5808'"},
        {field("v", ftBCD, "smallmoney"), "0.0001", "'0.0001'"},
        {field("v", ftBCD, "numeric"), std::nullopt, "NULL"},
        {field("v", ftString, "varchar"), "", "''"},
        {field("v", ftString, "varchar"), "it's", "'it''s'"},
        {field("v", ftFixedChar, "char"), "ab  ", "'ab  '"},
        {field("v", ftMemo, "text"), "a\\\nb", "'a\\\\\n\nb'"},
        {field("v", ftWideString, "nvarchar"), "中文😀", "N'中文😀'"},
        {field("v", ftWideString, "nchar"), "x'", "N'x'''"},
        {field("v", ftMemo, "ntext"), "a\\\r\nb", "N'a\\\\\r\n\r\nb'"},
        {field("v", ftMemo, "xml"), "<a b='1'/>", "N'<a b=''1''/>'"},
        {field("v", ftWideString, "sysname"), "dbo", "N'dbo'"},
        {field("v", ftWideString, ""), "ü", "N'ü'"},
        {field("v", ftVariant, "sql_variant"), "nvarchar(1) 名", "CAST(N'名' AS nvarchar(1))"},
        {field("v", ftVariant, "sql_variant"), "int 5", "CAST(5 AS int)"},
        {field("v", ftVariant, "sql_variant"), std::nullopt, "NULL"},
        {field("v", ftString, "varchar"), "中文", "N'中文'"},
        {field("v", ftString, "varchar"), std::nullopt, "NULL"},
        {field("v", ftDate, "date"), "0001-01-01", "'0001-01-01'"},
        {field("v", ftTime, "time"), "23:59:59.9999999", "'23:59:59.9999999'"},
        {field("v", ftDateTime, "datetime"), "1753-01-01T00:00:00.003",
         "'1753-01-01T00:00:00.003'"},
        {field("v", ftDateTime, "smalldatetime"), "2079-06-06T23:59:00", "'2079-06-06T23:59:00'"},
        {field("v", ftDateTime, "datetime2"), "9999-12-31T23:59:59.9999999",
         "'9999-12-31T23:59:59.9999999'"},
        {field("v", ftString, "datetimeoffset"), "2024-01-02T03:04:05.6+08:00",
         "'2024-01-02T03:04:05.6+08:00'"},
        {field("v", ftGuid, "uniqueidentifier"), "6F9619FF-8B86-D011-B42D-00C04FC964FF",
         "'6F9619FF-8B86-D011-B42D-00C04FC964FF'"},
        {field("v", ftBytes, "binary"), "0x00FF", "0x00FF"},
        {field("v", ftVarBytes, "varbinary"), "0x", "0x"},
        {field("v", ftBlob, "image"), "0xDEADBEEF", "0xDEADBEEF"},
        {field("v", ftBlob, "varbinary"), std::nullopt, "NULL"},
        {field("v", ftVarBytes, "hierarchyid"), "0x58", "0x58"},
        {field("v", ftBlob, "geometry"), "0xE6100000", "0xE6100000"},
        {field("v", ftString, "geography"), "0xE610", "0xE610"},
    };
    for (const auto &c : cases) {
        const RowScripter s({"", "T"}, {c.field}, {});
        const std::vector<CellRef> values = {c.text ? val(*c.text) : kNull};
        EXPECT_EQ(line(s, RowStatement::Insert, values),
                  "insert into [T](v) values(" + c.literal + ");")
            << c.field.sqlType << " " << c.text.value_or("<NULL>");
    }
}

TEST(RowScript, ColumnsTheServerFills)
{
    std::vector<FieldInfo> fields = {
        field("id", ftInteger, "int"),           field("code", ftString, "varchar"),
        field("total", ftBCD, "decimal"),        field("ver", ftBytes, "timestamp"),
        field("name", ftWideString, "nvarchar"),
    };
    fields[0].identity = true;
    fields[2].computed = true;
    fields[3].rowversion = true;
    const std::vector<CellRef> row = {val("1"), val("A"), val("9.5"), val("0x00000000000007D1"),
                                      kNull};

    const RowScripter byCode({"", "T"}, fields, {"code"});
    EXPECT_EQ(line(byCode, RowStatement::Insert, row),
              "insert into [T](id,code,name) values(1,'A',NULL);");
    EXPECT_EQ(line(byCode, RowStatement::Update, row), "update [T] set name=NULL where code='A';");

    const RowScripter byId({"", "T"}, fields, {"id"});
    EXPECT_EQ(line(byId, RowStatement::Update, row),
              "update [T] set code='A',name=NULL where id=1;");
    EXPECT_EQ(line(byId, RowStatement::Delete, row), "delete from [T] where id=1;");

    // The fields each kind reads, which is all a server needs to send for it.
    using Fields = std::vector<std::size_t>;
    EXPECT_EQ(byCode.fieldsRead(RowStatement::Insert), (Fields{0, 1, 4}));
    EXPECT_EQ(byCode.fieldsRead(RowStatement::Update), (Fields{1, 4}));
    EXPECT_EQ(byCode.fieldsRead(RowStatement::Delete), (Fields{1}));
    EXPECT_EQ(byId.fieldsRead(RowStatement::Update), (Fields{0, 1, 4}));
    EXPECT_EQ(byId.fieldsRead(RowStatement::Delete), (Fields{0}));

    // Nothing left to insert: the server fills every column.
    std::vector<FieldInfo> only = {fields[2], fields[3]};
    const RowScripter none({"s", "T"}, only, {});
    EXPECT_EQ(line(none, RowStatement::Insert, {val("1"), val("0x01")}),
              "insert into [s].[T] default values;");
}

TEST(RowScript, KeyRules)
{
    const std::vector<FieldInfo> fields = {
        field("a", ftInteger, "int"),
        field("b", ftString, "varchar"),
        field("c", ftInteger, "int"),
    };
    const std::vector<CellRef> row = {val("1"), kNull, val("3")};
    const struct
    {
        std::vector<std::string> keys;
        RowScriptProblem update;
        RowScriptProblem del;
        std::string updateLine;
        std::string deleteLine;
    } cases[] = {
        {{"a"},
         RowScriptProblem::None,
         RowScriptProblem::None,
         "update [T] set b=NULL,c=3 where a=1;",
         "delete from [T] where a=1;"},
        // A NULL key value is matched with "is null".
        {{"b", "a"},
         RowScriptProblem::None,
         RowScriptProblem::None,
         "update [T] set c=3 where a=1 and b is null;",
         "delete from [T] where a=1 and b is null;"},
        {{}, RowScriptProblem::NoKey, RowScriptProblem::NoKey, "", ""},
        // Names match exactly: case and blanks count.
        {{"A", "a ", " a"}, RowScriptProblem::NoKey, RowScriptProblem::NoKey, "", ""},
        {{"a", "b", "c"},
         RowScriptProblem::NoSettableColumn,
         RowScriptProblem::None,
         "",
         "delete from [T] where a=1 and b is null and c=3;"},
    };
    for (const auto &c : cases) {
        const RowScripter s({"", "T"}, fields, c.keys);
        EXPECT_EQ(s.problem(RowStatement::Insert), RowScriptProblem::None);
        EXPECT_EQ(s.problem(RowStatement::Update), c.update);
        EXPECT_EQ(s.problem(RowStatement::Delete), c.del);
        EXPECT_EQ(rowStatement(RowStatement::Update, {"", "T"}, fields, c.keys, row),
                  c.updateLine);
        EXPECT_EQ(rowStatement(RowStatement::Delete, {"", "T"}, fields, c.keys, row),
                  c.deleteLine);
    }

    // Asked for anyway, the scripter refuses rather than write a line without a condition.
    const RowScripter keyless({"", "T"}, fields, {});
    std::string out;
    EXPECT_THROW(keyless.appendDelete(out, row), std::logic_error);
    EXPECT_THROW(keyless.appendUpdate(out, row), std::logic_error);
    EXPECT_EQ(out, "");

    // Identity and computed columns alone leave nothing to set.
    std::vector<FieldInfo> withIdentity = fields;
    withIdentity[1].identity = true;
    withIdentity[2].computed = true;
    const RowScripter s({"", "T"}, withIdentity, {"a"});
    EXPECT_EQ(s.problem(RowStatement::Update), RowScriptProblem::NoSettableColumn);
    EXPECT_EQ(s.problem(RowStatement::Delete), RowScriptProblem::None);
}

TEST(RowScript, NamesAndTableAreQuoted)
{
    const std::vector<FieldInfo> fields = {
        field("order", ftInteger, "int"),
        field("Unit Price", ftFloat, "float"),
        field("a]b", ftString, "varchar"),
    };
    const RowScripter s({"sales", "Or]der"}, fields, {"order"});
    const std::vector<CellRef> row = {val("1"), val("2.5"), val("x")};
    EXPECT_EQ(line(s, RowStatement::Insert, row),
              "insert into [sales].[Or]]der]([order],[Unit Price],[a]]b]) values(1,2.5E0,'x');");
    EXPECT_EQ(line(s, RowStatement::Update, row),
              "update [sales].[Or]]der] set [Unit Price]=2.5E0,[a]]b]='x' where [order]=1;");
}

// A row's line is the same whichever value needs quoting pieces, fixes or conversions, and
// wherever it stands: the first values may already be written when one needs them.
TEST(RowScript, OneValueNeedingCareAnywhereInTheRow)
{
    const std::vector<FieldInfo> fields = {
        field("id", ftInteger, "int"),        field("a", ftString, "varchar"),
        field("b", ftWideString, "nvarchar"), field("f", ftFloat, "float"),
        field("ok", ftBoolean, "bit"),
    };
    const RowScripter s({"", "T"}, fields, {"id"});
    const std::vector<std::string> plainTexts = {"7", "tea", "x", "0.5", "1"};
    const std::vector<std::string> plainLiterals = {"7", "'tea'", "N'x'", "0.5E0", "1"};
    const struct
    {
        std::size_t column;
        std::string text;
        std::string literal;
    } cases[] = {
        {0, "x", "'x'"},
        {0, "-12.5e-3", "-12.5e-3"},
        {1, "it's", "'it''s'"},
        {1, "tab\there, a line\nand a longer run of plain text", //
         "'tab\there, a line\nand a longer run of plain text'"},
        {1, "ü", "N'ü'"},
        {1, "a\\\nb", "'a\\\\\n\nb'"},
        {2, "x\001y", "N'x'+NCHAR(1)+N'y'"},
        {2, "商品 1", "N'商品 1'"},
        {3, "+5", "5E0"},
        {3, "1e3", "1e3"},
        {3, "inf", "'inf'"},
        {4, "True", "1"},
        {4, "0", "0"},
        {4, "False", "0"},
        {4, "true", "1"},
        {4, "yes", "'yes'"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> texts = plainTexts;
        std::vector<std::string> literals = plainLiterals;
        texts[c.column] = c.text;
        literals[c.column] = c.literal;
        std::vector<CellRef> values;
        for (const std::string &t : texts)
            values.push_back(val(t));
        const std::string insert = "insert into [T](id,a,b,f,ok) values(" + literals[0] + "," +
                                   literals[1] + "," + literals[2] + "," + literals[3] + "," +
                                   literals[4] + ");";
        const std::string update = "update [T] set a=" + literals[1] + ",b=" + literals[2] +
                                   ",f=" + literals[3] + ",ok=" + literals[4] +
                                   " where id=" + literals[0] + ";";
        std::string out = "-- kept\n";
        s.append(out, RowStatement::Insert, values);
        EXPECT_EQ(out, "-- kept\n" + insert) << c.text;
        EXPECT_EQ(line(s, RowStatement::Update, values), update) << c.text;
    }
    std::vector<CellRef> nullKey = {kNull, val("tea"), kNull, kNull, kNull};
    EXPECT_EQ(line(s, RowStatement::Update, nullKey),
              "update [T] set a='tea',b=NULL,f=NULL,ok=NULL where id is null;");
}
