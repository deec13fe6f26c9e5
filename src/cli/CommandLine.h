#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace sqlext::cli {

enum class ScriptKind { Insert, Update, Delete, AddColumns, AlterColumns, DropColumns };

struct Options
{
    std::string server;
    std::string user;
    std::string database;
    std::string table;
    ScriptKind script = ScriptKind::Insert;
};

// Reads "--name value" and "--name=value"; every option is required. On a mistake
// returns no value and sets error.
std::optional<Options> parseArguments(const std::vector<std::string> &args, std::string &error);

std::string usage();

// Connects, loads the table and writes its statements, one per line, to out; a failure
// goes to err with nothing on out. Returns the exit code.
int run(const Options &options, const std::string &password, std::ostream &out, std::ostream &err);

} // namespace sqlext::cli
