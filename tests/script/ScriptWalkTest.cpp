#include "ScriptWalk.h"
#include "Messages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace sqlext;

namespace {

// Rows held as texts (nullopt for NULL); the selection lists row indices.
class FakeSource : public RowSource
{
public:
    std::vector<FieldInfo> m_fields;
    std::vector<std::vector<std::optional<std::string>>> m_rows;
    std::vector<std::size_t> m_selection;
    std::optional<std::size_t> m_failAt; // selection index whose move fails
    std::size_t m_current = 0;

    std::size_t selectedCount() const override { return m_selection.size(); }
    void moveToSelected(std::size_t index) override
    {
        if (m_failAt && *m_failAt == index)
            throw ScriptFailure({"Communication link failure", "08S01", 10054});
        m_current = m_selection.at(index);
    }
    const std::vector<FieldInfo> &fields() const override { return m_fields; }
    CellRef value(std::size_t field) const override
    {
        const auto &cell = m_rows.at(m_current).at(field);
        return cell ? CellRef{false, *cell} : CellRef{true, {}};
    }
};

FieldInfo textField(std::string_view name)
{
    FieldInfo f;
    f.name = name;
    f.type = ftString;
    f.sqlType = "nvarchar";
    return f;
}

FakeSource descriptorSource()
{
    FakeSource s;
    for (const auto name :
         {kColumnNameField, kTypeField, kLengthField, kScaleField, kNullableField})
        s.m_fields.push_back(textField(name));
    s.m_rows = {
        {"Qty", "int", "4", "0", "0"},
        {"Price", "decimal", "18", "2", "1"},
        {"Title", "nvarchar", "50", std::nullopt, "1"},
        {"Bad", "varchar", "abc", std::nullopt, "1"},
    };
    return s;
}

FakeSource goodsSource()
{
    FakeSource s;
    s.m_fields = {textField("id"), textField("title")};
    s.m_fields[0].type = ftInteger;
    s.m_fields[0].sqlType = "int";
    s.m_fields[1].sqlType = "varchar";
    s.m_rows = {{"7", "Green tea"}, {"8", std::nullopt}, {"9", "Chef's knife"}};
    return s;
}

const TableName kOrders{"", "Orders"};
const TableName kGoods{"", "Goods"};

} // namespace

TEST(ScriptWalk, EmptySelectionGivesOnlyTheMessage)
{
    FakeSource descriptors = descriptorSource();
    for (const auto kind : {ColumnStatement::Add, ColumnStatement::Alter, ColumnStatement::Drop}) {
        const ScriptResult r = composeColumnScript(kind, kOrders, descriptors);
        EXPECT_EQ(r.text, "");
        EXPECT_EQ(r.lineCount, 0u);
        EXPECT_EQ(r.message, messages::kNoColumnSelected);
        EXPECT_FALSE(r.error);
    }
    FakeSource rows = goodsSource();
    for (const auto kind : {RowStatement::Insert, RowStatement::Update, RowStatement::Delete}) {
        // The empty selection is told before a missing key.
        const ScriptResult r = composeRowScript(kind, kGoods, rows, {});
        EXPECT_EQ(r.text, "");
        EXPECT_EQ(r.message, messages::kNoRowSelected);
    }
    EXPECT_EQ(messages::kCaption, "消息");
}

TEST(ScriptWalk, ColumnLinesInSelectionOrder)
{
    FakeSource s = descriptorSource();
    s.m_selection = {0, 1, 2};
    const ScriptResult add = composeColumnScript(ColumnStatement::Add, kOrders, s);
    EXPECT_EQ(add.text, "alter table [Orders] add Qty int not null;\n"
                        "alter table [Orders] add Price decimal(18,2) null;\n"
                        "alter table [Orders] add Title nvarchar(50) null;");
    EXPECT_EQ(add.lineCount, 3u);
    EXPECT_FALSE(add.message);
    EXPECT_FALSE(add.error);

    s.m_selection = {2, 0};
    const ScriptResult drop = composeColumnScript(ColumnStatement::Drop, kOrders, s);
    EXPECT_EQ(drop.text, "alter table [Orders] drop column Title;\n"
                         "alter table [Orders] drop column Qty;");
}

TEST(ScriptWalk, ColumnLinesTakeTheCatalogueAndSkipRowversionAlters)
{
    FakeSource s = descriptorSource();
    s.m_rows.push_back({"Ver", "timestamp", "8", "0", "0"});
    s.m_rows.push_back({"Stamp", "rowversion", "8", "0", "0"});
    s.m_selection = {4, 0, 5, 2};
    ColumnDescriptor qty{"Qty", "ignored", "", "", ""};
    qty.defaultName = "DF_Qty";
    qty.defaultDefinition = "((1))";
    qty.checks = {"CK_Qty"};
    const std::vector<ColumnDescriptor> catalogue = {qty};

    const ScriptResult add = composeColumnScript(ColumnStatement::Add, kOrders, s, {}, catalogue);
    EXPECT_EQ(add.text, "alter table [Orders] add Ver rowversion;\n"
                        "alter table [Orders] add Qty int constraint [DF_Qty] default ((1)) not "
                        "null;\n"
                        "alter table [Orders] add Stamp rowversion;\n"
                        "alter table [Orders] add Title nvarchar(50) null;");
    EXPECT_FALSE(add.message);

    // Rowversion columns get no alter line; one message names them all.
    const ScriptResult alter =
        composeColumnScript(ColumnStatement::Alter, kOrders, s, {}, catalogue);
    EXPECT_EQ(alter.text, "alter table [Orders] alter column Qty int not null;\n"
                          "alter table [Orders] alter column Title nvarchar(50)  null;");
    EXPECT_EQ(alter.lineCount, 2u);
    EXPECT_EQ(alter.message, std::string(messages::kRowversionNotAltered) + "Ver、Stamp");

    const ScriptResult drop =
        composeColumnScript(ColumnStatement::Drop, kOrders, s, {}, catalogue);
    EXPECT_EQ(drop.text, "alter table [Orders] drop column Ver;\n"
                         "alter table [Orders] drop constraint [DF_Qty]; alter table [Orders] "
                         "drop constraint [CK_Qty]; alter table [Orders] drop column Qty;\n"
                         "alter table [Orders] drop column Stamp;\n"
                         "alter table [Orders] drop column Title;");
}

TEST(ScriptWalk, FailureKeepsTheLinesBeforeIt)
{
    FakeSource s = descriptorSource();
    s.m_selection = {0, 3, 1};
    const ScriptResult bad = composeColumnScript(ColumnStatement::Alter, kOrders, s);
    EXPECT_EQ(bad.text, "alter table [Orders] alter column Qty int not null;");
    EXPECT_EQ(bad.lineCount, 1u);
    ASSERT_TRUE(bad.error);
    EXPECT_NE(bad.error->message.find("abc"), std::string::npos);

    // A descriptor field that the source lacks is named; drop needs "列名" only.
    FakeSource missing = descriptorSource();
    missing.m_fields[2].name = "len";
    missing.m_selection = {0};
    const ScriptResult noLength = composeColumnScript(ColumnStatement::Add, kOrders, missing);
    EXPECT_EQ(noLength.text, "");
    ASSERT_TRUE(noLength.error);
    EXPECT_NE(noLength.error->message.find("长度"), std::string::npos);
    EXPECT_FALSE(composeColumnScript(ColumnStatement::Drop, kOrders, missing).error);

    // The server's SQLSTATE and native code reach the result.
    FakeSource rows = goodsSource();
    rows.m_selection = {0, 1, 2};
    rows.m_failAt = 2;
    const ScriptResult cut = composeRowScript(RowStatement::Delete, kGoods, rows, {"id"});
    EXPECT_EQ(cut.text, "delete from [Goods] where id=7;\ndelete from [Goods] where id=8;");
    ASSERT_TRUE(cut.error);
    EXPECT_EQ(cut.error->message, "Communication link failure");
    EXPECT_EQ(cut.error->sqlState, "08S01");
    EXPECT_EQ(cut.error->nativeCode, 10054);
}

TEST(ScriptWalk, RowLinesAndMessagesOncePerPress)
{
    FakeSource s = goodsSource();
    s.m_selection = {0, 1, 2};
    EXPECT_EQ(composeRowScript(RowStatement::Insert, kGoods, s, {}).text,
              "insert into [Goods](id,title) values(7,'Green tea');\n"
              "insert into [Goods](id,title) values(8,NULL);\n"
              "insert into [Goods](id,title) values(9,'Chef''s knife');");
    EXPECT_EQ(composeRowScript(RowStatement::Update, kGoods, s, {"id"}).text,
              "update [Goods] set title='Green tea' where id=7;\n"
              "update [Goods] set title=NULL where id=8;\n"
              "update [Goods] set title='Chef''s knife' where id=9;");

    for (const auto kind : {RowStatement::Update, RowStatement::Delete}) {
        const ScriptResult r = composeRowScript(kind, kGoods, s, {"ID"});
        EXPECT_EQ(r.text, "");
        EXPECT_EQ(r.lineCount, 0u);
        EXPECT_EQ(r.message, messages::kNoKey);
    }
    const ScriptResult allKey = composeRowScript(RowStatement::Update, kGoods, s, {"id", "title"});
    EXPECT_EQ(allKey.text, "");
    EXPECT_EQ(allKey.message, messages::kNoSettableColumn);
}

TEST(ScriptWalk, SinkReceivesTheWholeTextInChunks)
{
    FakeSource s = goodsSource();
    const std::size_t n = 60000; // several chunks of text
    s.m_selection.assign(n, 2);
    const ScriptResult whole = composeRowScript(RowStatement::Insert, kGoods, s, {});
    std::string streamed;
    int chunks = 0;
    const ScriptResult r =
        composeRowScript(RowStatement::Insert, kGoods, s, {}, [&](std::string_view chunk) {
            streamed += chunk;
            ++chunks;
        });
    EXPECT_GT(chunks, 1);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.lineCount, n);
    EXPECT_EQ(streamed, whole.text);
}
