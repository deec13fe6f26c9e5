#pragma once

#include "Quote.h" // TableName

#include <string>
#include <string_view>
#include <vector>

namespace sqlext {

struct ColumnFacts;
// Why the text cannot be one filter expression on its own, or empty when it can. It must
// keep its parentheses and brackets balanced, close its strings, quoted names and block
// comments, and hold no ";" and no word that starts a statement outside parentheses; so it
// cannot end the "where (...)" it is placed in and run a statement of its own.
std::string predicateProblem(std::string_view predicate);

// The rows query of a table; a non-empty predicate is added as "where (predicate)". The
// predicate is the user's own T-SQL, run as typed: it may name columns, call functions
// and end in a line comment (the closing parenthesis goes on a line of its own). Throws
// std::invalid_argument when predicateProblem finds one. columns, when given, names the
// columns to read, and facts then describe those columns (see rowsSql).
std::string filteredRowsSql(std::string_view database, const TableName &table,
                            std::string_view predicate,
                            const std::vector<ColumnFacts> *facts = nullptr,
                            const std::vector<std::string> &columns = {});

} // namespace sqlext
