#include "LineLayout.h"
#include "DisplayLine.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextCharFormat>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sqlext;

namespace {

// Several kilobytes in one line, so it is drawn in pieces: ASCII, Chinese, characters beyond
// the BMP and long stretches without ASCII where a piece has to be cut inside other text.
std::string longLine()
{
    std::string line = "insert into [t] values (0x";
    for (int i = 0; i < 300; ++i)
        line += "0A1B2C3D";
    line += "',N'";
    for (int i = 0; i < 700; ++i)
        line += "\xE4\xB8\xAD\xE6\x96\x87";
    for (int i = 0; i < 200; ++i)
        line += "\xF0\x9F\x98\x80 x";
    line += "')";
    return line;
}

std::vector<std::size_t> characterStarts(std::string_view bytes)
{
    std::vector<std::size_t> starts;
    const DisplayLine shown = makeDisplayLine(bytes);
    for (std::size_t unit = 0; unit < shown.byteOf.size(); ++unit)
        if (starts.empty() || shown.byteOf[unit] != starts.back())
            starts.push_back(shown.byteOf[unit]);
    return starts;
}

} // namespace

TEST(LineLayout, StepsAndHitsEveryCharacterAcrossPieces)
{
    const std::string line = longLine();
    const std::vector<std::size_t> expected = characterStarts(line);
    LineLayout layout(line, QApplication::font(), ControlGlyphs::Pictures);

    std::vector<std::size_t> forward{0};
    while (forward.back() < line.size() && forward.size() <= expected.size())
        forward.push_back(layout.next(line, forward.back(), false));
    EXPECT_EQ(forward, expected);

    std::vector<std::size_t> backward{line.size()};
    while (backward.front() > 0 && backward.size() <= expected.size())
        backward.insert(backward.begin(), layout.previous(line, backward.front(), false));
    EXPECT_EQ(backward, expected);

    // x grows with the offset, and a click just right of a character's start finds it.
    qreal lastX = -1;
    for (std::size_t offset : expected) {
        const qreal x = layout.xOf(line, offset);
        ASSERT_GT(x, lastX) << offset;
        EXPECT_EQ(layout.offsetAt(line, x + 0.5), offset);
        lastX = x;
    }
    EXPECT_DOUBLE_EQ(layout.measureAll(line), layout.xOf(line, line.size()));
}

TEST(LineLayout, DrawingTheStartMeasuresOnlyWhatIsOnScreen)
{
    const std::string line = longLine();
    LineLayout layout(line, QApplication::font(), ControlGlyphs::Pictures);
    QImage image(400, 40, QImage::Format_ARGB32);
    QPainter painter(&image);
    layout.draw(painter, line, 0, 20, 0, 400, 0, 0, QTextCharFormat());
    const qreal drawn = layout.measuredWidth();
    EXPECT_GE(drawn, 400);
    EXPECT_LT(drawn, layout.measureAll(line) / 2);
}
