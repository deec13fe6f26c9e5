#pragma once

#include <QString>

#include <cstddef>
#include <string_view>
#include <vector>

namespace sqlext {

// How control characters (C0 and DEL) are drawn: as their control pictures (U+2400...) when
// the font has them, else as U+FFFD with the tab as an arrow (U+2192).
enum class ControlGlyphs { Pictures, Replacement };

// One line of UTF-8 bytes as it is drawn, with the byte where each UTF-16 unit starts.
// Characters that would hide, reorder or break the line are drawn as visible stand-ins:
// control characters as above; C1 controls, bidirectional formatting characters, the line and
// paragraph separators and bytes that are not UTF-8 as U+FFFD. Copying always takes the
// original bytes.
struct DisplayLine
{
    QString text;
    // byteOf[u] is the offset in the line where unit u starts; one more entry for the end.
    // Both units of a surrogate pair start at the same byte.
    std::vector<std::size_t> byteOf;

    // The first unit that starts at or after the byte offset.
    qsizetype unitAt(std::size_t byte) const;
};

DisplayLine makeDisplayLine(std::string_view bytes,
                            ControlGlyphs controls = ControlGlyphs::Pictures);

// The offset itself if a character starts there, else the start of the character that holds
// it (stepping back over at most three continuation bytes).
std::size_t characterStart(std::string_view text, std::size_t offset);

} // namespace sqlext
