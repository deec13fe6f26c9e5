// The window against a server (the demo server with the samples, or the one the test
// connection variables name), driven by clicks and keys.

#include "TableSteps.h"
#include "TestServer.h"
#include "WindowHarness.h"

#include "AllRows.h"
#include "ConnectionString.h"
#include "Controller.h"
#include "DBGridEh.h"
#include "Odbc.h"
#include "ResultPane.h"
#include "ScriptWalk.h"

#include <QHeaderView>

#include <gtest/gtest.h>

using sqlext::TDBGridEh;
using sqlext::testing::WindowHarness;

namespace {

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

class WindowOnServer : public ::testing::Test
{
protected:
    void logIn(const sqlext::testing::TestServer &server, const std::string &password)
    {
        h.logIn(qs(server.server), qs(server.user), qs(password));
    }
    // Connected, Shop chosen, Goods clicked.
    void openGoods(const sqlext::testing::TestServer &server)
    {
        logIn(server, server.password);
        ASSERT_TRUE(h.boxes.boxes.empty()) << h.boxes.boxes[0].text.toStdString();
        h.pickDatabase(QStringLiteral("Shop"));
        ASSERT_EQ(h.window->strDatabase(), "Shop");
        ASSERT_TRUE(h.clickTable(QStringLiteral("Goods")));
        ASSERT_EQ(h.window->strTable(), "Goods");
        ASSERT_TRUE(h.boxes.boxes.empty()) << h.boxes.boxes[0].text.toStdString();
    }
    TDBGridEh *grid(const char *name) const { return h.find<TDBGridEh>(name); }
    // Display row of the data grid whose first cell reads `id`, or -1.
    int dataRowOfId(const QString &id) const
    {
        QAbstractItemModel *model = grid("dgdSjbsjData")->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == id)
                return row;
        return -1;
    }
    QStringList paneLines(const char *pane) const
    {
        const QString text = h.find<sqlext::ResultPane>(pane)->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    WindowHarness h;
};

TEST_F(WindowOnServer, ConnectAndDisconnectByClicking)
{
    SQLEXT_REQUIRE_SERVER(server);
    openGoods(*server);
    EXPECT_FALSE(h.find<QPushButton>("btnConnect")->isEnabled());
    EXPECT_TRUE(h.find<QPushButton>("btnDisconnect")->isEnabled());
    h.find<sqlext::ResultPane>("memSjbjgResult")->setText("x");
    h.find<sqlext::ResultPane>("memSjbsjResult")->setText("y");

    h.click("btnDisconnect");
    EXPECT_TRUE(h.find<QPushButton>("btnConnect")->isEnabled());
    EXPECT_FALSE(h.find<QPushButton>("btnDisconnect")->isEnabled());
    EXPECT_EQ(h.find<QComboBox>("drpDatabase")->count(), 0);
    EXPECT_EQ(h.find<QListWidget>("lbxTables")->count(), 0);
    EXPECT_TRUE(paneLines("memSjbjgResult").isEmpty());
    EXPECT_TRUE(paneLines("memSjbsjResult").isEmpty());
    EXPECT_EQ(grid("dgdSjbjgFields")->model()->rowCount(), 0);
    EXPECT_EQ(grid("dgdSjbsjData")->model()->rowCount(), 0);
    EXPECT_EQ(grid("dgdSjbsjData")->model()->columnCount(), 0);
    EXPECT_FALSE(h.window->controller().connected());
    EXPECT_TRUE(h.boxes.boxes.empty());

    // Connect is offered again and works again.
    logIn(*server, server->password);
    EXPECT_TRUE(h.boxes.boxes.empty());
    EXPECT_GT(h.find<QComboBox>("drpDatabase")->count(), 0);
}

TEST_F(WindowOnServer, ConnectListsDatabasesWithNoneChosen)
{
    SQLEXT_REQUIRE_SERVER(server);
    logIn(*server, server->password);
    ASSERT_TRUE(h.boxes.boxes.empty()) << h.boxes.boxes[0].text.toStdString();
    auto *databases = h.find<QComboBox>("drpDatabase");
    EXPECT_GE(databases->findText(QStringLiteral("master")), 0);
    EXPECT_GE(databases->findText(QStringLiteral("Shop")), 0);
    EXPECT_EQ(databases->currentIndex(), -1);
    EXPECT_TRUE(databases->currentText().isEmpty());
    EXPECT_EQ(h.find<QListWidget>("lbxTables")->count(), 0);
    EXPECT_TRUE(h.window->strDatabase().empty());
}

TEST_F(WindowOnServer, RefusedLoginLeavesOnlyDisconnect)
{
    SQLEXT_REQUIRE_SERVER(server);
    logIn(*server, server->password + "-wrong");
    ASSERT_EQ(h.boxes.boxes.size(), 1u);
    const auto &box = h.boxes.boxes[0];
    EXPECT_TRUE(box.error);
    EXPECT_EQ(box.title, QStringLiteral("澄岳SQL扩展脚本工具"));
    // The server's own message, with its SQLSTATE (the driver's choice) and native code.
    EXPECT_TRUE(box.text.contains(QStringLiteral("Login failed"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("SQLSTATE"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("18456"))) << box.text.toStdString();

    h.expectOnlyDisconnectAfterFailedConnect();
}

TEST_F(WindowOnServer, DatabaseChangeAndTableClickFillListAndGrids)
{
    SQLEXT_REQUIRE_SERVER(server);
    openGoods(*server);

    auto *tables = h.find<QListWidget>("lbxTables");
    EXPECT_FALSE(tables->findItems(QStringLiteral("Goods"), Qt::MatchExactly).isEmpty());
    EXPECT_TRUE(tables->findItems(QStringLiteral("dtproperties"), Qt::MatchExactly).isEmpty());

    // Structure grid: the five descriptors of Goods' five columns, set up.
    TDBGridEh *fields = grid("dgdSjbjgFields");
    QAbstractItemModel *model = fields->model();
    ASSERT_EQ(model->columnCount(), 5);
    const char *titles[] = {"列名", "类型", "长度", "标度", "允许空"};
    const int widths[] = {80, 60, 50, 50, 50};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(titles[c]));
        EXPECT_EQ(fields->Columns()[c].Width, widths[c]);
        EXPECT_TRUE(fields->Columns()[c].Title.TitleButton);
    }
    ASSERT_EQ(model->rowCount(), 5);
    const char *names[] = {"id", "title", "price", "instock", "added"};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(model->index(r, 0).data().toString(), QString::fromUtf8(names[r]));

    // Data grid: every row of Goods, every column 60 wide with a title button.
    TDBGridEh *data = grid("dgdSjbsjData");
    ASSERT_EQ(data->model()->columnCount(), 5);
    EXPECT_GE(dataRowOfId(QStringLiteral("7")), 0);
    EXPECT_GE(dataRowOfId(QStringLiteral("8")), 0);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(data->Columns()[c].Width, 60);
        EXPECT_TRUE(data->Columns()[c].Title.TitleButton);
    }
    EXPECT_EQ(h.window->controller().keyColumns(), std::vector<std::string>{"id"});

    // Another database empties the table list and the grids before listing its tables.
    h.pickDatabase(QStringLiteral("master"));
    EXPECT_EQ(h.window->strDatabase(), "master");
    EXPECT_TRUE(h.window->strTable().empty());
    EXPECT_TRUE(tables->findItems(QStringLiteral("Goods"), Qt::MatchExactly).isEmpty());
    EXPECT_EQ(fields->model()->rowCount(), 0);
    EXPECT_EQ(data->model()->rowCount(), 0);
}

TEST_F(WindowOnServer, ClickOnTheChosenTableLoadsItAgain)
{
    SQLEXT_REQUIRE_SERVER(server);
    openGoods(*server);
    h.showPage("tbsSjbsj");
    h.clickRow("dgdSjbsjData", 0);
    ASSERT_EQ(grid("dgdSjbsjData")->SelectedRows().Count(), 1);
    // A reload opens the rows again, which empties the selection.
    ASSERT_TRUE(h.clickTable(QStringLiteral("Goods")));
    EXPECT_EQ(grid("dgdSjbsjData")->SelectedRows().Count(), 0);
    EXPECT_GT(grid("dgdSjbsjData")->model()->rowCount(), 0);
}

TEST_F(WindowOnServer, ArrowKeysLoadEachTablePassedOver)
{
    SQLEXT_REQUIRE_SERVER(server);
    openGoods(*server);
    auto *tables = h.find<QListWidget>("lbxTables");
    const int goods = tables->currentRow();
    ASSERT_LT(goods + 1, tables->count());
    const QString next = tables->item(goods + 1)->text();

    tables->setFocus();
    QTest::keyClick(tables, Qt::Key_Down);
    ASSERT_TRUE(h.waitForRows());
    EXPECT_EQ(qs(h.window->strTable()), next);
    EXPECT_EQ(grid("dgdSjbjgFields")->dataSet()->RecordCount(),
              grid("dgdSjbsjData")->dataSet()->FieldCount());
    EXPECT_TRUE(h.boxes.boxes.empty());

    QTest::keyClick(tables, Qt::Key_Up);
    ASSERT_TRUE(h.waitForRows());
    EXPECT_EQ(h.window->strTable(), "Goods");
    EXPECT_EQ(grid("dgdSjbsjData")->model()->columnCount(), 5);
}

// Each page keeps its own pane; switching pages changes neither.
TEST_F(WindowOnServer, PagesKeepTheirOwnPanes)
{
    SQLEXT_REQUIRE_SERVER(server);
    openGoods(*server);
    h.showPage("tbsSjbjg");
    h.clickRow("dgdSjbjgFields", 0);
    h.click("btnSjbjgDelete");
    h.showPage("tbsSjbsj");
    h.clickRow("dgdSjbsjData", 0);
    h.click("btnSjbsjDelete");
    h.showPage("tbsSjbjg");
    EXPECT_EQ(paneLines("memSjbjgResult"),
              QStringList{QStringLiteral("alter table [Goods] drop column id;")});
    EXPECT_EQ(paneLines("memSjbsjResult").size(), 1);
    EXPECT_TRUE(paneLines("memSjbsjResult")
                    .value(0)
                    .startsWith(QStringLiteral("delete from [Goods] where id=")));
}

// A table dropped after it was listed: its row query fails, the error box shows the server's
// message, and what the earlier steps loaded stays (the key list of the table before).
TEST_F(WindowOnServer, FailedRowQueryKeepsWhatEarlierStepsDid)
{
    SQLEXT_REQUIRE_SERVER(server);
    sqlext::Connection side;
    side.open(sqlext::buildConnectionString(sqlext::odbcDriver(), server->server, server->user,
                                            server->password));
    const auto run = [&side](const std::string &sql) { sqlext::Statement(side).execute(sql); };
    run("create table Shop.dbo.WindowGone (id int not null primary key, note varchar(10))");

    openGoods(*server);
    ASSERT_EQ(h.window->controller().keyColumns(), std::vector<std::string>{"id"});
    run("drop table Shop.dbo.WindowGone");
    ASSERT_TRUE(h.clickTable(QStringLiteral("WindowGone")));

    ASSERT_EQ(h.boxes.boxes.size(), 1u);
    EXPECT_TRUE(h.boxes.boxes[0].error);
    EXPECT_TRUE(h.boxes.boxes[0].text.contains(QStringLiteral("WindowGone")))
        << h.boxes.boxes[0].text.toStdString();
    EXPECT_EQ(h.window->strTable(), "WindowGone");
    EXPECT_EQ(grid("dgdSjbsjData")->model()->columnCount(), 0);
    EXPECT_EQ(h.window->controller().keyColumns(), std::vector<std::string>{"id"});
}

TEST_F(WindowOnServer, DataGridTitleClickSorts)
{
    SQLEXT_REQUIRE_SERVER(server);
    openGoods(*server);
    h.showPage("tbsSjbsj");
    TDBGridEh *data = grid("dgdSjbsjData");
    QHeaderView *titles = data->horizontalHeader();
    const QPoint onTitle(titles->sectionViewportPosition(0) + 20, titles->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, onTitle);
    EXPECT_EQ(data->Columns()[0].Title.SortMarker, sqlext::smUpEh);
    EXPECT_EQ(data->dataSet()->Sort(), "id");
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, onTitle);
    EXPECT_EQ(data->dataSet()->Sort(), "id DESC");
    EXPECT_TRUE(h.boxes.boxes.empty());
}

TEST_F(WindowOnServer, ScriptButtonsWriteTheSelectedRows)
{
    SQLEXT_REQUIRE_SERVER(server);
    openGoods(*server);

    struct Case
    {
        const char *page;
        const char *button;
        const char *pane;
        std::vector<const char *> lines;
    };
    const Case cases[] = {
        {"tbsSjbjg",
         "btnSjbjgAdd",
         "memSjbjgResult",
         {"alter table [Goods] add id int not null;",
          "alter table [Goods] add price decimal(9,2) null;"}},
        {"tbsSjbjg",
         "btnSjbjgUpdate",
         "memSjbjgResult",
         {"alter table [Goods] alter column id int not null;",
          "alter table [Goods] alter column price decimal(9,2)  null;"}},
        {"tbsSjbjg",
         "btnSjbjgDelete",
         "memSjbjgResult",
         {"alter table [Goods] drop column id;", "alter table [Goods] drop column price;"}},
        {"tbsSjbsj",
         "btnSjbsjAdd",
         "memSjbsjResult",
         {"insert into [Goods](id,title,price,instock,added) "
          "values(7,'Green tea','35.5',1,'2008-03-01T00:00:00');",
          "insert into [Goods](id,title,price,instock,added) "
          "values(8,'Chef''s knife',NULL,NULL,'2008-03-02T09:30:00');"}},
        {"tbsSjbsj",
         "btnSjbsjUpdate",
         "memSjbsjResult",
         {"update [Goods] set title='Green tea',price='35.5',instock=1,"
          "added='2008-03-01T00:00:00' where id=7;",
          "update [Goods] set title='Chef''s knife',price=NULL,instock=NULL,"
          "added='2008-03-02T09:30:00' where id=8;"}},
        {"tbsSjbsj",
         "btnSjbsjDelete",
         "memSjbsjResult",
         {"delete from [Goods] where id=7;", "delete from [Goods] where id=8;"}},
    };

    // Structure rows id and price; data rows of id 8 and then id 7 (Ctrl+click): the lines
    // follow the load order, not the order of the clicks.
    h.showPage("tbsSjbjg");
    h.clickRow("dgdSjbjgFields", 2);
    h.clickRow("dgdSjbjgFields", 0, Qt::ControlModifier);
    h.showPage("tbsSjbsj");
    const int row7 = dataRowOfId(QStringLiteral("7"));
    const int row8 = dataRowOfId(QStringLiteral("8"));
    ASSERT_GE(row7, 0);
    ASSERT_GE(row8, 0);
    h.clickRow("dgdSjbsjData", row8);
    h.clickRow("dgdSjbsjData", row7, Qt::ControlModifier);

    for (const Case &c : cases) {
        h.showPage(c.page);
        h.find<sqlext::ResultPane>(c.pane)->setText("an earlier line");
        h.click(c.button);
        QStringList expected;
        for (const char *line : c.lines)
            expected << QString::fromUtf8(line);
        EXPECT_EQ(paneLines(c.pane), expected) << c.button;
        EXPECT_TRUE(h.boxes.boxes.empty()) << c.button;
    }
}

// Look-alike entries load their own tables, and every row, however odd its values, gives
// the lines the headless command writes (both compose through the same walk).
TEST_F(WindowOnServer, EachEntryScriptsItsOwnTableExactly)
{
    SQLEXT_REQUIRE_SERVER(server);
    openGoods(*server);
    sqlext::Controller controller;
    controller.connect(server->server, server->user, server->password);
    ASSERT_TRUE(controller.changeDatabase("Shop"));
    for (const char *entry : {"sales.Customer", "[sales.Customer]", "lead", "[ lead]", "Variants",
                              "RealKey", "OddText", "Latin"}) {
        SCOPED_TRACE(entry);
        if (!h.clickTable(QString::fromUtf8(entry)))
            GTEST_SKIP() << "no table " << entry << " in Shop (load the samples)";
        ASSERT_TRUE(sqlext::testing::tableClick(controller, std::string(entry)));
        h.showPage("tbsSjbsj");
        const int rows = grid("dgdSjbsjData")->model()->rowCount();
        ASSERT_GT(rows, 0);
        h.clickRow("dgdSjbsjData", 0);
        h.clickRow("dgdSjbsjData", rows - 1, Qt::ShiftModifier);
        for (const auto &[button, kind] :
             {std::pair{"btnSjbsjAdd", sqlext::RowStatement::Insert},
              std::pair{"btnSjbsjDelete", sqlext::RowStatement::Delete}}) {
            h.click(button);
            ASSERT_TRUE(h.waitForScript());
            sqlext::AllRows all(controller.rows());
            const sqlext::ScriptResult expected = sqlext::composeRowScript(
                kind, controller.tableName(), all, controller.keyColumns());
            EXPECT_EQ(h.find<sqlext::ResultPane>("memSjbsjResult")->text(), expected.text)
                << button;
        }
    }
    EXPECT_TRUE(h.boxes.boxes.empty());
}

TEST_F(WindowOnServer, TableWithoutKeyReportsItOnce)
{
    SQLEXT_REQUIRE_SERVER(server);
    openGoods(*server);
    ASSERT_TRUE(h.clickTable(QStringLiteral("Log")));
    h.showPage("tbsSjbsj");
    ASSERT_GT(grid("dgdSjbsjData")->model()->rowCount(), 0);
    h.clickRow("dgdSjbsjData", 0);
    h.click("btnSjbsjDelete");
    ASSERT_EQ(h.boxes.boxes.size(), 1u);
    EXPECT_FALSE(h.boxes.boxes[0].error);
    EXPECT_EQ(h.boxes.boxes[0].title, QStringLiteral("消息"));
    EXPECT_EQ(h.boxes.boxes[0].text, QStringLiteral("数据表没有主键或唯一键，无法生成该语句。"));
    EXPECT_TRUE(paneLines("memSjbsjResult").isEmpty());
}

} // namespace
