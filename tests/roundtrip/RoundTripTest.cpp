// Round trips through the server: the statements generated from a table's rows, run
// back into it, give the rows it held, value for value as loaded. Each case works inside
// a transaction that is rolled back, so the sample tables stay as they are.

#include "Quote.h"
#include "RowScript.h"
#include "ShopTest.h"
#include "TableSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace sqlext {
namespace {

// One row as loaded: per field its text, or no value for NULL.
using Row = std::vector<std::optional<std::string>>;

// The sample tables of database Shop (the generated Big is read-only), by their entries in
// the table list. The second group only restores exactly when every value and key is
// written exactly: variants of every base type (also as the key), real and float keys at
// their edges, a unique rowversion index that must not be the key, look-alike names,
// control characters and lone surrogates, varchar text outside ASCII, names outside ASCII.
const char *const kTables[] = {
    "AllTypes",    "TimePrecision",  "Goods",         "OrderLine",
    "Log",         "Pair",           "Visit",         "Supplier",
    "Tag",         "Invoice",        "Order Details", "O'Brien's Notes",
    "[Odd]]Name]", "sales.Customer", "sales.价格表",  "Variants",
    "RealKey",     "FloatKey",       "KeyChoice",     "[sales.Customer]",
    "lead",        "[ lead]",        "OddText",       "Latin",
    "名称",
};

class RoundTripTest : public testing::ShopTest<::testing::TestWithParam<const char *>>
{
protected:
    void SetUp() override
    {
        ShopTest::SetUp();
        if (!ready())
            return;
        if (!hasTable(GetParam()))
            GTEST_SKIP() << "no table " << GetParam() << " in Shop (load the samples)";
        ASSERT_TRUE(testing::tableClick(m_controller, GetParam()));
        m_table = m_controller.tableName();
        m_fields = m_controller.rows().Fields();
        m_original = loadedRows(&m_loaded);
    }

    // The rows as the server gives them now, in a fixed order, without rowversion values
    // (the server assigns those anew). loaded, when given, receives the rows in load order
    // with every field.
    std::vector<Row> loadedRows(std::vector<Row> *loaded = nullptr)
    {
        testing::openRows(m_controller);
        const TDataSet &data = m_controller.rows();
        std::vector<Row> rows;
        for (std::size_t r = 0; r < data.RecordCount(); ++r) {
            Row compared;
            Row all;
            for (std::size_t f = 0; f < data.FieldCount(); ++f) {
                const CellRef cell = data.ValueAt(r, f);
                std::optional<std::string> value;
                if (!cell.isNull)
                    value = std::string(cell.text);
                if (!data.Field(f).rowversion)
                    compared.push_back(value);
                all.push_back(std::move(value));
            }
            rows.push_back(std::move(compared));
            if (loaded)
                loaded->push_back(std::move(all));
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::vector<Row> withoutRowVersion(const std::vector<Row> &rows) const
    {
        std::vector<Row> out;
        for (const Row &row : rows) {
            Row kept;
            for (std::size_t f = 0; f < row.size(); ++f)
                if (!m_fields[f].rowversion)
                    kept.push_back(row[f]);
            out.push_back(std::move(kept));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Equal row sets, or a short account of the first difference (whole rows can be
    // tens of kilobytes).
    ::testing::AssertionResult sameRows(const std::vector<Row> &got,
                                        const std::vector<Row> &expected) const
    {
        if (got.size() != expected.size())
            return ::testing::AssertionFailure()
                   << got.size() << " rows where " << expected.size() << " were expected";
        std::vector<std::string> names;
        for (const FieldInfo &f : m_fields)
            if (!f.rowversion)
                names.push_back(f.name);
        const auto shown = [](const std::optional<std::string> &v) {
            return v ? "'" + v->substr(0, 80) + (v->size() > 80 ? "...'" : "'") : "NULL";
        };
        for (std::size_t r = 0; r < got.size(); ++r)
            for (std::size_t f = 0; f < got[r].size(); ++f)
                if (got[r][f] != expected[r][f])
                    return ::testing::AssertionFailure()
                           << "row " << r << " (by value order), field " << names[f] << ": "
                           << shown(got[r][f]) << " where " << shown(expected[r][f])
                           << " was expected";
        return ::testing::AssertionSuccess();
    }

    std::string statement(RowStatement kind, const Row &row) const
    {
        std::vector<CellRef> values;
        for (const auto &value : row)
            values.push_back(value ? CellRef{false, *value} : CellRef{});
        std::string line;
        scripter().append(line, kind, values);
        return line;
    }

    RowScripter scripter() const
    {
        return RowScripter(m_table, m_fields, m_controller.keyColumns());
    }

    // Runs the statements with explicit identity values allowed when the table has an
    // identity column.
    void runAll(const std::vector<std::string> &lines)
    {
        const bool identity = std::any_of(m_fields.begin(), m_fields.end(),
                                          [](const FieldInfo &f) { return f.identity; });
        if (identity)
            run("set identity_insert " + quoteTableName(m_table) + " on");
        for (const std::string &line : lines) {
            SCOPED_TRACE(line);
            try {
                run(line);
            } catch (const DbError &e) {
                ADD_FAILURE() << e.what() << " (SQLSTATE " << e.sqlState() << ")";
            }
        }
        if (identity)
            run("set identity_insert " + quoteTableName(m_table) + " off");
    }

    // Everything a case changes is undone when it ends.
    class Transaction
    {
    public:
        explicit Transaction(RoundTripTest &test)
            : m_test(test)
        {
            m_test.run("begin transaction");
        }
        ~Transaction()
        {
            try {
                m_test.run("if @@trancount > 0 rollback transaction");
            } catch (const DbError &e) {
                ADD_FAILURE() << "rollback failed: " << e.what();
            }
        }

    private:
        RoundTripTest &m_test;
    };

    TableName m_table;
    std::vector<FieldInfo> m_fields;
    std::vector<Row> m_loaded;   // load order, every field
    std::vector<Row> m_original; // compared form
};

TEST_P(RoundTripTest, InsertsRebuildTheDeletedRows)
{
    ASSERT_FALSE(m_loaded.empty());
    std::vector<std::string> inserts;
    for (const Row &row : m_loaded)
        inserts.push_back(statement(RowStatement::Insert, row));

    Transaction transaction(*this);
    run("delete from " + quoteTableName(m_table));
    ASSERT_TRUE(loadedRows().empty());
    runAll(inserts);
    EXPECT_TRUE(sameRows(loadedRows(), m_original));
}

TEST_P(RoundTripTest, UpdatesRestoreChangedRows)
{
    if (scripter().problem(RowStatement::Update) != RowScriptProblem::None)
        GTEST_SKIP() << "the table has no update statements";
    ASSERT_GE(m_loaded.size(), 2u);
    // The change: every row gets the next row's values outside its key.
    const RowScripter rows = scripter();
    std::vector<std::string> changes;
    std::vector<Row> changed;
    for (std::size_t r = 0; r < m_loaded.size(); ++r) {
        Row row = m_loaded[(r + 1) % m_loaded.size()];
        for (std::size_t f = 0; f < row.size(); ++f)
            if (rows.isKey(f))
                row[f] = m_loaded[r][f];
        changes.push_back(statement(RowStatement::Update, row));
        changed.push_back(std::move(row));
    }
    std::vector<std::string> restores;
    for (const Row &row : m_loaded)
        restores.push_back(statement(RowStatement::Update, row));

    Transaction transaction(*this);
    runAll(changes);
    const std::vector<Row> afterChange = loadedRows();
    EXPECT_TRUE(afterChange != m_original) << "the change changed nothing";
    runAll(restores);
    EXPECT_TRUE(sameRows(loadedRows(), m_original));
}

TEST_P(RoundTripTest, DeleteRemovesExactlyItsRow)
{
    if (scripter().problem(RowStatement::Delete) != RowScriptProblem::None)
        GTEST_SKIP() << "the table has no delete statements";
    for (std::size_t r = 0; r < m_loaded.size(); ++r) {
        std::vector<Row> others = m_loaded;
        others.erase(others.begin() + std::ptrdiff_t(r));
        const std::string line = statement(RowStatement::Delete, m_loaded[r]);
        SCOPED_TRACE(line);
        Transaction transaction(*this);
        run(line);
        EXPECT_TRUE(sameRows(loadedRows(), withoutRowVersion(others)));
    }
}

// What the round trips above rely on, seen directly: a variant's text carries its base type
// and exact value, and the key is never the unique rowversion index.
class ExactTables : public testing::ShopTest<::testing::Test>
{
};

TEST_F(ExactTables, VariantTypesKeysAndLookAlikeTablesAsLoaded)
{
    if (!hasTable("Variants"))
        GTEST_SKIP() << "no table Variants in Shop (load the samples)";
    ASSERT_TRUE(testing::tableClick(m_controller, std::string("Variants")));
    std::vector<std::string> texts;
    const TDataSet &rows = m_controller.rows();
    ASSERT_EQ(rows.FieldCount(), 2u); // the property columns are not fields
    for (std::size_t r = 0; r < rows.RecordCount(); ++r)
        texts.emplace_back(rows.ValueAt(r, 1).text);
    for (const char *text :
         {"int 5", "nvarchar(2) ab", "float 0.1", "real 0.10000000149011612", "decimal(9,2) 12.5",
          "varbinary(3) 0x0102FF", "binary(1) 0x00", "datetime 1753-01-01T00:00:00.003",
          "datetimeoffset(7) 2008-03-01T09:30:00.5000000-05:30", "varchar(10) café",
          "money -922337203685477.5808", "bit False", "time(7) 23:59:59.9999999"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;

    ASSERT_TRUE(testing::tableClick(m_controller, std::string("KeyChoice")));
    EXPECT_EQ(m_controller.keyColumns(), std::vector<std::string>{"code"});

    // Look-alike entries name their own tables, and the list holds each pair once.
    const struct
    {
        const char *entry;
        TableName table;
        std::size_t rows;
    } lookAlikes[] = {
        {"[sales.Customer]", {"dbo", "sales.Customer"}, 2},
        {"sales.Customer", {"sales", "Customer"}, 3},
        {"lead", {"dbo", "lead"}, 2},
        {"[ lead]", {"dbo", " lead"}, 2},
    };
    for (const auto &c : lookAlikes) {
        ASSERT_TRUE(testing::tableClick(m_controller, std::string(c.entry))) << c.entry;
        EXPECT_EQ(m_controller.tableName(), c.table) << c.entry;
        EXPECT_EQ(m_controller.rows().RecordCount(), c.rows) << c.entry;
        const auto &pairs = m_controller.tableEntries();
        EXPECT_EQ(std::count(pairs.begin(), pairs.end(), c.table), 1) << c.entry;
        EXPECT_EQ(std::count(m_tables.begin(), m_tables.end(), c.entry), 1) << c.entry;
    }
}

INSTANTIATE_TEST_SUITE_P(Shop, RoundTripTest, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // Test names take letters and digits only.
                             std::string name;
                             for (const char *c = info.param; *c; ++c)
                                 if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                                     (*c >= '0' && *c <= '9'))
                                     name += *c;
                             return std::to_string(info.index) + "_" + name;
                         });

} // namespace
} // namespace sqlext
