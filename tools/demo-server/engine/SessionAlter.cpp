// ALTER TABLE and the constraints it keeps.

#include "Catalog.h"
#include "SessionParts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>

namespace demo {

// ---- ALTER TABLE and constraints --------------------------------------------------------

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

std::string SessionImpl::addConstraintObject(const ConstraintOwner &o, int64_t id,
                                             const char *type, const std::string &name,
                                             const std::string &column, int columnId,
                                             const std::string &definition)
{
    std::string n = name;
    const bool systemNamed = n.empty();
    if (systemNamed)
        n = std::string(type[0] == 'D' ? "DF__" : "CK__") + o.table.substr(0, 9) + "__" +
            (column.empty() ? std::string() : column.substr(0, 5) + "__") + hex16(id).substr(0, 8);
    {
        Stmt q(m_db, "SELECT 1 FROM meta_obj WHERE dbid = ?1 AND schema_id = ?2 AND name = ?3 "
                     "COLLATE TSQL");
        q.bindInt(1, o.dbid);
        q.bindInt(2, o.schemaId);
        q.bindText(3, n);
        if (q.step())
            throw SqlError(2714, 16,
                           "There is already an object named '" + n + "' in the database.",
                           ErrorScope::Statement);
    }
    Stmt ins(m_db, "INSERT INTO meta_obj VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL)");
    ins.bindInt(1, id);
    ins.bindInt(2, o.dbid);
    ins.bindInt(3, o.schemaId);
    ins.bindText(4, n);
    ins.bindText(5, type);
    ins.bindInt(6, o.objectId);
    ins.bindText(7, o.crdate);
    ins.step();
    Stmt k(m_db, "INSERT OR REPLACE INTO meta_cons VALUES (?1, ?2, ?3, ?4)");
    k.bindInt(1, id);
    k.bindInt(2, columnId);
    k.bindText(3, definition);
    k.bindInt(4, systemNamed);
    k.step();
    return n;
}

void SessionImpl::recordColumnExtras(const ConstraintOwner &o, int columnId, const ColumnDef &d,
                                     int64_t defaultId, int64_t &nextId)
{
    if (defaultId)
        addConstraintObject(o, defaultId, "D", d.defaultName, d.name, columnId, "");
    for (const auto &k : d.checks)
        addConstraintObject(o, nextId++, "C", k.name, d.name, columnId,
                            constraintDefinition(*k.expr, k.text));
    Stmt x(m_db, "INSERT OR REPLACE INTO meta_colx VALUES (?1, ?2, ?3, ?4, ?5)");
    x.bindInt(1, o.objectId);
    x.bindInt(2, columnId);
    x.bindInt(3, d.persisted);
    x.bindInt(4, d.sparse);
    x.bindInt(5, d.rowGuidCol);
    x.step();
}

std::vector<CheckRule> SessionImpl::loadChecks(int64_t objectId)
{
    std::vector<CheckRule> out;
    Stmt q(m_db, "SELECT o.name, k.definition, c.name FROM meta_obj o "
                 "JOIN meta_cons k ON k.object_id = o.object_id "
                 "LEFT JOIN meta_col c ON c.object_id = o.parent_id AND c.column_id = k.column_id "
                 "WHERE o.parent_id = ?1 AND o.type = 'C' ORDER BY o.name");
    q.bindInt(1, objectId);
    while (q.step())
        out.push_back({q.textAt(0), q.textAt(1), q.textAt(2)});
    return out;
}

bool SessionImpl::checkHolds(const TableInfo &t, const std::string &definition,
                             const std::vector<Value> &row)
{
    Translation tr;
    Scope scope = rowScope(t, row, tr);
    // A check fails only when false; unknown (NULL) passes, as on SQL Server.
    ExprPtr e = parseExpression("CASE WHEN NOT " + definition + " THEN 0 ELSE 1 END");
    TExpr x = translate(*e, scope, tr);
    Value v = evaluate(x, tr);
    return !((v.kind == Value::Kind::Int && v.i == 0) ||
             (v.kind == Value::Kind::Text && v.s == "0"));
}

void SessionImpl::enforceChecks(const TableInfo &t, const std::vector<CheckRule> &checks,
                                const std::vector<Value> &row, const char *statement)
{
    for (const auto &k : checks)
        if (!checkHolds(t, k.definition, row))
            throw SqlError(547, 16,
                           std::string("The ") + statement +
                               " statement conflicted with the CHECK constraint \"" + k.name +
                               "\". The conflict occurred in database \"" + t.dbName +
                               "\", table \"" + t.schemaName + "." + t.name + "\"" +
                               (k.column.empty() ? "" : ", column '" + k.column + "'") + ".",
                           ErrorScope::Statement);
}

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

void SessionImpl::runAlterTable(const Statement &st, ResultSink &sink)
{
    auto found = loadTable(st.object);
    if (!found)
        throw SqlError(4902, 16,
                       "Cannot find the object \"" + st.object.text() +
                           "\" because it does not exist or you do not have permissions.");
    if (found->genRows >= 0)
        throw err::unsupported("ALTER TABLE on a generated table");
    TableInfo t = *found;
    const AlterTableDef &a = *st.alter;
    using A = AlterTableDef::Action;
    WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
    ConstraintOwner owner{t.dbid, schemaIdOf(t.dbid, t.schemaName).value_or(1), t.objectId, t.name,
                          nowText()};
    const std::string table = "t" + std::to_string(t.objectId);
    auto columnIndex = [&](const TableInfo &in, const std::string &name) {
        for (size_t i = 0; i < in.cols.size(); ++i)
            if (equalsNoCase(in.cols[i].name, name))
                return int(i);
        return -1;
    };
    auto newObjectId = [&] {
        Stmt q(m_db, "SELECT COALESCE(MAX(object_id), 245575900) + 1 FROM meta_obj");
        q.step();
        return q.intAt(0);
    };
    auto defaultIdOf = [&](int columnId) -> std::optional<int64_t> {
        Stmt q(m_db, "SELECT default_id FROM meta_col WHERE object_id = ?1 AND column_id = ?2");
        q.bindInt(1, t.objectId);
        q.bindInt(2, columnId);
        if (q.step() && !q.isNull(0))
            return q.intAt(0);
        return std::nullopt;
    };
    auto objectName = [&](int64_t id) {
        Stmt q(m_db, "SELECT name FROM meta_obj WHERE object_id = ?1");
        q.bindInt(1, id);
        q.step();
        return q.textAt(0);
    };
    auto reload = [&] { t = *loadTable(st.object); };
    // What stops a column from being dropped or retyped: its default, the checks that name
    // it, the indexes over it and the computed columns that use it. SQL Server names each in
    // a message 5074, then ends the statement with 4922.
    auto refuseDependents = [&](size_t idx, bool withIndexes, bool pkOnly,
                                const std::vector<std::string> &alsoDropped, const char *verb) {
        const ColInfo &c = t.cols[idx];
        std::vector<std::string> dependents;
        if (!pkOnly) {
            if (auto d = defaultIdOf(c.id))
                dependents.push_back(objectName(*d));
            Stmt q(m_db, "SELECT o.name, k.column_id, k.definition FROM meta_obj o "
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
            sink.message(Message{
                5074, 1, 16, "The object '" + name + "' is dependent on column '" + c.name + "'.",
                st.line});
        throw SqlError(4922, 16,
                       std::string("ALTER TABLE ") + verb + " " + c.name +
                           " failed because one or more objects access this column.",
                       ErrorScope::Statement);
    };

    if (a.action == A::Add) {
        int64_t rowCount = 0;
        {
            Stmt q(m_db, "SELECT COUNT(*) FROM " + table);
            q.step();
            rowCount = q.intAt(0);
        }
        int nextColumn = 1;
        for (const auto &c : t.cols)
            nextColumn = std::max(nextColumn, c.id + 1);
        bool anyComputed = false;
        std::vector<std::pair<int, ColumnDef>> added;
        for (ColumnDef d : a.columns) {
            bool dup = columnIndex(t, d.name) >= 0;
            for (const auto &[id, other] : added)
                dup |= equalsNoCase(other.name, d.name);
            if (dup)
                throw SqlError(2705, 16,
                               "Column names in each table must be unique. Column name '" +
                                   d.name + "' in table '" + t.name +
                                   "' is specified more than once.");
            const bool stamp = !d.computed && d.type.id == TypeId::Timestamp;
            if (d.identity) {
                bool ok =
                    isIntegerType(d.type.id) || (isExactNumeric(d.type.id) && d.type.scale == 0);
                if (!ok)
                    throw SqlError(2749, 16,
                                   "Identity column '" + d.name +
                                       "' must be of data type int, bigint, smallint, tinyint, "
                                       "or decimal or numeric with a scale of 0, unique, and "
                                       "constrained to be nonnullable.");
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
            if (d.identity || stamp || (d.typeIsSysName && d.nullability == -1))
                d.nullability = d.nullability == -1 ? 0 : d.nullability;
            if (d.computed) {
                Translation tr;
                Scope scope;
                Source src;
                src.exposed = t.name;
                for (const auto &c : t.cols) {
                    SrcCol sc;
                    sc.name = c.name;
                    sc.type = c.type;
                    sc.raw = "NULL";
                    sc.calc = "NULL";
                    src.cols.push_back(sc);
                }
                scope.sources.push_back(src);
                TExpr x = translate(*d.computed, scope, tr);
                if (x.boolean)
                    throw err::syntaxNear("=", false);
                d.type = x.type;
                if (x.isConst && x.value.kind == Value::Kind::Null)
                    d.type = columnType(TypeId::Int);
                anyComputed = true;
            }
            Value fill; // what existing rows get: NULL, or the default of a NOT NULL column
            if (d.defaultExpr) {
                Value v = valueOf(*d.defaultExpr, d.type);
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
            int64_t nextId = newObjectId();
            const int64_t defaultId = d.defaultExpr ? nextId++ : 0;
            insertColumnMeta(m_db, t.objectId, id, d, defaultId);
            recordColumnExtras(owner, id, d, defaultId, nextId);
            const std::string col = "c" + std::to_string(id);
            execSql(m_db,
                    "ALTER TABLE " + table + " ADD COLUMN " + col + " " + storageDecl(d.type));
            // Existing rows: identity values in row order, row versions, or the default.
            if (d.identity || stamp) {
                std::vector<int64_t> rowids;
                {
                    Stmt q(m_db, "SELECT rowid FROM " + table + " ORDER BY rowid");
                    while (q.step())
                        rowids.push_back(q.intAt(0));
                }
                Stmt u(m_db, "UPDATE " + table + " SET " + col + " = ?1 WHERE rowid = ?2");
                int64_t next = d.seed;
                for (int64_t rowid : rowids) {
                    Value v;
                    if (stamp) {
                        v = nextRowVersion(t.dbid);
                    } else {
                        v.kind = Value::Kind::Int;
                        v.i = next;
                        v = convertValue(v, columnType(TypeId::BigInt), d.type, convertOptions());
                        if (isExactNumeric(d.type.id)) {
                            v.kind = Value::Kind::Text;
                            v.s = std::to_string(next);
                        }
                        next += d.increment;
                    }
                    u.bind(1, toStorage(v, d.type));
                    u.bindInt(2, rowid);
                    u.step();
                    u.reset();
                }
                if (d.identity && !rowids.empty()) {
                    Stmt l(m_db, "UPDATE meta_col SET lastval = ?1 WHERE object_id = ?2 AND "
                                 "column_id = ?3");
                    l.bindInt(1, next - d.increment);
                    l.bindInt(2, t.objectId);
                    l.bindInt(3, id);
                    l.step();
                }
            } else if (fill.kind != Value::Kind::Null && rowCount > 0) {
                if (!fitsLength(fill, d.type))
                    throw truncationError();
                Stmt u(m_db, "UPDATE " + table + " SET " + col + " = ?1");
                u.bind(1, toStorage(truncateTo(fill, d.type), d.type));
                u.step();
            }
            added.emplace_back(id, d);
        }
        reload();
        if (anyComputed && rowCount > 0) {
            std::string upd = "UPDATE " + table + " SET ";
            std::vector<size_t> computed;
            for (size_t i = 0; i < t.cols.size(); ++i)
                if (!t.cols[i].computed.empty()) {
                    upd += (computed.empty() ? "c" : ", c") + std::to_string(t.cols[i].id) +
                           " = ?" + std::to_string(computed.size() + 1);
                    computed.push_back(i);
                }
            upd += " WHERE rowid = ?" + std::to_string(computed.size() + 1);
            Stmt u(m_db, upd);
            for (auto &[rowid, row] : readAllRows(t)) {
                fillComputed(t, row);
                for (size_t k = 0; k < computed.size(); ++k)
                    u.bind(int(k + 1), toStorage(row[computed[k]], t.cols[computed[k]].type));
                u.bindInt(int(computed.size() + 1), rowid);
                u.step();
                u.reset();
            }
        }
        for (const auto &d : a.defaults) {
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
            valueOf(*d.expr, c.type);
            const int64_t id = newObjectId();
            addConstraintObject(owner, id, "D", d.name, c.name, c.id, "");
            std::string text = definitionText(*d.expr);
            Stmt u(m_db, "UPDATE meta_col SET dflt = ?1, default_id = ?2 WHERE object_id = ?3 "
                         "AND column_id = ?4");
            u.bindText(1, text.empty() ? d.text : text);
            u.bindInt(2, id);
            u.bindInt(3, t.objectId);
            u.bindInt(4, c.id);
            u.step();
        }
        // New checks hold for the rows already there (WITH CHECK, the default).
        const auto rows = a.checks.empty() ? decltype(readAllRows(t)){} : readAllRows(t);
        for (const auto &k : a.checks) {
            const std::string definition = constraintDefinition(*k.expr, k.text);
            const std::string name =
                addConstraintObject(owner, newObjectId(), "C", k.name, "", 0, definition);
            for (const auto &[rowid, row] : rows)
                if (!checkHolds(t, definition, row))
                    throw SqlError(547, 16,
                                   "The ALTER TABLE statement conflicted with the CHECK "
                                   "constraint \"" +
                                       name +
                                       "\". The conflict occurred in "
                                       "database \"" +
                                       t.dbName + "\", table \"" + t.schemaName + "." + t.name +
                                       "\".",
                                   ErrorScope::Statement);
        }
    } else if (a.action == A::AlterColumn) {
        ColumnDef d = a.columns.at(0);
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
        auto rows = readAllRows(t);
        for (auto &[rowid, row] : rows) {
            Value &v = row[size_t(idx)];
            if (retyped && v.kind != Value::Kind::Null) {
                v = convertValue(v, old.type, d.type, convertOptions());
                if (!fitsLength(v, d.type))
                    throw truncationError();
                v = truncateTo(v, d.type);
            }
            if (v.kind == Value::Kind::Null && d.nullability == 0)
                throw SqlError(515, 16,
                               "Cannot insert the value NULL into column '" + old.name +
                                   "', table '" + t.qualified() +
                                   "'; column does not allow nulls. UPDATE fails.",
                               ErrorScope::Statement);
        }
        std::string dflt, collation;
        std::optional<int64_t> defaultId, last;
        {
            Stmt q(m_db, "SELECT dflt, default_id, lastval FROM meta_col WHERE object_id = ?1 "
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
            Stmt del(m_db, "DELETE FROM meta_col WHERE object_id = ?1 AND column_id = ?2");
            del.bindInt(1, t.objectId);
            del.bindInt(2, old.id);
            del.step();
        }
        insertColumnMeta(m_db, t.objectId, old.id, d, 0);
        {
            Stmt u(m_db, "UPDATE meta_col SET dflt = ?1, default_id = ?2, lastval = ?3 "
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
        if (retyped) {
            // SQLite keeps a column's declared type: the stored column is built anew.
            const std::string col = "c" + std::to_string(old.id);
            const std::string was = "x" + std::to_string(old.id);
            execSql(m_db, "ALTER TABLE " + table + " RENAME COLUMN " + col + " TO " + was);
            execSql(m_db,
                    "ALTER TABLE " + table + " ADD COLUMN " + col + " " + storageDecl(d.type));
            Stmt u(m_db, "UPDATE " + table + " SET " + col + " = ?1 WHERE rowid = ?2");
            for (const auto &[rowid, row] : rows) {
                u.bind(1, toStorage(row[size_t(idx)], d.type));
                u.bindInt(2, rowid);
                u.step();
                u.reset();
            }
            execSql(m_db, "ALTER TABLE " + table + " DROP COLUMN " + was);
        }
    } else if (a.action == A::DropColumn) {
        for (const auto &name : a.names) {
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
            refuseDependents(size_t(idx), true, false, a.names, "DROP COLUMN");
            const ColInfo c = t.cols[size_t(idx)];
            execSql(m_db, "ALTER TABLE " + table + " DROP COLUMN c" + std::to_string(c.id));
            for (const char *sql : {"DELETE FROM meta_col WHERE object_id = ?1 AND column_id = ?2",
                                    "DELETE FROM meta_colx WHERE object_id = ?1 AND "
                                    "column_id = ?2"}) {
                Stmt del(m_db, sql);
                del.bindInt(1, t.objectId);
                del.bindInt(2, c.id);
                del.step();
            }
            if (m_identityInsert == t.objectId && c.identity)
                m_identityInsert = 0;
            reload();
        }
    } else {
        for (const auto &name : a.names) {
            Stmt q(m_db, "SELECT object_id, type FROM meta_obj WHERE parent_id = ?1 AND "
                         "name = ?2 COLLATE TSQL");
            q.bindInt(1, t.objectId);
            q.bindText(2, name);
            if (!q.step())
                throw SqlError(3728, 16, "'" + name + "' is not a constraint.",
                               ErrorScope::Statement);
            const int64_t id = q.intAt(0);
            const std::string type = q.textAt(1);
            if (type != "D" && type != "C")
                throw err::unsupported("DROP CONSTRAINT of a key");
            for (const char *sql :
                 {"UPDATE meta_col SET dflt = NULL, default_id = NULL WHERE default_id = ?1",
                  "DELETE FROM meta_cons WHERE object_id = ?1",
                  "DELETE FROM meta_obj WHERE object_id = ?1"}) {
                Stmt del(m_db, sql);
                del.bindInt(1, id);
                del.step();
            }
        }
    }
    txn.commit();
    sink.done(0, false, false);
}

} // namespace demo
