#include "PaneFixture.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QMenu>
#include <QRawFont>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextLayout>

#include <string>
#include <vector>

using namespace sqlext;

namespace {

// A CRLF break, Chinese, a character beyond the BMP, a tab and a lone CR.
const std::string kSample = "first line\r\n"
                            "second \xE4\xB8\xAD\xE6\x96\x87 line\n"
                            "third \xF0\x9F\x98\x80 end\t\r!";

std::string largeText(std::size_t lines)
{
    std::string text;
    text.reserve(lines * 64);
    for (std::size_t i = 0; i < lines; ++i) {
        if (i)
            text += '\n';
        text += "insert into [t] ([id],[name]) values (" + std::to_string(i) + ",N'x')";
    }
    return text;
}

} // namespace

TEST_F(PaneTest, SetTextTakesTheTextAndClearEmptiesIt)
{
    QSignalSpy changed(&m_pane, &ResultPane::textChanged);
    m_pane.setText(kSample);
    EXPECT_EQ(m_pane.text(), kSample);
    EXPECT_EQ(m_pane.toPlainText(), QString::fromUtf8(kSample.c_str()));
    ASSERT_EQ(m_pane.lineCount(), 3u);
    EXPECT_EQ(m_pane.line(0), "first line");
    EXPECT_EQ(m_pane.line(2), "third \xF0\x9F\x98\x80 end\t\r!");

    m_pane.selectAll();
    m_pane.clear();
    EXPECT_TRUE(m_pane.text().empty());
    EXPECT_EQ(m_pane.lineCount(), 0u);
    EXPECT_FALSE(m_pane.hasSelection());
    EXPECT_EQ(m_pane.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(PaneTest, AnIndexBuiltElsewhereIsTakenAsItIs)
{
    // As a window does when the text and its index come from a worker thread.
    std::string text = kSample;
    LineIndex index;
    index.build(text);
    m_pane.setText(std::move(text), std::move(index));
    EXPECT_EQ(index.size(), 1u); // what was moved from is empty again
    ASSERT_EQ(m_pane.lineCount(), 3u);
    EXPECT_EQ(m_pane.line(1), "second \xE4\xB8\xAD\xE6\x96\x87 line");
    press(QKeySequence(QKeySequence::SelectAll));
    press(QKeySequence(QKeySequence::Copy));
    EXPECT_EQ(clipboardBytes(), kSample);
}

TEST_F(PaneTest, AppendLineJoinsWithLineBreaksLikeTheGeneratedText)
{
    m_pane.appendLine("a");
    m_pane.appendLine("b\nc"); // a statement whose value holds a line break
    m_pane.appendLine("");
    m_pane.appendLine("d");
    EXPECT_EQ(m_pane.text(), "a\nb\nc\n\nd");
    ASSERT_EQ(m_pane.lineCount(), 5u);
    EXPECT_EQ(m_pane.line(1), "b");
    EXPECT_EQ(m_pane.line(3), "");
    EXPECT_EQ(m_pane.line(4), "d");
}

TEST_F(PaneTest, KeyboardSelectsAndCopiesWholeCharactersAndBreaks)
{
    using K = QKeySequence;
    const struct
    {
        const char *name;
        std::vector<QKeySequence> keys;
        std::string selected;
    } cases[] = {
        {"to the end of the first line",
         {K(K::MoveToStartOfDocument), K(K::SelectEndOfLine)},
         "first line"},
        {"a CRLF break is one step",
         {K(K::MoveToStartOfDocument), K(K::MoveToEndOfLine), K(K::SelectNextChar)},
         "\r\n"},
        {"a whole line with its break",
         {K(K::MoveToStartOfDocument), K(K::MoveToNextLine), K(K::SelectNextLine)},
         "second \xE4\xB8\xAD\xE6\x96\x87 line\n"},
        {"two lines down from the start",
         {K(K::MoveToStartOfDocument), K(K::SelectNextLine), K(K::SelectNextLine)},
         "first line\r\nsecond \xE4\xB8\xAD\xE6\x96\x87 line\n"},
        {"a character beyond the BMP is one step",
         {K(K::MoveToEndOfDocument), K(K::MoveToStartOfLine), K("Right"), K("Right"), K("Right"),
          K("Right"), K("Right"), K("Right"), K(K::SelectNextChar)},
         "\xF0\x9F\x98\x80"},
        {"Chinese characters one by one",
         {K(K::MoveToStartOfDocument), K(K::MoveToNextLine), K(K::MoveToEndOfLine),
          K(K::SelectPreviousChar), K(K::SelectPreviousChar), K(K::SelectPreviousChar),
          K(K::SelectPreviousChar), K(K::SelectPreviousChar), K(K::SelectPreviousChar),
          K(K::SelectPreviousChar)},
         "\xE4\xB8\xAD\xE6\x96\x87 line"},
        {"back across a line break",
         {K(K::MoveToEndOfDocument), K(K::MoveToStartOfLine), K(K::SelectPreviousChar),
          K(K::SelectPreviousChar)},
         "e\n"},
        {"up from the end to the start",
         {K(K::MoveToEndOfDocument), K(K::SelectStartOfDocument)},
         kSample},
    };
    m_pane.setText(kSample);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QKeySequence &keys : c.keys)
            press(keys);
        EXPECT_EQ(m_pane.selectedUtf8(), c.selected);
        press(K(K::Copy));
        EXPECT_EQ(clipboardBytes(), c.selected);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.selected.c_str()));
    }
}

TEST_F(PaneTest, SelectAllAndCopyGiveTheWholeTextByteForByte)
{
    // Not even bytes that are not UTF-8 are changed on the way to the clipboard.
    const std::string text = kSample + "\n\xFF bad \xC3 bytes\r\n\x01";
    m_pane.setText(text);
    press(QKeySequence(QKeySequence::SelectAll));
    press(QKeySequence(QKeySequence::Copy));
    EXPECT_EQ(clipboardBytes(), text);
    EXPECT_EQ(m_pane.selectedUtf8(), text);
}

TEST_F(PaneTest, MouseDragShiftClickAndDoubleClickSelect)
{
    m_pane.setText(kSample);
    QWidget *view = m_pane.viewport();

    QTest::mousePress(view, Qt::LeftButton, {}, pointOnLine(1, false));
    QTest::mouseMove(view, pointOnLine(2, true));
    QTest::mouseRelease(view, Qt::LeftButton, {}, pointOnLine(2, true));
    EXPECT_EQ(m_pane.selectedUtf8(), "second \xE4\xB8\xAD\xE6\x96\x87 line\n"
                                     "third \xF0\x9F\x98\x80 end\t\r!");

    QTest::mouseClick(view, Qt::LeftButton, {}, pointOnLine(0, false));
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, pointOnLine(1, true));
    EXPECT_EQ(m_pane.selectedUtf8(), "first line\r\nsecond \xE4\xB8\xAD\xE6\x96\x87 line");

    QTest::mouseDClick(view, Qt::LeftButton, {}, pointOnLine(0, false) + QPoint(6, 0));
    EXPECT_EQ(m_pane.selectedUtf8(), "first");
}

TEST_F(PaneTest, ContextMenuCopiesTheSelectionAndSelectsAll)
{
    m_pane.setText(kSample);
    std::unique_ptr<QMenu> menu(m_pane.createContextMenu(nullptr));
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("复制"));
    EXPECT_FALSE(actions[0]->isEnabled()); // nothing selected yet
    EXPECT_EQ(actions[1]->text(), QStringLiteral("全选"));
    actions[1]->trigger();
    EXPECT_EQ(m_pane.selectedUtf8(), kSample);

    m_pane.setSelection(0, 5);
    menu.reset(m_pane.createContextMenu(nullptr));
    ASSERT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_EQ(clipboardBytes(), "first");
}

TEST_F(PaneTest, SetSelectionKeepsWholeCharactersAndBreaks)
{
    m_pane.setText(kSample);
    // Offset 11 is between "\r" and "\n"; 20 is inside "中"; 1000 is past the end.
    m_pane.setSelection(11, 20);
    EXPECT_EQ(m_pane.selectedUtf8(), "\r\nsecond ");
    m_pane.setSelection(1000, 0);
    EXPECT_EQ(m_pane.selectedUtf8(), kSample);
    EXPECT_EQ(m_pane.cursorPosition(), 0u);
}

TEST_F(PaneTest, TypingChangesNothing)
{
    m_pane.setText(kSample);
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    press(QKeySequence(QKeySequence::SelectAll));
    QTest::keyClicks(&m_pane, QStringLiteral("typed"));
    press(QKeySequence(Qt::Key_Backspace));
    press(QKeySequence(Qt::Key_Delete));
    press(QKeySequence(QKeySequence::Paste));
    press(QKeySequence(QKeySequence::Cut));
    EXPECT_EQ(m_pane.text(), kSample);
}

TEST_F(PaneTest, ScrollsToTheEndOfALargeTextAndBack)
{
    const std::size_t lines = 200000;
    m_pane.setText(largeText(lines));
    ASSERT_EQ(m_pane.lineCount(), lines);
    const std::size_t visible = m_pane.visibleLineCount();
    QScrollBar *vertical = m_pane.verticalScrollBar();
    EXPECT_EQ(static_cast<std::size_t>(vertical->maximum()), lines - visible);

    press(QKeySequence(QKeySequence::MoveToEndOfDocument));
    EXPECT_EQ(vertical->value(), vertical->maximum());
    EXPECT_EQ(m_pane.firstVisibleLine() + visible, lines); // the last line at the bottom
    EXPECT_EQ(m_pane.cursorPosition(), m_pane.text().size());
    EXPECT_FALSE(m_pane.grab().isNull());

    // A click on the last row of the view lands on the last line.
    QTest::mouseClick(m_pane.viewport(), Qt::LeftButton, {}, pointOnLine(lines - 1, false));
    EXPECT_EQ(m_pane.cursorPosition(), m_pane.text().rfind('\n') + 1);

    press(QKeySequence(QKeySequence::MoveToStartOfDocument));
    press(QKeySequence(QKeySequence::SelectNextPage));
    EXPECT_EQ(vertical->value(), static_cast<int>(visible));
    EXPECT_EQ(m_pane.selectionEnd(), m_pane.text().find("values (" + std::to_string(visible)) -
                                         std::string("insert into [t] ([id],[name]) ").size());
    press(QKeySequence(QKeySequence::MoveToStartOfDocument));
    EXPECT_EQ(vertical->value(), 0);
}

TEST_F(PaneTest, HorizontalRangeFollowsTheWidestLine)
{
    m_pane.setText("short\nshort too");
    EXPECT_EQ(m_pane.horizontalScrollBar()->maximum(), 0);

    const std::string wide(2000, 'w');
    m_pane.setText("short\n" + wide + "\nshort");
    EXPECT_GT(m_pane.horizontalScrollBar()->maximum(), 1000);
    press(QKeySequence(QKeySequence::MoveToNextLine));
    press(QKeySequence(QKeySequence::MoveToEndOfLine));
    EXPECT_EQ(m_pane.cursorPosition(), 6u + wide.size());
    EXPECT_GT(m_pane.horizontalScrollBar()->value(), 1000);
}

TEST_F(PaneTest, LooksLikeAResultPane)
{
    EXPECT_EQ(m_pane.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(m_pane.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    m_pane.setText(kSample + "\n\xE2\x80\xAE"
                             "evil\x1B[2J");
    const QImage image = m_pane.viewport()->grab().toImage();
    const QPoint corner(image.width() - 3, image.height() - 3);
    EXPECT_EQ(image.pixelColor(corner), QColor(0xE6, 0xE6, 0xE6));
    // Also as the palette says, for code that asks the viewport rather than the pixels.
    QWidget *view = m_pane.viewport();
    EXPECT_EQ(view->palette().color(view->backgroundRole()), QColor(0xE6, 0xE6, 0xE6));
}

namespace {

// A fixed-width face for the scripts, and every character drawn from a face that has it:
// Chinese, an emoji and a musical symbol (both beyond the first plane) draw no empty boxes.
TEST(PaneFont, MonospacedWithGlyphsForEveryCharacter)
{
    sqlext::ResultPane pane;
    EXPECT_TRUE(QFontInfo(pane.font()).fixedPitch())
        << QFontInfo(pane.font()).family().toStdString();
    QTextLayout layout(QString::fromUtf8("ab 中文 \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E"),
                       pane.font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    int glyphs = 0;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        families << run.rawFont().familyName();
        for (const quint32 glyph : run.glyphIndexes()) {
            EXPECT_NE(glyph, 0u) << run.rawFont().familyName().toStdString();
            ++glyphs;
        }
    }
    EXPECT_GE(glyphs, 9) << families.join(QLatin1Char(',')).toStdString();
}

} // namespace
