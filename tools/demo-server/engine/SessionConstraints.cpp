// Constraints: recorded with their column or table, tested on every written row.

#include "SessionParts.h"

namespace demo {

// Writes one meta_obj row: id, owner database and schema, name, type code, parent object and the
// owner's creation date, with the eighth column left NULL.
void addObject(sqlite3 *db, const ConstraintOwner &o, int64_t id, const std::string &name,
               const char *type, int64_t parent)
{
    Stmt ins(db, "INSERT INTO meta_obj VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL)");
    ins.bindInt(1, id);
    ins.bindInt(2, o.dbid);
    ins.bindInt(3, o.schemaId);
    ins.bindText(4, name);
    ins.bindText(5, type);
    ins.bindInt(6, parent);
    ins.bindText(7, o.crdate);
    ins.step();
}

std::string SessionImpl::addConstraintObject(const ConstraintOwner &o, int64_t id,
                                             const char *type, const std::string &name,
                                             const std::string &column, int columnId,
                                             const std::string &definition)
{
    // An empty name gets a generated one: "DF__" for type D, else "CK__", then up to 9 characters
    // of the table, up to 5 of the column plus "__" when there is a column, and 8 hex digits of
    // hex16(id), e.g. table Orders, column Qty gives "CK__Orders__Qty__" and 8 digits.
    std::string n = name;
    const bool systemNamed = n.empty();
    if (systemNamed)
        n = std::string(type[0] == 'D' ? "DF__" : "CK__") + o.table.substr(0, 9) + "__" +
            (column.empty() ? std::string() : column.substr(0, 5) + "__") + hex16(id).substr(0, 8);
    {
        // Names are unique per database and schema under the TSQL collation, checked before
        // anything for this constraint is written.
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
    addObject(m_db, o, id, n, type, o.objectId);
    Stmt k(m_db, "INSERT OR REPLACE INTO meta_cons VALUES (?1, ?2, ?3, ?4)");
    k.bindInt(1, id);
    k.bindInt(2, columnId);
    k.bindText(3, definition);
    // The last value records whether the name was generated.
    k.bindInt(4, systemNamed);
    k.step();
    return n;
}

void SessionImpl::recordColumnExtras(const ConstraintOwner &o, int columnId, const ColumnDef &d,
                                     int64_t defaultId, int64_t &nextId)
{
    // A nonzero defaultId means the column has a default; each column check draws its id from
    // nextId, which is advanced for the caller's later ids.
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
    // Table-level checks have no column row but are kept by the LEFT JOIN; ordering by name fixes
    // the order they are tested in, so the first failing one by name is reported.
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
    // The result is counted as 0 whether it comes back as an integer or as the text "0".
    return !((v.kind == Value::Kind::Int && v.i == 0) ||
             (v.kind == Value::Kind::Text && v.s == "0"));
}

void SessionImpl::enforceChecks(const TableInfo &t, const std::vector<CheckRule> &checks,
                                const std::vector<Value> &row, const char *statement)
{
    // The first failing check raises 547, naming the column only when the check belongs to one.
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

} // namespace demo
