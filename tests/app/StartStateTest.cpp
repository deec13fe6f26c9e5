// The window as it opens, its clock and its web link; no server needed.

#include "WindowHarness.h"

#include "ResultPane.h"
#include "ResultPaneButtons.h"
#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using sqlext::TfrmMain;
using sqlext::testing::WindowHarness;

namespace {

QString widgetText(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    return QStringLiteral("<no text>");
}

class StartState : public ::testing::Test
{
protected:
    WindowHarness h;
};

TEST_F(StartState, CaptionsAndInitialTexts)
{
    struct Case
    {
        const char *name;
        const char *text;
    };
    const Case cases[] = {
        {"StaticText1", "服务器:"},     {"edtServer", "."},
        {"StaticText2", "用户:"},       {"edtUser", "sa"},
        {"StaticText3", "密码:"},       {"edtPassword", ""},
        {"btnConnect", "连接"},         {"btnDisconnect", "断开"},
        {"StaticText5", "数据库:"},     {"btnSjbjgAdd", "新增字段"},
        {"btnSjbjgUpdate", "修改字段"}, {"btnSjbjgDelete", "删除字段"},
        {"btnSjbsjAdd", "新增数据"},    {"btnSjbsjUpdate", "修改数据"},
        {"btnSjbsjDelete", "删除数据"},
    };
    for (const Case &c : cases) {
        auto *widget = h.find<QWidget>(c.name);
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widgetText(widget), QString::fromUtf8(c.text)) << c.name;
    }
    EXPECT_EQ(h.window->windowTitle(), QStringLiteral("澄岳SQL扩展脚本工具 v1.3"));
    EXPECT_EQ(h.window->objectName(), QStringLiteral("frmMain"));

    auto *pages = h.find<QTabWidget>("pgcPage");
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("数据表结构"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("数据表数据"));
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tbsSjbjg"));

    auto *password = h.find<QLineEdit>("edtPassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(
        password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
        '*');
    EXPECT_FALSE(h.find<QComboBox>("drpDatabase")->isEditable());
    EXPECT_EQ(h.find<QComboBox>("drpDatabase")->count(), 0);
    EXPECT_EQ(h.find<QListWidget>("lbxTables")->count(), 0);
    EXPECT_TRUE(h.window->strDatabase().empty());
    EXPECT_TRUE(h.window->strTable().empty());
}

TEST_F(StartState, OnlyDisconnectIsDisabled)
{
    EXPECT_TRUE(h.find<QPushButton>("btnConnect")->isEnabled());
    EXPECT_FALSE(h.find<QPushButton>("btnDisconnect")->isEnabled());
    for (const char *name :
         {"edtServer", "edtUser", "edtPassword", "drpDatabase", "lbxTables", "pgcPage",
          "dgdSjbjgFields", "dgdSjbsjData", "btnSjbjgAdd", "btnSjbjgUpdate", "btnSjbjgDelete",
          "btnSjbsjAdd", "btnSjbsjUpdate", "btnSjbsjDelete"})
        EXPECT_TRUE(h.find<QWidget>(name)->isEnabled()) << name;
}

TEST_F(StartState, ResultPanesAreReadOnlyGreyAndUnwrapped)
{
    for (const char *name : {"memSjbjgResult", "memSjbsjResult"}) {
        auto *pane = h.find<sqlext::ResultPane>(name);
        ASSERT_NE(pane, nullptr) << name;
        EXPECT_EQ(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << name;
        EXPECT_EQ(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << name;
        EXPECT_EQ(pane->viewport()->palette().color(pane->viewport()->backgroundRole()),
                  QColor(0xE6, 0xE6, 0xE6))
            << name;
    }
}

TEST_F(StartState, StatusPanels)
{
    const QString texts[] = {
        QStringLiteral("仅支持：Microsoft SQL Server"),
        QString(),
        QStringLiteral("网站：") + TfrmMain::webAddress().host(),
        QStringLiteral("当前时间：yyyy-MM-dd HH:mm:ss"),
    };
    const int rightEdges[] = {200, 320, 500};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h.window->statusPanelText(i), texts[i]) << "panel " << i + 1;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(h.window->statusPanel(i)->geometry().right() + 1, rightEdges[i])
            << "panel " << i + 1;
    // The last panel reaches the end of the bar.
    QLabel *last = h.window->statusPanel(3);
    EXPECT_GT(last->width(), 50);
    EXPECT_EQ(last->geometry().right(), last->parentWidget()->width() - 1);
}

TEST_F(StartState, ControlSizesAndPlaces)
{
    struct Case
    {
        const char *name;
        int width;
        int height; // 0: whatever the font needs
    };
    const Case cases[] = {
        {"edtServer", 120, 0},     {"edtUser", 120, 0},        {"edtPassword", 120, 0},
        {"btnConnect", 75, 25},    {"btnDisconnect", 75, 25},  {"pnlWebsite", 156, 0},
        {"pnlLeft", 221, 0},       {"drpDatabase", 159, 0},    {"pnlSjbjgLeft", 347, 0},
        {"pnlSjbjgMiddle", 96, 0}, {"pnlSjbsjLeft", 347, 0},   {"pnlSjbsjMiddle", 96, 0},
        {"btnSjbjgAdd", 75, 25},   {"btnSjbsjDelete", 75, 25},
    };
    for (const Case &c : cases) {
        const QWidget *widget = h.find<QWidget>(c.name);
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->width(), c.width) << c.name;
        if (c.height) {
            EXPECT_EQ(widget->height(), c.height) << c.name;
        }
    }
    EXPECT_EQ(h.find<QWidget>("pnlConnection")->height(), 41);
    // Nothing clipped: the link fits its panel beside its 34-pixel margin, the fixed status
    // panels fit their texts.
    EXPECT_LE(h.find<QWidget>("lblWebsite")->sizeHint().width(), 156 - 34);
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(h.window->statusPanel(i)->sizeHint().width(), h.window->statusPanel(i)->width())
            << "panel " << i + 1;
    EXPECT_GE(h.find<QWidget>("pnlLeftTop")->height(), 30);
    // The script buttons stand at x 11 and y 106, 148, 190 of their column.
    const char *buttons[] = {"btnSjbjgAdd", "btnSjbjgUpdate", "btnSjbjgDelete",
                             "btnSjbsjAdd", "btnSjbsjUpdate", "btnSjbsjDelete"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(h.find<QWidget>(buttons[i])->pos(), QPoint(11, 106 + 42 * (i % 3)))
            << buttons[i];
}

TEST_F(StartState, TabOrderOfTheConnectionBar)
{
    const char *order[] = {"edtServer", "edtUser", "edtPassword", "btnConnect", "btnDisconnect"};
    // The next widget that Tab can reach (Disconnect is disabled at start, but keeps its place).
    const auto nextTabStop = [](QWidget *widget) {
        do
            widget = widget->nextInFocusChain();
        while (!(widget->focusPolicy() & Qt::TabFocus));
        return widget;
    };
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_EQ(nextTabStop(h.find<QWidget>(order[i])), h.find<QWidget>(order[i + 1]))
            << order[i];
}

TEST_F(StartState, ResizeGoesToPanesAndTableList)
{
    auto *grid = h.find<QWidget>("dgdSjbjgFields");
    auto *pane = h.find<QWidget>("memSjbjgResult");
    auto *tables = h.find<QWidget>("lbxTables");
    auto *link = h.find<QWidget>("lblWebsite");
    auto *bar = h.find<QWidget>("pnlConnection");
    auto *button = h.find<QWidget>("btnSjbjgAdd");

    h.window->resize(906, 517);
    QTest::qWait(20);
    const int gridWidth = grid->width();
    const int paneWidth = pane->width();
    const int tablesHeight = tables->height();
    const int buttonX = button->mapTo(h.window.get(), QPoint()).x();

    h.window->resize(1206, 717);
    QTest::qWait(20);
    EXPECT_EQ(grid->width(), gridWidth);
    EXPECT_EQ(pane->width(), paneWidth + 300);
    EXPECT_EQ(tables->height(), tablesHeight + 200);
    EXPECT_EQ(button->mapTo(h.window.get(), QPoint()).x(), buttonX);
    // The link keeps its distance from the right end of the connection bar.
    EXPECT_GT(link->mapTo(bar, QPoint()).x(), bar->width() - 156);
}

TEST_F(StartState, ClockShowsTheTimeAfterATick)
{
    const QString before = h.window->statusPanelText(3);
    QSignalSpy ticks(h.window->tmrNow(), &QTimer::timeout);
    EXPECT_EQ(h.window->tmrNow()->interval(), 1000);
    ASSERT_TRUE(ticks.wait(2500));
    const QString after = h.window->statusPanelText(3);
    EXPECT_NE(after, before);
    const QRegularExpression form(
        QStringLiteral("^当前时间：(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})$"));
    const QRegularExpressionMatch match = form.match(after);
    ASSERT_TRUE(match.hasMatch()) << after.toStdString();
    const QDateTime shown =
        QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_LE(std::abs(shown.secsTo(QDateTime::currentDateTime())), 2);
}

TEST_F(StartState, WebLinkOpensTheProductAddress)
{
    auto *link = h.find<QLabel>("lblWebsite");
    const QUrl address = TfrmMain::webAddress();
    EXPECT_TRUE(address.isValid());
    EXPECT_EQ(link->text(), address.host());
    EXPECT_EQ(link->toolTip(), QStringLiteral("访问 ") + address.host());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));

    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(h.openedUrls.size(), 1u);
    EXPECT_EQ(h.openedUrls[0], address);
    EXPECT_TRUE(h.boxes.boxes.empty());
}

// Every script button works before any connection: it empties its pane and says that
// nothing is selected.
TEST_F(StartState, ScriptButtonsWithoutSelectionSayNothingIsSelected)
{
    struct Case
    {
        const char *button;
        const char *pane;
        const char *message;
    };
    const Case cases[] = {
        {"btnSjbjgAdd", "memSjbjgResult", "请先选择需要生成SQL的数据表字段。"},
        {"btnSjbjgUpdate", "memSjbjgResult", "请先选择需要生成SQL的数据表字段。"},
        {"btnSjbjgDelete", "memSjbjgResult", "请先选择需要生成SQL的数据表字段。"},
        {"btnSjbsjAdd", "memSjbsjResult", "请先选择需要生成SQL的数据表数据。"},
        {"btnSjbsjUpdate", "memSjbsjResult", "请先选择需要生成SQL的数据表数据。"},
        {"btnSjbsjDelete", "memSjbsjResult", "请先选择需要生成SQL的数据表数据。"},
    };
    for (const Case &c : cases) {
        auto *pane = h.find<sqlext::ResultPane>(c.pane);
        pane->setText("an earlier line");
        h.boxes.boxes.clear();
        h.find<QPushButton>(c.button)->click();
        EXPECT_TRUE(pane->toPlainText().isEmpty()) << c.button;
        ASSERT_EQ(h.boxes.boxes.size(), 1u) << c.button;
        EXPECT_FALSE(h.boxes.boxes[0].error) << c.button;
        EXPECT_EQ(h.boxes.boxes[0].title, QStringLiteral("消息")) << c.button;
        EXPECT_EQ(h.boxes.boxes[0].text, QString::fromUtf8(c.message)) << c.button;
    }
}

} // namespace

namespace {

// No server listens on port 1 of the loopback: the driver's failure reaches the error box,
// and only Disconnect is offered until it is pressed.
TEST(Connect, UnreachableServerShowsTheDriversMessage)
{
    WindowHarness h;
    h.logIn(QStringLiteral("127.0.0.1,1"), QStringLiteral("sa"), QStringLiteral("x"));
    ASSERT_EQ(h.boxes.boxes.size(), 1u);
    const auto &box = h.boxes.boxes[0];
    EXPECT_TRUE(box.error);
    EXPECT_EQ(box.title, QStringLiteral("澄岳SQL扩展脚本工具"));
    EXPECT_TRUE(box.text.contains(QStringLiteral("SQLSTATE"))) << box.text.toStdString();
    h.expectOnlyDisconnectAfterFailedConnect();
}

} // namespace

namespace {

// The widget the keyboard focus is in, named by the form's control it belongs to.
QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    while (focus && focus->objectName().isEmpty())
        focus = focus->parentWidget();
    if (focus && focus->objectName() == QStringLiteral("qt_tabwidget_tabbar"))
        return QStringLiteral("pgcPage");
    return focus ? focus->objectName() : QStringLiteral("(none)");
}

// The save dialog speaks the window's language and proposes "<table>.sql" (no table yet: a
// general name) in the folder of the last save.
TEST(SaveDialog, IsChineseAndProposesAName)
{
    WindowHarness h;
    h.find<sqlext::ResultPane>("memSjbjgResult")->setText("x");
    QString title, button, file;
    QTimer::singleShot(100, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        if (auto *buttons = dialog->findChild<QDialogButtonBox *>())
            if (QPushButton *save = buttons->button(QDialogButtonBox::Save))
                button = save->text();
        file = dialog->selectedFiles().value(0);
        dialog->reject();
    });
    h.find<sqlext::ResultPaneButtons>("barSjbjgResult")->saveButton()->click();
    EXPECT_EQ(title, QStringLiteral("保存脚本"));
    EXPECT_TRUE(button.startsWith(QStringLiteral("保存"))) << button.toStdString();
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("脚本.sql"));
    EXPECT_TRUE(h.boxes.boxes.empty());
}

// The standard boxes are never narrower than their title, however short the message.
TEST(Boxes, WideEnoughForTheirTitle)
{
    sqlext::StandardMessageBoxes boxes;
    const QString title = QStringLiteral("澄岳SQL扩展脚本工具");
    int width = 0;
    QTimer::singleShot(100, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            width = box->width();
            box->close();
        }
    });
    boxes.showError(nullptr, title, QStringLiteral("错"));
    EXPECT_GT(width, QFontMetrics(QApplication::font()).horizontalAdvance(title) + 100);
}

// At its smallest the window still shows the three script buttons of each page whole.
TEST(MinimumSize, KeepsTheScriptButtonsInView)
{
    WindowHarness h;
    h.window->resize(200, 150);
    QTest::qWait(20);
    EXPECT_GE(h.window->width(), 700);
    for (const char *page : {"tbsSjbjg", "tbsSjbsj"}) {
        h.showPage(page);
        QTest::qWait(20);
        for (QPushButton *button : h.find<QWidget>(page)->findChildren<QPushButton *>()) {
            if (!button->objectName().startsWith(QStringLiteral("btnSjb")))
                continue;
            const QRect inPanel(button->pos(), button->size());
            EXPECT_TRUE(button->parentWidget()->rect().contains(inPanel))
                << button->objectName().toStdString();
            const QRect inWindow(button->mapTo(h.window.get(), QPoint()), button->size());
            EXPECT_TRUE(h.window->rect().contains(inWindow)) << button->objectName().toStdString();
        }
    }
}

// Tab walks every control of the form in its order (Disconnect is off at start; the hidden
// page's controls are skipped; the script options button comes after the pane's buttons);
// Tab in a grid stays there, Ctrl+Tab leaves it.
TEST(Keyboard, TabWalksTheFormAndCtrlTabLeavesTheGrid)
{
    WindowHarness h;
    QApplication::setActiveWindow(h.window.get());
    const auto walk = [](const char *from, const QList<int> &keys) {
        QStringList names;
        names << focusName();
        for (const int key : keys) {
            const auto modifiers = Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key & ~Qt::KeyboardModifierMask),
                            modifiers);
            names << focusName();
        }
        Q_UNUSED(from)
        return names.join(QLatin1Char(' ')).toStdString();
    };
    const int tab = Qt::Key_Tab;
    const int ctrlTab = Qt::Key_Tab | Qt::ControlModifier;
    const int backtab = Qt::Key_Backtab | Qt::ShiftModifier;
    const int ctrlBacktab = Qt::Key_Backtab | Qt::ShiftModifier | Qt::ControlModifier;

    h.find<QWidget>("edtServer")->setFocus();
    EXPECT_EQ(walk("edtServer", {tab, tab, tab, tab, tab, tab, tab, tab, tab, ctrlTab, tab, tab,
                                 tab, tab, tab}),
              std::string("edtServer edtUser edtPassword btnConnect edtTimeout drpDatabase "
                          "lbxTables pgcPage dgdSjbjgFields dgdSjbjgFields btnSjbjgAdd "
                          "btnSjbjgUpdate btnSjbjgDelete btnScriptOptions memSjbjgResult "
                          "edtServer"));
    EXPECT_EQ(walk("edtServer", {backtab}), std::string("edtServer memSjbjgResult"));

    h.showPage("tbsSjbsj");
    h.find<QWidget>("dgdSjbsjData")->setFocus();
    EXPECT_EQ(walk("dgdSjbsjData", {ctrlBacktab}), std::string("dgdSjbsjData pgcPage"));
    h.find<QWidget>("dgdSjbsjData")->setFocus();
    EXPECT_EQ(walk("dgdSjbsjData", {tab, backtab, ctrlTab, tab, tab, tab, tab, tab}),
              std::string("dgdSjbsjData dgdSjbsjData dgdSjbsjData btnSjbsjAdd btnSjbsjUpdate "
                          "btnSjbsjDelete btnScriptOptions memSjbsjResult edtServer"));
    // The copy and save buttons join the walk once their pane has text.
    h.find<sqlext::ResultPane>("memSjbsjResult")->setText("x");
    h.find<QWidget>("btnSjbsjDelete")->setFocus();
    EXPECT_EQ(walk("btnSjbsjDelete", {tab, tab, tab, tab}),
              std::string("btnSjbsjDelete btnCopyAll btnSave btnScriptOptions memSjbsjResult"));
}

} // namespace
