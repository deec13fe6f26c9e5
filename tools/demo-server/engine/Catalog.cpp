#include "Catalog.h"

#include "SqlError.h"
#include "Storage.h"
#include "Types.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>

namespace demo {

namespace {

const ColumnType kSysname = columnType(TypeId::SysName, 128);
const ColumnType kInt = columnType(TypeId::Int);
const ColumnType kSmall = columnType(TypeId::SmallInt);
const ColumnType kTiny = columnType(TypeId::TinyInt);
const ColumnType kBit = columnType(TypeId::Bit);
const ColumnType kBig = columnType(TypeId::BigInt);
const ColumnType kChar2 = columnType(TypeId::Char, 2);
const ColumnType kDesc = columnType(TypeId::NVarChar, 60);
const ColumnType kDate = columnType(TypeId::DateTime);
const ColumnType kNMax = columnType(TypeId::NVarChar, -1);
const ColumnType kVariant = columnType(TypeId::SqlVariant);

// Object type padded to char(2), as SQL Server shows it ('U ').
const char *kObjType = "substr(o.type || '  ', 1, 2)";
const char *kObjTypeDesc =
    "CASE o.type WHEN 'U' THEN 'USER_TABLE' WHEN 'PK' THEN 'PRIMARY_KEY_CONSTRAINT' "
    "WHEN 'UQ' THEN 'UNIQUE_CONSTRAINT' WHEN 'D' THEN 'DEFAULT_CONSTRAINT' "
    "WHEN 'C' THEN 'CHECK_CONSTRAINT' ELSE 'UNKNOWN' END";

std::vector<ViewColumn> objectColumns()
{
    return {
        {"name", kSysname, "o.name"},
        {"object_id", kInt, "o.object_id"},
        {"principal_id", kInt, "NULL"},
        {"schema_id", kInt, "o.schema_id"},
        {"parent_object_id", kInt, "o.parent_id"},
        {"type", kChar2, kObjType},
        {"type_desc", kDesc, kObjTypeDesc},
        {"create_date", kDate, "o.crdate"},
        {"modify_date", kDate, "o.crdate"},
        {"is_ms_shipped", kBit, "0"},
        {"is_published", kBit, "0"},
        {"is_schema_published", kBit, "0"},
    };
}

std::vector<ViewColumn> columnColumns()
{
    return {
        {"object_id", kInt, "c.object_id"},
        {"name", kSysname, "c.name"},
        {"column_id", kInt, "c.column_id"},
        {"system_type_id", kTiny, "c.sys_type"},
        {"user_type_id", kInt, "c.user_type"},
        {"max_length", kSmall, "c.max_length"},
        {"precision", kTiny, "c.precision_"},
        {"scale", kTiny, "c.scale_"},
        {"collation_name", kSysname, "c.collation"},
        {"is_nullable", kBit, "c.nullable"},
        {"is_ansi_padded", kBit, "1"},
        {"is_rowguidcol", kBit,
         "COALESCE((SELECT x.rowguidcol FROM meta_colx x WHERE x.object_id = c.object_id AND "
         "x.column_id = c.column_id), 0)"},
        {"is_identity", kBit, "c.ident"},
        {"is_computed", kBit, "CASE WHEN c.computed IS NULL THEN 0 ELSE 1 END"},
        {"is_filestream", kBit, "0"},
        {"is_replicated", kBit, "0"},
        {"is_non_sql_subscribed", kBit, "0"},
        {"is_merge_published", kBit, "0"},
        {"is_dts_replicated", kBit, "0"},
        {"is_xml_document", kBit, "0"},
        {"xml_collection_id", kInt, "0"},
        {"default_object_id", kInt, "COALESCE(c.default_id, 0)"},
        {"rule_object_id", kInt, "0"},
        {"is_sparse", kBit,
         "COALESCE((SELECT x.sparse FROM meta_colx x WHERE x.object_id = c.object_id AND "
         "x.column_id = c.column_id), 0)"},
        {"is_column_set", kBit, "0"},
    };
}

const char *kColumnsFrom = "FROM meta_col c JOIN meta_obj o ON o.object_id = c.object_id "
                           "WHERE o.dbid = @DB";

std::vector<CatalogView> buildViews()
{
    std::vector<CatalogView> v;

    v.push_back({"sysdatabases",
                 "",
                 "FROM meta_db d",
                 {
                     {"name", kSysname, "d.name"},
                     {"dbid", kSmall, "d.dbid"},
                     {"sid", columnType(TypeId::VarBinary, 85), "X'01'"},
                     {"mode", kSmall, "0"},
                     {"status", kInt, "CASE WHEN d.dbid = 2 THEN 1090519048 ELSE 65544 END"},
                     {"status2", kInt, "1627389952"},
                     {"crdate", kDate, "d.crdate"},
                     {"reserved", kDate, "'1900-01-01 00:00:00.0000000'"},
                     {"category", kInt, "0"},
                     {"cmptlevel", kTiny, "160"},
                     {"filename", columnType(TypeId::NVarChar, 260), "d.name || '.mdf'"},
                     {"version", kSmall, "957"},
                 }});
    v.push_back({"databases",
                 "sys",
                 "FROM meta_db d",
                 {
                     {"name", kSysname, "d.name"},
                     {"database_id", kInt, "d.dbid"},
                     {"source_database_id", kInt, "NULL"},
                     {"owner_sid", columnType(TypeId::VarBinary, 85), "X'01'"},
                     {"create_date", kDate, "d.crdate"},
                     {"compatibility_level", kTiny, "160"},
                     {"collation_name", kSysname, "'SQL_Latin1_General_CP1_CI_AS'"},
                     {"user_access", kTiny, "0"},
                     {"user_access_desc", kDesc, "'MULTI_USER'"},
                     {"is_read_only", kBit, "0"},
                     {"is_auto_close_on", kBit, "0"},
                     {"state", kTiny, "0"},
                     {"state_desc", kDesc, "'ONLINE'"},
                     {"recovery_model", kTiny, "3"},
                     {"recovery_model_desc", kDesc, "'SIMPLE'"},
                 }});
    v.push_back({"schemas",
                 "sys",
                 "FROM meta_schema s WHERE s.dbid = @DB",
                 {
                     {"name", kSysname, "s.name"},
                     {"schema_id", kInt, "s.schema_id"},
                     {"principal_id", kInt, "1"},
                 }});
    v.push_back({"objects", "sys", "FROM meta_obj o WHERE o.dbid = @DB", objectColumns()});
    {
        CatalogView t{"tables", "sys", "FROM meta_obj o WHERE o.dbid = @DB AND o.type = 'U'",
                      objectColumns()};
        t.columns.push_back({"lob_data_space_id", kInt, "0"});
        t.columns.push_back({"max_column_id_used", kInt,
                             "(SELECT MAX(column_id) FROM meta_col x "
                             "WHERE x.object_id = o.object_id)"});
        t.columns.push_back({"uses_ansi_nulls", kBit, "1"});
        t.columns.push_back({"is_replicated", kBit, "0"});
        t.columns.push_back({"has_replication_filter", kBit, "0"});
        t.columns.push_back({"is_merge_published", kBit, "0"});
        t.columns.push_back({"is_tracked_by_cdc", kBit, "0"});
        t.columns.push_back({"temporal_type", kTiny, "0"});
        t.columns.push_back({"is_memory_optimized", kBit, "0"});
        v.push_back(t);
    }
    v.push_back({"sysobjects",
                 "",
                 "FROM meta_obj o WHERE o.dbid = @DB",
                 {
                     {"name", kSysname, "o.name"},
                     {"id", kInt, "o.object_id"},
                     {"xtype", kChar2, kObjType},
                     {"uid", kSmall, "o.schema_id"},
                     {"info", kSmall, "0"},
                     // User tables carry a positive status, as on SQL Server 2000.
                     {"status", kInt, "CASE o.type WHEN 'U' THEN 1610612736 ELSE 0 END"},
                     {"base_schema_ver", kInt, "0"},
                     {"replinfo", kInt, "0"},
                     {"parent_obj", kInt, "o.parent_id"},
                     {"crdate", kDate, "o.crdate"},
                     {"ftcatid", kSmall, "0"},
                     {"schema_ver", kInt, "0"},
                     {"stats_schema_ver", kInt, "0"},
                     {"type", kChar2,
                      "CASE WHEN o.type IN ('PK', 'UQ') THEN 'K ' "
                      "ELSE substr(o.type || '  ', 1, 2) END"},
                     {"userstat", kSmall, "CASE o.type WHEN 'U' THEN 1 ELSE 0 END"},
                     {"sysstat", kSmall, "CASE o.type WHEN 'U' THEN 3 ELSE 0 END"},
                     {"indexdel", kSmall, "0"},
                     {"refdate", kDate, "o.crdate"},
                     {"version", kInt, "0"},
                     {"deltrig", kInt, "0"},
                     {"instrig", kInt, "0"},
                     {"updtrig", kInt, "0"},
                     {"seltrig", kInt, "0"},
                     {"category", kInt, "0"},
                     {"cache", kSmall, "0"},
                 }});
    v.push_back(
        {"syscolumns",
         "",
         kColumnsFrom,
         {
             {"name", kSysname, "c.name"},
             {"id", kInt, "c.object_id"},
             {"xtype", kTiny, "c.sys_type"},
             {"typestat", kTiny, "0"},
             {"xusertype", kSmall, "c.user_type"},
             {"length", kSmall, "c.max_length"},
             {"xprec", kTiny, "c.precision_"},
             {"xscale", kTiny, "c.scale_"},
             {"colid", kSmall, "c.column_id"},
             {"xoffset", kSmall, "0"},
             {"bitpos", kTiny, "0"},
             {"reserved", kTiny, "0"},
             {"colstat", kSmall, "0"},
             {"cdefault", kInt, "COALESCE(c.default_id, 0)"},
             {"domain", kInt, "0"},
             {"number", kSmall, "0"},
             {"colorder", kSmall, "c.column_id"},
             {"autoval", columnType(TypeId::VarBinary, 8000), "NULL"},
             {"offset", kSmall, "0"},
             {"collationid", kInt, "CASE WHEN c.collation IS NULL THEN NULL ELSE 872468488 END"},
             {"language", kInt, "0"},
             {"status", kTiny,
              "(CASE WHEN c.nullable THEN 8 ELSE 0 END) | "
              "(CASE WHEN c.ident THEN 128 ELSE 0 END)"},
             {"type", kTiny, "c.sys_type"},
             {"usertype", kSmall, "CASE WHEN c.user_type < 256 THEN 0 ELSE c.user_type END"},
             {"printfmt", columnType(TypeId::VarChar, 255), "NULL"},
             {"prec", kSmall, "c.colprec"},
             {"scale", kInt, "c.colscale"},
             {"iscomputed", kInt, "CASE WHEN c.computed IS NULL THEN 0 ELSE 1 END"},
             {"isoutparam", kInt, "0"},
             {"isnullable", kInt, "c.nullable"},
             {"collation", kSysname, "c.collation"},
             {"tdscollation", columnType(TypeId::Binary, 5),
              "CASE WHEN c.collation IS NULL THEN NULL ELSE X'0904D00034' END"},
         }});
    v.push_back({"columns", "sys", kColumnsFrom, columnColumns()});
    {
        CatalogView ic{"identity_columns", "sys", std::string(kColumnsFrom) + " AND c.ident = 1",
                       columnColumns()};
        ic.columns.push_back({"seed_value", kVariant, "c.seed"});
        ic.columns.push_back({"increment_value", kVariant, "c.incr"});
        ic.columns.push_back({"last_value", kVariant, "c.lastval"});
        ic.columns.push_back({"is_not_for_replication", kBit, "0"});
        v.push_back(ic);
    }
    {
        CatalogView cc{"computed_columns", "sys",
                       std::string(kColumnsFrom) + " AND c.computed IS NOT NULL", columnColumns()};
        cc.columns.push_back({"definition", kNMax, "'(' || c.computed || ')'"});
        cc.columns.push_back({"uses_database_collation", kBit, "1"});
        cc.columns.push_back({"is_persisted", kBit,
                              "COALESCE((SELECT x.persisted FROM meta_colx x WHERE "
                              "x.object_id = c.object_id AND x.column_id = c.column_id), 0)"});
        v.push_back(cc);
    }
    {
        // No column of the demo server is masked.
        CatalogView mc{"masked_columns", "sys", std::string(kColumnsFrom) + " AND 0 = 1",
                       columnColumns()};
        mc.columns.push_back({"is_masked", kBit, "0"});
        mc.columns.push_back({"masking_function", kNMax, "NULL"});
        v.push_back(mc);
    }
    {
        // Defaults live with their column (meta_col.dflt); the name with the object.
        CatalogView dc{"default_constraints", "sys",
                       "FROM meta_obj o JOIN meta_col c ON c.default_id = o.object_id "
                       "LEFT JOIN meta_cons k ON k.object_id = o.object_id "
                       "WHERE o.dbid = @DB AND o.type = 'D'",
                       objectColumns()};
        dc.columns.push_back({"parent_column_id", kInt, "c.column_id"});
        dc.columns.push_back({"definition", kNMax, "'(' || c.dflt || ')'"});
        dc.columns.push_back({"is_system_named", kBit, "COALESCE(k.system_named, 1)"});
        v.push_back(dc);
    }
    {
        CatalogView ck{"check_constraints", "sys",
                       "FROM meta_obj o JOIN meta_cons k ON k.object_id = o.object_id "
                       "WHERE o.dbid = @DB AND o.type = 'C'",
                       objectColumns()};
        ck.columns.push_back({"is_disabled", kBit, "0"});
        ck.columns.push_back({"is_not_for_replication", kBit, "0"});
        ck.columns.push_back({"is_not_trusted", kBit, "0"});
        ck.columns.push_back({"parent_column_id", kInt, "k.column_id"});
        ck.columns.push_back({"definition", kNMax, "k.definition"});
        ck.columns.push_back({"uses_database_collation", kBit, "1"});
        ck.columns.push_back({"is_system_named", kBit, "k.system_named"});
        v.push_back(ck);
    }
    std::vector<ViewColumn> typeCols = {
        {"name", kSysname, "t.name"},
        {"system_type_id", kTiny, "t.system_type_id"},
        {"user_type_id", kInt, "t.user_type_id"},
        {"schema_id", kInt, "4"},
        {"principal_id", kInt, "NULL"},
        {"max_length", kSmall, "t.max_length"},
        {"precision", kTiny, "t.precision_"},
        {"scale", kTiny, "t.scale_"},
        {"collation_name", kSysname, "t.collation"},
        {"is_nullable", kBit, "CASE WHEN t.user_type_id = 256 THEN 0 ELSE 1 END"},
        {"is_user_defined", kBit, "0"},
        {"is_assembly_type", kBit, "t.assembly"},
        {"default_object_id", kInt, "0"},
        {"rule_object_id", kInt, "0"},
        {"is_table_type", kBit, "0"},
    };
    v.push_back({"types", "sys", "FROM meta_type t", typeCols});
    v.push_back(
        {"systypes",
         "",
         "FROM meta_type t",
         {
             {"name", kSysname, "t.name"},
             {"xtype", kTiny, "t.system_type_id"},
             {"status", kTiny, "0"},
             {"xusertype", kSmall, "t.user_type_id"},
             {"length", kSmall, "t.max_length"},
             {"xprec", kTiny, "t.precision_"},
             {"xscale", kTiny, "t.scale_"},
             {"tdefault", kInt, "0"},
             {"domain", kInt, "0"},
             {"uid", kSmall, "4"},
             {"reserved", kSmall, "0"},
             {"collationid", kInt, "CASE WHEN t.collation IS NULL THEN NULL ELSE 872468488 END"},
             {"usertype", kSmall, "t.user_type_id"},
             {"variable", kBit, "t.variable"},
             {"allownulls", kBit, "CASE WHEN t.user_type_id = 256 THEN 0 ELSE 1 END"},
             {"type", kTiny, "t.system_type_id"},
             {"printfmt", columnType(TypeId::VarChar, 255), "NULL"},
             {"prec", kSmall, "t.precision_"},
             {"scale", kTiny, "t.scale_"},
             {"collation", kSysname, "t.collation"},
         }});
    const char *idxFrom = "FROM meta_allidx i WHERE i.dbid = @DB";
    v.push_back({"sysindexes",
                 "",
                 idxFrom,
                 {
                     {"id", kInt, "i.object_id"},
                     {"status", kInt,
                      "(CASE WHEN i.is_unique THEN 2 ELSE 0 END) | "
                      "(CASE WHEN i.type = 1 THEN 16 ELSE 0 END) | "
                      "(CASE WHEN i.is_pk THEN 2048 ELSE 0 END) | "
                      "(CASE WHEN i.is_uc THEN 4096 ELSE 0 END)"},
                     {"first", columnType(TypeId::Binary, 6), "NULL"},
                     {"indid", kSmall, "i.index_id"},
                     {"root", columnType(TypeId::Binary, 6), "NULL"},
                     {"minlen", kSmall, "0"},
                     {"keycnt", kSmall,
                      "(SELECT COUNT(*) FROM meta_idxcol k WHERE k.object_id = i.object_id "
                      "AND k.index_id = i.index_id AND k.included = 0)"},
                     {"groupid", kSmall, "1"},
                     {"dpages", kInt, "0"},
                     {"reserved", kInt, "0"},
                     {"used", kInt, "0"},
                     {"rowcnt", kBig, "0"},
                     {"rowmodctr", kInt, "0"},
                     {"reserved3", kTiny, "0"},
                     {"reserved4", kTiny, "0"},
                     {"xmaxlen", kSmall, "0"},
                     {"maxirow", kSmall, "0"},
                     {"OrigFillFactor", kTiny, "0"},
                     {"StatVersion", kTiny, "0"},
                     {"reserved2", kInt, "0"},
                     {"FirstIAM", columnType(TypeId::Binary, 6), "NULL"},
                     {"impid", kSmall, "0"},
                     {"lockflags", kSmall, "0"},
                     {"pgmodctr", kInt, "0"},
                     {"keys", columnType(TypeId::VarBinary, 1088), "NULL"},
                     {"name", kSysname, "i.name"},
                     {"statblob", columnType(TypeId::Image), "NULL"},
                     {"maxlen", kInt, "8000"},
                     {"rows", kInt, "0"},
                 }});
    v.push_back({"sysindexkeys",
                 "",
                 "FROM meta_idxcol k JOIN meta_obj o ON o.object_id = k.object_id "
                 "WHERE o.dbid = @DB AND k.included = 0",
                 {
                     {"id", kInt, "k.object_id"},
                     {"indid", kSmall, "k.index_id"},
                     {"colid", kSmall, "k.column_id"},
                     {"keyno", kSmall, "k.ordinal"},
                 }});
    v.push_back({"indexes",
                 "sys",
                 idxFrom,
                 {
                     {"object_id", kInt, "i.object_id"},
                     {"name", kSysname, "i.name"},
                     {"index_id", kInt, "i.index_id"},
                     {"type", kTiny, "i.type"},
                     {"type_desc", kDesc,
                      "CASE i.type WHEN 0 THEN 'HEAP' WHEN 1 THEN 'CLUSTERED' "
                      "ELSE 'NONCLUSTERED' END"},
                     {"is_unique", kBit, "i.is_unique"},
                     {"data_space_id", kInt, "1"},
                     {"ignore_dup_key", kBit, "0"},
                     {"is_primary_key", kBit, "i.is_pk"},
                     {"is_unique_constraint", kBit, "i.is_uc"},
                     {"fill_factor", kTiny, "0"},
                     {"is_padded", kBit, "0"},
                     {"is_disabled", kBit, "0"},
                     {"is_hypothetical", kBit, "0"},
                     {"allow_row_locks", kBit, "1"},
                     {"allow_page_locks", kBit, "1"},
                     {"has_filter", kBit, "CASE WHEN i.filter IS NULL THEN 0 ELSE 1 END"},
                     {"filter_definition", kNMax, "i.filter"},
                 }});
    v.push_back({"index_columns",
                 "sys",
                 "FROM meta_idxcol k JOIN meta_obj o ON o.object_id = k.object_id "
                 "WHERE o.dbid = @DB",
                 {
                     {"object_id", kInt, "k.object_id"},
                     {"index_id", kInt, "k.index_id"},
                     {"index_column_id", kInt, "k.ordinal"},
                     {"column_id", kInt, "k.column_id"},
                     {"key_ordinal", kTiny, "CASE WHEN k.included THEN 0 ELSE k.ordinal END"},
                     {"partition_ordinal", kTiny, "0"},
                     {"is_descending_key", kBit, "0"},
                     {"is_included_column", kBit, "k.included"},
                 }});
    // INFORMATION_SCHEMA, the standard's views.
    const char *tablesFrom = "FROM meta_obj o JOIN meta_schema s ON s.dbid = o.dbid AND "
                             "s.schema_id = o.schema_id JOIN meta_db d ON d.dbid = o.dbid "
                             "WHERE o.dbid = @DB AND o.type = 'U'";
    v.push_back({"TABLES",
                 "INFORMATION_SCHEMA",
                 tablesFrom,
                 {
                     {"TABLE_CATALOG", columnType(TypeId::NVarChar, 128), "d.name"},
                     {"TABLE_SCHEMA", kSysname, "s.name"},
                     {"TABLE_NAME", kSysname, "o.name"},
                     {"TABLE_TYPE", columnType(TypeId::VarChar, 10), "'BASE TABLE'"},
                 }});
    v.push_back(
        {"COLUMNS",
         "INFORMATION_SCHEMA",
         "FROM meta_col c JOIN meta_obj o ON o.object_id = c.object_id JOIN meta_schema s ON "
         "s.dbid = o.dbid AND s.schema_id = o.schema_id JOIN meta_db d ON d.dbid = o.dbid "
         "WHERE o.dbid = @DB AND o.type = 'U'",
         {
             {"TABLE_CATALOG", columnType(TypeId::NVarChar, 128), "d.name"},
             {"TABLE_SCHEMA", columnType(TypeId::NVarChar, 128), "s.name"},
             {"TABLE_NAME", kSysname, "o.name"},
             {"COLUMN_NAME", kSysname, "c.name"},
             {"ORDINAL_POSITION", kInt, "c.column_id"},
             {"COLUMN_DEFAULT", columnType(TypeId::NVarChar, 4000), "'(' || c.dflt || ')'"},
             {"IS_NULLABLE", columnType(TypeId::VarChar, 3),
              "CASE WHEN c.nullable THEN 'YES' ELSE 'NO' END"},
             {"DATA_TYPE", columnType(TypeId::NVarChar, 128),
              "(SELECT t.name FROM meta_type t WHERE t.user_type_id = "
              "CASE WHEN c.user_type = 256 THEN 231 ELSE c.user_type END)"},
             {"CHARACTER_MAXIMUM_LENGTH", kInt,
              "CASE WHEN c.sys_type IN (35, 34) THEN 2147483647 WHEN c.sys_type = 99 THEN "
              "1073741823 WHEN c.sys_type = 241 THEN -1 WHEN c.sys_type IN (231, 239) THEN "
              "CASE WHEN c.max_length = -1 THEN -1 ELSE c.max_length / 2 END "
              "WHEN c.sys_type IN (167, 175, 165, 173) THEN c.max_length END"},
             {"CHARACTER_OCTET_LENGTH", kInt,
              "CASE WHEN c.sys_type IN (35, 34) THEN 2147483647 WHEN c.sys_type = 99 THEN "
              "2147483646 WHEN c.sys_type = 241 THEN -1 "
              "WHEN c.sys_type IN (231, 239, 167, 175, 165, 173) THEN c.max_length END"},
             {"NUMERIC_PRECISION", kTiny,
              "CASE WHEN c.sys_type IN (48, 52, 56, 127, 59, 62, 60, 122, 106, 108) "
              "THEN c.precision_ END"},
             {"NUMERIC_PRECISION_RADIX", kSmall,
              "CASE WHEN c.sys_type IN (59, 62) THEN 2 WHEN c.sys_type IN (48, 52, 56, 127, "
              "60, 122, 106, 108) THEN 10 END"},
             {"NUMERIC_SCALE", kInt,
              "CASE WHEN c.sys_type IN (48, 52, 56, 127, 60, 122, 106, 108) THEN c.scale_ END"},
             {"DATETIME_PRECISION", kSmall,
              "CASE WHEN c.sys_type IN (40, 41, 42, 43, 58, 61) THEN c.scale_ END"},
             {"CHARACTER_SET_NAME", kSysname,
              "CASE WHEN c.sys_type IN (231, 239, 99) THEN 'UNICODE' WHEN c.collation IS NOT "
              "NULL THEN 'iso_1' END"},
             {"COLLATION_NAME", kSysname, "c.collation"},
             {"DOMAIN_CATALOG", kSysname, "NULL"},
             {"DOMAIN_SCHEMA", kSysname, "NULL"},
             {"DOMAIN_NAME", kSysname, "NULL"},
         }});
    return v;
}

int tsqlCompare(void *, int n1, const void *p1, int n2, const void *p2)
{
    const unsigned char *a = static_cast<const unsigned char *>(p1);
    const unsigned char *b = static_cast<const unsigned char *>(p2);
    while (n1 > 0 && a[n1 - 1] == ' ')
        --n1;
    while (n2 > 0 && b[n2 - 1] == ' ')
        --n2;
    const int n = n1 < n2 ? n1 : n2;
    for (int i = 0; i < n; ++i) {
        // ASCII letters fold; other bytes (UTF-8 sequences) compare as they are.
        const int x = a[i] < 0x80 ? std::tolower(a[i]) : a[i];
        const int y = b[i] < 0x80 ? std::tolower(b[i]) : b[i];
        if (x != y)
            return x < y ? -1 : 1;
    }
    return n1 == n2 ? 0 : n1 < n2 ? -1 : 1;
}

// Digits of p[at, at + count) as a number; -1 when one is missing or not a digit.
int64_t digitsAt(const unsigned char *p, int n, int at, int count)
{
    int64_t v = 0;
    for (int i = at; i < at + count; ++i) {
        if (i >= n || p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// The UTC instant of a stored date and time ("yyyy-mm-dd[ hh:mm:ss[.fffffff]][ +hh:mm]",
// no offset meaning UTC) in 100 ns ticks; false for other texts.
bool utcTicks(const unsigned char *p, int n, int64_t &out)
{
    const int64_t year = digitsAt(p, n, 0, 4), month = digitsAt(p, n, 5, 2),
                  day = digitsAt(p, n, 8, 2);
    if (year < 0 || month < 1 || month > 12 || day < 0 || p[4] != '-' || p[7] != '-')
        return false;
    int i = 10;
    int64_t seconds = 0, fraction = 0;
    if (i + 1 < n && (p[i] == ' ' || p[i] == 'T') && std::isdigit(p[i + 1])) {
        const int64_t h = digitsAt(p, n, 11, 2), mi = digitsAt(p, n, 14, 2),
                      s = digitsAt(p, n, 17, 2);
        if (h < 0 || mi < 0 || s < 0 || p[13] != ':' || p[16] != ':')
            return false;
        seconds = (h * 60 + mi) * 60 + s;
        i = 19;
        int places = 0;
        if (i < n && p[i] == '.')
            for (++i; i < n && p[i] >= '0' && p[i] <= '9'; ++i, ++places)
                fraction = fraction * 10 + (p[i] - '0');
        if (places > 7)
            return false;
        for (; places < 7; ++places)
            fraction *= 10;
    }
    int64_t offset = 0;
    if (i < n && p[i] == ' ')
        ++i;
    if (i < n) {
        const int64_t oh = digitsAt(p, n, i + 1, 2), om = digitsAt(p, n, i + 4, 2);
        if ((p[i] != '+' && p[i] != '-') || oh < 0 || om < 0 || p[i + 3] != ':' || i + 6 != n)
            return false;
        offset = (oh * 60 + om) * (p[i] == '-' ? -1 : 1);
    }
    // Days since 0000-03-01: a year from March puts the leap day last.
    const int64_t y = year - (month <= 2), m = month <= 2 ? month + 9 : month - 3;
    const int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + day - 1;
    out = ((days * 86400 + seconds) - offset * 60) * 10000000 + fraction;
    return true;
}

// datetimeoffset values order by instant: equal instants with different offsets are equal.
// Texts that are no date fall back to their bytes.
int utcCompare(void *, int n1, const void *p1, int n2, const void *p2)
{
    const unsigned char *a = static_cast<const unsigned char *>(p1);
    const unsigned char *b = static_cast<const unsigned char *>(p2);
    int64_t x = 0, y = 0;
    if (utcTicks(a, n1, x) && utcTicks(b, n2, y))
        return x < y ? -1 : (x > y ? 1 : 0);
    const int c = std::memcmp(a, b, size_t(n1 < n2 ? n1 : n2));
    return c != 0 ? (c < 0 ? -1 : 1) : (n1 == n2 ? 0 : (n1 < n2 ? -1 : 1));
}

} // namespace

const CatalogView *findCatalogView(const std::string &schema, const std::string &name)
{
    static const std::vector<CatalogView> views = buildViews();
    for (const auto &v : views)
        if (equalsNoCase(v.schema, schema) && equalsNoCase(v.name, name))
            return &v;
    return nullptr;
}

int compareCollated(const std::string &a, const std::string &b)
{
    return tsqlCompare(nullptr, int(a.size()), a.data(), int(b.size()), b.data());
}

int compareInstants(const std::string &a, const std::string &b)
{
    return utcCompare(nullptr, int(a.size()), a.data(), int(b.size()), b.data());
}

void registerCollation(sqlite3 *db)
{
    sqlite3_create_collation(db, "TSQL", SQLITE_UTF8, nullptr, tsqlCompare);
    sqlite3_create_collation(db, "UTC", SQLITE_UTF8, nullptr, utcCompare);
}

void initCatalog(sqlite3 *db)
{
    execSql(db, R"(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS meta_db(dbid INTEGER PRIMARY KEY, name TEXT COLLATE TSQL,
    crdate TEXT, dbts INTEGER);
CREATE TABLE IF NOT EXISTS meta_schema(dbid INTEGER, schema_id INTEGER, name TEXT COLLATE TSQL,
    PRIMARY KEY(dbid, schema_id));
CREATE TABLE IF NOT EXISTS meta_obj(object_id INTEGER PRIMARY KEY, dbid INTEGER,
    schema_id INTEGER, name TEXT COLLATE TSQL, type TEXT, parent_id INTEGER, crdate TEXT,
    genrows INTEGER);
CREATE TABLE IF NOT EXISTS meta_col(object_id INTEGER, column_id INTEGER,
    name TEXT COLLATE TSQL, tid INTEGER, len INTEGER, prec INTEGER, scale INTEGER,
    is_sysname INTEGER, nullable INTEGER, ident INTEGER, seed INTEGER, incr INTEGER,
    lastval INTEGER, computed TEXT, dflt TEXT, default_id INTEGER, sys_type INTEGER,
    user_type INTEGER, max_length INTEGER, precision_ INTEGER, scale_ INTEGER,
    colprec INTEGER, colscale INTEGER, collation TEXT, PRIMARY KEY(object_id, column_id));
CREATE TABLE IF NOT EXISTS meta_cons(object_id INTEGER PRIMARY KEY, column_id INTEGER,
    definition TEXT, system_named INTEGER);
CREATE TABLE IF NOT EXISTS meta_colx(object_id INTEGER, column_id INTEGER, persisted INTEGER,
    sparse INTEGER, rowguidcol INTEGER, PRIMARY KEY(object_id, column_id));
CREATE TABLE IF NOT EXISTS meta_idx(object_id INTEGER, index_id INTEGER, name TEXT COLLATE TSQL,
    type INTEGER, is_unique INTEGER, is_pk INTEGER, is_uc INTEGER, filter TEXT,
    constraint_id INTEGER, PRIMARY KEY(object_id, index_id));
CREATE TABLE IF NOT EXISTS meta_idxcol(object_id INTEGER, index_id INTEGER, ordinal INTEGER,
    column_id INTEGER, included INTEGER, PRIMARY KEY(object_id, index_id, ordinal));
CREATE VIEW IF NOT EXISTS meta_allidx AS
    SELECT o.dbid, i.object_id, i.index_id, i.name, i.type, i.is_unique, i.is_pk, i.is_uc,
           i.filter
      FROM meta_idx i JOIN meta_obj o ON o.object_id = i.object_id
    UNION ALL
    SELECT o.dbid, o.object_id, 0, NULL, 0, 0, 0, 0, NULL
      FROM meta_obj o
     WHERE o.type = 'U' AND NOT EXISTS (SELECT 1 FROM meta_idx i
                                         WHERE i.object_id = o.object_id AND i.type = 1);
CREATE TABLE IF NOT EXISTS meta_type(name TEXT COLLATE TSQL, system_type_id INTEGER,
    user_type_id INTEGER PRIMARY KEY, max_length INTEGER, precision_ INTEGER, scale_ INTEGER,
    collation TEXT, assembly INTEGER, variable INTEGER, tid INTEGER);
COMMIT;
)");
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM meta_type", -1, &st, nullptr);
    sqlite3_step(st);
    bool empty = sqlite3_column_int(st, 0) == 0;
    sqlite3_finalize(st);
    if (!empty)
        return;
    execSql(db, "BEGIN IMMEDIATE");
    int n = 0;
    const TypeInfo *types = allTypes(&n);
    sqlite3_prepare_v2(db,
                       "INSERT INTO meta_type VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                       -1, &st, nullptr);
    for (int i = 0; i < n; ++i) {
        const TypeInfo &t = types[i];
        bool text = isStringType(t.id);
        bool variable = t.id == TypeId::VarChar || t.id == TypeId::NVarChar ||
                        t.id == TypeId::VarBinary || t.id == TypeId::SysName;
        sqlite3_bind_text(st, 1, t.name, -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 2, t.systemTypeId);
        sqlite3_bind_int(st, 3, t.userTypeId);
        sqlite3_bind_int(st, 4, t.maxLength);
        sqlite3_bind_int(st, 5, t.precision);
        sqlite3_bind_int(st, 6, t.scale);
        if (text)
            sqlite3_bind_text(st, 7, "SQL_Latin1_General_CP1_CI_AS", -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(st, 7);
        sqlite3_bind_int(st, 8, t.assembly ? 1 : 0);
        sqlite3_bind_int(st, 9, variable ? 1 : 0);
        sqlite3_bind_int(st, 10, int(t.id));
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    const char *system[] = {"master", "tempdb", "model", "msdb"};
    for (int i = 0; i < 4; ++i) {
        sqlite3_prepare_v2(db, "INSERT INTO meta_db VALUES (?1, ?2, ?3, 2000)", -1, &st, nullptr);
        sqlite3_bind_int(st, 1, i + 1);
        sqlite3_bind_text(st, 2, system[i], -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, "2003-04-08 09:13:36.3900000", -1, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_finalize(st);
        const char *schemas[] = {"dbo", "guest", "INFORMATION_SCHEMA", "sys"};
        for (int k = 0; k < 4; ++k) {
            sqlite3_prepare_v2(db, "INSERT INTO meta_schema VALUES (?1, ?2, ?3)", -1, &st,
                               nullptr);
            sqlite3_bind_int(st, 1, i + 1);
            sqlite3_bind_int(st, 2, k + 1);
            sqlite3_bind_text(st, 3, schemas[k], -1, SQLITE_STATIC);
            sqlite3_step(st);
            sqlite3_finalize(st);
        }
    }
    execSql(db, "COMMIT");
}

} // namespace demo
