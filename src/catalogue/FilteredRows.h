#pragma once

#include "Quote.h" // TableName

#include <string>
#include <string_view>
#include <vector>

namespace sqlext {

// The rows query of a table; a non-empty predicate is added as "where (predicate)". The
// predicate is the user's own T-SQL, run as typed: it may name columns, call functions
// and end in a line comment (the closing parenthesis goes on a line of its own).
// columns, when given, names the columns to read (see rowsSql).
std::string filteredRowsSql(std::string_view database, const TableName &table,
                            std::string_view predicate,
                            const std::vector<std::string> &columns = {});

} // namespace sqlext
