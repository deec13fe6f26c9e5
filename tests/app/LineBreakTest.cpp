// The window ends script lines as sqlext does: CR LF on Windows, LF elsewhere, in the pane,
// its copy and the saved file; a line break inside a value stays byte for byte. Windows' CR
// LF is passed explicitly here. The expected text joins statements composed one at a time,
// so it does not depend on how the lines of a whole script are told apart.

#include "AllRows.h"
#include "ResultPane.h"
#include "ResultPaneButtons.h"
#include "ScriptLineBreaks.h"
#include "TestServer.h"
#include "WindowHarness.h"

#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace sqlext::testing {
namespace {

// One row of a data set as the walk's whole selection.
class OneRow final : public RowSource
{
public:
    OneRow(TDataSet &dataSet, std::size_t row)
        : m_dataSet(dataSet)
        , m_row(row)
    {}

    std::size_t selectedCount() const override { return 1; }
    void moveToSelected(std::size_t) override { m_dataSet.GotoBookmark(m_row); }
    const std::vector<FieldInfo> &fields() const override { return m_dataSet.Fields(); }
    CellRef value(std::size_t field) const override { return m_dataSet.Value(field); }

private:
    TDataSet &m_dataSet;
    std::size_t m_row;
};

std::string joined(const std::vector<std::string> &lines, std::string_view lineBreak)
{
    std::string out;
    for (const std::string &line : lines) {
        if (!out.empty())
            out += lineBreak;
        out += line;
    }
    return out;
}

// Values and a column name that carry breaks, quotes, brackets and a backslash before a
// break (which the literal writes twice).
TEST(ScriptLineBreaks, RowScriptLinesEndWithTheBreakAndValuesKeepTheirs)
{
    TDataSet data;
    RowStore rows(3);
    const std::vector<std::string> texts = {"plain",          "lf\ninside",    "crlf\r\ninside",
                                            "it's\n'quoted'", "back\\\nslash", "]\n[ and \r\n",
                                            "end\n"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        rows.append(0, std::to_string(i + 1));
        rows.append(1, texts[i]);
        if (i % 2)
            rows.appendNull(2);
        else
            rows.append(2, "x\ny");
    }
    data.Open({{.name = "id", .type = ftInteger, .sqlType = "int"},
               {.name = "odd\n]name", .type = ftWideString, .sqlType = "nvarchar"},
               {.name = "v", .type = ftString, .sqlType = "varchar"}},
              std::move(rows));
    const TableName table{"", "Lines\n[T]"};
    for (const RowStatement kind :
         {RowStatement::Insert, RowStatement::Update, RowStatement::Delete}) {
        std::vector<std::string> statements;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            OneRow one(data, i);
            statements.push_back(composeRowScript(kind, table, one, {"id"}).text);
        }
        AllRows all(data);
        const std::string script = composeRowScript(kind, table, all, {"id"}).text;
        ASSERT_EQ(script, joined(statements, "\n"));
        EXPECT_EQ(composeRowScript(kind, table, all, {"id"}, {}, {}, "\r\n").text,
                  joined(statements, "\r\n"));
    }
}

#ifdef SQLEXT_APP_SERVER_TESTS
// The window on the demo server's OddText, whose values hold LF, CR LF and a backslash
// before a CR.
class OddTextWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SQLEXT_REQUIRE_SERVER(server);
        h.logIn(QString::fromStdString(server->server), QString::fromStdString(server->user),
                QString::fromStdString(server->password));
        h.pickDatabase(QStringLiteral("Shop"));
        if (!h.clickTable(QStringLiteral("OddText")))
            GTEST_SKIP() << "no table OddText in Shop (load the samples)";
    }

    WindowHarness h;
};

// The pane, the copy and the saved file of both panes.
TEST_F(OddTextWindow, PanesCopiesAndSavedFilesEndLinesWithTheWindowsBreak)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    struct Pane
    {
        const char *page, *grid, *button, *pane, *bar;
        bool valuesWithBreaks;
    };
    for (const Pane &p : {Pane{"tbsSjbsj", "dgdSjbsjData", "btnSjbsjAdd", "memSjbsjResult",
                               "barSjbsjResult", true},
                          Pane{"tbsSjbsj", "dgdSjbsjData", "btnSjbsjUpdate", "memSjbsjResult",
                               "barSjbsjResult", true},
                          Pane{"tbsSjbjg", "dgdSjbjgFields", "btnSjbjgAdd", "memSjbjgResult",
                               "barSjbjgResult", false}}) {
        SCOPED_TRACE(p.button);
        h.showPage(p.page);
        auto *grid = h.find<TDBGridEh>(p.grid);
        auto *pane = h.find<ResultPane>(p.pane);
        const int count = grid->model()->rowCount();
        ASSERT_GT(count, 1);
        // Each row's lines alone, with LF: the statements the whole script must hold.
        h.window->setScriptLineBreak("\n");
        std::vector<std::string> statements;
        for (int row = 0; row < count; ++row) {
            h.clickRow(p.grid, row);
            h.click(p.button);
            statements.push_back(pane->text());
        }
        if (p.valuesWithBreaks) {
            ASSERT_NE(joined(statements, "\n").find("\r\n"), std::string::npos);
        }

        for (const std::string_view lineBreak : {"\r\n", "\n"}) {
            h.window->setScriptLineBreak(lineBreak);
            grid->selectAll();
            h.click(p.button);
            const std::string expected = joined(statements, lineBreak);
            EXPECT_EQ(pane->text(), expected);

            QGuiApplication::clipboard()->clear();
            h.find<ResultPaneButtons>(p.bar)->copyAll();
            const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
            ASSERT_TRUE(copied);
            EXPECT_EQ(copied->data(QStringLiteral("text/plain")).toStdString(), expected);

            auto *bar = h.find<ResultPaneButtons>(p.bar);
            const QString file = folder.filePath(QStringLiteral("script.sql"));
            bar->setFileNameAsker([&](QWidget *) { return file; });
            ASSERT_TRUE(bar->save());
            QFile saved(file);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_EQ(saved.readAll().toStdString(), expected + std::string(lineBreak));
        }
    }
}

// A large selection is composed off the user-interface thread; its lines end the same way.
TEST_F(OddTextWindow, BackgroundScriptsEndLinesWithTheBreakToo)
{
    h.showPage("tbsSjbsj");
    auto *grid = h.find<TDBGridEh>("dgdSjbsjData");
    auto *pane = h.find<ResultPane>("memSjbsjResult");
    grid->selectAll();
    h.window->setScriptLineBreak("\r\n");
    h.click("btnSjbsjUpdate");
    const std::string inForeground = pane->text();
    ASSERT_NE(inForeground.find("\r\n"), std::string::npos);

    h.window->setBackgroundScriptThreshold(0);
    QSignalSpy finished(h.window.get(), &TfrmMain::scriptFinished);
    h.click("btnSjbsjUpdate");
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(pane->text(), inForeground);
}
#endif

} // namespace
} // namespace sqlext::testing
