#pragma once

// What differs between Windows and POSIX for the command: arguments and environment in
// UTF-8, the terminal, and the files that --output writes. The rest of the command is
// portable and speaks UTF-8 paths and texts only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sqlext::cli::platform {

// The break that ends each statement: CR LF on Windows, LF elsewhere. Breaks inside a
// value are part of the value and are written as stored.
#ifdef _WIN32
inline constexpr std::string_view kLineBreak = "\r\n";
#else
inline constexpr std::string_view kLineBreak = "\n";
#endif

// The program's arguments in UTF-8, without the program name. Windows hands main() its
// arguments in the ANSI code page, so there they come from the wide command line.
std::vector<std::string> arguments(int argc, char **argv);

// An environment variable in UTF-8; no value when it is not set.
std::optional<std::string> environment(const char *name);

// Standard output takes bytes as they are (no text-mode translation), and a console shows
// UTF-8.
void prepareStandardStreams();

bool standardErrorIsTerminal();

// Asks for the password on the terminal with echo off. False when there is no terminal.
bool readPassword(std::string &password);

// A file open for writing, closed when destroyed.
class File
{
public:
    File() = default;
    File(File &&other) noexcept;
    File &operator=(File &&other) noexcept;
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    bool isOpen() const;
    // Throws std::system_error.
    void write(std::string_view data);
    // Renames this file's name onto target while it is still held, so that no other run
    // can take it for abandoned in between, then closes it. An existing target keeps its
    // permissions. Throws std::system_error.
    void replace(const std::string &ownName, const std::string &target);
    // Throws std::system_error when the last data cannot be written.
    void close();

#ifdef _WIN32
    using Handle = void *;
    static constexpr Handle kNone = nullptr;
#else
    using Handle = int;
    static constexpr Handle kNone = -1;
#endif
    explicit File(Handle handle)
        : m_handle(handle)
    {}

private:
    Handle m_handle = kNone;
};

enum class PathKind {
    Missing,
    Regular,
    Directory,
    Special, // FIFO, device, socket: written to directly
};

// What the path names, following symbolic links.
PathKind pathKind(const std::string &path);

// The path with symbolic links of its last component followed; the path itself when it is
// no link. Throws std::runtime_error on a loop of links.
std::string followLinks(const std::string &path);

// Creates a new file that no other process has, and holds it so that a later run sees it is
// in use. No value when the name is taken. Throws std::system_error on other failures.
std::optional<File> createExclusive(const std::string &path);

// Opens an existing special file (FIFO, device) for writing. Throws std::system_error.
File openForWriting(const std::string &path);

// Removes a file that a run left behind, unless a running process still holds it. True
// when it was removed.
bool removeIfAbandoned(const std::string &path);

void removeFile(const std::string &path);

// Removes path when the program is ended by Ctrl+C or a termination request (POSIX
// signals), so that an interrupted run leaves nothing behind; an empty path stops that.
// A run killed outright leaves its file to removeIfAbandoned() of the next run.
void removeOnInterrupt(const std::string &path);

// The names in a folder ("" for the current one), as UTF-8.
std::vector<std::string> folderEntries(const std::string &folder);

} // namespace sqlext::cli::platform
