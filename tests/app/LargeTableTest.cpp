// The window with a table large enough that its rows take a while to arrive: the load runs
// beside the event loop, shows its progress, can be cancelled, and never mixes two tables.

#include "TestServer.h"
#include "WindowHarness.h"

#include "Controller.h"
#include "DBGridEh.h"
#include "ResultPane.h"
#include "ResultPaneButtons.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using sqlext::ResultPane;
using sqlext::ResultPaneButtons;
using sqlext::TDBGridEh;
using sqlext::testing::WindowHarness;

namespace {

// Generated in master by the demo server (see main.cpp): eleven columns each.
constexpr int kBigRows = 400000;
constexpr int kSmallRows = 50;

class LargeTable : public ::testing::Test
{
protected:
    // Connected with master chosen; false (and a skip) where the generated tables are missing.
    bool openMaster(const sqlext::testing::TestServer &server)
    {
        h.logIn(QString::fromStdString(server.server), QString::fromStdString(server.user),
                QString::fromStdString(server.password));
        h.pickDatabase(QStringLiteral("master"));
        return !h.find<QListWidget>("lbxTables")
                    ->findItems(QStringLiteral("WindowBig"), Qt::MatchExactly)
                    .isEmpty();
    }
    TDBGridEh *grid(const char *name) const { return h.find<TDBGridEh>(name); }
    QAbstractItemModel *data() const { return grid("dgdSjbsjData")->model(); }
    // Waits until the load has read some rows but is still running.
    bool waitForSomeRows() const
    {
        return QTest::qWaitFor([this] {
            return !h.window->rowLoadRunning() ||
                   (!h.window->catalogueBusy() &&
                    !h.window->loadProgressLabel()->text().endsWith(QStringLiteral("：0 行")));
        });
    }

    WindowHarness h;
};

#define SQLEXT_REQUIRE_GENERATED(server)                                                          \
    if (!openMaster(*server))                                                                     \
    GTEST_SKIP() << "no generated table WindowBig in master (the demo server makes it)"

TEST_F(LargeTable, LoadShowsProgressWhileTheClockTicks)
{
    SQLEXT_REQUIRE_SERVER(server);
    SQLEXT_REQUIRE_GENERATED(server);
    // A fast clock, so that a load of a second or less still sees several ticks.
    h.window->tmrNow()->setInterval(20);
    QSignalSpy ticks(h.window->tmrNow(), &QTimer::timeout);

    ASSERT_TRUE(h.clickTableWithoutWaiting(QStringLiteral("WindowBig")));
    ASSERT_TRUE(h.window->rowLoadRunning());
    // The structure step comes first; the rows follow once it is in.
    ASSERT_TRUE(h.waitForSteps());
    ASSERT_TRUE(h.window->rowLoadRunning());
    EXPECT_TRUE(h.window->loadProgressLabel()->isVisible());
    EXPECT_TRUE(h.window->cancelLoadButton()->isVisible());
    // The structure step came first and is done; the data grid waits for its rows.
    EXPECT_EQ(grid("dgdSjbjgFields")->model()->rowCount(), 11);
    EXPECT_EQ(data()->columnCount(), 0);

    // A script button during the load: no rows are selectable yet.
    h.showPage("tbsSjbsj");
    h.click("btnSjbsjAdd");
    ASSERT_EQ(h.boxes.boxes.size(), 1u);
    EXPECT_FALSE(h.boxes.boxes[0].error);
    EXPECT_EQ(h.boxes.boxes[0].text, QStringLiteral("请先选择需要生成SQL的数据表数据。"));
    h.boxes.boxes.clear();

    // The indicator counts up while the event loop keeps running.
    QStringList shown;
    const QString panelBefore = h.window->statusPanelText(3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString text = h.window->loadProgressLabel()->text();
            if (shown.isEmpty() || shown.last() != text)
                shown << text;
            return !h.window->rowLoadRunning();
        },
        60000));
    const int ticksDuringLoad = int(ticks.count());
    EXPECT_GE(shown.size(), 2) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("正在读取 WindowBig：")))
        << shown.first().toStdString();
    EXPECT_GE(ticksDuringLoad, 2);
    EXPECT_NE(h.window->statusPanelText(3), panelBefore);

    // Loaded: every row, the data grid set up, the key step done, the indicator gone.
    EXPECT_TRUE(h.boxes.boxes.empty());
    EXPECT_EQ(data()->rowCount(), kBigRows);
    EXPECT_EQ(data()->columnCount(), 11);
    EXPECT_EQ(grid("dgdSjbsjData")->Columns()[0].Width, 60);
    EXPECT_EQ(h.window->controller().keyColumns(), std::vector<std::string>{"id"});
    EXPECT_FALSE(h.window->loadProgressLabel()->isVisible());
    EXPECT_FALSE(h.window->cancelLoadButton()->isVisible());
    // The status bar counts the rows, with thousands separators as the indicator did.
    EXPECT_EQ(h.window->statusPanelText(1), QStringLiteral("共 400,000 行"));
    const QRegularExpression grouped(QStringLiteral("：\\d{1,3}(,\\d{3})+ 行$"));
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QString &text) {
        return grouped.match(text).hasMatch();
    })) << shown.join(QLatin1Char('|')).toStdString();
}

TEST_F(LargeTable, CancelStopsTheLoadAndTheConnectionStaysUsable)
{
    SQLEXT_REQUIRE_SERVER(server);
    SQLEXT_REQUIRE_GENERATED(server);
    ASSERT_TRUE(h.clickTableWithoutWaiting(QStringLiteral("WindowBig")));
    ASSERT_TRUE(waitForSomeRows());
    ASSERT_TRUE(h.window->rowLoadRunning()) << "the load ended before it could be cancelled";

    QApplication::setActiveWindow(h.window.get());
    h.window->cancelLoadButton()->setFocus();
    QTest::mouseClick(h.window->cancelLoadButton(), Qt::LeftButton);
    ASSERT_TRUE(h.waitForRows(10000));
    // Focus goes back to where the user was choosing tables.
    EXPECT_EQ(QApplication::focusWidget(), h.find<QWidget>("lbxTables"));

    // As after a failed row query, without an error box: the structure of the new table,
    // an empty data grid, and the indicator saying what happened.
    EXPECT_TRUE(h.boxes.boxes.empty());
    EXPECT_EQ(h.window->strTable(), "WindowBig");
    EXPECT_EQ(grid("dgdSjbjgFields")->model()->rowCount(), 11);
    EXPECT_EQ(data()->columnCount(), 0);
    EXPECT_EQ(data()->rowCount(), 0);
    EXPECT_TRUE(h.window->loadProgressLabel()->isVisible());
    EXPECT_TRUE(h.window->loadProgressLabel()->text().startsWith(QStringLiteral("已取消读取")))
        << h.window->loadProgressLabel()->text().toStdString();
    EXPECT_FALSE(h.window->cancelLoadButton()->isVisible());

    // The cancelled statement leaves the connection fit for the next table.
    ASSERT_TRUE(h.clickTable(QStringLiteral("WindowSmall")));
    EXPECT_TRUE(h.boxes.boxes.empty()) << h.boxes.boxes[0].text.toStdString();
    EXPECT_EQ(data()->rowCount(), kSmallRows);
    EXPECT_FALSE(h.window->loadProgressLabel()->isVisible());
}

// Another click, a database change or Disconnect while rows load: the load is cancelled
// first, and only what the later gesture asks for is shown.
TEST_F(LargeTable, LaterGesturesDuringALoadNeverMixTables)
{
    SQLEXT_REQUIRE_SERVER(server);
    SQLEXT_REQUIRE_GENERATED(server);
    struct Case
    {
        const char *name;
        std::function<void(WindowHarness &)> gesture;
        int dataRows;
        int dataColumns;
        const char *table;
    };
    const Case cases[] = {
        {"second table", [](WindowHarness &w) { w.clickTable(QStringLiteral("WindowSmall")); },
         kSmallRows, 11, "WindowSmall"},
        {"same table again", [](WindowHarness &w) { w.clickTable(QStringLiteral("WindowBig")); },
         kBigRows, 11, "WindowBig"},
        {"database change", [](WindowHarness &w) { w.pickDatabase(QStringLiteral("master")); }, 0,
         0, ""},
        {"disconnect", [](WindowHarness &w) { w.click("btnDisconnect"); }, 0, 0, "WindowBig"},
    };
    for (const Case &c : cases) {
        if (!h.window->controller().connected())
            openMaster(*server);
        ASSERT_TRUE(h.clickTableWithoutWaiting(QStringLiteral("WindowBig"))) << c.name;
        ASSERT_TRUE(waitForSomeRows()) << c.name;
        c.gesture(h);
        ASSERT_TRUE(h.waitForRows()) << c.name;
        EXPECT_TRUE(h.boxes.boxes.empty()) << c.name;
        EXPECT_EQ(h.window->strTable(), c.table) << c.name;
        EXPECT_EQ(data()->rowCount(), c.dataRows) << c.name;
        EXPECT_EQ(data()->columnCount(), c.dataColumns) << c.name;
        if (c.dataRows > 0) {
            EXPECT_EQ(data()->index(c.dataRows - 1, 0).data().toInt(), c.dataRows) << c.name;
            EXPECT_EQ(h.window->controller().keyColumns(), std::vector<std::string>{"id"});
        }
    }
}

TEST_F(LargeTable, LargeSelectionIsScriptedBesideTheEventLoop)
{
    SQLEXT_REQUIRE_SERVER(server);
    SQLEXT_REQUIRE_GENERATED(server);
    ASSERT_TRUE(h.clickTable(QStringLiteral("WindowBig")));
    h.showPage("tbsSjbsj");
    h.window->setBackgroundScriptThreshold(1000);
    TDBGridEh *view = grid("dgdSjbsjData");
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(view->SelectedRows().Count(), kBigRows);

    h.click("btnSjbsjDelete");
    EXPECT_TRUE(h.window->scriptRunning());
    ASSERT_TRUE(h.waitForScript());
    auto *pane = h.find<ResultPane>("memSjbsjResult");
    ASSERT_EQ(pane->lineCount(), std::size_t(kBigRows));
    EXPECT_EQ(pane->line(0), "delete from [WindowBig] where id=1;");
    EXPECT_EQ(pane->line(kBigRows - 1), "delete from [WindowBig] where id=400000;");
    EXPECT_TRUE(h.boxes.boxes.empty());

    // A table click while a script is composed drops it; the pane keeps what it had.
    h.click("btnSjbsjAdd");
    ASSERT_TRUE(h.window->scriptRunning());
    ASSERT_TRUE(h.clickTable(QStringLiteral("WindowSmall")));
    EXPECT_FALSE(h.window->scriptRunning());
    EXPECT_EQ(pane->lineCount(), 0u);
    QTest::qWait(20);
    EXPECT_EQ(pane->lineCount(), 0u);
}

TEST_F(LargeTable, PaneButtonsCopyAndSaveTheWholeScript)
{
    SQLEXT_REQUIRE_SERVER(server);
    SQLEXT_REQUIRE_GENERATED(server);
    ASSERT_TRUE(h.clickTable(QStringLiteral("WindowSmall")));
    h.showPage("tbsSjbsj");
    h.clickRow("dgdSjbsjData", 0);
    h.clickRow("dgdSjbsjData", 2, Qt::ControlModifier);
    auto *bar = h.find<ResultPaneButtons>("barSjbsjResult");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->copyAllButton()->isEnabled());
    h.click("btnSjbsjDelete");
    const std::string expected =
        "delete from [WindowSmall] where id=1;\ndelete from [WindowSmall] where id=3;";
    ASSERT_EQ(h.find<ResultPane>("memSjbsjResult")->text(), expected);

    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(bar->copyAllButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
    EXPECT_EQ(h.window->statusMessage()->text(), QStringLiteral("已复制 2 行"));
    // The save dialog proposes the table's name.
    EXPECT_TRUE(bar->proposedPath().endsWith(QStringLiteral("/WindowSmall.sql")))
        << bar->proposedPath().toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        QString fileName;
        bool saved;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("rows.sql")), true},
        {dir.filePath(QStringLiteral("missing/rows.sql")), false},
    };
    for (const Case &c : cases) {
        h.boxes.boxes.clear();
        bar->setFileNameAsker([&c](QWidget *) { return c.fileName; });
        QTest::mouseClick(bar->saveButton(), Qt::LeftButton);
        QFile file(c.fileName);
        EXPECT_EQ(file.exists(), c.saved) << c.fileName.toStdString();
        if (c.saved) {
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll().toStdString(), expected + "\n");
            EXPECT_TRUE(h.boxes.boxes.empty());
            EXPECT_EQ(h.window->statusMessage()->text(),
                      QStringLiteral("已保存到 ") + QDir::toNativeSeparators(c.fileName));
        } else {
            // The window's own error box, under the application's title.
            ASSERT_EQ(h.boxes.boxes.size(), 1u);
            EXPECT_TRUE(h.boxes.boxes[0].error);
            EXPECT_EQ(h.boxes.boxes[0].title, QStringLiteral("澄岳SQL扩展脚本工具"));
        }
    }
    // The structure page has its own pair.
    EXPECT_EQ(h.find<ResultPaneButtons>("barSjbjgResult")->pane(),
              h.find<ResultPane>("memSjbjgResult"));
}

} // namespace
