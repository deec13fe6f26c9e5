#include "FilteredRows.h"

#include "CatalogueSql.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>

namespace sqlext {

std::string filteredRowsSql(std::string_view database, const TableName &table,
                            std::string_view predicate, const std::vector<ColumnFacts> *facts,
                            const std::vector<std::string> &columns)
{
    std::string sql = rowsSql(database, table, columns, facts);
    if (predicate.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return sql;
    if (const std::string problem = predicateProblem(predicate); !problem.empty())
        throw std::invalid_argument(problem);
    sql += " where (";
    sql += predicate;
    sql += "\n)";
    return sql;
}

} // namespace sqlext
