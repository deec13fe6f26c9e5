#include "ColumnScript.h"

#include <gtest/gtest.h>

#include <string>

using namespace sqlext;

namespace {

const TableName kOrders{"", "Orders"};

struct ColumnCase
{
    ColumnDescriptor column;
    std::string add;
    std::string alter;
};

} // namespace

TEST(ColumnScript, AddAndAlterLinesForEveryTypeClass)
{
    const ColumnCase cases[] = {
        // The mended worked examples.
        {{"Qty", "int", "4", "0", "0"},
         "alter table [Orders] add Qty int not null;",
         "alter table [Orders] alter column Qty int not null;"},
        {{"Price", "decimal", "18", "2", "1"},
         "alter table [Orders] add Price decimal(18,2) null;",
         "alter table [Orders] alter column Price decimal(18,2)  null;"},
        {{"Title", "nvarchar", "50", "", "1"},
         "alter table [Orders] add Title nvarchar(50) null;",
         "alter table [Orders] alter column Title nvarchar(50)  null;"},
        {{"Body", "nvarchar", "-1", "", "1"},
         "alter table [Orders] add Body nvarchar(max) null;",
         "alter table [Orders] alter column Body nvarchar(max)  null;"},
        {{"Level", "tinyint", "1", "0", "1"},
         "alter table [Orders] add Level tinyint null;",
         "alter table [Orders] alter column Level tinyint null;"},
        // Length class.
        {{"Code", "char", "10", "", "0"},
         "alter table [Orders] add Code char(10) not null;",
         "alter table [Orders] alter column Code char(10)  not null;"},
        {{"Remark", "VarChar", "50", "", "1"},
         "alter table [Orders] add Remark varchar(50) null;",
         "alter table [Orders] alter column Remark varchar(50)  null;"},
        {{"Tag", "nchar", "8", "0", "1"},
         "alter table [Orders] add Tag nchar(8) null;",
         "alter table [Orders] alter column Tag nchar(8)  null;"},
        {{"Hash", "binary", "32", "0", "0"},
         "alter table [Orders] add Hash binary(32) not null;",
         "alter table [Orders] alter column Hash binary(32)  not null;"},
        {{"Blob", "VARBINARY", "-1", "0", "1"},
         "alter table [Orders] add Blob varbinary(max) null;",
         "alter table [Orders] alter column Blob varbinary(max)  null;"},
        // Precision and scale.
        {{"Rate", "NUMERIC", "38", "10", "0"},
         "alter table [Orders] add Rate numeric(38,10) not null;",
         "alter table [Orders] alter column Rate numeric(38,10)  not null;"},
        // Scale only.
        {{"At", "time", "16", "7", "1"},
         "alter table [Orders] add At time(7) null;",
         "alter table [Orders] alter column At time(7)  null;"},
        {{"Stamp", "datetime2", "8", "3", "0"},
         "alter table [Orders] add Stamp datetime2(3) not null;",
         "alter table [Orders] alter column Stamp datetime2(3)  not null;"},
        {{"Local", "DateTimeOffset", "10", "0", "1"},
         "alter table [Orders] add Local datetimeoffset(0) null;",
         "alter table [Orders] alter column Local datetimeoffset(0)  null;"},
        // No size, the type lowered; the flag must be exactly "1".
        {{"Created", "DateTime", "8", "3", "1"},
         "alter table [Orders] add Created datetime null;",
         "alter table [Orders] alter column Created datetime null;"},
        {{"Active", "bit", "1", "0", " 1"},
         "alter table [Orders] add Active bit not null;",
         "alter table [Orders] alter column Active bit not null;"},
        {{"Note", "ntext", "16", "0", ""},
         "alter table [Orders] add Note ntext not null;",
         "alter table [Orders] alter column Note ntext not null;"},
        {{"Ratio", "float", "8", "0", "01"},
         "alter table [Orders] add Ratio float not null;",
         "alter table [Orders] alter column Ratio float not null;"},
        {{"Ver", "timestamp", "8", "0", "0"},
         "alter table [Orders] add Ver timestamp not null;",
         "alter table [Orders] alter column Ver timestamp not null;"},
        {{"Node", "hierarchyid", "892", "0", "1"},
         "alter table [Orders] add Node hierarchyid null;",
         "alter table [Orders] alter column Node hierarchyid null;"},
        // Alias types carry their size in the type; odd names are bracketed.
        {{"Phone", "PhoneNumber", "20", "0", "1"},
         "alter table [Orders] add Phone phonenumber null;",
         "alter table [Orders] alter column Phone phonenumber null;"},
        {{"x", "my type", "4", "0", "1"},
         "alter table [Orders] add x [my type] null;",
         "alter table [Orders] alter column x [my type] null;"},
        // Names that need brackets.
        {{"lineno", "int", "4", "0", "0"},
         "alter table [Orders] add [lineno] int not null;",
         "alter table [Orders] alter column [lineno] int not null;"},
        {{"Unit Price", "money", "8", "4", "1"},
         "alter table [Orders] add [Unit Price] money null;",
         "alter table [Orders] alter column [Unit Price] money null;"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(columnStatement(ColumnStatement::Add, kOrders, c.column), c.add);
        EXPECT_EQ(columnStatement(ColumnStatement::Alter, kOrders, c.column), c.alter);
    }
}

TEST(ColumnScript, TypeClasses)
{
    const struct
    {
        const char *type;
        TypeClass cls;
    } cases[] = {
        {"tinyint", TypeClass::NoSize},
        {"smallint", TypeClass::NoSize},
        {"int", TypeClass::NoSize},
        {"bigint", TypeClass::NoSize},
        {"bit", TypeClass::NoSize},
        {"money", TypeClass::NoSize},
        {"smallmoney", TypeClass::NoSize},
        {"real", TypeClass::NoSize},
        {"float", TypeClass::NoSize},
        {"date", TypeClass::NoSize},
        {"smalldatetime", TypeClass::NoSize},
        {"datetime", TypeClass::NoSize},
        {"text", TypeClass::NoSize},
        {"ntext", TypeClass::NoSize},
        {"image", TypeClass::NoSize},
        {"uniqueidentifier", TypeClass::NoSize},
        {"sql_variant", TypeClass::NoSize},
        {"xml", TypeClass::NoSize},
        {"hierarchyid", TypeClass::NoSize},
        {"geometry", TypeClass::NoSize},
        {"geography", TypeClass::NoSize},
        {"timestamp", TypeClass::NoSize},
        {"rowversion", TypeClass::NoSize},
        {"sysname", TypeClass::NoSize},
        {"char", TypeClass::Length},
        {"varchar", TypeClass::Length},
        {"nchar", TypeClass::Length},
        {"nvarchar", TypeClass::Length},
        {"binary", TypeClass::Length},
        {"varbinary", TypeClass::Length},
        {"decimal", TypeClass::PrecisionScale},
        {"numeric", TypeClass::PrecisionScale},
        {"time", TypeClass::Scale},
        {"datetime2", TypeClass::Scale},
        {"datetimeoffset", TypeClass::Scale},
        {"Varchar", TypeClass::NoSize},
    };
    for (const auto &c : cases)
        EXPECT_EQ(typeClass(c.type), c.cls) << c.type;
    EXPECT_EQ(lowerAscii("DateTime2_ÄB"), "datetime2_Äb");
}

TEST(ColumnScript, DropLines)
{
    const struct
    {
        TableName table;
        std::string name;
        std::string line;
    } cases[] = {
        {{"", "Orders"}, "Remark", "alter table [Orders] drop column Remark;"},
        {{"dbo", "Orders"}, "order", "alter table [Orders] drop column [order];"},
        {{"sales", "Or]ders"}, "a]b", "alter table [sales].[Or]]ders] drop column [a]]b];"},
        {{"", "Orders"}, "tail \t", "alter table [Orders] drop column [tail \t];"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(columnStatement(ColumnStatement::Drop, c.table, {c.name, "", "", "", ""}),
                  c.line);
}

TEST(ColumnScript, SizesThatAreNotNumbersAreRefused)
{
    const ColumnDescriptor bad[] = {
        {"a", "varchar", "", "", "1"},    {"a", "varchar", "50) null; drop table x; --", "", "1"},
        {"a", "nvarchar", "-2", "", "1"}, {"a", "decimal", "18", "", "1"},
        {"a", "decimal", "-1", "2", "1"}, {"a", "datetime2", "8", "x", "1"},
        {"a", "", "4", "0", "1"},
    };
    for (const auto &c : bad) {
        EXPECT_THROW(columnStatement(ColumnStatement::Add, kOrders, c), ColumnScriptError)
            << c.type << " " << c.length << " " << c.scale;
        // A drop line needs the name only.
        EXPECT_NO_THROW(columnStatement(ColumnStatement::Drop, kOrders, c));
    }
}

TEST(ColumnScript, AppendsAfterExistingText)
{
    std::string out = "x\n";
    appendColumnStatement(out, ColumnStatement::Add, kOrders, {"Qty", "int", "4", "0", "0"});
    EXPECT_EQ(out, "x\nalter table [Orders] add Qty int not null;");
}
