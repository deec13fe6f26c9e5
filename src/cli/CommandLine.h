#pragma once

#include "ScriptOptions.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace sqlext::cli {

// Upsert is what --script upsert reads; parseArguments turns it into Insert with
// scriptOptions.upsert set.
enum class ScriptKind { Insert, Update, Delete, AddColumns, AlterColumns, DropColumns, Upsert };

struct Options
{
    std::string server;
    std::string user;
    std::string database;
    std::string table;
    ScriptKind script = ScriptKind::Insert;
    std::string where;     // row statements only: the user's own predicate, run on the server
    std::string output;    // empty: standard output
    bool progress = false; // rows so far and rate on err (set by the caller, for terminals)
    ScriptOptions scriptOptions; // --identity-insert ... --transaction; upsert from --script
};

// Reads "--name value" and "--name=value"; --server, --user, --database, --table and
// --script are required, --where and --output optional. On a mistake returns no value and
// sets error.
std::optional<Options> parseArguments(const std::vector<std::string> &args, std::string &error);

std::string usage();

// Connects and writes the table's statements, one per line, to out (or the output file).
// Rows stream from the server a block at a time. A failure goes to err; a failure before
// the first row leaves nothing on out, and with an output file nothing is left behind
// at all and an old file stays untouched. Returns the exit code.
int run(const Options &options, const std::string &password, std::ostream &out, std::ostream &err);

} // namespace sqlext::cli
