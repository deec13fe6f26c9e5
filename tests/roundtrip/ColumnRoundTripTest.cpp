// Column statements run on another table: every column of a source table is dropped from a
// populated copy with the generated drop lines and built again with the generated add lines;
// afterwards the catalogue describes each column of the copy as it described the source's.

#include "AllRows.h"
#include "Quote.h"
#include "ScriptWalk.h"
#include "ShopTest.h"
#include "TableSteps.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace sqlext {
namespace {

// Source tables: "@" stands for the table's name, so that the copy gets its own constraint
// names. Every non-key column is dropped and added again.
struct TableCase
{
    const char *label;
    const char *ddl;
    const char *rows;
    std::size_t rowCount;
};

const TableCase kTables[] = {
    {"EveryProperty",
     "create table [@] (k int not null primary key,"
     " seq int identity(5,2) not null,"
     " qty int not null constraint [DF_@_qty] default ((1))"
     " constraint [CK_@_qty] check (qty >= 0),"
     " code varchar(10) collate Latin1_General_BIN2 not null default ('x'),"
     " note nvarchar(20) collate Latin1_General_CI_AS null,"
     " price decimal(9,2) not null constraint [DF_@_price] default ((0)),"
     " total as (qty * 2) persisted,"
     " extra int sparse null,"
     " guid uniqueidentifier rowguidcol not null constraint [DF_@_guid] default (newid()),"
     " twice as (qty + 1),"
     " ver rowversion)",
     "insert into [@] (k, qty, code, note, price) values (1, 3, 'a', N'one', 1.5),"
     " (2, 0, 'b', NULL, 2), (3, 7, 'c', N'three', 0)",
     3},
    {"BigSeed",
     "create table [@] (k int not null primary key,"
     " n bigint identity(9000000000000000000, 7) not null,"
     " d decimal(20,0) null, at datetime null default (getdate()))",
     "insert into [@] (k, d) values (1, 5), (2, NULL)", 2},
};

// What the round trip keeps of a column, as one comparable text per property.
std::map<std::string, std::string> facts(const ColumnFacts &f)
{
    return {
        {"type", f.shownType() + "(" + std::to_string(f.declaredLength()) + "," +
                     std::to_string(f.scale) + ")"},
        {"nullable", f.nullable ? "1" : "0"},
        {"identity", f.identity ? f.identitySeed + "," + f.identityIncrement : ""},
        {"computed", f.computed ? f.computedDefinition + (f.persisted ? " persisted" : "") : ""},
        {"default",
         f.defaultDefinition +
             (f.defaultSystemNamed || f.defaultName.empty() ? "" : " " + f.defaultName)},
        {"collation", f.collation},
        {"sparse", f.sparse ? "sparse" : ""},
        {"rowguidcol", f.rowGuidCol ? "rowguidcol" : ""},
    };
}

std::string replaced(std::string text, const std::string &name)
{
    for (std::size_t p = text.find('@'); p != std::string::npos; p = text.find('@', p))
        text.replace(p, 1, name), p += name.size();
    return text;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class ColumnRoundTrip : public testing::ShopTest<::testing::TestWithParam<TableCase>>
{
protected:
    void SetUp() override
    {
        ShopTest::SetUp();
        if (!ready())
            return;
        m_source = std::string("ColTrip") + GetParam().label;
        m_copy = m_source + "Copy";
        for (const std::string &name : {m_source, m_copy}) {
            dropTable(name);
            runToEnd(replaced(GetParam().ddl, name));
            runToEnd(replaced(GetParam().rows, name));
        }
    }

    void TearDown() override
    {
        if (!m_server)
            return;
        for (const std::string &name : {m_source, m_copy})
            dropTable(name);
    }

    void dropTable(const std::string &name)
    {
        std::string sql = "if object_id(";
        appendStringLiteral(sql, "dbo." + name, true);
        sql += ") is not null drop table ";
        appendTableName(sql, {"dbo", name});
        runToEnd(sql);
    }

    // The column lines of a whole table, one per column in column order, and its columns.
    std::vector<std::string> columnLines(const std::string &table, ColumnStatement kind,
                                         const std::string &target,
                                         std::vector<ColumnFacts> *columns = nullptr)
    {
        m_controller.openTables();
        EXPECT_TRUE(testing::tableClick(m_controller, table));
        if (columns)
            *columns = m_controller.columnFacts();
        AllRows rows(m_controller.descriptors());
        const ScriptResult result =
            composeColumnScript(kind, {"dbo", target}, rows, {}, m_controller.columnDescriptors());
        EXPECT_FALSE(result.error) << result.error->message;
        return lines(result.text);
    }

    std::string m_source, m_copy;
};

TEST_P(ColumnRoundTrip, AddLinesRebuildEveryColumnOnAPopulatedCopy)
{
    std::vector<ColumnFacts> source;
    const std::vector<std::string> adds =
        columnLines(m_source, ColumnStatement::Add, m_copy, &source);
    ASSERT_EQ(adds.size(), source.size());
    std::vector<ColumnFacts> copy;
    const std::vector<std::string> drops =
        columnLines(m_copy, ColumnStatement::Drop, m_copy, &copy);
    ASSERT_EQ(drops.size(), source.size());
    // The source goes first: the add lines bring its constraint names along.
    dropTable(m_source);

    if (std::string(GetParam().label) == "EveryProperty") {
        // A bare drop of a column with a default and a check is refused (5074).
        try {
            runToEnd("alter table " + quoteTableName({"dbo", m_copy}) + " drop column qty");
            ADD_FAILURE() << "the drop of qty was not refused";
        } catch (const DbError &e) {
            EXPECT_EQ(e.nativeError(), 5074) << e.what();
        }
    }
    // Column 0 is the key; the others go last to first (computed columns before what they
    // read), then come back first to last.
    for (std::size_t c = drops.size(); c-- > 1;) {
        SCOPED_TRACE(drops[c]);
        try {
            runToEnd(drops[c]);
        } catch (const DbError &e) {
            ADD_FAILURE() << e.what() << " (native " << e.nativeError() << ")";
        }
    }
    for (std::size_t c = 1; c < adds.size(); ++c) {
        SCOPED_TRACE(adds[c]);
        try {
            runToEnd(adds[c]);
        } catch (const DbError &e) {
            ADD_FAILURE() << e.what() << " (native " << e.nativeError() << ")";
        }
    }

    columnLines(m_copy, ColumnStatement::Add, m_copy, &copy);
    std::map<std::string, const ColumnFacts *> byName;
    for (const ColumnFacts &f : copy)
        byName[f.name] = &f;
    ASSERT_EQ(copy.size(), source.size());
    for (const ColumnFacts &expected : source) {
        SCOPED_TRACE(expected.name);
        ASSERT_TRUE(byName.count(expected.name));
        EXPECT_EQ(facts(*byName[expected.name]), facts(expected));
    }
    // The rows are still there, with the defaults and identity values filled in.
    // The rows are still there.
    testing::openRows(m_controller);
    EXPECT_EQ(m_controller.rows().RecordCount(), GetParam().rowCount);
}

TEST_P(ColumnRoundTrip, TheCatalogueDescribesWhatTheLinesNeed)
{
    // SQL Server 2008 is 10; from 13 on the descriptor query also reads masks.
    EXPECT_GE(m_controller.connection().serverMajorVersion(), 10);
    std::vector<ColumnFacts> source;
    columnLines(m_source, ColumnStatement::Add, m_source, &source);
    std::map<std::string, std::string> seen;
    for (const ColumnFacts &f : source)
        for (const auto &[property, value] : facts(f))
            if (!value.empty() && property != "type" && property != "nullable")
                seen[property] += f.name + ":" + value + " ";
    if (std::string(GetParam().label) == "EveryProperty") {
        EXPECT_EQ(seen["identity"], "seq:5,2 ");
        EXPECT_EQ(seen["computed"], "total:([qty]*(2)) persisted twice:([qty]+(1)) ");
        EXPECT_EQ(seen["default"], "qty:((1)) DF_ColTripEveryProperty_qty code:('x') "
                                   "price:((0)) DF_ColTripEveryProperty_price "
                                   "guid:(newid()) DF_ColTripEveryProperty_guid ");
        EXPECT_EQ(seen["collation"], "code:Latin1_General_BIN2 note:Latin1_General_CI_AS ");
        EXPECT_EQ(seen["sparse"], "extra:sparse ");
        EXPECT_EQ(seen["rowguidcol"], "guid:rowguidcol ");
        for (const ColumnFacts &f : source)
            EXPECT_EQ(f.checks, f.name == "qty"
                                    ? std::vector<std::string>{"CK_ColTripEveryProperty_qty"}
                                    : std::vector<std::string>{})
                << f.name;
    } else {
        EXPECT_EQ(seen["identity"], "n:9000000000000000000,7 ");
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, ColumnRoundTrip, ::testing::ValuesIn(kTables),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace sqlext
