// sqlext: writes one table's statements of one kind to standard output.

#include "CommandLine.h"
#include "Platform.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    namespace platform = sqlext::cli::platform;
    platform::prepareStandardStreams();
    const std::vector<std::string> args = platform::arguments(argc, argv);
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
    if (auto fromEnvironment = platform::environment("SQLEXT_PASSWORD")) {
        password = std::move(*fromEnvironment);
    } else if (!platform::readPassword(password)) {
        std::cerr << "sqlext: no password: set SQLEXT_PASSWORD or run on a terminal\n";
        return 2;
    }
    options->progress = platform::standardErrorIsTerminal();
    std::ios::sync_with_stdio(false);
    const int code = sqlext::cli::run(*options, password, std::cout, std::cerr);
    std::fill(password.begin(), password.end(), '\0');
    return code;
}
