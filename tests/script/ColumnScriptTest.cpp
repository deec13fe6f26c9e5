#include "ColumnScript.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
        {{"Node", "hierarchyid", "892", "0", "1"},
         "alter table [Orders] add Node hierarchyid null;",
         "alter table [Orders] alter column Node hierarchyid null;"},
        // Alias types carry their size in the type and keep their case; odd names are
        // bracketed.
        {{"Phone", "PhoneNumber", "20", "0", "1"},
         "alter table [Orders] add Phone PhoneNumber null;",
         "alter table [Orders] alter column Phone PhoneNumber null;"},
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

// Descriptors from the five texts and what else the catalogue says about the column.
template <typename F> ColumnDescriptor described(ColumnDescriptor five, F more)
{
    more(five);
    return five;
}

ColumnDescriptor identity(ColumnDescriptor c, std::string seed, std::string increment)
{
    c.identity = true;
    c.identitySeed = std::move(seed);
    c.identityIncrement = std::move(increment);
    return c;
}

ColumnDescriptor computed(ColumnDescriptor c, std::string definition, bool persisted = false)
{
    c.computed = std::move(definition);
    c.persisted = persisted;
    return c;
}

ColumnDescriptor defaulted(ColumnDescriptor c, std::string name, std::string definition,
                           bool systemNamed = false)
{
    c.defaultName = std::move(name);
    c.defaultDefinition = std::move(definition);
    c.defaultSystemNamed = systemNamed;
    return c;
}

// In a database whose collation is SQL_Latin1_General_CP1_CI_AS.
ColumnDescriptor collated(ColumnDescriptor c, std::string collation)
{
    c.collation = std::move(collation);
    c.databaseCollation = "SQL_Latin1_General_CP1_CI_AS";
    return c;
}

// An alias or CLR type of the database.
ColumnDescriptor ofUserType(ColumnDescriptor c, const TableName &type)
{
    c.typeSchema = type.schema;
    c.typeName = type.name;
    c.userType = true;
    return c;
}

TEST(ColumnScript, WholeColumnProperties)
{
    const ColumnCase cases[] = {
        // Identity, with exact seeds beyond 64 bits for decimal columns.
        {identity({"Id", "int", "4", "0", "0"}, "1", "1"),
         "alter table [Orders] add Id int identity(1,1) not null;",
         "alter table [Orders] alter column Id int not null;"},
        {identity({"Seq", "decimal", "38", "0", "0"}, "-12345678901234567890123456789", "-5"),
         "alter table [Orders] add Seq decimal(38,0) identity(-12345678901234567890123456789,-5)"
         " not null;",
         "alter table [Orders] alter column Seq decimal(38,0)  not null;"},
        // Computed: added as a computed column; altering drops and adds it again.
        {computed({"Total", "decimal", "19", "4", "1"}, "([Qty]*[Price])"),
         "alter table [Orders] add Total as ([Qty]*[Price]);",
         "alter table [Orders] drop column Total; alter table [Orders] add Total as "
         "([Qty]*[Price]);"},
        {computed({"Total", "decimal", "19", "4", "0"}, "[Qty]*(2)", true),
         "alter table [Orders] add Total as ([Qty]*(2)) persisted not null;",
         "alter table [Orders] drop column Total; alter table [Orders] add Total as ([Qty]*(2))"
         " persisted not null;"},
        {computed({"Pair", "varchar", "9", "", "1"}, "(('(')+[a])+(')')", true),
         "alter table [Orders] add Pair as ((('(')+[a])+(')')) persisted;",
         "alter table [Orders] drop column Pair; alter table [Orders] add Pair as "
         "((('(')+[a])+(')')) persisted;"},
        // Defaults: named ones keep their name, system-named ones let the target name its own.
        {defaulted({"Qty", "int", "4", "0", "0"}, "DF_Orders_Qty", "((0))"),
         "alter table [Orders] add Qty int constraint [DF_Orders_Qty] default ((0)) not null;",
         "alter table [Orders] alter column Qty int not null;"},
        {defaulted({"At", "datetime", "8", "3", "1"}, "DF__Orders__At__3B75D760", "(getdate())",
                   true),
         "alter table [Orders] add At datetime default (getdate()) null;",
         "alter table [Orders] alter column At datetime null;"},
        {defaulted({"Note", "nvarchar", "20", "", "0"}, "DF ]odd", "(N'it''s')"),
         "alter table [Orders] add Note nvarchar(20) constraint [DF ]]odd] default (N'it''s') "
         "not null;",
         "alter table [Orders] alter column Note nvarchar(20)  not null;"},
        // Collation only where it differs from the database's.
        {collated({"Code", "varchar", "10", "", "1"}, "Latin1_General_BIN2"),
         "alter table [Orders] add Code varchar(10) collate Latin1_General_BIN2 null;",
         "alter table [Orders] alter column Code varchar(10) collate Latin1_General_BIN2  null;"},
        {collated({"Code", "varchar", "10", "", "1"}, "SQL_Latin1_General_CP1_CI_AS"),
         "alter table [Orders] add Code varchar(10) null;",
         "alter table [Orders] alter column Code varchar(10)  null;"},
        {defaulted(collated({"Name", "nvarchar", "40", "", "0"}, "Chinese_PRC_CI_AS"), "DF_Name",
                   "(N'')"),
         "alter table [Orders] add Name nvarchar(40) collate Chinese_PRC_CI_AS constraint "
         "[DF_Name] default (N'') not null;",
         "alter table [Orders] alter column Name nvarchar(40) collate Chinese_PRC_CI_AS  not "
         "null;"},
        // rowversion: no nullability word in add lines.
        {{"Ver", "timestamp", "8", "0", "0"}, "alter table [Orders] add Ver rowversion;", ""},
        // Sparse, rowguidcol, FILESTREAM, masked.
        {described({"Extra", "int", "4", "0", "1"}, [](ColumnDescriptor &c) { c.sparse = true; }),
         "alter table [Orders] add Extra int sparse null;",
         "alter table [Orders] alter column Extra int null sparse;"},
        {described(defaulted({"Guid", "uniqueidentifier", "16", "0", "0"}, "DF_Guid",
                             "(newsequentialid())"),
                   [](ColumnDescriptor &c) { c.rowGuidCol = true; }),
         "alter table [Orders] add Guid uniqueidentifier constraint [DF_Guid] default "
         "(newsequentialid()) rowguidcol not null;",
         "alter table [Orders] alter column Guid uniqueidentifier not null;"},
        {described({"Doc", "varbinary", "-1", "0", "1"},
                   [](ColumnDescriptor &c) { c.fileStream = true; }),
         "alter table [Orders] add Doc varbinary(max) filestream null;",
         "alter table [Orders] alter column Doc varbinary(max)  null;"},
        {described({"Mail", "varchar", "50", "", "1"},
                   [](ColumnDescriptor &c) { c.maskingFunction = "partial(1,\"X'X\",0)"; }),
         "alter table [Orders] add Mail varchar(50) masked with (function = "
         "'partial(1,\"X''X\",0)') null;",
         "alter table [Orders] alter column Mail varchar(50)  null; alter table [Orders] alter "
         "column Mail add masked with (function = 'partial(1,\"X''X\",0)');"},
        // Alias and CLR types of the database by their own names, never sized or lowered.
        {ofUserType({"Phone", "varchar", "20", "", "1"}, {"dbo", "PhoneNumber"}),
         "alter table [Orders] add Phone PhoneNumber null;",
         "alter table [Orders] alter column Phone PhoneNumber null;"},
        {ofUserType({"Spot", "Point", "-1", "0", "1"}, {"geo", "Point"}),
         "alter table [Orders] add Spot [geo].[Point] null;",
         "alter table [Orders] alter column Spot [geo].[Point] null;"},
        {ofUserType({"Who", "nvarchar", "128", "", "0"}, {"dbo", "user name"}),
         "alter table [Orders] add Who [user name] not null;",
         "alter table [Orders] alter column Who [user name] not null;"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(columnStatement(ColumnStatement::Add, kOrders, c.column), c.add);
        EXPECT_EQ(columnStatement(ColumnStatement::Alter, kOrders, c.column), c.alter);
    }
}

TEST(ColumnScript, DropLinesDropTheColumnsConstraintsFirst)
{
    ColumnDescriptor c = defaulted({"Qty", "int", "4", "0", "0"}, "DF_Orders_Qty", "((0))");
    c.checks = {"CK_Orders_Qty", "CK__Orders__Qty__2A4B4B5E"};
    EXPECT_EQ(columnStatement(ColumnStatement::Drop, {"sales", "Orders"}, c),
              "alter table [sales].[Orders] drop constraint [DF_Orders_Qty]; "
              "alter table [sales].[Orders] drop constraint [CK_Orders_Qty]; "
              "alter table [sales].[Orders] drop constraint [CK__Orders__Qty__2A4B4B5E]; "
              "alter table [sales].[Orders] drop column Qty;");
    // A computed column's alter line drops its checks before dropping it.
    ColumnDescriptor total = computed({"Total", "int", "4", "0", "1"}, "([Qty]*(2))", true);
    total.checks = {"CK_Total"};
    EXPECT_EQ(columnStatement(ColumnStatement::Alter, kOrders, total),
              "alter table [Orders] drop constraint [CK_Total]; alter table [Orders] drop "
              "column Total; alter table [Orders] add Total as ([Qty]*(2)) persisted;");
}

TEST(ColumnScript, CatalogueTextsThatCannotBeWrittenAreRefused)
{
    const ColumnDescriptor a{"a", "int", "4", "0", "1"};
    const ColumnDescriptor bad[] = {
        identity(a, "1); drop table x; --", "1"),
        identity(a, "1.5", "1"),
        defaulted(a, "DF_a", "('two\nlines')"),
        computed(a, "('a\r'+[b])"),
        described(a, [](ColumnDescriptor &c) { c.definitionHidden = true; }),
        collated(a, "Latin1 General; drop table x"),
    };
    for (const auto &c : bad) {
        std::string out = "kept";
        EXPECT_THROW(appendColumnStatement(out, ColumnStatement::Add, kOrders, c),
                     ColumnScriptError);
        EXPECT_EQ(out, "kept");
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
