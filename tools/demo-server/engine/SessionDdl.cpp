// CREATE and DROP of databases, schemas, tables and indexes.

#include "Catalog.h"
#include "SessionParts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>

namespace demo {

// Turns an id into 16 uppercase hex digits for generated constraint names; the 20-byte buffer
// holds them and the terminator.
std::string hex16(int64_t v)
{
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llX",
                  static_cast<unsigned long long>(v * 2654435761LL + 0x1F2E3D4C5B6A7988LL));
    return buf;
}

// SQLite column declaration for a SQL Server type's storage form.
std::string storageDecl(const ColumnType &t)
{
    // Integer, bit and money types get INTEGER affinity, float types REAL, and string and xml
    // columns TEXT under the TSQL collation so comparisons and uniqueness follow it.
    if (isIntegerType(t.id) || t.id == TypeId::Bit || isMoney(t.id))
        return "INTEGER";
    if (isApproxNumeric(t.id))
        return "REAL";
    if (isStringType(t.id) || t.id == TypeId::Xml)
        return "TEXT COLLATE TSQL";
    if (isDateTimeType(t.id) || t.id == TypeId::UniqueIdentifier)
        return "TEXT";
    // An empty declared type gives the column no affinity in SQLite, so exact-numeric text is
    // stored as written instead of being coerced to a number.
    if (isExactNumeric(t.id))
        return ""; // canonical text, kept as written
    return "BLOB";
}

// ---- DDL ----------------------------------------------------------------------------

void SessionImpl::runCreateDatabase(const Statement &st, ResultSink &sink)
{
    // The existence check and all inserts run inside one WriteTxn, committed only after the
    // database and its schemas are all in.
    WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
    if (dbidOf(st.word))
        throw SqlError(1801, 16,
                       "Database '" + st.word +
                           "' already exists. Choose a different database "
                           "name.",
                       ErrorScope::Statement);
    // The new dbid is one above the current maximum, read back through RETURNING; reset then
    // releases the insert before the schema rows are written.
    Stmt ins(m_db, "INSERT INTO meta_db VALUES ((SELECT MAX(dbid) + 1 FROM meta_db), ?1, ?2, "
                   "2000) RETURNING dbid");
    ins.bindText(1, st.word);
    ins.bindText(2, nowText());
    ins.step();
    int64_t dbid = ins.intAt(0);
    ins.reset();
    const char *schemas[] = {"dbo", "guest", "INFORMATION_SCHEMA", "sys"};
    // Every new database gets the four built-in schemas with ids 1 to 4, in the order listed: dbo
    // 1, guest 2, INFORMATION_SCHEMA 3, sys 4.
    for (int k = 0; k < 4; ++k) {
        Stmt s(m_db, "INSERT INTO meta_schema VALUES (?1, ?2, ?3)");
        s.bindInt(1, dbid);
        s.bindInt(2, k + 1);
        s.bindText(3, schemas[k]);
        s.step();
    }
    txn.commit();
    sink.done(0, false, false);
}

void SessionImpl::runDropDatabase(const Statement &st, ResultSink &sink)
{
    auto id = dbidOf(st.word);
    if (!id) {
        // With IF EXISTS a missing database gives a plain done instead of error 3701.
        if (st.flag) {
            sink.done(0, false, false);
            return;
        }
        throw SqlError(3701, 11,
                       "Cannot drop the database '" + st.word +
                           "', because it does not exist or you do not have permission.",
                       ErrorScope::Statement);
    }
    // Databases with ids up to 4 count as system databases; the session's current database cannot
    // be dropped either.
    if (*id <= 4)
        throw SqlError(3708, 16,
                       "Cannot drop the database '" + st.word +
                           "' because it is a system database.",
                       ErrorScope::Statement);
    if (*id == m_dbid)
        throw SqlError(3702, 16,
                       "Cannot drop database \"" + st.word + "\" because it is currently in use.",
                       ErrorScope::Statement);
    WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
    std::vector<int64_t> tables;
    {
        // Only user tables with genrows NULL have a storage table t<id> to drop; ids are gathered
        // first so no query is open while tables are dropped.
        Stmt q(m_db, "SELECT object_id FROM meta_obj WHERE dbid = ?1 AND type = 'U' AND "
                     "genrows IS NULL");
        q.bindInt(1, *id);
        while (q.step())
            tables.push_back(q.intAt(0));
    }
    for (int64_t t : tables)
        execSql(m_db, "DROP TABLE IF EXISTS t" + std::to_string(t));
    // The order matters: index columns, indexes and columns find their rows through meta_obj, so
    // meta_obj is cleared after them, then schemas and finally the database row.
    for (const char *sql :
         {"DELETE FROM meta_idxcol WHERE object_id IN (SELECT object_id FROM meta_obj WHERE "
          "dbid = ?1)",
          "DELETE FROM meta_idx WHERE object_id IN (SELECT object_id FROM meta_obj WHERE dbid = "
          "?1)",
          "DELETE FROM meta_col WHERE object_id IN (SELECT object_id FROM meta_obj WHERE dbid = "
          "?1)",
          "DELETE FROM meta_obj WHERE dbid = ?1", "DELETE FROM meta_schema WHERE dbid = ?1",
          "DELETE FROM meta_db WHERE dbid = ?1"}) {
        Stmt d(m_db, sql);
        d.bindInt(1, *id);
        d.step();
    }
    txn.commit();
    sink.done(0, false, false);
}

void SessionImpl::runCreateSchema(const Statement &st, ResultSink &sink)
{
    WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
    if (schemaIdOf(m_dbid, st.word))
        throw SqlError(2714, 16,
                       "There is already an object named '" + st.word + "' in the database.",
                       ErrorScope::Statement);
    // The new schema id is one above the highest id below 16384, and at least 5, so user schemas
    // follow the four built-in ones, e.g. a fresh database gets 5.
    Stmt ins(m_db, "INSERT INTO meta_schema VALUES (?1, (SELECT MAX(MAX(schema_id) + 1, 5) FROM "
                   "meta_schema WHERE dbid = ?1 AND schema_id < 16384), ?2)");
    ins.bindInt(1, m_dbid);
    ins.bindText(2, st.word);
    ins.step();
    txn.commit();
    sink.done(0, false, false);
}

namespace {

// Catalog numbers for one column: type ids, max length, precision and scale, plus the
// syscolumns-style prec and scale, which stay empty where they do not apply and are then stored as
// NULL.
struct CatalogNumbers
{
    int sysType, userType, maxLength, precision, scale;
    std::optional<int> colPrec, colScale;
};

CatalogNumbers catalogNumbers(const ColumnType &t, bool sysname)
{
    CatalogNumbers c{};
    const TypeInfo &ti = typeInfo(t.id);
    c.sysType = ti.systemTypeId;
    // Columns typed as sysname report user type 256 and length 256, with 128 characters as prec
    // below.
    c.userType = sysname ? 256 : ti.userTypeId;
    c.maxLength = sysname ? 256 : storageBytes(t);
    bool str = isStringType(t.id), bin = isBinaryType(t.id);
    // Precision and scale are 0 for strings, binaries, uniqueidentifier, sql_variant, xml and CLR
    // types, and come from the type otherwise.
    c.precision = (str || bin || t.id == TypeId::UniqueIdentifier || t.id == TypeId::SqlVariant ||
                   t.id == TypeId::Xml || isClrType(t.id))
                      ? 0
                      : columnPrecision(t);
    c.scale = (str || bin || t.id == TypeId::UniqueIdentifier || t.id == TypeId::SqlVariant ||
               t.id == TypeId::Xml || isClrType(t.id))
                  ? 0
                  : columnScale(t);
    // syscolumns.prec: characters for strings, bytes for binaries, -1 for max.
    if (t.id == TypeId::Text || t.id == TypeId::NText || t.id == TypeId::Image)
        c.colPrec = 0;
    else if (str)
        c.colPrec = sysname ? 128 : t.length;
    else if (bin)
        c.colPrec = t.id == TypeId::Timestamp ? 8 : t.length;
    else if (t.id == TypeId::Xml || isClrType(t.id))
        c.colPrec = -1;
    else
        c.colPrec = c.precision;
    // colScale is set only for numeric and date/time types; for all others it stays empty.
    if (isNumericType(t.id) || isDateTimeType(t.id))
        c.colScale = c.scale;
    return c;
}

const char *const kDatabaseCollation = "SQL_Latin1_General_CP1_CI_AS";

} // namespace

// A definition as SQL Server keeps it: "(...)" around the normalized text.
void checkIdentityType(const ColumnDef &d)
{
    // Identity is allowed on integer types or exact numerics with scale 0, e.g. decimal(10,0)
    // passes while decimal(10,2) raises 2749.
    bool ok = isIntegerType(d.type.id) || (isExactNumeric(d.type.id) && d.type.scale == 0);
    if (!ok)
        throw SqlError(2749, 16,
                       "Identity column '" + d.name +
                           "' must be of data type int, bigint, smallint, tinyint, or "
                           "decimal or numeric with a scale of 0, unique, and "
                           "constrained to be nonnullable.");
}

// A source column whose value is NULL, so computed-column expressions can be translated for their
// type without any row.
SrcCol nullColumn(const std::string &name, const ColumnType &type)
{
    SrcCol c;
    c.name = name;
    c.type = type;
    c.raw = "NULL";
    c.calc = "NULL";
    return c;
}

void SessionImpl::typeComputedColumn(ColumnDef &d, const Scope &scope, Translation &tr)
{
    TExpr x = translate(*d.computed, scope, tr);
    // A predicate such as AS a > 1 is not a valid column value and is reported as a syntax error
    // near "=".
    if (x.boolean)
        throw err::syntaxNear("=", false);
    d.type = x.type;
    // A bare NULL expression has no useful type, so the column becomes int.
    if (x.isConst && x.value.kind == Value::Kind::Null)
        d.type = columnType(TypeId::Int);
}

std::string constraintDefinition(const Expr &e, const std::string &text)
{
    // When the expression has no normalized text, the text as written is used without added
    // parentheses.
    std::string d = definitionText(e);
    return d.empty() ? text : "(" + d + ")";
}

// One column's row of meta_col; the column's type is settled (computed ones included).
void insertColumnMeta(sqlite3 *db, int64_t objectId, int columnId, const ColumnDef &d,
                      int64_t defaultId)
{
    CatalogNumbers cn = catalogNumbers(d.type, d.typeIsSysName);
    Stmt ins(db, "INSERT INTO meta_col VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                 "?11, ?12, NULL, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23)");
    ins.bindInt(1, objectId);
    ins.bindInt(2, columnId);
    ins.bindText(3, d.name);
    ins.bindInt(4, int64_t(d.type.id));
    ins.bindInt(5, d.type.length);
    ins.bindInt(6, d.type.precision);
    ins.bindInt(7, d.type.scale);
    ins.bindInt(8, d.typeIsSysName);
    // A computed column is NOT NULL only when persisted and declared NOT NULL; a plain column is
    // nullable unless its nullability is 0, so an unsettled -1 counts as nullable.
    ins.bindInt(9, d.computed ? !(d.persisted && d.nullability == 0) : d.nullability != 0);
    ins.bindInt(10, d.identity);
    ins.bindInt(11, d.seed);
    ins.bindInt(12, d.increment);
    if (d.computed) {
        // Stored as SQL Server shows it in sys.computed_columns, when it can be written so.
        std::string text = definitionText(*d.computed);
        ins.bindText(13, text.empty() ? d.computedText : text);
    } else
        ins.bindNull(13);
    if (d.defaultExpr) {
        std::string text = definitionText(*d.defaultExpr);
        ins.bindText(14, text.empty() ? d.defaultText : text);
    } else
        ins.bindNull(14);
    // A defaultId of 0 means no default object, stored as NULL.
    if (defaultId)
        ins.bindInt(15, defaultId);
    else
        ins.bindNull(15);
    ins.bindInt(16, cn.sysType);
    ins.bindInt(17, cn.userType);
    ins.bindInt(18, cn.maxLength);
    ins.bindInt(19, cn.precision);
    ins.bindInt(20, cn.scale);
    if (cn.colPrec)
        ins.bindInt(21, *cn.colPrec);
    else
        ins.bindNull(21);
    if (cn.colScale)
        ins.bindInt(22, *cn.colScale);
    else
        ins.bindNull(22);
    // Only string types other than xml get a collation, the declared one or else the database
    // collation.
    if (isStringType(d.type.id) && d.type.id != TypeId::Xml)
        ins.bindText(23, d.collation.empty() ? kDatabaseCollation : d.collation);
    else
        ins.bindNull(23);
    ins.step();
}

namespace {

// Column names are unique; at most one identity and one timestamp column. The names.
std::set<std::string, CaseLess> checkColumns(const std::string &table,
                                             const std::vector<ColumnDef> &defs)
{
    // Names compare case-insensitively, so "Id" and "ID" collide with 2705; computed timestamp
    // columns are not counted toward the one-timestamp limit.
    std::set<std::string, CaseLess> names;
    int identities = 0, stamps = 0;
    for (const auto &d : defs) {
        if (!names.insert(d.name).second)
            throw SqlError(2705, 16,
                           "Column names in each table must be unique. Column name '" + d.name +
                               "' in table '" + table + "' is specified more than once.");
        if (d.identity) {
            ++identities;
            checkIdentityType(d);
        }
        if (d.type.id == TypeId::Timestamp && !d.computed)
            ++stamps;
    }
    if (identities > 1)
        throw SqlError(2744, 16,
                       "Multiple identity columns specified for table '" + table +
                           "'. Only one identity column is allowed per table.");
    if (stamps > 1)
        throw SqlError(2738, 16,
                       "A table can only have one timestamp column. Because table '" + table +
                           "' already has one, the column '" + defs.back().name +
                           "' cannot be added.");
    return names;
}

// Keys: at most one primary key, at most one clustered index, over the table's columns.
void settleKeys(const std::string &table, std::vector<KeyDef> &keys,
                const std::set<std::string, CaseLess> &names)
{
    // The first pass counts primary keys, notes any key marked CLUSTERED and checks that every key
    // column exists, raising 1911 otherwise.
    int pks = 0;
    bool explicitClustered = false;
    for (const auto &k : keys) {
        pks += k.primary;
        explicitClustered |= k.clustered == 1;
        for (const auto &c : k.columns)
            if (!names.count(c))
                throw SqlError(1911, 16,
                               "Column name '" + c +
                                   "' does not exist in the target table or view.");
    }
    if (pks > 1)
        throw SqlError(8110, 16,
                       "Cannot add multiple PRIMARY KEY constraints to table '" + table + "'.");
    int clustered = 0;
    for (auto &k : keys) {
        // Unspecified clustering (-1) becomes clustered only for a primary key when no key asked
        // for CLUSTERED, e.g. PRIMARY KEY plus UNIQUE CLUSTERED leaves the key nonclustered and
        // one clustered index in all.
        if (k.clustered == -1)
            k.clustered = k.primary && !explicitClustered ? 1 : 0;
        clustered += k.clustered;
    }
    if (clustered > 1)
        throw SqlError(8112, 16,
                       "Cannot add more than one clustered index for constraints on table '" +
                           table + "'.");
}

// Primary key, identity and timestamp columns are NOT NULL; NULL declared on a key column
// is an error.
void settleNullability(const std::string &table, std::vector<ColumnDef> &defs,
                       const std::vector<KeyDef> &keys)
{
    for (auto &d : defs) {
        bool inPk = false;
        for (const auto &k : keys)
            if (k.primary)
                for (const auto &c : k.columns)
                    inPk |=
                        CaseLess{}(c, d.name) == CaseLess{}(d.name, c) && equalsNoCase(c, d.name);
        // An explicit NULL (1) on a primary key column raises 8111.
        if (inPk && d.nullability == 1)
            throw SqlError(8111, 16,
                           "Cannot define PRIMARY KEY constraint on nullable column in table '" +
                               table + "'.");
        // Primary key columns become NOT NULL; identity, timestamp and sysname columns become NOT
        // NULL only when nullability was left unset, so an explicit NULL on them is kept.
        if (inPk || d.identity || d.type.id == TypeId::Timestamp ||
            (d.typeIsSysName && d.nullability == -1))
            d.nullability = d.nullability == -1 || inPk ? 0 : d.nullability;
    }
}

// A PRIMARY KEY or UNIQUE constraint: its object, its index with columns, and the SQLite
// index that enforces it.
void addKey(sqlite3 *db, const ConstraintOwner &o, const KeyDef &k, int64_t cid, int indexId,
            const std::vector<ColumnDef> &defs)
{
    const int64_t objectId = o.objectId;
    std::string name = k.name;
    // A generated name is "PK__" or "UQ__", up to 8 characters of the table, "__" and all 16 hex
    // digits of hex16(cid).
    if (name.empty())
        name = std::string(k.primary ? "PK__" : "UQ__") + o.table.substr(0, 8) + "__" + hex16(cid);
    addObject(db, o, cid, name, k.primary ? "PK" : "UQ", objectId);
    Stmt ix(db, "INSERT INTO meta_idx VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, NULL, ?7)");
    ix.bindInt(1, objectId);
    ix.bindInt(2, indexId);
    ix.bindText(3, name);
    // Index type 1 marks the clustered index and 2 a nonclustered one; the two flags mark a
    // primary key or a unique constraint, and the last value links the index to its constraint
    // object.
    ix.bindInt(4, k.clustered ? 1 : 2);
    ix.bindInt(5, k.primary);
    ix.bindInt(6, !k.primary);
    ix.bindInt(7, cid);
    ix.step();
    std::string cols;
    for (size_t o = 0; o < k.columns.size(); ++o) {
        size_t pos = 0;
        // Each key column's 1-based position in defs is both its column id and its storage column
        // cN; settleKeys has already ensured every name is found.
        for (size_t i = 0; i < defs.size(); ++i)
            if (equalsNoCase(defs[i].name, k.columns[o]))
                pos = i + 1;
        Stmt kc(db, "INSERT INTO meta_idxcol VALUES (?1, ?2, ?3, ?4, 0)");
        kc.bindInt(1, objectId);
        kc.bindInt(2, indexId);
        kc.bindInt(3, int64_t(o + 1));
        kc.bindInt(4, int64_t(pos));
        kc.step();
        cols += (o ? ", c" : "c") + std::to_string(pos);
    }
    // The SQLite unique index u<object>_<index> on the storage table is what enforces the key,
    // named by the same pattern runCreateIndex uses.
    execSql(db, "CREATE UNIQUE INDEX u" + std::to_string(objectId) + "_" +
                    std::to_string(indexId) + " ON t" + std::to_string(objectId) + " (" + cols +
                    ")");
}

} // namespace

void SessionImpl::runCreateTable(const Statement &st, ResultSink &sink)
{
    const ObjectName &n = st.object;
    // A database named in the object name must exist (2702); without a schema the table goes to
    // dbo.
    int dbid = m_dbid;
    if (!n.db.empty()) {
        auto d = dbidOf(n.db);
        if (!d)
            throw SqlError(2702, 16, "Database '" + n.db + "' does not exist.");
        dbid = *d;
    }
    std::string schemaName = n.schema.empty() ? "dbo" : n.schema;
    auto schema = schemaIdOf(dbid, schemaName);
    if (!schema)
        throw SqlError(2760, 16,
                       "The specified schema name \"" + schemaName +
                           "\" either does not exist or you do not have permission to use it.");
    if (n.name.size() > 116 && n.name[0] == '#')
        throw err::unsupported("temporary tables");
    // Names starting with # are rejected as temporary tables before any write.
    if (n.name[0] == '#')
        throw err::unsupported("temporary tables");
    WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
    {
        Stmt q(m_db, "SELECT 1 FROM meta_obj WHERE dbid = ?1 AND schema_id = ?2 AND name = ?3 "
                     "COLLATE TSQL");
        q.bindInt(1, dbid);
        q.bindInt(2, *schema);
        q.bindText(3, n.name);
        if (q.step())
            throw SqlError(2714, 16,
                           "There is already an object named '" + n.name + "' in the database.",
                           ErrorScope::Statement);
    }
    // Definitions and keys are copied because the settle steps change them; all validation, typing
    // and default checks finish before the first catalog row is written.
    std::vector<ColumnDef> defs = st.columnDefs;
    const std::set<std::string, CaseLess> names = checkColumns(n.name, defs);
    std::vector<KeyDef> keys = st.keys;
    settleKeys(n.name, keys, names);
    settleNullability(n.name, defs, keys);
    // Computed column types come from their expressions over the other columns.
    {
        Translation tr;
        Scope scope;
        Source src;
        src.exposed = n.name;
        // Only non-computed columns are in scope, so a computed column cannot see another computed
        // column.
        for (const auto &d : defs)
            if (!d.computed)
                src.cols.push_back(nullColumn(d.name, d.type));
        scope.sources.push_back(src);
        for (auto &d : defs) {
            if (!d.computed)
                continue;
            typeComputedColumn(d, scope, tr);
        }
        for (auto &d : defs) {
            if (!d.defaultExpr)
                continue;
            // Each default is evaluated and the result discarded, so a default that cannot become
            // the column's type fails here rather than on a later insert.
            valueOf(*d.defaultExpr, d.type);
        }
    }
    int64_t objectId;
    {
        // The table id is 16 above the largest object id, or above a fixed base when there are
        // none; its defaults, checks and keys take ids from objectId + 1 on, and being meta_obj
        // rows themselves, later MAX queries step past them.
        Stmt q(m_db, "SELECT COALESCE(MAX(object_id), 245575900) + 16 FROM meta_obj");
        q.step();
        objectId = q.intAt(0);
    }
    const ConstraintOwner owner{dbid, *schema, objectId, n.name, nowText()};
    addObject(m_db, owner, objectId, n.name, "U", 0);
    // Ids are handed out in order: for each column its default, then its column checks, then table
    // checks, then keys, e.g. table N with one defaulted, checked column and a primary key gives
    // default N+1, check N+2, key N+3.
    int64_t nextId = objectId + 1;
    std::string create = "CREATE TABLE t" + std::to_string(objectId) + " (";
    for (size_t i = 0; i < defs.size(); ++i) {
        const ColumnDef &d = defs[i];
        int64_t defaultId = 0;
        if (d.defaultExpr)
            defaultId = nextId++;
        insertColumnMeta(m_db, objectId, int(i + 1), d, defaultId);
        recordColumnExtras(owner, int(i + 1), d, defaultId, nextId);
        // Storage columns are named c1, c2 and so on by position, matching column ids in meta_col.
        create += (i ? ", c" : "c") + std::to_string(i + 1) + " " + storageDecl(d.type);
    }
    create += ")";
    execSql(m_db, create);
    for (const auto &k : st.checks)
        addConstraintObject(owner, nextId++, "C", k.name, "", 0,
                            constraintDefinition(*k.expr, k.text));
    // The clustered key takes index id 1; the other keys take 2, 3 and on in declaration order.
    int nextIndex = 2;
    for (const auto &k : keys) {
        const int64_t cid = nextId++;
        addKey(m_db, owner, k, cid, k.clustered ? 1 : nextIndex++, defs);
    }
    txn.commit();
    sink.done(0, false, false);
}

void SessionImpl::runCreateIndex(const Statement &st, ResultSink &sink)
{
    TableInfo t = requireUserTable(st.object);
    const KeyDef &k = st.keys.at(0);
    WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
    // A name already used by an index on this table raises 1913, and a second clustered index
    // raises 1902, naming the existing one.
    for (const auto &ix : t.indexes) {
        if (equalsNoCase(ix.name, k.name))
            throw SqlError(1913, 16,
                           "The operation failed because an index or statistics with name '" +
                               k.name + "' already exists on table '" + t.schemaName + "." +
                               t.name + "'.",
                           ErrorScope::Statement);
        if (k.clustered == 1 && ix.type == 1)
            throw SqlError(1902, 16,
                           "Cannot create more than one clustered index on table '" +
                               t.schemaName + "." + t.name +
                               "'. Drop the existing clustered "
                               "index '" +
                               ix.name + "' before creating another.",
                           ErrorScope::Statement);
    }
    // Unknown columns raise 1911 while the catalog rows are being written inside the transaction,
    // before commit.
    auto colId = [&](const std::string &name) {
        for (const auto &c : t.cols)
            if (equalsNoCase(c.name, name))
                return c.id;
        throw SqlError(1911, 16,
                       "Column name '" + name + "' does not exist in the target table or view.",
                       ErrorScope::Statement);
    };
    // A clustered index takes id 1; others take one above the highest existing id and at least 2,
    // e.g. existing ids 1 and 3 give 4.
    int indexId = 1;
    if (k.clustered != 1) {
        indexId = 2;
        for (const auto &ix : t.indexes)
            indexId = std::max(indexId, ix.id + 1);
    }
    Stmt ix(m_db, "INSERT INTO meta_idx VALUES (?1, ?2, ?3, ?4, ?5, 0, 0, ?6, NULL)");
    ix.bindInt(1, t.objectId);
    ix.bindInt(2, indexId);
    ix.bindText(3, k.name);
    ix.bindInt(4, k.clustered == 1 ? 1 : 2);
    ix.bindInt(5, k.unique);
    // st.word holds the filter predicate, stored in parentheses, or NULL when the index has no
    // filter.
    if (st.word.empty())
        ix.bindNull(6);
    else
        ix.bindText(6, "(" + st.word + ")");
    ix.step();
    std::string cols;
    int ordinal = 0;
    for (const auto &c : k.columns) {
        int id = colId(c);
        Stmt kc(m_db, "INSERT INTO meta_idxcol VALUES (?1, ?2, ?3, ?4, 0)");
        kc.bindInt(1, t.objectId);
        kc.bindInt(2, indexId);
        kc.bindInt(3, ++ordinal);
        kc.bindInt(4, id);
        kc.step();
        cols += (cols.empty() ? "c" : ", c") + std::to_string(id);
    }
    // Columns in st.columns are recorded after the key columns with their ordinals continuing and
    // their last value 1, and they stay out of the SQLite index.
    for (const auto &c : st.columns) {
        Stmt kc(m_db, "INSERT INTO meta_idxcol VALUES (?1, ?2, ?3, ?4, 1)");
        kc.bindInt(1, t.objectId);
        kc.bindInt(2, indexId);
        kc.bindInt(3, ++ordinal);
        kc.bindInt(4, colId(c));
        kc.step();
    }
    // Filtered unique indexes are recorded but not enforced.
    std::string sqlName = "u" + std::to_string(t.objectId) + "_" + std::to_string(indexId);
    std::string create =
        std::string(k.unique && st.word.empty() ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
        sqlName + " ON t" + std::to_string(t.objectId) + " (" + cols + ")";
    // Duplicates, NULLs included (SQLite's unique indexes let NULLs repeat).
    Stmt dup(m_db, "SELECT " + cols + " FROM t" + std::to_string(t.objectId) + " GROUP BY " +
                       cols + " HAVING COUNT(*) > 1 LIMIT 1");
    // The duplicate scan runs only for an unfiltered unique index; GROUP BY treats NULLs as equal,
    // so two rows with the same key and NULLs count as duplicates even though SQLite would accept
    // them.
    bool duplicates = k.unique && st.word.empty() && dup.step();
    if (!duplicates)
        dup.reset(); // no open statement while the index is built
    // A failure of SQLite's own CREATE INDEX is also reported as 1505, then with an empty key
    // value.
    if (duplicates || sqlite3_exec(m_db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::string key;
        if (duplicates) {
            int i = 0;
            for (const auto &c : k.columns) {
                ColumnType ct;
                for (const auto &tc : t.cols)
                    if (equalsNoCase(tc.name, c))
                        ct = tc.type;
                // Key values are read back from storage form and turned into message text in key
                // column order, e.g. "(5, abc)".
                key += (i ? ", " : "") + messageText(fromStorage(dup.valueAt(i), ct), ct);
                ++i;
            }
        }
        throw SqlError(1505, 16,
                       "The CREATE UNIQUE INDEX statement terminated because a duplicate key "
                       "was found for the object name '" +
                           t.schemaName + "." + t.name + "' and the index name '" + k.name +
                           "'. The duplicate key value is (" + key + ").",
                       ErrorScope::Statement);
    }
    txn.commit();
    sink.done(0, false, false);
}

void SessionImpl::runDropTable(const Statement &st, ResultSink &sink)
{
    // Each named table is looked up and removed under its own WriteTxn; with IF EXISTS a missing
    // one is skipped.
    for (const auto &o : st.objects) {
        auto t = loadTable(o);
        if (!t) {
            if (st.flag)
                continue;
            throw SqlError(3701, 11,
                           "Cannot drop the table '" + o.text() +
                               "', because it does not exist or you do not have permission.",
                           ErrorScope::Statement);
        }
        WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
        // A negative genRows marks a table with its own storage table; the others have none to
        // drop.
        if (t->genRows < 0)
            execSql(m_db, "DROP TABLE IF EXISTS t" + std::to_string(t->objectId));
        // Constraint rows of the table's child objects go first, since they are found through
        // meta_obj, whose rows for the table and its children are deleted last.
        for (const char *sql : {"DELETE FROM meta_cons WHERE object_id IN "
                                "(SELECT object_id FROM meta_obj WHERE parent_id = ?1)",
                                "DELETE FROM meta_colx WHERE object_id = ?1",
                                "DELETE FROM meta_idxcol WHERE object_id = ?1",
                                "DELETE FROM meta_idx WHERE object_id = ?1",
                                "DELETE FROM meta_col WHERE object_id = ?1",
                                "DELETE FROM meta_obj WHERE object_id = ?1 OR parent_id = ?1"}) {
            Stmt d(m_db, sql);
            d.bindInt(1, t->objectId);
            d.step();
        }
        txn.commit();
        // Dropping the table that has IDENTITY_INSERT on turns that setting off for the session.
        if (m_identityInsert == t->objectId)
            m_identityInsert = 0;
    }
    sink.done(0, false, false);
}

} // namespace demo
