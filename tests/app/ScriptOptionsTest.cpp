// The "选项" menu: entries to options, remembered between runs, and the panes' lines
// following them.

#include "ResultPane.h"
#include "ResultPaneButtons.h"
#include "ScriptOptionsMenu.h"
#include "WindowHarness.h"

#ifdef SQLEXT_APP_SERVER_TESTS
#include "TestServer.h"
#endif

#include <QAction>
#include <QLayout>
#include <QSettings>
#include <QToolButton>

namespace sqlext::testing {
namespace {

void forgetStoredOptions()
{
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("sqlext"),
              QStringLiteral("sqlext-gui"))
        .clear();
}

QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction *inner = entry(action->menu(), text))
                return inner;
    }
    return nullptr;
}

TEST(ScriptOptionsMenu, EntriesGiveTheOptionsAndAreRemembered)
{
    forgetStoredOptions();
    {
        ScriptOptionsMenu menu;
        EXPECT_EQ(menu.options(), ScriptOptions{});
        const struct
        {
            const char *text;
            ScriptOptions after;
        } steps[] = {
            {"标识列写入原值（set identity_insert）", {true, false, false, 1, 0, false}},
            {"可重复执行（先检查再执行）", {true, true, false, 1, 0, false}},
            {"新增数据：已有则修改（upsert）", {true, true, true, 1, 0, false}},
            {"每句最多1000行", {true, true, true, 1000, 0, false}},
            {"每100句加go", {true, true, true, 1000, 100, false}},
            {"整体一个事务（出错全部回滚）", {true, true, true, 1000, 100, true}},
            {"每句一行", {true, true, true, 1, 100, true}},
            {"可重复执行（先检查再执行）", {true, false, true, 1, 100, true}},
        };
        for (const auto &step : steps) {
            QAction *action = entry(&menu, QString::fromUtf8(step.text));
            ASSERT_TRUE(action) << step.text;
            action->trigger();
            EXPECT_EQ(menu.options(), step.after) << step.text;
        }
    }
    // The next run starts where this one ended.
    EXPECT_EQ(ScriptOptionsMenu().options(), (ScriptOptions{true, false, true, 1, 100, true}));
    // Counts that the menu does not offer snap to the next lower entry.
    ScriptOptionsMenu menu;
    menu.setOptions(ScriptOptions{false, false, false, 500, 5000, false});
    EXPECT_EQ(menu.options(), (ScriptOptions{false, false, false, 100, 1000, false}));
    forgetStoredOptions();
}

TEST(ScriptOptionsMenu, EachPaneHasTheButtonAfterItsOwn)
{
    forgetStoredOptions();
    WindowHarness h;
    for (const char *bar : {"barSjbjgResult", "barSjbsjResult"}) {
        auto *buttons = h.find<ResultPaneButtons>(bar);
        ASSERT_TRUE(buttons) << bar;
        auto *options = buttons->findChild<QToolButton *>(QStringLiteral("btnScriptOptions"));
        ASSERT_TRUE(options) << bar;
        EXPECT_EQ(options->text(), QStringLiteral("选项"));
        EXPECT_EQ(options->menu(), h.window->scriptOptions());
        QLayout *row = buttons->layout();
        EXPECT_EQ(row->indexOf(options), row->indexOf(buttons->saveButton()) + 1);
    }
}

#ifdef SQLEXT_APP_SERVER_TESTS
TEST(ScriptOptionsMenu, PanesShowTheLinesAsTheOptionsMakeThem)
{
    SQLEXT_REQUIRE_SERVER(server);
    forgetStoredOptions();
    WindowHarness h;
    h.logIn(QString::fromStdString(server->server), QString::fromStdString(server->user),
            QString::fromStdString(server->password));
    h.pickDatabase(QStringLiteral("Shop"));
    ASSERT_TRUE(h.clickTable(QStringLiteral("Pair")));
    h.showPage("tbsSjbsj");
    h.clickRow("dgdSjbsjData", 0);
    h.clickRow("dgdSjbsjData", 1, Qt::ControlModifier);
    h.showPage("tbsSjbjg");
    h.clickRow("dgdSjbjgFields", 1);

    const auto lines = [&](const char *pane) {
        return h.find<ResultPane>(pane)->toPlainText().split(QLatin1Char('\n'));
    };
    h.showPage("tbsSjbsj");
    h.click("btnSjbsjAdd");
    EXPECT_EQ(lines("memSjbsjResult"), (QStringList{"insert into [Pair](a,b) values(1,1);",
                                                    "insert into [Pair](a,b) values(1,2);"}));

    h.window->scriptOptions()->setOptions({false, true, false, 1000, 0, true});
    h.click("btnSjbsjAdd");
    EXPECT_EQ(lines("memSjbsjResult"),
              (QStringList{"set xact_abort on;", "begin transaction;",
                           "if not exists (select * from [Pair] where a=1 and b=1) "
                           "insert into [Pair](a,b) values(1,1);",
                           "if not exists (select * from [Pair] where a=1 and b=2) "
                           "insert into [Pair](a,b) values(1,2);",
                           "commit transaction;"}));
    h.showPage("tbsSjbjg");
    h.click("btnSjbjgDelete");
    EXPECT_EQ(lines("memSjbjgResult"), (QStringList{"set xact_abort on;", "begin transaction;",
                                                    "if col_length(N'[Pair]', N'b') is not null "
                                                    "alter table [Pair] drop column b;",
                                                    "commit transaction;"}));
    EXPECT_TRUE(h.boxes.boxes.empty());
    forgetStoredOptions();
}
#endif

} // namespace
} // namespace sqlext::testing
