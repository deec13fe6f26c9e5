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

std::string rowsSql(std::string_view database, const TableName &table,
                    const std::vector<ColumnFacts> *facts)
{
    std::string sql = "select ";
    if (facts)
        for (const ColumnFacts &f : *facts) {
            if (!f.isVariant())
                continue;
            std::string column;
            appendIdentifier(column, f.name);
            const auto property = [&](const char *name) {
                return "sql_variant_property(" + column + ", '" + name + "')";
            };
            const std::string base = "cast(" + property("BaseType") + " as nvarchar(128))";
            sql += base + ", ";
            sql += "cast(" + property("Precision") + " as int), ";
            sql += "cast(" + property("Scale") + " as int), ";
            sql += "cast(" + property("MaxLength") + " as int), ";
            sql += "case when " + base + " in (N'float', N'real') then cast(" + column +
                   " as float) end, ";
        }
    sql += "* from ";
    appendIdentifier(sql, database);
    sql += '.';
    appendIdentifier(sql, schemaOf(table));
    sql += '.';
    appendIdentifier(sql, table.name);
    return sql;
}

std::string keyCandidatesSql(const TableName &table)
{
    std::string sql = "select i.index_id, i.is_primary_key, c.name, c.is_nullable,"
                      " c.system_type_id"
                      " from sys.indexes i"
                      " inner join sys.index_columns ic on ic.object_id = i.object_id"
                      " and ic.index_id = i.index_id"
                      " inner join sys.columns c on c.object_id = ic.object_id"
                      " and c.column_id = ic.column_id"
                      " inner join sys.tables o on o.object_id = i.object_id"
                      " inner join sys.schemas s on s.schema_id = o.schema_id";
    appendTableFilter(sql, table);
    sql += " and i.is_unique = 1 and i.is_disabled = 0 and i.is_hypothetical = 0"
           " and i.has_filter = 0"
           " and ic.key_ordinal > 0"
           " order by i.index_id, ic.key_ordinal";
    return sql;
}

namespace {

bool readsAmbiguously(std::string_view part)
{
    return part.empty() || static_cast<unsigned char>(part.front()) <= 32 ||
           static_cast<unsigned char>(part.back()) <= 32 ||
           part.find_first_of(".[]") != std::string_view::npos;
}

void appendEntryPart(std::string &out, std::string_view part)
{
    if (!readsAmbiguously(part)) {
        out += part;
        return;
    }
    out += '[';
    for (const char c : part) {
        out += c;
        if (c == ']')
            out += ']';
    }
    out += ']';
}

// One part at text[pos]: "[...]" with "]]" for ']', or bare up to the next '.'.
std::optional<std::string> readEntryPart(std::string_view text, std::size_t &pos)
{
    std::string part;
    if (pos < text.size() && text[pos] == '[') {
        for (++pos;; ++pos) {
            if (pos >= text.size())
                return std::nullopt; // unclosed
            if (text[pos] == ']') {
                if (pos + 1 < text.size() && text[pos + 1] == ']') {
                    part += ']';
                    ++pos;
                    continue;
                }
                ++pos;
                break;
            }
            part += text[pos];
        }
    } else {
        const std::size_t end = std::min(text.find('.', pos), text.size());
        part = std::string(text.substr(pos, end - pos));
        pos = end;
        if (part.find_first_of("[]") != std::string::npos ||
            (!part.empty() && (static_cast<unsigned char>(part.front()) <= 32 ||
                               static_cast<unsigned char>(part.back()) <= 32)))
            return std::nullopt;
    }
    if (part.empty())
        return std::nullopt;
    return part;
}

} // namespace

std::string tableEntry(const TableName &table)
{
    std::string out;
    if (!table.schema.empty() && table.schema != "dbo") {
        appendEntryPart(out, table.schema);
        out += '.';
    }
    appendEntryPart(out, table.name);
    return out;
}

std::optional<TableName> parseTableEntry(std::string_view text)
{
    std::size_t pos = 0;
    const auto first = readEntryPart(text, pos);
    if (!first)
        return std::nullopt;
    if (pos == text.size())
        return TableName{"dbo", *first};
    if (text[pos] != '.')
        return std::nullopt;
    ++pos;
    const auto second = readEntryPart(text, pos);
    if (!second || pos != text.size())
        return std::nullopt;
    return TableName{*first, *second};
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
        bool unusable = false;
        std::vector<std::string> columns;
    };
    std::map<int, Index> indexes; // by index id, so ties go to the lowest id
    for (const KeyCandidate &c : candidates) {
        Index &index = indexes[c.indexId];
        index.primaryKey = index.primaryKey || c.primaryKey;
        // A nullable column can hold NULL twice over inserts; rowversion values are this
        // database's own counters, so another server's rows never carry them.
        index.unusable = index.unusable || c.nullable || c.rowversion;
        index.columns.push_back(c.column);
    }
    const Index *best = nullptr;
    for (const auto &[id, index] : indexes) {
        if (index.unusable)
            continue;
        if (index.primaryKey)
            return index.columns;
        if (!best || index.columns.size() < best->columns.size())
            best = &index;
    }
    return best ? best->columns : std::vector<std::string>{};
}

} // namespace sqlext
