// INSERT, UPDATE and DELETE.

#include "Catalog.h"
#include "SessionParts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>

namespace demo {

// ---- INSERT / UPDATE / DELETE ---------------------------------------------------------

Value SessionImpl::nextRowVersion(int dbid)
{
    // Increments the database's counter in meta_db and reads the new value back in the same
    // statement through RETURNING, so each call yields a number one above the previous one for
    // that dbid.
    Stmt st(m_db, "UPDATE meta_db SET dbts = dbts + 1 WHERE dbid = ?1 RETURNING dbts");
    st.bindInt(1, dbid);
    st.step();
    uint64_t n = uint64_t(st.intAt(0));
    Value v;
    v.kind = Value::Kind::Blob;
    // Packs the counter into 8 bytes with the most significant byte first; for example n = 258
    // gives 00 00 00 00 00 00 01 02, so comparing the blobs byte by byte follows numeric order.
    for (int i = 7; i >= 0; --i)
        v.s.push_back(char((n >> (8 * i)) & 0xFF));
    return v;
}

// The table's columns bound to one row's values, for expressions over that row alone.
Scope SessionImpl::rowScope(const TableInfo &t, const std::vector<Value> &row, Translation &tr)
{
    // Each column's value is bound as a parameter, and raw holds its placeholder text. Columns
    // follow t.cols order, so row[i] must line up with t.cols[i] and row must have at least that
    // many entries.
    Scope scope;
    Source src;
    src.exposed = t.name;
    for (size_t i = 0; i < t.cols.size(); ++i) {
        SrcCol c;
        c.name = t.cols[i].name;
        c.type = t.cols[i].type;
        c.raw = tr.bind(toStorage(row[i], c.type));
        c.calc = calcOf(c.raw, c.type);
        src.cols.push_back(c);
    }
    scope.sources.push_back(src);
    return scope;
}

void SessionImpl::fillComputed(const TableInfo &t, std::vector<Value> &row)
{
    // Tables with no computed column skip the parsing and translation work entirely.
    bool any = std::any_of(t.cols.begin(), t.cols.end(),
                           [](const ColInfo &c) { return !c.computed.empty(); });
    if (!any)
        return;
    Translation tr;
    Scope scope = rowScope(t, row, tr);
    // The scope was bound from the row before this loop, so a computed expression sees the row as
    // it was on entry, not the values that earlier iterations write into row.
    for (size_t i = 0; i < t.cols.size(); ++i) {
        if (t.cols[i].computed.empty())
            continue;
        ExprPtr e = parseExpression(t.cols[i].computed);
        TExpr x = translate(*e, scope, tr);
        Value v = evaluate(x, tr);
        // The result is converted from the expression's own type to the column type, then cut to
        // the column's length.
        row[i] =
            truncateTo(convertValue(v, x.type, t.cols[i].type, convertOptions()), t.cols[i].type);
    }
}

[[noreturn]] void SessionImpl::duplicateKey(const TableInfo &t, const std::vector<Value> &row)
{
    std::string msg = sqlite3_errmsg(m_db);
    // "UNIQUE constraint failed: t12.c1, t12.c2" names the columns of the index.
    std::set<int> cols;
    size_t p = msg.find(':');
    std::string list = p == std::string::npos ? "" : msg.substr(p + 1);
    // Each ".c" followed by digits adds one column id, since atoi stops at the first non-digit;
    // for example "t12.c1, t12.c2" gives {1, 2}.
    for (size_t k = 0; (k = list.find(".c", k)) != std::string::npos; k += 2)
        cols.insert(std::atoi(list.c_str() + k + 2));
    // The match is by set, so column order in the message and in the index does not matter. The
    // first unique index with exactly those column ids raises its error, and because
    // duplicateKeyOf never returns, the loop ends there.
    for (const auto &ix : t.indexes) {
        if (!ix.unique)
            continue;
        std::set<int> ic;
        for (int c : ix.cols)
            ic.insert(t.cols[size_t(c)].id);
        if (ic == cols)
            duplicateKeyOf(t, ix, row);
    }
    // Reached when no unique index has exactly the column ids named in the message; the SQLite
    // text is then passed on as error 50000.
    throw SqlError(50000, 16, "Storage error: " + msg, ErrorScope::Statement);
}

[[noreturn]] void SessionImpl::duplicateKeyOf(const TableInfo &t, const IndexInfo &ix,
                                              const std::vector<Value> &row)
{
    // The key lists the row's values in index-column order, separated by ", ", each rendered for
    // its column type by messageText.
    std::string key;
    for (size_t i = 0; i < ix.cols.size(); ++i)
        key += (i ? ", " : "") +
               messageText(row[size_t(ix.cols[i])], t.cols[size_t(ix.cols[i])].type);
    std::string obj = t.schemaName + "." + t.name;
    // A primary key or unique constraint reports 2627; a plain unique index reports 2601 with
    // different wording.
    if (ix.pk || ix.uc)
        throw SqlError(2627, 14,
                       std::string("Violation of ") + (ix.pk ? "PRIMARY KEY" : "UNIQUE KEY") +
                           " constraint '" + ix.name +
                           "'. Cannot insert duplicate key in object '" + obj +
                           "'. The duplicate key value is (" + key + ").",
                       ErrorScope::Statement);
    throw SqlError(2601, 14,
                   "Cannot insert duplicate key row in object '" + obj + "' with unique index '" +
                       ix.name + "'. The duplicate key value is (" + key + ").",
                   ErrorScope::Statement);
}

// SQLite lets a unique index hold many NULLs; SQL Server counts NULL as one value.
void SessionImpl::checkNullKeys(const TableInfo &t, const std::vector<Value> &row,
                                int64_t ownRowid)
{
    // Only unique indexes whose key holds at least one NULL in this row are looked up. Keys with
    // no NULL are left to SQLite's own index.
    for (const auto &ix : t.indexes) {
        if (!ix.unique)
            continue;
        bool anyNull = false;
        for (int c : ix.cols)
            anyNull |= row[size_t(c)].kind == Value::Kind::Null;
        if (!anyNull)
            continue;
        // ownRowid removes the row itself from the look-up. Callers pass -1 on INSERT and the
        // row's rowid on UPDATE, so an updated row never clashes with its own stored copy.
        std::string sql = "SELECT 1 FROM t" + std::to_string(t.objectId) + " WHERE rowid <> ?1";
        // IS treats NULL as equal to NULL, so a new key (NULL, 5) finds a stored (NULL, 5). Key
        // column i is compared with parameter ?(i+2).
        for (size_t i = 0; i < ix.cols.size(); ++i)
            sql += " AND c" + std::to_string(t.cols[size_t(ix.cols[i])].id) + " IS ?" +
                   std::to_string(i + 2);
        rejectTakenKey(t, ix, row, ownRowid, sql);
    }
}

// Runs a look-up for another row holding this row's key (rowid ?1, the key's values ?2...)
// and raises the duplicate-key error when there is one.
void SessionImpl::rejectTakenKey(const TableInfo &t, const IndexInfo &ix,
                                 const std::vector<Value> &row, int64_t ownRowid,
                                 const std::string &sql)
{
    // LIMIT 1 is enough, because one other row holding the key decides the outcome.
    Stmt q(m_db, sql + " LIMIT 1");
    q.bindInt(1, ownRowid);
    // The key values are bound in storage form, numbered as the callers built the SQL: rowid at
    // ?1, then index column i at ?(i+2).
    for (size_t i = 0; i < ix.cols.size(); ++i)
        q.bind(int(i + 2), toStorage(row[size_t(ix.cols[i])], t.cols[size_t(ix.cols[i])].type));
    if (q.step())
        duplicateKeyOf(t, ix, row);
}

// A unique key with a sql_variant column: values SQL Server takes as equal (int 5 and
// bigint 5, 'abc' as char and as varchar) are different encodings to SQLite's index.
void SessionImpl::checkVariantKeys(const TableInfo &t, const std::vector<Value> &row,
                                   int64_t ownRowid)
{
    // Looks only at unique indexes that contain a sql_variant column and, in this row, no NULL.
    for (const auto &ix : t.indexes) {
        if (!ix.unique)
            continue;
        bool anyVariant = false, anyNull = false;
        for (int c : ix.cols) {
            anyVariant |= t.cols[size_t(c)].type.id == TypeId::SqlVariant;
            anyNull |= row[size_t(c)].kind == Value::Kind::Null;
        }
        if (!anyVariant || anyNull) // NULLs are checkNullKeys' part
            continue;
        // This uses the same rowid exclusion and parameter numbering as checkNullKeys, so
        // rejectTakenKey can bind both look-ups the same way.
        std::string sql = "SELECT 1 FROM t" + std::to_string(t.objectId) + " WHERE rowid <> ?1";
        for (size_t i = 0; i < ix.cols.size(); ++i) {
            const ColInfo &c = t.cols[size_t(ix.cols[i])];
            const std::string column = "c" + std::to_string(c.id);
            const std::string value = "?" + std::to_string(i + 2);
            // Variant columns are compared with tsql_variant_cmp. String columns use = with the
            // TSQL collation. Other columns use IS, which matches the index's own equality for
            // non-NULL values.
            if (c.type.id == TypeId::SqlVariant)
                sql += " AND tsql_variant_cmp(" + column + ", " + value + ") = 0";
            else if (isStringType(c.type.id))
                sql += " AND " + column + " = " + value + " COLLATE TSQL";
            else
                sql += " AND " + column + " IS " + value;
        }
        rejectTakenKey(t, ix, row, ownRowid, sql);
    }
}

// Matches names case-insensitively and returns the position in t.cols of the first match, or -1
// when no column has that name.
int columnIndex(const TableInfo &t, const std::string &name)
{
    for (size_t i = 0; i < t.cols.size(); ++i)
        if (equalsNoCase(t.cols[i].name, name))
            return int(i);
    return -1;
}

// The identity number is converted from bigint to the column type. For types that isExactNumeric
// accepts, the value is replaced by the decimal text of next; for example 7 becomes Text "7",
// which takeIdentity can parse back with decimalParse.
Value identityValue(int64_t next, const ColumnType &t, const ConvertOptions &o)
{
    Value v;
    v.kind = Value::Kind::Int;
    v.i = next;
    v = convertValue(v, columnType(TypeId::BigInt), t, o);
    if (isExactNumeric(t.id)) {
        v.kind = Value::Kind::Text;
        v.s = std::to_string(next);
    }
    return v;
}

namespace {

// The table's columns an INSERT gives values to, as positions in the table.
std::vector<int> insertTargets(const Statement &st, const TableInfo &t, bool idInsert)
{
    // Returns positions in t.cols in the order the values will arrive, which is what givenValues
    // pairs them with.
    const size_t n = t.cols.size();
    std::vector<int> targets;
    // With no column list, IDENTITY_INSERT ON is rejected with 8101 unless DEFAULT VALUES is used.
    // Otherwise every column except identity and computed ones is a target, in table order.
    // DEFAULT VALUES leaves the list empty.
    if (st.columns.empty()) {
        if (idInsert && !st.defaultValues)
            throw SqlError(8101, 16,
                           "An explicit value for the identity column in table '" + t.qualified() +
                               "' can only be specified when a column list is used and "
                               "IDENTITY_INSERT is ON.");
        if (!st.defaultValues)
            for (size_t i = 0; i < n; ++i)
                if (!t.cols[i].identity && t.cols[i].computed.empty())
                    targets.push_back(int(i));
    } else {
        // Each listed name must exist (invalidColumn), appear once (264), not be computed (271),
        // and may name the identity column only with IDENTITY_INSERT ON (544).
        for (const auto &name : st.columns) {
            const int found = columnIndex(t, name);
            if (found < 0)
                throw err::invalidColumn(name);
            if (std::find(targets.begin(), targets.end(), found) != targets.end())
                throw SqlError(264, 16,
                               "The column name '" + name +
                                   "' is specified more than once in the SET clause or "
                                   "column list of an INSERT. A column cannot be assigned "
                                   "more than one value in the same clause. Modify the "
                                   "clause to make sure that a column is updated only once. "
                                   "If this statement updates or inserts columns into a "
                                   "view, column aliasing can conceal the duplication. "
                                   "Check those statements.");
            const ColInfo &c = t.cols[size_t(found)];
            if (!c.computed.empty())
                throw SqlError(271, 16,
                               "The column \"" + c.name +
                                   "\" cannot be modified because it is either a computed "
                                   "column or is the result of a UNION operator.");
            if (c.identity && !idInsert)
                throw SqlError(544, 16,
                               "Cannot insert explicit value for identity column in table '" +
                                   t.name + "' when IDENTITY_INSERT is set to OFF.",
                               ErrorScope::Statement);
            targets.push_back(found);
        }
    }
    // With IDENTITY_INSERT ON, the identity column must be a target. This also makes DEFAULT
    // VALUES fail with 545 on a table that has one.
    if (idInsert)
        for (size_t i = 0; i < n; ++i)
            if (t.cols[i].identity &&
                std::find(targets.begin(), targets.end(), int(i)) == targets.end())
                throw SqlError(545, 16,
                               "Explicit value must be specified for identity column in table '" +
                                   t.name +
                                   "' either when IDENTITY_INSERT is set to ON or when a "
                                   "replication user is inserting into a NOT FOR "
                                   "REPLICATION identity column.",
                               ErrorScope::Statement);
    return targets;
}

// Every row gives one value per target column.
void checkRowWidths(const Statement &st, const std::vector<std::vector<ExprPtr>> &rows,
                    size_t targets)
{
    // Without a column list any mismatch is 213. With a list, too many values gives 110 and too
    // few gives 109; for example 3 listed columns with 4 values gives 110.
    for (const auto &r : rows) {
        if (r.size() != targets) {
            if (st.columns.empty())
                throw SqlError(213, 16,
                               "Column name or number of supplied values does not match table "
                               "definition.");
            if (r.size() > targets)
                throw SqlError(110, 15,
                               "There are fewer columns in the INSERT statement than values "
                               "specified in the VALUES clause. The number of values in the "
                               "VALUES clause must match the number of columns specified in "
                               "the INSERT statement.");
            throw SqlError(109, 15,
                           "There are more columns in the INSERT statement than values "
                           "specified in the VALUES clause. The number of values in the VALUES "
                           "clause must match the number of columns specified in the INSERT "
                           "statement.");
        }
    }
}

// Writes every column, with parameters numbered by position in t.cols rather than by column id.
// For example, table 12 with column ids 1 and 3 gives "INSERT INTO t12 (c1, c3) VALUES (?1, ?2)".
std::string insertSql(const TableInfo &t)
{
    const size_t n = t.cols.size();
    std::string sql = "INSERT INTO t" + std::to_string(t.objectId) + " (";
    for (size_t i = 0; i < n; ++i)
        sql += (i ? ", c" : "c") + std::to_string(t.cols[i].id);
    sql += ") VALUES (";
    for (size_t i = 0; i < n; ++i)
        sql += (i ? ", ?" : "?") + std::to_string(i + 1);
    sql += ")";
    return sql;
}

} // namespace

// The rows one INSERT adds, and the identity values it takes on the way.
struct SessionImpl::RowInsert
{
    RowInsert(SessionImpl &session, const TableInfo &table, const std::vector<int> &columns)
        : s(session)
        , t(table)
        , targets(columns)
    {}

    // These are references, so the session, table and targets vector must outlive the RowInsert.
    SessionImpl &s;
    const TableInfo &t;
    const std::vector<int> &targets;
    // The position of the identity column, or -1 when the table has none. readLastIdentity sets
    // it, keeping the last identity column it finds.
    int identityCol = -1;
    // A flag and a value rather than an optional: GCC mistakes the optional's payload for
    // uninitialized here.
    bool haveLast = false;
    // lastValue is the running last identity value through the statement; haveLast says whether
    // there is one yet.
    int64_t lastValue = 0;
    bool hadLast = false;
    // hadLast and storedLast are a snapshot of what meta_col held, used by saveLastIdentity to
    // write only when the value moved.
    int64_t storedLast = 0;
    // The identity value most recently generated or given in this statement; runInsert copies it
    // to m_lastIdentity after commit.
    std::optional<int64_t> generated;

    void readLastIdentity();
    std::vector<Value> rowOf(const std::vector<ExprPtr> &r);
    void givenValues(const std::vector<ExprPtr> &r, std::vector<Value> &row,
                     std::vector<bool> &given);
    Value nextIdentity(const ColInfo &c);
    void takeIdentity(const ColInfo &c, const Value &given);
    void saveLastIdentity();
};

// Read under the write lock: another session may have taken values since the table was
// loaded.
void SessionImpl::RowInsert::readLastIdentity()
{
    // Must run before any rowOf call. A NULL lastval, as left by TRUNCATE TABLE, counts as no
    // value, so the next generated identity starts at the seed.
    for (size_t i = 0; i < t.cols.size(); ++i)
        if (t.cols[i].identity)
            identityCol = int(i);
    if (identityCol >= 0) {
        Stmt last(s.m_db, "SELECT lastval FROM meta_col WHERE object_id = ?1 AND column_id = ?2 "
                          "AND lastval IS NOT NULL");
        last.bindInt(1, t.objectId);
        last.bindInt(2, t.cols[size_t(identityCol)].id);
        if (last.step()) {
            haveLast = true;
            lastValue = last.intAt(0);
        }
    }
    hadLast = haveLast;
    storedLast = lastValue;
}

// One row of values: those given, then row versions, identities and defaults.
std::vector<Value> SessionImpl::RowInsert::rowOf(const std::vector<ExprPtr> &r)
{
    // The row starts as n default Values. Columns that are neither given nor filled below stay
    // Null for runInsert's NOT NULL check.
    const size_t n = t.cols.size();
    std::vector<Value> row(n);
    std::vector<bool> given(n, false);
    givenValues(r, row, given);
    // Timestamp columns always get a fresh row version. Identity columns are generated when not
    // given and recorded when given. Defaults apply only to ungiven, non-computed columns that
    // declare one.
    for (size_t i = 0; i < n; ++i) {
        const ColInfo &c = t.cols[i];
        if (c.type.id == TypeId::Timestamp) {
            row[i] = s.nextRowVersion(t.dbid);
        } else if (c.identity && !given[i]) {
            row[i] = nextIdentity(c);
        } else if (c.identity && given[i]) {
            takeIdentity(c, row[i]);
        } else if (!given[i] && c.computed.empty() && !c.dflt.empty()) {
            row[i] = s.valueOf(*parseExpression(c.dflt), c.type);
        }
        // Values too long for the column raise the truncation error before truncateTo trims what
        // remains.
        if (!fitsLength(row[i], c.type))
            throw truncationError();
        row[i] = truncateTo(row[i], c.type); // trailing blanks beyond the length go
    }
    return row;
}

void SessionImpl::RowInsert::givenValues(const std::vector<ExprPtr> &r, std::vector<Value> &row,
                                         std::vector<bool> &given)
{
    // r[k] pairs with targets[k]; checkRowWidths has already ensured the sizes match.
    for (size_t k = 0; k < targets.size(); ++k) {
        const Expr &e = *r[k];
        size_t ci = size_t(targets[k]);
        const ColInfo &c = t.cols[ci];
        // The DEFAULT keyword leaves the column ungiven, so rowOf fills it with its identity, row
        // version or default.
        if (e.kind == Expr::Kind::Function && e.op == "DEFAULT")
            continue;
        Translation tr;
        // The scope is empty, so VALUES expressions cannot name table columns.
        Scope scope;
        TExpr x = s.translate(e, scope, tr);
        // A comparison such as a = b is not a value here and is reported as a syntax error near
        // "=".
        if (x.boolean)
            throw err::syntaxNear("=", false);
        Value v = s.evaluate(x, tr);
        // A NULL for a timestamp column is accepted and treated like DEFAULT, since the column is
        // skipped without being marked given.
        if (c.type.id == TypeId::Timestamp && v.kind != Value::Kind::Null)
            throw SqlError(273, 16,
                           "Cannot insert an explicit value into a timestamp column. Use "
                           "INSERT with a column list to exclude the timestamp column, or "
                           "insert a DEFAULT into the timestamp column.",
                           ErrorScope::Statement);
        if (c.type.id == TypeId::Timestamp)
            continue;
        row[ci] = convertValue(v, x.type, c.type, s.convertOptions());
        given[ci] = true;
    }
}

Value SessionImpl::RowInsert::nextIdentity(const ColInfo &c)
{
    // For example, seed 1 and increment 1 with no last value give 1, and a last value of 5 gives
    // 6. With increment -2 and last value 10, the result is 8.
    int64_t next = haveLast ? lastValue + c.increment : c.seed;
    Value v = identityValue(next, c.type, s.convertOptions());
    haveLast = true;
    lastValue = next;
    generated = next;
    return v;
}

// A value given for the identity (IDENTITY_INSERT ON) moves the last value past it.
void SessionImpl::RowInsert::takeIdentity(const ColInfo &c, const Value &given)
{
    // An Int is used as is. A Text value, which is the exact-numeric form from identityValue, is
    // parsed with decimalParse. Any other kind counts as 0.
    __int128 m = 0;
    int sc = 0;
    int64_t v = given.kind == Value::Kind::Int ? given.i : 0;
    if (given.kind == Value::Kind::Text && decimalParse(given.s, m, sc))
        v = int64_t(m);
    // The last value moves only in the increment's direction. With increment 1 and last value 10,
    // giving 7 leaves 10 and giving 15 moves it to 15; negative increments mirror this.
    if (!haveLast || (c.increment > 0 ? v > lastValue : v < lastValue)) {
        haveLast = true;
        lastValue = v;
    }
    // generated takes the given value even when the last value does not move.
    generated = v;
}

void SessionImpl::RowInsert::saveLastIdentity()
{
    // Writes only when a value exists and differs from what was read. haveLast can only be true
    // when identityCol was found, so the column index is valid here.
    if (haveLast && (!hadLast || storedLast != lastValue)) {
        Stmt up(s.m_db,
                "UPDATE meta_col SET lastval = ?1 WHERE object_id = ?2 AND column_id = ?3");
        up.bindInt(1, lastValue);
        up.bindInt(2, t.objectId);
        up.bindInt(3, t.cols[size_t(identityCol)].id);
        up.step();
    }
}

void SessionImpl::runInsert(const Statement &st, ResultSink &sink)
{
    // Looked up once per statement; every row below is checked against these rules.
    TableInfo t = requireUserTable(st.object);
    const std::vector<CheckRule> checks = loadChecks(t.objectId);
    const size_t n = t.cols.size();
    // IDENTITY_INSERT counts only when m_identityInsert names this table's object id.
    const std::vector<int> targets = insertTargets(st, t, m_identityInsert == t.objectId);
    // The 1000-row limit counts only VALUES rows; rows from a SELECT are appended afterwards and
    // are not counted.
    if (st.rows.size() > 1000)
        throw SqlError(10738, 15,
                       "The number of row value expressions in the INSERT statement exceeds the "
                       "maximum allowed number of 1000 row values.");
    std::vector<std::vector<ExprPtr>> rows = st.rows;
    // DEFAULT VALUES becomes one row with no expressions, which matches the empty target list.
    if (st.defaultValues)
        rows.assign(1, {});
    // Each fetched value becomes a literal expression, so SELECT rows go through the same
    // givenValues path as VALUES rows. Storage columns are decoded with fromStorage and computed
    // ones with fromNative.
    if (st.select) {
        // The query runs to completion first; its rows are then inserted like VALUES rows.
        Translation tr;
        SelectSql q = translateSelect(*st.select, nullptr, tr, false);
        Stmt sel(m_db, q.sql);
        sel.bindAll(tr.binds);
        while (sel.step()) {
            std::vector<ExprPtr> r;
            for (size_t i = 0; i < q.cols.size(); ++i) {
                auto e = std::make_shared<Expr>();
                e->kind = Expr::Kind::Literal;
                e->type = q.cols[i].meta.type;
                Value native = sel.valueAt(int(i));
                e->value =
                    q.cols[i].storage ? fromStorage(native, e->type) : fromNative(native, e->type);
                r.push_back(e);
            }
            rows.push_back(std::move(r));
        }
    }
    checkRowWidths(st, rows, targets.size());

    // Everything from here runs inside one write transaction: the rows, the row-version bumps and
    // the identity update. commit is reached only after every row succeeds.
    WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
    Stmt ins(m_db, insertSql(t));
    RowInsert insert(*this, t, targets);
    // Read after the transaction opens, as readLastIdentity requires.
    insert.readLastIdentity();
    uint64_t count = 0;
    // Each row goes through the same order: values, computed columns, CHECK rules, NOT NULL,
    // binding, key look-ups, and then the insert itself.
    for (const auto &r : rows) {
        std::vector<Value> row = insert.rowOf(r);
        fillComputed(t, row);
        enforceChecks(t, checks, row, "INSERT");
        for (size_t i = 0; i < n; ++i) {
            const ColInfo &c = t.cols[i];
            // Computed columns are exempt from the NOT NULL check.
            if (row[i].kind == Value::Kind::Null && !c.nullable && c.computed.empty())
                throw SqlError(515, 16,
                               "Cannot insert the value NULL into column '" + c.name +
                                   "', table '" + t.qualified() +
                                   "'; column does not allow nulls. INSERT fails.",
                               ErrorScope::Statement);
            ins.bind(int(i + 1), toStorage(row[i], c.type));
        }
        // -1 stands for a row that has no rowid yet.
        checkNullKeys(t, row, -1);
        checkVariantKeys(t, row, -1);
        int rc = ins.stepRaw();
        // The statement is reset before any error is raised, so it can be reused for the next row;
        // sqlite3_errmsg still holds the failure text for duplicateKey.
        ins.reset();
        // A constraint failure is turned into 2627 or 2601 when a unique index can be found, and
        // into 50000 otherwise.
        if (rc == SQLITE_CONSTRAINT)
            duplicateKey(t, row);
        if (rc != SQLITE_DONE)
            throw storageError(m_db);
        ++count;
    }
    // The new last identity is stored inside the transaction, before commit.
    insert.saveLastIdentity();
    txn.commit();
    // A table without an identity column leaves m_lastIdentity as it was.
    if (insert.generated)
        m_lastIdentity = insert.generated;
    m_lastRowCount = int64_t(count);
    // m_noCount decides whether the count is reported to the client.
    sink.done(count, !m_noCount, false);
}

void SessionImpl::runUpdate(const Statement &st, ResultSink &sink)
{
    TableInfo t = requireUserTable(st.object);
    const std::vector<CheckRule> checks = loadChecks(t.objectId);
    const size_t n = t.cols.size();
    Translation tr;
    Scope scope;
    // The updated table becomes the scope's only source, so SET and WHERE expressions can name its
    // columns.
    const Source src = writtenTable(st.object, scope, tr);
    const std::string table = src.fromSql;
    std::vector<std::pair<size_t, TExpr>> sets;
    // Each SET target is checked: unknown names fail, and so do identity (8102), computed (271)
    // and timestamp (272) columns. DEFAULT becomes the column's default, or a NULL constant when
    // it has none.
    for (const auto &[name, e] : st.sets) {
        const int found = columnIndex(t, name);
        if (found < 0)
            throw err::invalidColumn(name);
        const ColInfo &c = t.cols[size_t(found)];
        if (c.identity)
            throw SqlError(8102, 16, "Cannot update identity column '" + c.name + "'.");
        if (!c.computed.empty())
            throw SqlError(271, 16,
                           "The column \"" + c.name +
                               "\" cannot be modified because it is either a computed column "
                               "or is the result of a UNION operator.");
        if (c.type.id == TypeId::Timestamp)
            throw SqlError(272, 16, "Cannot update a timestamp column.");
        TExpr x;
        if (e->kind == Expr::Kind::Function && e->op == "DEFAULT") {
            if (c.dflt.empty())
                x = constant(Value{}, c.type, tr);
            else
                x = translate(*parseExpression(c.dflt), scope, tr);
        } else {
            x = translate(*e, scope, tr);
        }
        if (x.boolean)
            throw err::syntaxNear("=", false);
        sets.emplace_back(size_t(found), x);
    }
    // The result layout is rowid at index 0, the table's columns at 1..n, and SET value k at
    // n+1+k. For example, 2 columns and 1 SET put the new value at index 3.
    std::string sql = "SELECT " + src.sqlAlias + ".rowid";
    for (const auto &c : src.cols)
        sql += ", " + c.raw;
    // The stored form where there is one: the computing form of money and decimal is a
    // float, which cannot hold every value (-922337203685477.5808 among them).
    for (const auto &s : sets)
        sql += ", " + (s.second.raw.empty() ? s.second.sql : s.second.raw);
    sql += " FROM " + table + " AS " + src.sqlAlias;
    sql += rowFilter(st, scope, tr);
    // The transaction opens before the read, so the rows are read and rewritten in the same
    // transaction.
    WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
    struct Pending
    {
        int64_t rowid;
        std::vector<Value> row;
    };
    std::vector<Pending> pending;
    {
        Stmt q(m_db, sql);
        q.bindAll(tr.binds);
        while (q.step()) {
            Pending p;
            p.rowid = q.intAt(0);
            p.row.resize(n);
            for (size_t i = 0; i < n; ++i)
                p.row[i] = fromStorage(q.valueAt(int(i + 1)), t.cols[i].type);
            for (size_t k = 0; k < sets.size(); ++k) {
                const ColInfo &c = t.cols[sets[k].first];
                const TExpr &x = sets[k].second;
                const Value native = q.valueAt(int(n + 1 + k));
                // Constant SETs use their value directly. The others are decoded from computing
                // form, or from stored form when raw was selected.
                const Value v = x.isConst       ? x.value
                                : x.raw.empty() ? fromNative(native, x.type)
                                                : fromStorage(native, x.type);
                p.row[sets[k].first] =
                    convertValue(v, sets[k].second.type, c.type, convertOptions());
            }
            pending.push_back(std::move(p));
        }
    }
    // Every column is rewritten, with rowid last. For example, with n = 2 this gives "UPDATE t12
    // SET c1 = ?1, c3 = ?2 WHERE rowid = ?3".
    std::string upd = "UPDATE t" + std::to_string(t.objectId) + " SET ";
    for (size_t i = 0; i < n; ++i)
        upd += (i ? ", c" : "c") + std::to_string(t.cols[i].id) + " = ?" + std::to_string(i + 1);
    upd += " WHERE rowid = ?" + std::to_string(n + 1);
    Stmt u(m_db, upd);
    for (auto &p : pending) {
        for (size_t i = 0; i < n; ++i) {
            const ColInfo &c = t.cols[i];
            // Each updated row gets a new row version in its timestamp column.
            if (c.type.id == TypeId::Timestamp)
                p.row[i] = nextRowVersion(t.dbid);
            if (!fitsLength(p.row[i], c.type))
                throw truncationError();
            p.row[i] = truncateTo(p.row[i], c.type);
        }
        // Computed columns are refreshed from the new values before the CHECK rules see the row.
        fillComputed(t, p.row);
        enforceChecks(t, checks, p.row, "UPDATE");
        for (size_t i = 0; i < n; ++i) {
            const ColInfo &c = t.cols[i];
            if (p.row[i].kind == Value::Kind::Null && !c.nullable && c.computed.empty())
                throw SqlError(515, 16,
                               "Cannot insert the value NULL into column '" + c.name +
                                   "', table '" + t.qualified() +
                                   "'; column does not allow nulls. UPDATE fails.",
                               ErrorScope::Statement);
            u.bind(int(i + 1), toStorage(p.row[i], c.type));
        }
        u.bindInt(int(n + 1), p.rowid);
        // Passing the row's own rowid keeps its old key from counting as a duplicate.
        checkNullKeys(t, p.row, p.rowid);
        checkVariantKeys(t, p.row, p.rowid);
        int rc = u.stepRaw();
        u.reset();
        if (rc == SQLITE_CONSTRAINT)
            duplicateKey(t, p.row);
        if (rc != SQLITE_DONE)
            throw storageError(m_db);
    }
    txn.commit();
    // Every selected row is updated or the statement throws, so the collected count is the number
    // of rows changed.
    m_lastRowCount = int64_t(pending.size());
    sink.done(pending.size(), !m_noCount, false);
}

// The WHERE and TOP of an UPDATE or DELETE as SQLite's WHERE and LIMIT clauses.
Source SessionImpl::writtenTable(const ObjectName &n, Scope &scope, Translation &tr)
{
    // Resolves the name as a single FROM item and adds it as the scope's source, returning it for
    // its SQL text, alias and columns.
    FromItem fi;
    fi.table = n;
    Source src = resolveSource(fi, tr, nullptr);
    scope.sources.push_back(src);
    return src;
}

std::string SessionImpl::rowFilter(const Statement &st, const Scope &scope, Translation &tr)
{
    // A WHERE that is not boolean is rejected as a syntax error near WHERE.
    std::string sql;
    if (st.where) {
        TExpr w = translate(*st.where, scope, tr);
        if (!w.boolean)
            throw err::syntaxNear("WHERE", true);
        sql += " WHERE " + w.sql;
    }
    if (st.top) {
        // TOP is evaluated once, converted to bigint and bound as the LIMIT parameter; for example
        // TOP (5) adds " LIMIT ?k" with 5 bound. Nothing orders the rows, so which rows LIMIT
        // picks is left to SQLite.
        TExpr tp = translate(*st.top, scope, tr);
        Value nv =
            convertValue(evaluate(tp, tr), tp.type, columnType(TypeId::BigInt), convertOptions());
        sql += " LIMIT " + tr.bind(nv);
    }
    return sql;
}

void SessionImpl::runDelete(const Statement &st, ResultSink &sink)
{
    TableInfo t = requireUserTable(st.object);
    Translation tr;
    Scope scope;
    const Source src = writtenTable(st.object, scope, tr);
    const std::string table = src.fromSql;
    // Selecting rowids in a subquery lets the alias, WHERE and LIMIT from rowFilter apply. A
    // default SQLite build does not accept LIMIT on DELETE directly.
    std::string sql = "DELETE FROM " + table + " WHERE rowid IN (SELECT " + src.sqlAlias +
                      ".rowid FROM " + table + " AS " + src.sqlAlias;
    sql += rowFilter(st, scope, tr);
    sql += ")";
    WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
    Stmt d(m_db, sql);
    d.bindAll(tr.binds);
    d.step();
    // sqlite3_changes gives the number of rows removed by this DELETE.
    uint64_t count = uint64_t(sqlite3_changes(m_db));
    // st.flag marks TRUNCATE TABLE. Clearing lastval makes readLastIdentity find no value, so the
    // next insert starts again at the seed.
    if (st.flag) {
        Stmt reset(m_db, "UPDATE meta_col SET lastval = NULL WHERE object_id = ?1");
        reset.bindInt(1, t.objectId);
        reset.step();
    }
    txn.commit();
    m_lastRowCount = int64_t(count);
    if (st.flag) // TRUNCATE TABLE reports no count
        sink.done(0, false, false);
    else
        sink.done(count, !m_noCount, false);
}

} // namespace demo
