#pragma once

#include <fstream>
#include <iosfwd>
#include <string>
#include <string_view>

namespace sqlext::cli {

// Where the script goes: a stream (standard output), or a file that is replaced only when
// the whole script is written. The file's text goes to a temporary file beside it, which
// commit() renames over it; without commit() (a failure) the temporary file is removed and
// the old file stays as it was.
class ScriptOutput
{
public:
    explicit ScriptOutput(std::ostream &stream);
    // Throws std::runtime_error when the temporary file cannot be created.
    explicit ScriptOutput(const std::string &path);
    ~ScriptOutput();
    ScriptOutput(const ScriptOutput &) = delete;
    ScriptOutput &operator=(const ScriptOutput &) = delete;

    // Throws std::runtime_error when the text cannot be written.
    void write(std::string_view text);
    // Flushes, and for a file renames it into place. Throws std::runtime_error on failure.
    void commit();

private:
    std::ostream *m_stream = nullptr;
    std::ofstream m_file;
    std::string m_path;
    std::string m_temporary;
    bool m_committed = false;
};

} // namespace sqlext::cli
