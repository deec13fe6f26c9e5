// ALTER TABLE.

#include "Catalog.h"
#include "SessionParts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>

namespace demo {

// ---- ALTER TABLE --------------------------------------------------------------------

namespace {

bool isNamePart(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Whether a definition names the column, bare or bracketed.
bool mentions(const std::string &definition, const std::string &column)
{
    const std::string text = upperCase(definition), name = upperCase(column);
    for (size_t p = text.find(name); p != std::string::npos; p = text.find(name, p + 1)) {
        size_t end = p + name.size();
        if ((p == 0 || !isNamePart(text[p - 1])) && (end == text.size() || !isNamePart(text[end])))
            return true;
    }
    return false;
}

bool sameType(const ColumnType &a, const ColumnType &b)
{
    return a.id == b.id && a.length == b.length && a.precision == b.precision &&
           a.scale == b.scale;
}

} // namespace

std::vector<std::pair<int64_t, std::vector<Value>>> SessionImpl::readAllRows(const TableInfo &t)
{
    std::string sql = "SELECT rowid";
    for (const auto &c : t.cols)
        sql += ", c" + std::to_string(c.id);
    sql += " FROM t" + std::to_string(t.objectId) + " ORDER BY rowid";
    std::vector<std::pair<int64_t, std::vector<Value>>> rows;
    Stmt q(m_db, sql);
    while (q.step()) {
        std::vector<Value> row(t.cols.size());
        for (size_t i = 0; i < t.cols.size(); ++i)
            row[i] = fromStorage(q.valueAt(int(i + 1)), t.cols[i].type);
        rows.emplace_back(q.intAt(0), std::move(row));
    }
    return rows;
}

namespace {

int64_t newObjectId(sqlite3 *db)
{
    Stmt q(db, "SELECT COALESCE(MAX(object_id), 245575900) + 1 FROM meta_obj");
    q.step();
    return q.intAt(0);
}

std::string objectNameOf(sqlite3 *db, int64_t id)
{
    Stmt q(db, "SELECT name FROM meta_obj WHERE object_id = ?1");
    q.bindInt(1, id);
    q.step();
    return q.textAt(0);
}

} // namespace

// One ALTER TABLE statement at work: the table as it stands and the steps of each action.
struct SessionImpl::TableAlter
{
    using Rows = std::vector<std::pair<int64_t, std::vector<Value>>>;
    using AddedColumns = std::vector<std::pair<int, ColumnDef>>;

    SessionImpl &s;
    const Statement &st;
    ResultSink &sink;
    TableInfo t;
    ConstraintOwner owner;
    std::string table; // the stored table

    void reload() { t = *s.loadTable(st.object); }
    std::optional<int64_t> defaultIdOf(int columnId);
    void refuseDependents(size_t idx, bool withIndexes, bool pkOnly,
                          const std::vector<std::string> &alsoDropped, const char *verb);
    void addColumns();
    void checkNewColumn(const ColumnDef &d, bool stamp, const AddedColumns &added);
    void typeComputed(ColumnDef &d);
    void fillNewColumn(const ColumnDef &d, int id, bool stamp, const Value &fill,
                       int64_t rowCount);
    void computeExistingRows();
    void addDefaults();
    void addChecks();
    void alterColumn();
    void rewriteColumnMeta(const ColInfo &old, const ColumnDef &d);
    void rebuildColumn(int columnId, const ColumnType &type, size_t idx, const Rows &rows);
    void dropColumns();
    void dropConstraints();
};

std::optional<int64_t> SessionImpl::TableAlter::defaultIdOf(int columnId)
{
    Stmt q(s.m_db, "SELECT default_id FROM meta_col WHERE object_id = ?1 AND column_id = ?2");
    q.bindInt(1, t.objectId);
    q.bindInt(2, columnId);
    if (q.step() && !q.isNull(0))
        return q.intAt(0);
    return std::nullopt;
}

// What stops a column from being dropped or retyped: its default, the checks that name
// it, the indexes over it and the computed columns that use it. SQL Server names each in
// a message 5074, then ends the statement with 4922.
void SessionImpl::TableAlter::refuseDependents(size_t idx, bool withIndexes, bool pkOnly,
                                               const std::vector<std::string> &alsoDropped,
                                               const char *verb)
{
    const ColInfo &c = t.cols[idx];
    std::vector<std::string> dependents;
    if (!pkOnly) {
        if (auto d = defaultIdOf(c.id))
            dependents.push_back(objectNameOf(s.m_db, *d));
        Stmt q(s.m_db, "SELECT o.name, k.column_id, k.definition FROM meta_obj o "
                       "JOIN meta_cons k ON k.object_id = o.object_id "
                       "WHERE o.parent_id = ?1 AND o.type = 'C' ORDER BY o.name");
        q.bindInt(1, t.objectId);
        while (q.step())
            if (q.intAt(1) == c.id || (q.intAt(1) == 0 && mentions(q.textAt(2), c.name)))
                dependents.push_back(q.textAt(0));
    }
    if (withIndexes)
        for (const auto &ix : t.indexes)
            for (int col : ix.cols)
                if (size_t(col) == idx && (ix.pk || !pkOnly))
                    dependents.push_back(ix.name);
    for (const auto &other : t.cols) {
        bool dropped = false;
        for (const auto &n : alsoDropped)
            dropped |= equalsNoCase(n, other.name);
        if (!pkOnly && !dropped && !other.computed.empty() && mentions(other.computed, c.name))
            dependents.push_back(other.name);
    }
    if (dependents.empty())
        return;
    for (const auto &name : dependents)
        sink.message(Message{5074, 1, 16,
                             "The object '" + name + "' is dependent on column '" + c.name + "'.",
                             st.line});
    throw SqlError(4922, 16,
                   std::string("ALTER TABLE ") + verb + " " + c.name +
                       " failed because one or more objects access this column.",
                   ErrorScope::Statement);
}

// ADD: the new columns, with what the rows already there hold in them.
void SessionImpl::TableAlter::addColumns()
{
    int64_t rowCount = 0;
    {
        Stmt q(s.m_db, "SELECT COUNT(*) FROM " + table);
        q.step();
        rowCount = q.intAt(0);
    }
    int nextColumn = 1;
    for (const auto &c : t.cols)
        nextColumn = std::max(nextColumn, c.id + 1);
    bool anyComputed = false;
    AddedColumns added;
    for (ColumnDef d : st.alter->columns) {
        const bool stamp = !d.computed && d.type.id == TypeId::Timestamp;
        checkNewColumn(d, stamp, added);
        if (d.identity || stamp || (d.typeIsSysName && d.nullability == -1))
            d.nullability = d.nullability == -1 ? 0 : d.nullability;
        if (d.computed) {
            typeComputed(d);
            anyComputed = true;
        }
        Value fill; // what existing rows get: NULL, or the default of a NOT NULL column
        if (d.defaultExpr) {
            Value v = s.valueOf(*d.defaultExpr, d.type);
            if (d.nullability == 0 || d.withValues)
                fill = v;
        }
        if (!d.computed && d.nullability == 0 && !d.defaultExpr && !d.identity && !stamp &&
            rowCount > 0)
            throw SqlError(4901, 16,
                           "ALTER TABLE only allows columns to be added that can contain "
                           "nulls, or have a DEFAULT definition specified, or the column "
                           "being added is an identity or timestamp column, or "
                           "alternatively if none of the previous conditions are satisfied "
                           "the table must be empty to allow addition of this column. "
                           "Column '" +
                               d.name + "' cannot be added to non-empty table '" + t.name +
                               "' because it does not satisfy these conditions.",
                           ErrorScope::Statement);
        const int id = nextColumn++;
        int64_t nextId = newObjectId(s.m_db);
        const int64_t defaultId = d.defaultExpr ? nextId++ : 0;
        insertColumnMeta(s.m_db, t.objectId, id, d, defaultId);
        s.recordColumnExtras(owner, id, d, defaultId, nextId);
        execSql(s.m_db, "ALTER TABLE " + table + " ADD COLUMN c" + std::to_string(id) + " " +
                            storageDecl(d.type));
        fillNewColumn(d, id, stamp, fill, rowCount);
        added.emplace_back(id, d);
    }
    reload();
    if (anyComputed && rowCount > 0)
        computeExistingRows();
}

// A new column's name must be free, and the table may gain at most one identity and one
// timestamp column.
void SessionImpl::TableAlter::checkNewColumn(const ColumnDef &d, bool stamp,
                                             const AddedColumns &added)
{
    bool dup = columnIndex(t, d.name) >= 0;
    for (const auto &[id, other] : added)
        dup |= equalsNoCase(other.name, d.name);
    if (dup)
        throw SqlError(2705, 16,
                       "Column names in each table must be unique. Column name '" + d.name +
                           "' in table '" + t.name + "' is specified more than once.");
    if (d.identity) {
        checkIdentityType(d);
        bool another = false;
        for (const auto &c : t.cols)
            another |= c.identity;
        for (const auto &[id, other] : added)
            another |= other.identity;
        if (another)
            throw SqlError(2744, 16,
                           "Multiple identity columns specified for table '" + t.name +
                               "'. Only one identity column is allowed per table.");
    }
    if (stamp) {
        for (const auto &c : t.cols)
            if (c.type.id == TypeId::Timestamp && c.computed.empty())
                throw SqlError(2738, 16,
                               "A table can only have one timestamp column. Because "
                               "table '" +
                                   t.name + "' already has one, the column '" + d.name +
                                   "' cannot be added.");
    }
}

void SessionImpl::TableAlter::typeComputed(ColumnDef &d)
{
    Translation tr;
    Scope scope;
    Source src;
    src.exposed = t.name;
    for (const auto &c : t.cols)
        src.cols.push_back(nullColumn(c.name, c.type));
    scope.sources.push_back(src);
    s.typeComputedColumn(d, scope, tr);
}

// Existing rows of a new column: identity values in row order, row versions, or the default.
void SessionImpl::TableAlter::fillNewColumn(const ColumnDef &d, int id, bool stamp,
                                            const Value &fill, int64_t rowCount)
{
    const std::string col = "c" + std::to_string(id);
    if (d.identity || stamp) {
        std::vector<int64_t> rowids;
        {
            Stmt q(s.m_db, "SELECT rowid FROM " + table + " ORDER BY rowid");
            while (q.step())
                rowids.push_back(q.intAt(0));
        }
        Stmt u(s.m_db, "UPDATE " + table + " SET " + col + " = ?1 WHERE rowid = ?2");
        int64_t next = d.seed;
        for (int64_t rowid : rowids) {
            Value v;
            if (stamp) {
                v = s.nextRowVersion(t.dbid);
            } else {
                v = identityValue(next, d.type, s.convertOptions());
                next += d.increment;
            }
            u.bind(1, toStorage(v, d.type));
            u.bindInt(2, rowid);
            u.step();
            u.reset();
        }
        if (d.identity && !rowids.empty()) {
            Stmt l(s.m_db, "UPDATE meta_col SET lastval = ?1 WHERE object_id = ?2 AND "
                           "column_id = ?3");
            l.bindInt(1, next - d.increment);
            l.bindInt(2, t.objectId);
            l.bindInt(3, id);
            l.step();
        }
    } else if (fill.kind != Value::Kind::Null && rowCount > 0) {
        if (!fitsLength(fill, d.type))
            throw truncationError();
        Stmt u(s.m_db, "UPDATE " + table + " SET " + col + " = ?1");
        u.bind(1, toStorage(truncateTo(fill, d.type), d.type));
        u.step();
    }
}

// The computed columns' stored values for the rows already there.
void SessionImpl::TableAlter::computeExistingRows()
{
    std::string upd = "UPDATE " + table + " SET ";
    std::vector<size_t> computed;
    for (size_t i = 0; i < t.cols.size(); ++i)
        if (!t.cols[i].computed.empty()) {
            upd += (computed.empty() ? "c" : ", c") + std::to_string(t.cols[i].id) + " = ?" +
                   std::to_string(computed.size() + 1);
            computed.push_back(i);
        }
    upd += " WHERE rowid = ?" + std::to_string(computed.size() + 1);
    Stmt u(s.m_db, upd);
    for (auto &[rowid, row] : s.readAllRows(t)) {
        s.fillComputed(t, row);
        for (size_t k = 0; k < computed.size(); ++k)
            u.bind(int(k + 1), toStorage(row[computed[k]], t.cols[computed[k]].type));
        u.bindInt(int(computed.size() + 1), rowid);
        u.step();
        u.reset();
    }
}

void SessionImpl::TableAlter::addDefaults()
{
    for (const auto &d : st.alter->defaults) {
        int idx = columnIndex(t, d.column);
        if (idx < 0 || !t.cols[size_t(idx)].computed.empty() || t.cols[size_t(idx)].identity)
            throw SqlError(1752, 16,
                           "Column '" + d.column + "' in table '" + t.name +
                               "' is invalid for creating a default constraint.",
                           ErrorScope::Statement);
        const ColInfo &c = t.cols[size_t(idx)];
        if (defaultIdOf(c.id))
            throw SqlError(1781, 16, "Column already has a DEFAULT bound to it.",
                           ErrorScope::Statement);
        s.valueOf(*d.expr, c.type);
        const int64_t id = newObjectId(s.m_db);
        s.addConstraintObject(owner, id, "D", d.name, c.name, c.id, "");
        std::string text = definitionText(*d.expr);
        Stmt u(s.m_db, "UPDATE meta_col SET dflt = ?1, default_id = ?2 WHERE object_id = ?3 "
                       "AND column_id = ?4");
        u.bindText(1, text.empty() ? d.text : text);
        u.bindInt(2, id);
        u.bindInt(3, t.objectId);
        u.bindInt(4, c.id);
        u.step();
    }
}

// New checks hold for the rows already there (WITH CHECK, the default).
void SessionImpl::TableAlter::addChecks()
{
    const auto &checks = st.alter->checks;
    const Rows rows = checks.empty() ? Rows{} : s.readAllRows(t);
    for (const auto &k : checks) {
        const std::string definition = constraintDefinition(*k.expr, k.text);
        const std::string name =
            s.addConstraintObject(owner, newObjectId(s.m_db), "C", k.name, "", 0, definition);
        for (const auto &[rowid, row] : rows)
            if (!s.checkHolds(t, definition, row))
                throw SqlError(547, 16,
                               "The ALTER TABLE statement conflicted with the CHECK "
                               "constraint \"" +
                                   name +
                                   "\". The conflict occurred in "
                                   "database \"" +
                                   t.dbName + "\", table \"" + t.schemaName + "." + t.name + "\".",
                               ErrorScope::Statement);
    }
}

void SessionImpl::TableAlter::alterColumn()
{
    ColumnDef d = st.alter->columns.at(0);
    const int idx = columnIndex(t, d.name);
    if (idx < 0)
        throw SqlError(4924, 16,
                       "ALTER TABLE ALTER COLUMN failed because column '" + d.name +
                           "' does not exist in table '" + t.name + "'.",
                       ErrorScope::Statement);
    const ColInfo old = t.cols[size_t(idx)];
    if (!old.computed.empty())
        throw SqlError(4928, 16,
                       "Cannot alter column '" + old.name + "' because it is 'COMPUTED'.",
                       ErrorScope::Statement);
    if (old.type.id == TypeId::Timestamp)
        throw SqlError(4928, 16,
                       "Cannot alter column '" + old.name + "' because it is 'timestamp'.",
                       ErrorScope::Statement);
    if (d.type.id == TypeId::Timestamp)
        throw SqlError(4927, 16,
                       "Cannot alter column '" + old.name + "' to be data type timestamp.",
                       ErrorScope::Statement);
    if (d.nullability == -1)
        d.nullability = 1;
    d.name = old.name;
    d.identity = old.identity;
    d.seed = old.seed;
    d.increment = old.increment;
    const bool retyped = !sameType(old.type, d.type);
    if (retyped)
        refuseDependents(size_t(idx), true, false, {}, "ALTER COLUMN");
    else if (d.nullability == 1)
        refuseDependents(size_t(idx), true, true, {}, "ALTER COLUMN");
    auto rows = s.readAllRows(t);
    for (auto &[rowid, row] : rows) {
        Value &v = row[size_t(idx)];
        if (retyped && v.kind != Value::Kind::Null) {
            v = convertValue(v, old.type, d.type, s.convertOptions());
            if (!fitsLength(v, d.type))
                throw truncationError();
            v = truncateTo(v, d.type);
        }
        if (v.kind == Value::Kind::Null && d.nullability == 0)
            throw SqlError(515, 16,
                           "Cannot insert the value NULL into column '" + old.name + "', table '" +
                               t.qualified() + "'; column does not allow nulls. UPDATE fails.",
                           ErrorScope::Statement);
    }
    rewriteColumnMeta(old, d);
    if (retyped)
        rebuildColumn(old.id, d.type, size_t(idx), rows);
}

// The column's row of meta_col anew, keeping its default and last identity value.
void SessionImpl::TableAlter::rewriteColumnMeta(const ColInfo &old, const ColumnDef &d)
{
    std::string dflt;
    std::optional<int64_t> defaultId, last;
    {
        Stmt q(s.m_db, "SELECT dflt, default_id, lastval FROM meta_col WHERE object_id = ?1 "
                       "AND column_id = ?2");
        q.bindInt(1, t.objectId);
        q.bindInt(2, old.id);
        q.step();
        dflt = q.textAt(0);
        if (!q.isNull(1))
            defaultId = q.intAt(1);
        if (!q.isNull(2))
            last = q.intAt(2);
    }
    {
        Stmt del(s.m_db, "DELETE FROM meta_col WHERE object_id = ?1 AND column_id = ?2");
        del.bindInt(1, t.objectId);
        del.bindInt(2, old.id);
        del.step();
    }
    insertColumnMeta(s.m_db, t.objectId, old.id, d, 0);
    Stmt u(s.m_db, "UPDATE meta_col SET dflt = ?1, default_id = ?2, lastval = ?3 "
                   "WHERE object_id = ?4 AND column_id = ?5");
    if (defaultId) {
        u.bindText(1, dflt);
        u.bindInt(2, *defaultId);
    }
    if (last)
        u.bindInt(3, *last);
    u.bindInt(4, t.objectId);
    u.bindInt(5, old.id);
    u.step();
}

// SQLite keeps a column's declared type: a retyped column is stored anew.
void SessionImpl::TableAlter::rebuildColumn(int columnId, const ColumnType &type, size_t idx,
                                            const Rows &rows)
{
    const std::string col = "c" + std::to_string(columnId);
    const std::string was = "x" + std::to_string(columnId);
    execSql(s.m_db, "ALTER TABLE " + table + " RENAME COLUMN " + col + " TO " + was);
    execSql(s.m_db, "ALTER TABLE " + table + " ADD COLUMN " + col + " " + storageDecl(type));
    Stmt u(s.m_db, "UPDATE " + table + " SET " + col + " = ?1 WHERE rowid = ?2");
    for (const auto &[rowid, row] : rows) {
        u.bind(1, toStorage(row[idx], type));
        u.bindInt(2, rowid);
        u.step();
        u.reset();
    }
    execSql(s.m_db, "ALTER TABLE " + table + " DROP COLUMN " + was);
}

void SessionImpl::TableAlter::dropColumns()
{
    const auto &names = st.alter->names;
    for (const auto &name : names) {
        const int idx = columnIndex(t, name);
        if (idx < 0)
            throw SqlError(4924, 16,
                           "ALTER TABLE DROP COLUMN failed because column '" + name +
                               "' does not exist in table '" + t.name + "'.",
                           ErrorScope::Statement);
        if (t.cols.size() == 1)
            throw SqlError(4923, 16,
                           "ALTER TABLE DROP COLUMN failed because '" + t.cols[0].name +
                               "' is the only data column in table '" + t.name +
                               "'. A table must have at least one data column.",
                           ErrorScope::Statement);
        refuseDependents(size_t(idx), true, false, names, "DROP COLUMN");
        const ColInfo c = t.cols[size_t(idx)];
        execSql(s.m_db, "ALTER TABLE " + table + " DROP COLUMN c" + std::to_string(c.id));
        for (const char *sql : {"DELETE FROM meta_col WHERE object_id = ?1 AND column_id = ?2",
                                "DELETE FROM meta_colx WHERE object_id = ?1 AND "
                                "column_id = ?2"}) {
            Stmt del(s.m_db, sql);
            del.bindInt(1, t.objectId);
            del.bindInt(2, c.id);
            del.step();
        }
        if (s.m_identityInsert == t.objectId && c.identity)
            s.m_identityInsert = 0;
        reload();
    }
}

void SessionImpl::TableAlter::dropConstraints()
{
    for (const auto &name : st.alter->names) {
        Stmt q(s.m_db, "SELECT object_id, type FROM meta_obj WHERE parent_id = ?1 AND "
                       "name = ?2 COLLATE TSQL");
        q.bindInt(1, t.objectId);
        q.bindText(2, name);
        if (!q.step())
            throw SqlError(3728, 16, "'" + name + "' is not a constraint.", ErrorScope::Statement);
        const int64_t id = q.intAt(0);
        const std::string type = q.textAt(1);
        if (type != "D" && type != "C")
            throw err::unsupported("DROP CONSTRAINT of a key");
        for (const char *sql :
             {"UPDATE meta_col SET dflt = NULL, default_id = NULL WHERE default_id = ?1",
              "DELETE FROM meta_cons WHERE object_id = ?1",
              "DELETE FROM meta_obj WHERE object_id = ?1"}) {
            Stmt del(s.m_db, sql);
            del.bindInt(1, id);
            del.step();
        }
    }
}

void SessionImpl::runAlterTable(const Statement &st, ResultSink &sink)
{
    auto found = loadTable(st.object);
    if (!found)
        throw SqlError(4902, 16,
                       "Cannot find the object \"" + st.object.text() +
                           "\" because it does not exist or you do not have permissions.");
    if (found->genRows >= 0)
        throw err::unsupported("ALTER TABLE on a generated table");
    const TableInfo &t = *found;
    WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
    TableAlter alter{*this,
                     st,
                     sink,
                     t,
                     ConstraintOwner{t.dbid, schemaIdOf(t.dbid, t.schemaName).value_or(1),
                                     t.objectId, t.name, nowText()},
                     "t" + std::to_string(t.objectId)};
    using A = AlterTableDef::Action;
    switch (st.alter->action) {
    case A::Add:
        alter.addColumns();
        alter.addDefaults();
        alter.addChecks();
        break;
    case A::AlterColumn:
        alter.alterColumn();
        break;
    case A::DropColumn:
        alter.dropColumns();
        break;
    case A::DropConstraint:
        alter.dropConstraints();
        break;
    }
    txn.commit();
    sink.done(0, false, false);
}

} // namespace demo
