#include "CatalogueSql.h"

#include "SqlType.h"

#include <charconv>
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

std::string descriptorSql(const TableName &table, int serverMajorVersion)
{
    // Masked columns came with SQL Server 2016; older servers lack the view.
    const bool masks = serverMajorVersion >= 13;
    // Catalogue views and columns of SQL Server 2008 (masks apart), so the one text works there
    // too.
    std::string sql =
        "select c.name, t.name as type_name, b.name as base_type_name,"
        " c.system_type_id, c.max_length, c.precision, c.scale, c.is_nullable,"
        " c.is_identity, c.is_computed, t.is_user_defined, ts.name as type_schema,"
        " cc.definition as computed_definition, cc.is_persisted,"
        " convert(nvarchar(40), ic.seed_value) as identity_seed,"
        " convert(nvarchar(40), ic.increment_value) as identity_increment,"
        " dc.name as default_name, dc.definition as default_definition, dc.is_system_named,"
        " c.collation_name,"
        " convert(sysname, databasepropertyex(db_name(), 'Collation')) as database_collation,"
        " c.is_sparse, c.is_rowguidcol, c.is_filestream, k.name as check_name";
    if (masks)
        sql += ", mc.masking_function";
    sql += " from sys.columns c"
           " inner join sys.tables o on o.object_id = c.object_id"
           " inner join sys.schemas s on s.schema_id = o.schema_id"
           " inner join sys.types t on t.user_type_id = c.user_type_id"
           " left join sys.types b on b.user_type_id = c.system_type_id"
           " left join sys.schemas ts on ts.schema_id = t.schema_id"
           " left join sys.computed_columns cc on cc.object_id = c.object_id"
           " and cc.column_id = c.column_id"
           " left join sys.identity_columns ic on ic.object_id = c.object_id"
           " and ic.column_id = c.column_id"
           " left join sys.default_constraints dc on dc.object_id = c.default_object_id"
           " left join sys.check_constraints k on k.parent_object_id = c.object_id"
           " and k.parent_column_id = c.column_id";
    if (masks)
        sql += " left join sys.masked_columns mc on mc.object_id = c.object_id"
               " and mc.column_id = c.column_id and mc.is_masked = 1";
    appendTableFilter(sql, table);
    sql += " order by c.column_id, k.name";
    return sql;
}

std::string rowsSql(std::string_view database, const TableName &table,
                    const std::vector<ColumnFacts> *facts)
{
    return rowsSql(database, table, {}, facts);
}

std::string rowsSql(std::string_view database, const TableName &table,
                    const std::vector<std::string> &columns, const std::vector<ColumnFacts> *facts,
                    bool noRows)
{
    std::string sql = noRows ? "select top (0) " : "select ";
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

ColumnDescriptor ColumnFacts::descriptor() const
{
    ColumnDescriptor d;
    d.name = name;
    d.type = shownType();
    d.length = std::to_string(declaredLength());
    d.scale = std::to_string(scale);
    d.nullable.assign(1, nullable ? '1' : '0');
    d.userType = userDefinedType;
    d.typeSchema = typeSchema;
    d.typeName = typeName;
    if (computed) {
        d.computed = computedDefinition;
        d.persisted = persisted;
    }
    d.identity = identity;
    d.identitySeed = identitySeed;
    d.identityIncrement = identityIncrement;
    d.defaultName = defaultName;
    d.defaultDefinition = defaultDefinition;
    d.defaultSystemNamed = defaultSystemNamed;
    d.collation = collation;
    d.databaseCollation = databaseCollation;
    d.checks = checks;
    d.sparse = sparse;
    d.rowGuidCol = rowGuidCol;
    d.fileStream = fileStream;
    d.maskingFunction = maskingFunction;
    d.definitionHidden = (computed && computedDefinition.empty()) ||
                         (!defaultName.empty() && defaultDefinition.empty()) ||
                         (identity && identitySeed.empty());
    return d;
}

void foldDescriptorRow(std::vector<ColumnFacts> &facts, const std::vector<DescriptorCell> &row)
{
    const auto text = [&](std::size_t c) {
        return c < row.size() && row[c] ? std::string(*row[c]) : std::string();
    };
    const auto number = [&](std::size_t c) {
        int value = 0;
        const std::string t = text(c);
        std::from_chars(t.data(), t.data() + t.size(), value);
        return value;
    };
    const auto flag = [&](std::size_t c) {
        const std::string t = text(c);
        return t == "1" || t == "True";
    };
    const std::string check = text(24);
    if (!facts.empty() && facts.back().name == text(0)) {
        if (!check.empty())
            facts.back().checks.push_back(check);
        return;
    }
    ColumnFacts f;
    f.name = text(0);
    f.typeName = text(1);
    f.baseTypeName = text(2);
    f.systemTypeId = number(3);
    f.maxLength = number(4);
    f.precision = number(5);
    f.scale = number(6);
    f.nullable = flag(7);
    f.identity = flag(8);
    f.computed = flag(9);
    f.userDefinedType = flag(10);
    f.typeSchema = text(11);
    f.computedDefinition = text(12);
    f.persisted = flag(13);
    f.identitySeed = text(14);
    f.identityIncrement = text(15);
    f.defaultName = text(16);
    f.defaultDefinition = text(17);
    f.defaultSystemNamed = flag(18);
    f.collation = text(19);
    f.databaseCollation = text(20);
    f.sparse = flag(21);
    f.rowGuidCol = flag(22);
    f.fileStream = flag(23);
    if (!check.empty())
        f.checks.push_back(check);
    f.maskingFunction = text(25);
    facts.push_back(std::move(f));
}

int ColumnFacts::declaredLength() const
{
    if (maxLength == -1)
        return -1;
    const SqlType *type = findSqlType(shownType());
    if (type && type->size == TypeClass::Length && type->has(kUnicode))
        return maxLength / 2; // bytes of UTF-16
    if (type && type->size == TypeClass::PrecisionScale)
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
