#include "Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace sqlext::cli::platform {

namespace {

std::filesystem::path pathOf(const std::string &utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

[[noreturn]] void fail(int code, const std::string &what)
{
    throw std::system_error(code, std::system_category(), what);
}

} // namespace

std::vector<std::string> folderEntries(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    const auto where = folder.empty() ? std::filesystem::path(".") : pathOf(folder);
    for (std::filesystem::directory_iterator it(where, ec), end; !ec && it != end;
         it.increment(ec))
        names.push_back(utf8Of(it->path().filename()));
    return names;
}

File::File(File &&other) noexcept
    : m_handle(std::exchange(other.m_handle, kNone))
{}

File &File::operator=(File &&other) noexcept
{
    if (this != &other) {
        try {
            close();
        } catch (...) {
        }
        m_handle = std::exchange(other.m_handle, kNone);
    }
    return *this;
}

File::~File()
{
    try {
        close();
    } catch (...) {
    }
}

bool File::isOpen() const
{
    return m_handle != kNone;
}

#ifdef _WIN32

namespace {

std::wstring wide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

[[noreturn]] void failLast(const std::string &what)
{
    fail(int(GetLastError()), what);
}

} // namespace

std::vector<std::string> arguments(int, char **)
{
    int count = 0;
    wchar_t **list = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; list && i < count; ++i)
        out.push_back(narrow(list[i]));
    LocalFree(list);
    return out;
}

std::optional<std::string> environment(const char *name)
{
    const std::wstring key = wide(name);
    const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                        : std::optional<std::string>("");
    std::wstring value(size, L'\0');
    const DWORD got = GetEnvironmentVariableW(key.c_str(), value.data(), size);
    value.resize(got);
    std::string out = narrow(value);
    std::fill(value.begin(), value.end(), L'\0');
    return out;
}

void prepareStandardStreams()
{
    // The statements carry their own line breaks; text mode would add CRs inside values.
    _setmode(_fileno(stdout), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    // Progress rewrites its line with an escape sequence.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(err, &mode))
        SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool standardErrorIsTerminal()
{
    // _isatty() also says yes for NUL.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool readPassword(std::string &password)
{
    const HANDLE in =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return false;
    DWORD saved = 0;
    if (!GetConsoleMode(in, &saved)) {
        CloseHandle(in);
        return false;
    }
    const HANDLE out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    const auto say = [out](std::wstring_view text) {
        DWORD written = 0;
        if (out != INVALID_HANDLE_VALUE)
            WriteConsoleW(out, text.data(), DWORD(text.size()), &written, nullptr);
    };
    // Echo off before the prompt shows, so that nothing typed after it is echoed. Line input
    // keeps the console's own editing (backspace).
    SetConsoleMode(in, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
    say(L"Password: ");
    std::wstring typed;
    wchar_t buffer[256];
    DWORD got = 0;
    bool done = false;
    while (!done && ReadConsoleW(in, buffer, DWORD(std::size(buffer)), &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got && !done; ++i) {
            if (buffer[i] == L'\r' || buffer[i] == L'\n')
                done = true;
            else
                typed.push_back(buffer[i]);
        }
    }
    SetConsoleMode(in, saved);
    say(L"\r\n");
    password = narrow(typed);
    std::fill(typed.begin(), typed.end(), L'\0');
    std::fill(std::begin(buffer), std::end(buffer), L'\0');
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    CloseHandle(in);
    return true;
}

void File::write(std::string_view data)
{
    while (!data.empty()) {
        const DWORD chunk = DWORD(std::min<std::size_t>(data.size(), std::size_t(1) << 30));
        DWORD written = 0;
        if (!WriteFile(m_handle, data.data(), chunk, &written, nullptr))
            failLast("write");
        data.remove_prefix(written);
    }
}

void File::replace(const std::string &ownName, const std::string &target)
{
    // Renamed through the handle it was created with: the handle denies deleting to others.
    std::wstring to = wide(target);
    const DWORD full = GetFullPathNameW(to.c_str(), 0, nullptr, nullptr);
    if (full > 0) {
        std::wstring absolute(full, L'\0');
        absolute.resize(GetFullPathNameW(to.c_str(), full, absolute.data(), nullptr));
        to = absolute;
    }
    std::vector<unsigned char> info(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(info.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), rename->FileName);
    rename->FileName[to.size()] = L'\0';
    if (SetFileInformationByHandle(m_handle, FileRenameInfo, rename, DWORD(info.size()))) {
        close();
        return;
    }
    // Some file systems cannot rename an open file: close and move by name.
    close();
    if (!MoveFileExW(wide(ownName).c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        failLast("rename");
}

void File::close()
{
    if (m_handle == kNone)
        return;
    const HANDLE handle = std::exchange(m_handle, kNone);
    if (!CloseHandle(handle))
        failLast("close");
}

PathKind pathKind(const std::string &path)
{
    const HANDLE h =
        CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Missing
                                                                              : PathKind::Regular;
    }
    PathKind kind = PathKind::Special;
    if (GetFileType(h) == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION info{};
        kind = GetFileInformationByHandle(h, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? PathKind::Directory
                   : PathKind::Regular;
    }
    CloseHandle(h);
    return kind;
}

std::string followLinks(const std::string &path)
{
    const std::wstring name = wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    const HANDLE h =
        CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return path; // a link to nothing: it is replaced like a missing file
    wchar_t buffer[32768];
    const DWORD n = GetFinalPathNameByHandleW(h, buffer, DWORD(std::size(buffer)),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    if (n == 0 || n >= std::size(buffer))
        return path;
    return narrow(std::wstring_view(buffer, n));
}

std::optional<File> createExclusive(const std::string &path)
{
    // No FILE_SHARE_DELETE: while this run holds the file, no other run can remove it.
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return std::nullopt;
        fail(int(error), "create");
    }
    return File(h);
}

File openForWriting(const std::string &path)
{
    const HANDLE h =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        failLast("open");
    return File(h);
}

bool removeIfAbandoned(const std::string &path)
{
    // Fails with a sharing violation while the run that made it still holds it.
    return DeleteFileW(wide(path).c_str()) != 0;
}

void removeFile(const std::string &path)
{
    DeleteFileW(wide(path).c_str());
}

// Ctrl+C ends the process without unwinding; the next run removes the file.
void removeOnInterrupt(const std::string &) {}

#else // POSIX

std::vector<std::string> arguments(int argc, char **argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> environment(const char *name)
{
    if (const char *value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

void prepareStandardStreams() {}

bool standardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) != 0;
}

bool readPassword(std::string &password)
{
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return false;
    }
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    static const char prompt[] = "Password: ";
    [[maybe_unused]] auto w = ::write(fd, prompt, sizeof prompt - 1);
    // TCSANOW, not TCSAFLUSH: input typed ahead of the prompt stays.
    tcsetattr(fd, TCSANOW, &quiet);
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n' && c != '\r')
        password.push_back(c);
    tcsetattr(fd, TCSANOW, &saved);
    ::close(fd);
    return true;
}

void File::write(std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(m_handle, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "write");
        }
        data.remove_prefix(std::size_t(n));
    }
}

void File::replace(const std::string &ownName, const std::string &target)
{
    // An existing file keeps its permissions.
    struct stat old
    {
    };
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(m_handle, old.st_mode & 07777);
    // Renamed while still locked, so that no other run takes it for abandoned.
    if (::rename(ownName.c_str(), target.c_str()) != 0)
        fail(errno, "rename");
    close();
}

void File::close()
{
    if (m_handle == kNone)
        return;
    if (::close(std::exchange(m_handle, kNone)) != 0 && errno != EINTR)
        fail(errno, "close");
}

PathKind pathKind(const std::string &path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Regular;
    if (S_ISREG(st.st_mode))
        return PathKind::Regular;
    if (S_ISDIR(st.st_mode))
        return PathKind::Directory;
    return PathKind::Special;
}

std::string followLinks(const std::string &path)
{
    namespace fs = std::filesystem;
    fs::path current = pathOf(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec)))
            return utf8Of(current);
        const fs::path next = fs::read_symlink(current, ec);
        if (ec)
            return utf8Of(current);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw std::runtime_error("too many levels of symbolic links: " + path);
}

std::optional<File> createExclusive(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return std::nullopt;
        fail(errno, "create");
    }
    File file(fd);
    // The lock tells a later run that this file is in use. A run that removed the new file
    // before it was locked here leaves this name pointing elsewhere: then take another name.
    ::flock(fd, LOCK_EX);
    struct stat held
    {
    }, named{};
    if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 ||
        held.st_ino != named.st_ino || held.st_dev != named.st_dev)
        return std::nullopt;
    return file;
}

File openForWriting(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        fail(errno, "open");
    return File(fd);
}

bool removeIfAbandoned(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat held
    {
    }, named{};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        ::lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
        removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

void removeFile(const std::string &path)
{
    ::unlink(path.c_str());
}

namespace {

char g_interruptPath[4096];
volatile std::sig_atomic_t g_interruptArmed = 0;

extern "C" void removeAndDie(int signal)
{
    if (g_interruptArmed)
        ::unlink(g_interruptPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void removeOnInterrupt(const std::string &path)
{
    g_interruptArmed = 0;
    if (path.empty() || path.size() >= sizeof g_interruptPath)
        return;
    std::memcpy(g_interruptPath, path.c_str(), path.size() + 1);
    static const bool installed = [] {
        for (const int s : {SIGINT, SIGTERM, SIGHUP})
            std::signal(s, removeAndDie);
        return true;
    }();
    (void)installed;
    g_interruptArmed = 1;
}

#endif

} // namespace sqlext::cli::platform
