// sqlext: writes one table's statements of one kind to standard output.

#include "CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <conio.h>
#include <io.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Asks on the terminal with echo off; no value when there is no terminal.
bool readPassword(std::string &password)
{
#ifdef _WIN32
    std::fputs("Password: ", stderr);
    for (int c; (c = _getwch()) != '\r' && c != '\n';) {
        if (c == '\b') {
            if (!password.empty())
                password.pop_back();
        } else {
            password.push_back(char(c));
        }
    }
    std::fputs("\n", stderr);
    return true;
#else
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY);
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
    tcsetattr(fd, TCSANOW, &quiet);
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n' && c != '\r')
        password.push_back(c);
    tcsetattr(fd, TCSANOW, &saved);
    ::close(fd);
    return true;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << sqlext::cli::usage();
        return 0;
    }
    std::string error;
    auto options = sqlext::cli::parseArguments(args, error);
    if (!options) {
        std::cerr << "sqlext: " << error << '\n' << sqlext::cli::usage();
        return 2;
    }
    std::string password;
    if (const char *fromEnv = std::getenv("SQLEXT_PASSWORD")) {
        password = fromEnv;
    } else if (!readPassword(password)) {
        std::cerr << "sqlext: no password: set SQLEXT_PASSWORD or run on a terminal\n";
        return 2;
    }
#ifdef _WIN32
    options->progress = _isatty(_fileno(stderr)) != 0;
#else
    options->progress = ::isatty(STDERR_FILENO) != 0;
#endif
    std::ios::sync_with_stdio(false);
    return sqlext::cli::run(*options, password, std::cout, std::cerr);
}
