#include "ChildProcess.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace sqlext::testing {

namespace {

// This program's environment with the given variables set; made before fork, as the child
// may only call async-signal-safe functions.
std::vector<std::string> environmentWith(const Environment &environment)
{
    std::vector<std::string> out;
    for (char **e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const auto &[name, value] : environment)
            replaced = replaced || (entry.size() > name.size() && entry.starts_with(name) &&
                                    entry[name.size()] == '=');
        if (!replaced)
            out.emplace_back(entry);
    }
    for (const auto &[name, value] : environment)
        out.push_back(name + '=' + value);
    return out;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

ChildProcess::ChildProcess(std::vector<std::string> args, Options options)
{
    std::vector<std::string> envStrings = environmentWith(options.environment);
    const std::vector<char *> argv = pointers(args);
    const std::vector<char *> envp = pointers(envStrings);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive the test program
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(out[1], STDOUT_FILENO);
        if (options.openFiles) {
            const rlimit limit{options.openFiles, options.openFiles};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return;
    }
    m_pid = pid;
    m_output = out[0];
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0)
        ::close(m_output);
}

bool ChildProcess::running() const
{
    return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0;
}

std::optional<std::string> ChildProcess::waitForLine(std::string_view marker,
                                                     std::chrono::seconds timeout)
{
    if (m_output < 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<std::string> found;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        pollfd p{m_output, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_read.append(buffer, std::size_t(n));
        const auto at = m_read.find(marker);
        if (at == std::string::npos)
            continue;
        const auto newline = m_read.find('\n', at);
        if (newline != std::string::npos)
            found = m_read.substr(at + marker.size(), newline - at - marker.size());
    }
    if (found) {
        std::thread([fd = m_output] {
            char sink[4096];
            while (::read(fd, sink, sizeof sink) > 0) {
            }
            ::close(fd);
        }).detach();
        m_output = -1;
    }
    return found;
}

RunResult runToEnd(const std::vector<std::string> &args, const Environment &environment)
{
    const std::string dir = std::filesystem::temp_directory_path().string();
    std::string outPath = dir + "/sqlext-out-XXXXXX";
    std::string errPath = dir + "/sqlext-err-XXXXXX";
    const int outFd = ::mkstemp(outPath.data());
    const int errFd = ::mkstemp(errPath.data());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> argStrings = args;
    std::vector<std::string> envStrings = environmentWith(environment);
    const std::vector<char *> argv = pointers(argStrings);
    const std::vector<char *> envp = pointers(envStrings);

    RunResult result;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        result.peakKilobytes = usage.ru_maxrss;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return result;
}

} // namespace sqlext::testing
