#include "FilteredRows.h"

#include "CatalogueSql.h"

namespace sqlext {

std::string filteredRowsSql(std::string_view database, const TableName &table,
                            std::string_view predicate, const std::vector<std::string> &columns)
{
    std::string sql = rowsSql(database, table, columns);
    if (predicate.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return sql;
    sql += " where (";
    sql += predicate;
    sql += "\n)";
    return sql;
}

} // namespace sqlext
