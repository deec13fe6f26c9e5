#include "ScriptLineBreaks.h"

namespace sqlext {

std::string withLineBreaks(std::string lfJoined, std::string_view lineBreak)
{
    if (lineBreak == "\n")
        return lfJoined;
    const char *const begin = lfJoined.data();
    const char *const end = begin + lfJoined.size();
    std::string out;
    out.reserve(lfJoined.size() + lfJoined.size() / 16);
    const char *copied = begin; // bytes before this are in out
    for (const char *p = begin; p != end; ++p) {
        if (*p == '\n') {
            out.append(copied, p);
            out += lineBreak;
            copied = p + 1;
        } else if (*p == '\'' || *p == '[') {
            // A literal or a bracketed name: skip to its closing character; a doubled one is
            // part of the text.
            const char close = *p == '\'' ? '\'' : ']';
            for (++p; p != end; ++p) {
                if (*p != close)
                    continue;
                if (p + 1 == end || p[1] != close)
                    break;
                ++p;
            }
            if (p == end)
                break;
        }
    }
    out.append(copied, end);
    return out;
}

} // namespace sqlext
