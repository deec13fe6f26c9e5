#include "CatalogueSql.h"

#include <map>

namespace sqlext {

namespace {

std::string schemaOf(const TableName &table)
{
    return table.schema.empty() ? std::string("dbo") : table.schema;
}

// "where s.name = N'schema' and o.name = N'table'" for the joined sys.tables o and
// sys.schemas s.
void appendTableFilter(std::string &sql, const TableName &table)
{
    sql += " where s.name = ";
    appendStringLiteral(sql, schemaOf(table), true);
    sql += " and o.name = ";
    appendStringLiteral(sql, table.name, true);
}

} // namespace

std::string databaseListSql()
{
    return "select name from master..sysdatabases";
}

std::string tableListSql()
{
    return "select s.name as schema_name, o.name as table_name from sys.tables o"
           " inner join sys.schemas s on s.schema_id = o.schema_id"
           " where o.name <> N'dtproperties'";
}

std::string descriptorSql(const TableName &table)
{
    std::string sql = "select c.name, t.name as type_name, b.name as base_type_name,"
                      " c.system_type_id, c.max_length, c.precision, c.scale, c.is_nullable,"
                      " c.is_identity, c.is_computed"
                      " from sys.columns c"
                      " inner join sys.tables o on o.object_id = c.object_id"
                      " inner join sys.schemas s on s.schema_id = o.schema_id"
                      " inner join sys.types t on t.user_type_id = c.user_type_id"
                      " left join sys.types b on b.user_type_id = c.system_type_id";
    appendTableFilter(sql, table);
    sql += " order by c.column_id";
    return sql;
}

std::string rowsSql(std::string_view database, const TableName &table)
{
    return rowsSql(database, table, {});
}

std::string rowsSql(std::string_view database, const TableName &table,
                    const std::vector<std::string> &columns, bool noRows)
{
    std::string sql = noRows ? "select top (0) " : "select ";
    if (columns.empty())
        sql += '*';
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            sql += ',';
        appendIdentifier(sql, columns[i]);
    }
    sql += " from ";
    appendIdentifier(sql, database);
    sql += '.';
    appendIdentifier(sql, schemaOf(table));
    sql += '.';
    appendIdentifier(sql, table.name);
    return sql;
}

std::string keyCandidatesSql(const TableName &table)
{
    std::string sql = "select i.index_id, i.is_primary_key, c.name, c.is_nullable"
                      " from sys.indexes i"
                      " inner join sys.index_columns ic on ic.object_id = i.object_id"
                      " and ic.index_id = i.index_id"
                      " inner join sys.columns c on c.object_id = ic.object_id"
                      " and c.column_id = ic.column_id"
                      " inner join sys.tables o on o.object_id = i.object_id"
                      " inner join sys.schemas s on s.schema_id = o.schema_id";
    appendTableFilter(sql, table);
    sql += " and i.is_unique = 1 and i.is_disabled = 0 and i.has_filter = 0"
           " and ic.key_ordinal > 0"
           " order by i.index_id, ic.key_ordinal";
    return sql;
}

std::string tableEntry(const TableName &table)
{
    if (table.schema.empty() || table.schema == "dbo")
        return table.name;
    return table.schema + '.' + table.name;
}

std::string ColumnFacts::shownType() const
{
    // CLR types (hierarchyid, geometry, geography) share system type 240.
    if (systemTypeId == 240 || baseTypeName.empty())
        return typeName;
    return baseTypeName;
}

int ColumnFacts::declaredLength() const
{
    if (maxLength == -1)
        return -1;
    const std::string type = shownType();
    if (type == "nchar" || type == "nvarchar")
        return maxLength / 2;
    if (type == "decimal" || type == "numeric")
        return precision;
    return maxLength;
}

std::vector<std::string> chooseKey(const std::vector<KeyCandidate> &candidates)
{
    struct Index
    {
        bool primaryKey = false;
        bool anyNullable = false;
        std::vector<std::string> columns;
    };
    std::map<int, Index> indexes; // by index id, so ties go to the lowest id
    for (const KeyCandidate &c : candidates) {
        Index &index = indexes[c.indexId];
        index.primaryKey = index.primaryKey || c.primaryKey;
        index.anyNullable = index.anyNullable || c.nullable;
        index.columns.push_back(c.column);
    }
    const Index *best = nullptr;
    for (const auto &[id, index] : indexes) {
        if (index.primaryKey)
            return index.columns;
        if (index.anyNullable)
            continue;
        if (!best || index.columns.size() < best->columns.size())
            best = &index;
    }
    return best ? best->columns : std::vector<std::string>{};
}

} // namespace sqlext
