// Scripts made with the script options, run back into the server the way sqlcmd runs a
// file: split into batches at go lines, every batch run to its end, errors noted and the
// next batch run all the same.

#include "AllRows.h"
#include "Odbc.h"
#include "Quote.h"
#include "RowScript.h"
#include "ScriptWalk.h"
#include "ScriptWriter.h"
#include "ShopTest.h"
#include "TableSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace sqlext {
namespace {

using Row = std::vector<std::optional<std::string>>;

// Every line followed by a line break, as sqlext writes it.
class Text : public LineOut
{
public:
    std::string text;
    std::string &beginLine() override { return text; }
    void endLine() override { text += '\n'; }
};

// The batches of a script: the text between lines that hold only "go".
std::vector<std::string> batches(const std::string &script)
{
    std::vector<std::string> out(1);
    std::size_t at = 0;
    while (at < script.size()) {
        std::size_t end = script.find('\n', at);
        if (end == std::string::npos)
            end = script.size();
        const std::string_view line(script.data() + at, end - at);
        if (line == "go")
            out.emplace_back();
        else
            out.back().append(line).append("\n");
        at = end + 1;
    }
    if (out.back().empty())
        out.pop_back();
    return out;
}

class ReadyScriptTest : public testing::ShopTest<::testing::Test>
{
protected:
    void open(const std::string &table)
    {
        ASSERT_TRUE(testing::tableClick(m_controller, table));
        m_table = m_controller.tableName();
        m_fields = m_controller.rows().Fields();
    }

    // The rows in load order with every field, or sorted without rowversion values (the
    // server assigns those anew) for comparing.
    std::vector<Row> rows(bool compared = true)
    {
        testing::openRows(m_controller);
        const TDataSet &data = m_controller.rows();
        std::vector<Row> out;
        for (std::size_t r = 0; r < data.RecordCount(); ++r) {
            Row row;
            for (std::size_t f = 0; f < data.FieldCount(); ++f) {
                if (compared && data.Field(f).rowversion)
                    continue;
                const CellRef cell = data.ValueAt(r, f);
                row.push_back(cell.isNull ? std::nullopt
                                          : std::optional<std::string>(std::string(cell.text)));
            }
            out.push_back(std::move(row));
        }
        if (compared)
            std::sort(out.begin(), out.end());
        return out;
    }

    // The script for the given rows, or no value when the options are refused.
    std::optional<std::string> script(const std::vector<Row> &source, RowStatement kind,
                                      const ScriptOptions &options)
    {
        const RowScripter scripter(m_table, m_fields, m_controller.keyColumns());
        RowScriptWriter writer(scripter, kind, m_table, options);
        if (writer.problem() != RowScriptProblem::None)
            return std::nullopt;
        Text out;
        writer.begin(out);
        for (const Row &row : source) {
            std::vector<CellRef> values;
            for (const auto &v : row)
                values.push_back(v ? CellRef{false, *v} : CellRef{});
            writer.row(out, values);
        }
        writer.end(out);
        return out.text;
    }

    // Runs each batch to its end; returns the native codes of the errors met.
    std::vector<long> runScript(const std::string &text)
    {
        std::vector<long> errors;
        for (const std::string &batch : batches(text)) {
            Statement statement(m_controller.connection());
            try {
                statement.execute(batch);
            } catch (const DbError &e) {
                errors.push_back(e.nativeError());
            }
            // Later statements of the batch report on the results that follow.
            for (int guard = 0; guard < 100000; ++guard) {
                const SQLRETURN ret = SQLMoreResults(statement.handle());
                if (ret == SQL_NO_DATA)
                    break;
                try {
                    statement.check(ret, "Reading results");
                } catch (const DbError &e) {
                    errors.push_back(e.nativeError());
                }
            }
        }
        return errors;
    }

    TableName m_table;
    std::vector<FieldInfo> m_fields;
};

ScriptOptions everyOption()
{
    ScriptOptions o;
    o.identityInsert = true;
    o.rerunnable = true;
    o.upsert = true;
    o.batchRows = kMaxBatchRows;
    o.goEvery = 3;
    o.transaction = true;
    return o;
}

// A script with every option on, run twice on a table that lost every other row and
// whose other rows were changed, leaves the table as it was; so does the script with every
// option but upsert (re-runnable inserts) on a table that only lost rows. The case works inside a
// transaction that is rolled back at its end.
TEST_F(ReadyScriptTest, EveryOptionOnRunsTwiceAndRestoresTheTable)
{
    const char *const tables[] = {"Goods",    "OrderLine",       "Pair",        "Invoice",
                                  "AllTypes", "O'Brien's Notes", "sales.价格表"};
    std::size_t checked = 0;
    for (const char *table : tables) {
        SCOPED_TRACE(table);
        open(table);
        const std::vector<Row> original = rows();
        const std::vector<Row> loaded = rows(false);
        ASSERT_FALSE(loaded.empty());
        for (const bool upsert : {true, false}) {
            ScriptOptions options = everyOption();
            options.upsert = upsert;
            const auto text = script(loaded, RowStatement::Insert, options);
            ASSERT_TRUE(text) << "refused";
            run("begin transaction");
            // Every other row goes; for the upsert the others get the next row's values
            // outside the key (through the plain update lines), so that it has more to undo.
            const RowScripter plain(m_table, m_fields, m_controller.keyColumns());
            std::string change;
            for (std::size_t r = 0; r < loaded.size(); ++r) {
                std::vector<CellRef> values;
                const Row &next = loaded[(r + 1) % loaded.size()];
                for (std::size_t f = 0; f < m_fields.size(); ++f) {
                    const auto &v = r % 2 == 0 || plain.isKey(f) ? loaded[r][f] : next[f];
                    values.push_back(v ? CellRef{false, *v} : CellRef{});
                }
                if (r % 2 == 0)
                    plain.appendDelete(change, values);
                else if (upsert && plain.problem(RowStatement::Update) == RowScriptProblem::None)
                    plain.appendUpdate(change, values);
                change += '\n';
            }
            EXPECT_EQ(runScript(change), std::vector<long>{});
            ASSERT_NE(rows(), original);
            for (int pass = 0; pass < 2; ++pass) {
                EXPECT_EQ(runScript(*text), std::vector<long>{}) << "pass " << pass;
                EXPECT_EQ(rows(), original) << "pass " << pass;
            }
            run("if @@trancount > 0 rollback transaction");
            run("set xact_abort off");
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2 * std::size(tables));
}

// Multi-row inserts rebuild every sample table, with identity values, every built-in type
// and tables without a key.
TEST_F(ReadyScriptTest, MultiRowInsertsRebuildEveryTable)
{
    const char *const tables[] = {
        "AllTypes",       "TimePrecision", "Goods",   "OrderLine",       "Log",
        "Pair",           "Visit",         "Invoice", "O'Brien's Notes", "[Odd]]Name]",
        "sales.Customer", "Variants",      "RealKey", "FloatKey",        "OddText",
        "Latin"};
    for (const char *table : tables) {
        SCOPED_TRACE(table);
        open(table);
        const std::vector<Row> original = rows();
        ScriptOptions options;
        options.identityInsert = true;
        options.batchRows = kMaxBatchRows;
        const auto text = script(rows(false), RowStatement::Insert, options);
        ASSERT_TRUE(text);
        run("begin transaction");
        run("delete from " + quoteTableName(m_table));
        EXPECT_EQ(runScript(*text), std::vector<long>{});
        EXPECT_EQ(rows(), original);
        run("if @@trancount > 0 rollback transaction");
    }
}

// Identity values come back as they were, in multi-row inserts.
TEST_F(ReadyScriptTest, IdentityTableIsRestoredWithIdentityInsert)
{
    open("Invoice");
    const std::vector<Row> original = rows();
    const std::vector<Row> loaded = rows(false);
    ScriptOptions options;
    options.identityInsert = true;
    options.batchRows = 2;
    const auto text = script(loaded, RowStatement::Insert, options);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("set identity_insert [Invoice] on;"), std::string::npos);

    run("begin transaction");
    run("delete from [Invoice]");
    EXPECT_EQ(runScript(*text), std::vector<long>{});
    EXPECT_EQ(rows(), original);
    // Without the option the server refuses explicit identity values.
    run("delete from [Invoice]");
    options.identityInsert = false;
    EXPECT_EQ(runScript(*script(loaded, RowStatement::Insert, options)).front(), 544);
    run("if @@trancount > 0 rollback transaction");
}

// One failing line inside the transaction leaves the target as it was before the script,
// also when the failure comes in a later batch than the begin.
TEST_F(ReadyScriptTest, FailingLineInsideTheTransactionChangesNothing)
{
    run("if object_id(N'ReadyTarget') is not null drop table ReadyTarget");
    run("create table ReadyTarget (id int identity(1,1) not null primary key, "
        "v nvarchar(20) null)");
    std::string fill = "insert into ReadyTarget (v) values (N'a')";
    for (int i = 2; i <= 9; ++i)
        fill += ",(N'" + std::string(1, char('a' + i - 1)) + "')";
    run(fill);
    open("ReadyTarget");
    const std::vector<Row> loaded = rows(false);
    run("delete from ReadyTarget where id <> 7");
    const std::vector<Row> before = rows();

    for (const int goEvery : {0, 2}) {
        SCOPED_TRACE(goEvery);
        ScriptOptions options;
        options.identityInsert = true;
        options.transaction = true;
        options.goEvery = goEvery;
        const auto text = script(loaded, RowStatement::Insert, options);
        ASSERT_TRUE(text);
        const std::vector<long> errors = runScript(*text);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.front(), 2627);
        EXPECT_EQ(rows(), before);
        // The script leaves the connection as it found it: no transaction, statements run,
        // identity insert off (else the server would want a value for id).
        run("set xact_abort off");
        run("insert into ReadyTarget (v) values (N'z')");
        run("delete from ReadyTarget where v = N'z'");
        EXPECT_EQ(rows(), before);
    }
    run("drop table ReadyTarget");
}

// Column lines with every option on, run twice: the add script gives an empty copy of Goods
// Goods's columns, the drop script takes them away again.
TEST_F(ReadyScriptTest, GuardedColumnLinesRunTwice)
{
    if (!m_server->demo)
        GTEST_SKIP() << "changes a table's columns; run against the demo server only";
    const auto descriptors = [&](const std::string &table) {
        open(table);
        m_controller.openDescriptors();
        std::vector<Row> out;
        const TDataSet &data = m_controller.descriptors();
        for (std::size_t r = 0; r < data.RecordCount(); ++r) {
            Row row;
            for (std::size_t f = 0; f < data.FieldCount(); ++f) {
                const CellRef cell = data.ValueAt(r, f);
                row.push_back(cell.isNull ? std::nullopt
                                          : std::optional<std::string>(std::string(cell.text)));
            }
            out.push_back(std::move(row));
        }
        return out;
    };
    ScriptOptions options = everyOption();
    options.goEvery = 2;
    const std::vector<Row> goods = descriptors("Goods");
    ASSERT_GE(goods.size(), 3u);

    run("if object_id(N'ReadyColumns') is not null drop table ReadyColumns");
    run("create table ReadyColumns (id int not null primary key)");
    const TableName copy{"", "ReadyColumns"};
    const auto compose = [&](ColumnStatement kind) {
        open("Goods");
        m_controller.openDescriptors();
        AllRows rows(m_controller.descriptors());
        const ScriptResult r =
            composeColumnScript(kind, copy, rows, {}, m_controller.columnDescriptors(), options);
        EXPECT_FALSE(r.error) << r.error->message;
        return r.text + "\n";
    };
    const std::string add = compose(ColumnStatement::Add);
    const std::string drop = compose(ColumnStatement::Drop);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(runScript(add), std::vector<long>{}) << pass;
        EXPECT_EQ(descriptors("ReadyColumns"), goods) << pass;
    }
    // The key depends on id, so its drop line fails, and the transaction with it.
    EXPECT_EQ(runScript(drop), std::vector<long>{5074});
    EXPECT_EQ(descriptors("ReadyColumns"), goods);
    // Without id's line the drops go through, also a second time.
    ColumnScriptWriter writer(ColumnStatement::Drop, copy, options);
    Text others;
    writer.begin(others);
    for (const Row &row : goods)
        if (row[0] != "id")
            writer.column(others, ColumnDescriptor{*row[0], {}, {}, {}, {}});
    writer.end(others);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(runScript(others.text), std::vector<long>{}) << pass;
        EXPECT_EQ(descriptors("ReadyColumns"), std::vector<Row>{goods.front()}) << pass;
    }
    run("set xact_abort off");
    run("drop table ReadyColumns");
}

} // namespace
} // namespace sqlext
