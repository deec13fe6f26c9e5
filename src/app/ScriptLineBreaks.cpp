#include "ScriptLineBreaks.h"

namespace sqlext {

std::string withLineBreaks(std::string lfJoined, std::string_view lineBreak)
{
    if (lineBreak == "\n")
        return lfJoined;
    const std::string_view text = lfJoined;
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t done = 0; // bytes of text already in out
    std::size_t at = 0;
    while (at < text.size()) {
        at = text.find_first_of("'[\n", at);
        if (at == std::string_view::npos)
            break;
        if (text[at] == '\n') {
            out.append(text, done, at - done);
            out += lineBreak;
            done = ++at;
            continue;
        }
        // A literal or a bracketed name: skip to its closing character; a doubled one is
        // part of the text.
        const char close = text[at] == '\'' ? '\'' : ']';
        for (++at;; at += 2) {
            at = text.find(close, at);
            if (at == std::string_view::npos || at + 1 >= text.size() || text[at + 1] != close)
                break;
        }
        if (at == std::string_view::npos)
            break;
        ++at;
    }
    out.append(text, done);
    return out;
}

} // namespace sqlext
