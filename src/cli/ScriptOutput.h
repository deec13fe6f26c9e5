#pragma once

#include "Platform.h"

#include <iosfwd>
#include <string>
#include <string_view>

namespace sqlext::cli {

// Where the script goes: a stream (standard output) or a file given by a UTF-8 path.
//
// A regular file (or a new one) is replaced only when the whole script is written: the text
// goes to a hidden part file beside it, which commit() renames over it; without commit()
// (a failure) the part file is removed and the old file stays as it was. A part file that
// an earlier run left behind (killed before it could clean up) is removed when the next run
// for the same file starts. A symbolic link is followed: the file it points to is
// replaced, and the link stays. A FIFO or device is written to directly.
class ScriptOutput
{
public:
    explicit ScriptOutput(std::ostream &stream);
    // Throws std::runtime_error when the file cannot be written at all.
    explicit ScriptOutput(const std::string &path);
    ~ScriptOutput();
    ScriptOutput(const ScriptOutput &) = delete;
    ScriptOutput &operator=(const ScriptOutput &) = delete;

    // Throws std::runtime_error when the text cannot be written.
    void write(std::string_view text);
    // Flushes, and for a regular file renames it into place. Throws std::runtime_error.
    void commit();

    // The part file while one is being written (empty otherwise).
    const std::string &partPath() const { return m_part; }

    // Whether name is the name of a part file for target's file name.
    static bool isPartName(std::string_view name, std::string_view targetName);

private:
    std::ostream *m_stream = nullptr;
    platform::File m_file;
    std::string m_path; // the file that is written or replaced, links followed
    std::string m_part; // the part file; empty for a stream or a direct write
    bool m_committed = false;
};

} // namespace sqlext::cli
