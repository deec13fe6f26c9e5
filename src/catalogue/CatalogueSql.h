#pragma once

// The five SQL texts the tool sends, and what is worked out from their results. Names
// reach the texts only as N'...' literals or bracketed identifiers from the script
// library's quoting functions.

#include "ColumnScript.h"
#include "Quote.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sqlext {

// Result columns: name.
std::string databaseListSql();
// Result columns: schema_name, table_name (user tables of the current database, no
// dtproperties), in server order.
std::string tableListSql();
struct ColumnFacts;

// Result columns: see ColumnFacts, in column order; a column with several check constraints
// comes in one row per constraint, by constraint name (foldDescriptorRow joins them).
// From SQL Server 2016 (major version 13) on, a last column gives the masking function.
std::string descriptorSql(const TableName &table, int serverMajorVersion = 0);
// Every column of the table, in column order. With the table's facts, each sql_variant
// column adds kVariantExtras columns before them, in column order: its base type
// (nvarchar), precision, scale and maximum length in bytes (int), and its value as float
// when the base type is float or real (exact, where a text could round).
std::string rowsSql(std::string_view database, const TableName &table,
                    const std::vector<ColumnFacts> *facts = nullptr);
// The named columns in the order given (every column when none is named), with the variant
// columns of facts, which then describe exactly those columns; with noRows, the result's
// description alone ("top (0)").
std::string rowsSql(std::string_view database, const TableName &table,
                    const std::vector<std::string> &columns, const std::vector<ColumnFacts> *facts,
                    bool noRows = false);
inline constexpr std::size_t kVariantExtras = 5;
// Result columns: index_id, is_primary_key, name, is_nullable, system_type_id, for the key
// columns of every enabled, real (not hypothetical), unfiltered unique index, by index then
// key position.
std::string keyCandidatesSql(const TableName &table);

// The table list's text of a table: "name" in dbo (spelled exactly so) or without a schema,
// "schema.name" otherwise. A part that would read ambiguously (empty, holding '.', '[' or
// ']', or with blanks or control characters at either end) is bracketed, ']' doubled:
// "[sales.Customer]", "[ lead]", "sales.[a]]b]".
std::string tableEntry(const TableName &table);
// Reads a table as a user writes it: name, schema.name, [name], [schema].[name] and the
// mixed forms; a name alone is in dbo. No value for anything else: an empty part, more
// than two parts, an unclosed bracket, a bracket inside a bare part, or blanks at either
// end of a bare part (those names are written in brackets). tableEntry's texts read back
// as their table.
std::optional<TableName> parseTableEntry(std::string_view text);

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
    bool userDefinedType = false; // an alias or CLR type of the database
    std::string typeSchema;
    std::string computedDefinition;
    bool persisted = false;
    std::string identitySeed; // exact, as text
    std::string identityIncrement;
    std::string defaultName;
    std::string defaultDefinition;
    bool defaultSystemNamed = false;
    std::string collation;
    std::string databaseCollation;
    std::vector<std::string> checks; // check constraints on this column alone
    bool sparse = false;
    bool rowGuidCol = false;
    bool fileStream = false;
    std::string maskingFunction; // SQL Server 2016 and later

    // The type name shown as "类型": the system type, or the CLR type's own name.
    std::string shownType() const;
    // "长度": characters for nchar/nvarchar, bytes for char/varchar/binary/varbinary,
    // -1 for max, precision for decimal/numeric, else the stored length in bytes.
    int declaredLength() const;
    bool rowversion() const { return systemTypeId == 189; }
    bool isVariant() const { return systemTypeId == 98; }
    bool isMax() const { return maxLength == -1; }
    // The whole column for the column statements.
    ColumnDescriptor descriptor() const;
};

// Reads one row of the descriptor query (text of each result column, nullopt for NULL). A
// row of the column already last in facts only adds its check constraint.
using DescriptorCell = std::optional<std::string_view>;
void foldDescriptorRow(std::vector<ColumnFacts> &facts, const std::vector<DescriptorCell> &row);

// One key column candidate row.
struct KeyCandidate
{
    int indexId = 0;
    bool primaryKey = false;
    std::string column;
    bool nullable = false;
    bool rowversion = false;
};

// The best row identifier, from indexes whose key columns are all not nullable and none a
// rowversion: the primary key's columns; else those of the unique index with the fewest
// columns (lowest index id on a tie); else none. Columns in key order.
std::vector<std::string> chooseKey(const std::vector<KeyCandidate> &candidates);

} // namespace sqlext
