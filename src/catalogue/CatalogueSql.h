#pragma once

// The five SQL texts the tool sends, and what is worked out from their results. Names
// reach the texts only as N'...' literals or bracketed identifiers from the script
// library's quoting functions.

#include "Quote.h"

#include <string>
#include <string_view>
#include <vector>

namespace sqlext {

// Result columns: name.
std::string databaseListSql();
// Result columns: schema_name, table_name (user tables of the current database, no
// dtproperties), in server order.
std::string tableListSql();
// Result columns: see ColumnFacts, in column order.
std::string descriptorSql(const TableName &table);
// Every column of the table, in column order.
std::string rowsSql(std::string_view database, const TableName &table);
// The named columns in the order given (every column when none is named); with noRows, the
// result's description alone ("top (0)").
std::string rowsSql(std::string_view database, const TableName &table,
                    const std::vector<std::string> &columns, bool noRows = false);
// Result columns: index_id, is_primary_key, name, is_nullable, for the key columns of
// every enabled, unfiltered unique index, by index then key position.
std::string keyCandidatesSql(const TableName &table);

// "name" for dbo (or no schema), "schema.name" otherwise.
std::string tableEntry(const TableName &table);

// One column as the catalogue describes it.
struct ColumnFacts
{
    std::string name;
    std::string typeName;     // declared type (an alias type's own name)
    std::string baseTypeName; // the system type beneath it
    int systemTypeId = 0;
    int maxLength = 0; // bytes, -1 for max
    int precision = 0;
    int scale = 0;
    bool nullable = false;
    bool identity = false;
    bool computed = false;

    // The type name shown as "类型": the system type, or the CLR type's own name.
    std::string shownType() const;
    // "长度": characters for nchar/nvarchar, bytes for char/varchar/binary/varbinary,
    // -1 for max, precision for decimal/numeric, else the stored length in bytes.
    int declaredLength() const;
    bool rowversion() const { return systemTypeId == 189; }
    bool isMax() const { return maxLength == -1; }
};

// One key column candidate row.
struct KeyCandidate
{
    int indexId = 0;
    bool primaryKey = false;
    std::string column;
    bool nullable = false;
};

// The best row identifier: the primary key's columns; else those of the unique index
// with the fewest columns whose key columns are all not nullable (lowest index id on a
// tie); else none. Columns in key order.
std::vector<std::string> chooseKey(const std::vector<KeyCandidate> &candidates);

} // namespace sqlext
