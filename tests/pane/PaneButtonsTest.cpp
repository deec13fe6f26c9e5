#include "PaneFixture.h"
#include "ResultPaneButtons.h"
#include "ui_PromotedForm.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace sqlext;

namespace {

const std::string kScript = "insert into [t] ([a]) values (N'\xF0\xA0\x80\x80')\r\n"
                            "insert into [t] ([a]) values (N'two\nlines')\n"
                            "delete from [t] where [a]=N'\xE4\xB8\xAD'";

std::string fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

class PaneButtonsTest : public PaneTest
{
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_buttons.setPane(&m_pane);
        m_buttons.setFileNameAsker([this](QWidget *) { return m_fileName; });
        m_buttons.setErrorReporter(
            [this](QWidget *, const QString &message) { m_errors.append(message); });
    }

    QStringList filesInDir() const { return QDir(m_dir.path()).entryList(QDir::Files); }

    QTemporaryDir m_dir;
    ResultPaneButtons m_buttons;
    QString m_fileName;
    QStringList m_errors;
};

} // namespace

TEST_F(PaneButtonsTest, ButtonsWorkOnlyWhileThePaneHasText)
{
    EXPECT_FALSE(m_buttons.copyAllButton()->isEnabled());
    EXPECT_FALSE(m_buttons.saveButton()->isEnabled());
    m_pane.setText(kScript);
    EXPECT_TRUE(m_buttons.copyAllButton()->isEnabled());
    EXPECT_TRUE(m_buttons.saveButton()->isEnabled());
    EXPECT_EQ(m_buttons.copyAllButton()->text(), QStringLiteral("复制全部"));
    EXPECT_EQ(m_buttons.saveButton()->text(), QStringLiteral("保存..."));
    m_pane.clear();
    EXPECT_FALSE(m_buttons.saveButton()->isEnabled());
}

TEST_F(PaneButtonsTest, CopyAllPutsTheWholeTextOnTheClipboard)
{
    m_pane.setText(kScript);
    m_pane.setSelection(0, 6); // the selection does not matter
    QTest::mouseClick(m_buttons.copyAllButton(), Qt::LeftButton);
    EXPECT_EQ(clipboardBytes(), kScript);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(kScript.c_str()));
}

TEST_F(PaneButtonsTest, SaveWritesExactlyTheTextAndReplacesAnOldFile)
{
    m_fileName = m_dir.filePath(QStringLiteral("脚本.sql"));
    QFile old(m_fileName);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'o')); // longer than the new text
    old.close();

    m_pane.setText(kScript);
    QSignalSpy saved(&m_buttons, &ResultPaneButtons::saved);
    QTest::mouseClick(m_buttons.saveButton(), Qt::LeftButton);
    // The text exactly, and a line break after the last line so the file ends like a file.
    EXPECT_EQ(fileBytes(m_fileName), kScript + "\n");
    EXPECT_EQ(filesInDir(), QStringList{QStringLiteral("脚本.sql")}); // no temporary left
    EXPECT_EQ(saved.count(), 1);
    EXPECT_TRUE(m_errors.isEmpty());

    // A text that ends in a break gets no second one.
    m_pane.setText(kScript + "\r\n");
    QTest::mouseClick(m_buttons.saveButton(), Qt::LeftButton);
    EXPECT_EQ(fileBytes(m_fileName), kScript + "\r\n");

    // The last line ends with the buttons' break, CR LF where the window sets it.
    m_buttons.setLineBreak("\r\n");
    m_pane.setText(kScript);
    QTest::mouseClick(m_buttons.saveButton(), Qt::LeftButton);
    EXPECT_EQ(fileBytes(m_fileName), kScript + "\r\n");
}

// The dialog proposes "<name>.sql" in the folder of the last save; names lose the characters
// no file system takes.
TEST_F(PaneButtonsTest, SaveProposesTheTableNameInTheLastFolder)
{
    QString name = QStringLiteral("Goods");
    m_buttons.setSuggestedName([&name] { return name; });
    m_pane.setText(kScript);
    m_fileName = m_dir.filePath(QStringLiteral("first.sql"));
    ASSERT_TRUE(m_buttons.save());
    EXPECT_EQ(m_buttons.proposedPath(), m_dir.filePath(QStringLiteral("Goods.sql")));
    name = QStringLiteral("sales/2024:Q1");
    EXPECT_EQ(m_buttons.proposedPath(), m_dir.filePath(QStringLiteral("sales_2024_Q1.sql")));
}

TEST_F(PaneButtonsTest, CancelWritesNothingAndAFailureIsReportedWithoutAFile)
{
    m_pane.setText(kScript);
    m_fileName.clear();
    EXPECT_FALSE(m_buttons.save());
    EXPECT_TRUE(filesInDir().isEmpty());
    EXPECT_TRUE(m_errors.isEmpty());

    m_fileName = m_dir.filePath(QStringLiteral("missing/out.sql"));
    EXPECT_FALSE(m_buttons.save());
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_FALSE(m_errors[0].isEmpty());
    EXPECT_FALSE(QFile::exists(m_fileName));
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST(PaneButtonsPlacement, AddResultPaneButtonsPutsTheRowAboveThePane)
{
    QWidget holder;
    auto *layout = new QVBoxLayout(&holder);
    auto *pane = new ResultPane(&holder);
    layout->addWidget(pane);
    ResultPaneButtons *buttons = addResultPaneButtons(pane);
    EXPECT_EQ(buttons->pane(), pane);
    EXPECT_EQ(buttons->parentWidget(), &holder);
    EXPECT_EQ(layout->indexOf(buttons), 0);
    EXPECT_EQ(layout->indexOf(pane), 1);
}

TEST(PaneButtonsPlacement, BothWidgetsWorkWhenPromotedInAForm)
{
    QWidget form;
    Ui::PromotedForm ui;
    ui.setupUi(&form);
    ui.barSjbsjResult->setPane(ui.memSjbsjResult);
    EXPECT_FALSE(ui.barSjbsjResult->copyAllButton()->isEnabled());
    ui.memSjbsjResult->setText("delete from [t] where [id]=1");
    EXPECT_TRUE(ui.barSjbsjResult->copyAllButton()->isEnabled());
    EXPECT_EQ(ui.memSjbsjResult->lineCount(), 1u);
}
