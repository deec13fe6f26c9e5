#pragma once

// Programs the tests start (POSIX only): a server that runs beside the tests, or a command
// that is run to its end.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

namespace sqlext::testing {

// Variables set in the child's environment, each replacing one of the same name; the rest
// of this program's environment is passed on. Secrets go here, not into the arguments.
using Environment = std::vector<std::pair<std::string, std::string>>;

struct ChildOptions
{
    Environment environment;
    rlim_t openFiles = 0; // when not 0, the child's limit of open files
};

// A program running beside the tests with its standard output on a pipe. It is stopped
// (SIGTERM, then waited for) when the object goes, and when the test program dies first.
class ChildProcess
{
public:
    using Options = ChildOptions;

    // args[0] is the program's path. started() tells whether it could be started.
    explicit ChildProcess(std::vector<std::string> args, Options options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return m_pid > 0; }
    // Not ended (nor crashed) yet.
    bool running() const;

    // Reads the output up to the end of a line holding marker and gives what follows the
    // marker on it; nullopt when the output ends or the time is up first. From then on the
    // output is read and dropped on a thread of its own, so the program never blocks on a
    // full pipe. Call once.
    std::optional<std::string> waitForLine(std::string_view marker, std::chrono::seconds timeout);
    // The output read by waitForLine (for a failure message).
    const std::string &outputRead() const { return m_read; }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_read;
};

struct RunResult
{
    int exitCode = -1; // -1 when it could not start or did not exit normally
    std::string out;
    std::string err;
    long peakKilobytes = 0; // its peak resident memory
};

// Runs a program (args[0] is its path) to its end with no input, and captures its output
// and errors.
RunResult runToEnd(const std::vector<std::string> &args, const Environment &environment = {});

} // namespace sqlext::testing
