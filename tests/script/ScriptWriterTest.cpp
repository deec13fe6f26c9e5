// The script options: every option and the combinations, line by line, and the refusals.

#include "ScriptWriter.h"
#include "Messages.h"
#include "ScriptWalk.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace sqlext;

namespace {

using Lines = std::vector<std::string>;
using Cells = std::vector<std::optional<std::string>>;

class Collect : public LineOut
{
public:
    Lines lines;
    std::string &beginLine() override
    {
        lines.emplace_back();
        return lines.back();
    }
    void endLine() override {}
};

FieldInfo field(std::string name, TFieldType type, std::string sqlType, bool identity = false)
{
    FieldInfo f;
    f.name = std::move(name);
    f.type = type;
    f.sqlType = std::move(sqlType);
    f.identity = identity;
    return f;
}

struct Table
{
    TableName name;
    std::vector<FieldInfo> fields;
    std::vector<std::string> keys;
    std::vector<Cells> rows;
};

// id is an identity column and the key.
const Table kGoods{{"", "Goods"},
                   {field("id", ftInteger, "int", true), field("title", ftWideString, "nvarchar"),
                    field("price", ftBCD, "decimal")},
                   {"id"},
                   {{"7", "Tea", "1.5"}, {"8", std::nullopt, std::nullopt}, {"9", "O'Neil", "2"}}};
// Every column is a key column: nothing to set.
const Table kPair{{"sales", "Pair"},
                  {field("a", ftInteger, "int"), field("b", ftString, "varchar")},
                  {"a", "b"},
                  {{"1", "x"}}};
// No key, no identity.
const Table kLog{{"", "Log"}, {field("msg", ftString, "varchar")}, {}, {{"start"}, {"stop"}}};

Lines write(const Table &t, RowStatement kind, const ScriptOptions &options,
            RowScriptProblem *problem = nullptr)
{
    const RowScripter scripter(t.name, t.fields, t.keys);
    RowScriptWriter writer(scripter, kind, t.name, options);
    if (problem)
        *problem = writer.problem();
    Collect out;
    if (writer.problem() != RowScriptProblem::None)
        return out.lines;
    writer.begin(out);
    for (const Cells &row : t.rows) {
        std::vector<CellRef> values;
        for (const auto &cell : row)
            values.push_back(cell ? CellRef{false, *cell} : CellRef{});
        writer.row(out, values);
    }
    writer.end(out);
    return out.lines;
}

ScriptOptions with(void (*set)(ScriptOptions &))
{
    ScriptOptions o;
    set(o);
    return o;
}

const std::string kInsert = "insert into [Goods](id,title,price) values(";
const std::string kIns7 = kInsert + "7,N'Tea','1.5');";
const std::string kIns8 = kInsert + "8,NULL,NULL);";
const std::string kIns9 = kInsert + "9,N'O''Neil','2');";

struct RowCase
{
    const char *what;
    const Table *table;
    RowStatement kind;
    ScriptOptions options;
    Lines expected;
};

} // namespace

TEST(ScriptWriter, RowOptionsAndTheirCombinations)
{
    const RowCase cases[] = {
        {"every option off: the plain lines",
         &kGoods,
         RowStatement::Insert,
         {},
         {kIns7, kIns8, kIns9}},
        {"identity insert",
         &kGoods,
         RowStatement::Insert,
         with([](ScriptOptions &o) { o.identityInsert = true; }),
         {"set identity_insert [Goods] on;", kIns7, kIns8, kIns9,
          "set identity_insert [Goods] off;"}},
        {"identity insert on a table without identity column writes nothing more",
         &kLog,
         RowStatement::Insert,
         with([](ScriptOptions &o) { o.identityInsert = true; }),
         {"insert into [Log](msg) values('start');", "insert into [Log](msg) values('stop');"}},
        {"identity insert leaves updates alone",
         &kGoods,
         RowStatement::Delete,
         with([](ScriptOptions &o) { o.identityInsert = true; }),
         {"delete from [Goods] where id=7;", "delete from [Goods] where id=8;",
          "delete from [Goods] where id=9;"}},
        {"re-runnable insert",
         &kGoods,
         RowStatement::Insert,
         with([](ScriptOptions &o) { o.rerunnable = true; }),
         {"if not exists (select * from [Goods] where id=7) " + kIns7,
          "if not exists (select * from [Goods] where id=8) " + kIns8,
          "if not exists (select * from [Goods] where id=9) " + kIns9}},
        {"re-runnable update stays as it is",
         &kGoods,
         RowStatement::Update,
         with([](ScriptOptions &o) { o.rerunnable = true; }),
         {"update [Goods] set title=N'Tea',price='1.5' where id=7;",
          "update [Goods] set title=NULL,price=NULL where id=8;",
          "update [Goods] set title=N'O''Neil',price='2' where id=9;"}},
        {"upsert",
         &kGoods,
         RowStatement::Insert,
         with([](ScriptOptions &o) { o.upsert = true; }),
         {"if exists (select * from [Goods] where id=7) update [Goods] set title=N'Tea',"
          "price='1.5' where id=7 else " +
              kIns7,
          "if exists (select * from [Goods] where id=8) update [Goods] set title=NULL,"
          "price=NULL where id=8 else " +
              kIns8,
          "if exists (select * from [Goods] where id=9) update [Goods] set title=N'O''Neil',"
          "price='2' where id=9 else " +
              kIns9}},
        {"upsert with nothing to set inserts only a missing row",
         &kPair,
         RowStatement::Insert,
         with([](ScriptOptions &o) { o.upsert = true; }),
         {"if not exists (select * from [sales].[Pair] where a=1 and b='x') "
          "insert into [sales].[Pair](a,b) values(1,'x');"}},
        {"upsert leaves deletes alone",
         &kGoods,
         RowStatement::Delete,
         with([](ScriptOptions &o) { o.upsert = true; }),
         {"delete from [Goods] where id=7;", "delete from [Goods] where id=8;",
          "delete from [Goods] where id=9;"}},
        {"batches of two rows",
         &kGoods,
         RowStatement::Insert,
         with([](ScriptOptions &o) { o.batchRows = 2; }),
         {kInsert + "7,N'Tea','1.5'),", "(8,NULL,NULL);", kIns9}},
        {"a batch larger than the selection",
         &kGoods,
         RowStatement::Insert,
         with([](ScriptOptions &o) { o.batchRows = 1000; }),
         {kInsert + "7,N'Tea','1.5'),", "(8,NULL,NULL),", "(9,N'O''Neil','2');"}},
        {"batches give way to re-runnable",
         &kGoods,
         RowStatement::Insert,
         with([](ScriptOptions &o) { o.batchRows = 2, o.rerunnable = true; }),
         {"if not exists (select * from [Goods] where id=7) " + kIns7,
          "if not exists (select * from [Goods] where id=8) " + kIns8,
          "if not exists (select * from [Goods] where id=9) " + kIns9}},
        {"batches leave updates alone",
         &kGoods,
         RowStatement::Delete,
         with([](ScriptOptions &o) { o.batchRows = 2; }),
         {"delete from [Goods] where id=7;", "delete from [Goods] where id=8;",
          "delete from [Goods] where id=9;"}},
        {"go every two statements, and one at the end",
         &kGoods,
         RowStatement::Delete,
         with([](ScriptOptions &o) { o.goEvery = 2; }),
         {"delete from [Goods] where id=7;", "delete from [Goods] where id=8;", "go",
          "delete from [Goods] where id=9;", "go"}},
        {"go counts statements, not lines",
         &kGoods,
         RowStatement::Insert,
         with([](ScriptOptions &o) { o.goEvery = 1, o.batchRows = 2; }),
         {kInsert + "7,N'Tea','1.5'),", "(8,NULL,NULL);", "go", kIns9, "go"}},
        {"one transaction",
         &kLog,
         RowStatement::Insert,
         with([](ScriptOptions &o) { o.transaction = true; }),
         {"set xact_abort on;", "begin transaction;", "insert into [Log](msg) values('start');",
          "insert into [Log](msg) values('stop');", "commit transaction;"}},
        {"one transaction over several batches",
         &kLog,
         RowStatement::Insert,
         with([](ScriptOptions &o) { o.transaction = true, o.goEvery = 1; }),
         {"set xact_abort on;", "begin transaction;", "insert into [Log](msg) values('start');",
          "go", "if @@trancount = 0 set noexec on;", "insert into [Log](msg) values('stop');",
          "go", "if @@trancount = 0 set noexec on;", "commit transaction;", "go",
          "set noexec off;"}},
        {"every option on",
         &kGoods,
         RowStatement::Insert,
         ScriptOptions{true, true, true, 1000, 2, true},
         {"set xact_abort on;", "begin transaction;", "set identity_insert [Goods] on;",
          "if exists (select * from [Goods] where id=7) update [Goods] set title=N'Tea',"
          "price='1.5' where id=7 else " +
              kIns7,
          "if exists (select * from [Goods] where id=8) update [Goods] set title=NULL,"
          "price=NULL where id=8 else " +
              kIns8,
          "go", "if @@trancount = 0 set noexec on;",
          "if exists (select * from [Goods] where id=9) update [Goods] set title=N'O''Neil',"
          "price='2' where id=9 else " +
              kIns9,
          "commit transaction;", "go", "set noexec off;", "set identity_insert [Goods] off;"}},
        {"identity insert in one transaction without go lines",
         &kGoods,
         RowStatement::Insert,
         ScriptOptions{true, false, false, 1, 0, true},
         {"set xact_abort on;", "begin transaction;", "set identity_insert [Goods] on;", kIns7,
          kIns8, kIns9, "commit transaction;", "go", "set identity_insert [Goods] off;"}},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(write(*c.table, c.kind, c.options), c.expected);
    }
}

TEST(ScriptWriter, OptionsThatLookRowsUpNeedAKey)
{
    const struct
    {
        RowStatement kind;
        ScriptOptions options;
        RowScriptProblem problem;
    } cases[] = {
        {RowStatement::Insert, {}, RowScriptProblem::None},
        {RowStatement::Insert, with([](ScriptOptions &o) { o.batchRows = 2; }),
         RowScriptProblem::None},
        {RowStatement::Insert, with([](ScriptOptions &o) { o.transaction = true; }),
         RowScriptProblem::None},
        {RowStatement::Insert, with([](ScriptOptions &o) { o.rerunnable = true; }),
         RowScriptProblem::NoKey},
        {RowStatement::Insert, with([](ScriptOptions &o) { o.upsert = true; }),
         RowScriptProblem::NoKey},
        {RowStatement::Update, {}, RowScriptProblem::NoKey},
        {RowStatement::Delete, with([](ScriptOptions &o) { o.rerunnable = true; }),
         RowScriptProblem::NoKey},
    };
    for (const auto &c : cases) {
        RowScriptProblem problem{};
        const Lines lines = write(kLog, c.kind, c.options, &problem);
        EXPECT_EQ(problem, c.problem) << int(c.kind);
        EXPECT_EQ(lines.empty(), problem != RowScriptProblem::None);
    }
    // Nothing to set refuses a plain update, not an upsert.
    RowScriptProblem problem{};
    write(kPair, RowStatement::Update, {}, &problem);
    EXPECT_EQ(problem, RowScriptProblem::NoSettableColumn);
}

// A VALUES list gives each column the highest type of its rows; sql_variant values of
// different base types would convert to it, so in batches they are cast to sql_variant.
TEST(ScriptWriter, BatchesKeepEachVariantsBaseType)
{
    const Table t{{"", "V"},
                  {field("id", ftInteger, "int"), field("v", ftVariant, "sql_variant")},
                  {},
                  {{"1", "int 5"}, {"2", "nvarchar(3) abc"}, {"3", std::nullopt}}};
    const auto literal = [](std::string_view text) {
        std::string out;
        appendVariantLiteral(out, text);
        return out;
    };
    EXPECT_EQ(
        write(t, RowStatement::Insert, with([](ScriptOptions &o) { o.batchRows = 10; })),
        (Lines{"insert into [V](id,v) values(1,CAST(" + literal("int 5") + " AS sql_variant)),",
               "(2,CAST(" + literal("nvarchar(3) abc") + " AS sql_variant)),", "(3,NULL);"}));
    // One row per statement keeps the plain literal.
    EXPECT_EQ(write(t, RowStatement::Insert, {}).front(),
              "insert into [V](id,v) values(1," + literal("int 5") + ");");
}

TEST(ScriptWriter, BatchesStopAtTheServersLimit)
{
    Table big{{"", "N"}, {field("n", ftInteger, "int")}, {}, {}};
    for (int i = 0; i < 2001; ++i)
        big.rows.push_back({std::to_string(i)});
    const Lines lines =
        write(big, RowStatement::Insert, with([](ScriptOptions &o) { o.batchRows = 5000; }));
    ASSERT_EQ(lines.size(), 2001u);
    std::size_t statements = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool head = lines[i].rfind("insert into [N](n) values(", 0) == 0;
        EXPECT_EQ(head, i % 1000 == 0) << i;
        statements += head;
        EXPECT_EQ(lines[i].back(), i % 1000 == 999 || i == 2000 ? ';' : ',') << i;
    }
    EXPECT_EQ(statements, 3u);
}

TEST(ScriptWriter, ColumnOptions)
{
    const TableName orders{"", "Orders"};
    const TableName notes{"sales", "O'Brien's Notes"};
    const ColumnDescriptor qty{"Qty", "int", "4", "0", "0"};
    const ColumnDescriptor note{"my note", "nvarchar", "50", "0", "1"};
    const auto write = [](ColumnStatement kind, const TableName &table,
                          const ScriptOptions &options, const ColumnDescriptor &column) {
        ColumnScriptWriter writer(kind, table, options);
        Collect out;
        writer.begin(out);
        writer.column(out, column);
        writer.end(out);
        return out.lines;
    };
    const ScriptOptions rerun = with([](ScriptOptions &o) { o.rerunnable = true; });
    EXPECT_EQ(write(ColumnStatement::Add, orders, {}, qty),
              Lines{"alter table [Orders] add Qty int not null;"});
    EXPECT_EQ(write(ColumnStatement::Add, orders, rerun, qty),
              Lines{"if col_length(N'[Orders]', N'Qty') is null "
                    "alter table [Orders] add Qty int not null;"});
    EXPECT_EQ(write(ColumnStatement::Drop, notes, rerun, note),
              Lines{"if col_length(N'[sales].[O''Brien''s Notes]', N'my note') is not null "
                    "alter table [sales].[O'Brien's Notes] drop column [my note];"});
    EXPECT_EQ(write(ColumnStatement::Alter, orders, rerun, qty),
              Lines{"alter table [Orders] alter column Qty int not null;"});
    // A line of several statements (the column's default dropped first) is guarded whole.
    ColumnDescriptor withDefault = qty;
    withDefault.defaultName = "DF_Orders_Qty";
    withDefault.defaultDefinition = "((0))";
    const std::string plain = columnStatement(ColumnStatement::Drop, orders, withDefault);
    ASSERT_NE(plain.find("; "), std::string::npos) << plain;
    EXPECT_EQ(write(ColumnStatement::Drop, orders, rerun, withDefault),
              Lines{"if col_length(N'[Orders]', N'Qty') is not null begin " + plain + " end;"});
    // Options about rows leave column lines alone; the frame applies to them too.
    EXPECT_EQ(
        write(ColumnStatement::Drop, orders, ScriptOptions{true, false, true, 1000, 1, true}, qty),
        (Lines{"set xact_abort on;", "begin transaction;", "alter table [Orders] drop column Qty;",
               "go", "if @@trancount = 0 set noexec on;", "commit transaction;", "go",
               "set noexec off;"}));
}

namespace {

class Rows : public RowSource
{
public:
    explicit Rows(const Table &t)
        : m_table(t)
    {}
    std::size_t selectedCount() const override { return m_table.rows.size(); }
    void moveToSelected(std::size_t index) override { m_current = index; }
    const std::vector<FieldInfo> &fields() const override { return m_table.fields; }
    CellRef value(std::size_t field) const override
    {
        const auto &cell = m_table.rows[m_current][field];
        return cell ? CellRef{false, *cell} : CellRef{};
    }

private:
    const Table &m_table;
    std::size_t m_current = 0;
};

} // namespace

TEST(ScriptWriter, TheWalkCarriesTheOptions)
{
    Rows goods(kGoods);
    const ScriptResult plain = composeRowScript(RowStatement::Insert, kGoods.name, goods, {"id"});
    const ScriptResult off =
        composeRowScript(RowStatement::Insert, kGoods.name, goods, {"id"}, {}, ScriptOptions{});
    EXPECT_EQ(off.text, plain.text);
    EXPECT_EQ(plain.text, kIns7 + "\n" + kIns8 + "\n" + kIns9);

    const ScriptResult batched =
        composeRowScript(RowStatement::Insert, kGoods.name, goods, {"id"}, {},
                         with([](ScriptOptions &o) { o.batchRows = 2, o.transaction = true; }));
    EXPECT_EQ(batched.text, "set xact_abort on;\nbegin transaction;\n" + kInsert +
                                "7,N'Tea','1.5'),\n(8,NULL,NULL);\n" + kIns9 +
                                "\ncommit transaction;");

    Rows log(kLog);
    const ScriptResult refused = composeRowScript(RowStatement::Insert, kLog.name, log, {}, {},
                                                  with([](ScriptOptions &o) { o.upsert = true; }));
    EXPECT_EQ(refused.text, "");
    EXPECT_EQ(refused.message, std::string(messages::kNoKey));
}
