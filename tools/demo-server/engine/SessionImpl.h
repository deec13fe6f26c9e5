#pragma once

#include "Ast.h"
#include "Engine.h"
#include "Storage.h"
#include "Types.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace demo {

struct CaseLess
{
    bool operator()(const std::string &a, const std::string &b) const;
};

struct ColInfo
{
    int id = 0;
    std::string name;
    ColumnType type;
    bool sysname = false;
    bool nullable = true;
    bool identity = false;
    int64_t seed = 1, increment = 1;
    std::optional<int64_t> last;
    std::string computed; // T-SQL text of a computed column
    std::string dflt;     // T-SQL text of the default
};

struct IndexInfo
{
    int id = 0;
    std::string name;
    int type = 2;
    bool unique = false, pk = false, uc = false;
    std::vector<int> cols; // positions in TableInfo::cols
};

struct TableInfo
{
    int64_t objectId = 0;
    int dbid = 0;
    std::string dbName, schemaName, name;
    std::vector<ColInfo> cols;
    std::vector<IndexInfo> indexes;
    int64_t genRows = -1; // generated table: number of rows
    std::string qualified() const { return dbName + "." + schemaName + "." + name; }
};

// A column visible in a query: its SQL Server description and two SQLite forms, `raw`
// (the stored form, streamed as is) and `calc` (the form that compares and computes).
struct SrcCol
{
    std::string name;
    ColumnType type;
    std::string raw, calc;
    bool nullable = true, identity = false, computed = false;
};

struct Source
{
    std::string exposed; // alias, else the table name
    bool aliased = false;
    ObjectName object;
    std::string sqlAlias;
    std::string fromSql; // the SQLite table or subquery the alias stands for
    std::vector<SrcCol> cols;
};

struct Scope
{
    std::vector<Source> sources;
    const Scope *parent = nullptr;
};

struct TExpr
{
    std::string sql; // calc form
    std::string raw; // stored form, when the expression is a stored column or a constant
    ColumnType type;
    bool isConst = false;
    Value value; // constants: the value in its storage form
    bool nullable = true, identity = false, computed = false;
    bool boolean = false;
    std::string name; // column name for result sets
};

struct OutCol
{
    ColumnMeta meta;
    bool storage = false; // the SQLite value is the storage form of meta.type
};

struct Translation
{
    std::vector<Value> binds;
    int aliases = 0;
    std::string bind(const Value &v);
};

struct Variable
{
    ColumnType type;
    Value value;
};

// The table that a constraint belongs to, for naming and recording it.
struct ConstraintOwner
{
    int dbid = 0;
    int64_t schemaId = 0;
    int64_t objectId = 0;
    std::string table;
    std::string crdate;
};

// A CHECK constraint as INSERT and UPDATE test it.
struct CheckRule
{
    std::string name, definition, column; // column: empty for a table constraint
};

class EngineState;

class SessionImpl : public Session
{
public:
    SessionImpl(EngineState &engine, int dbid, const std::string &dbName);
    ~SessionImpl() override;

    std::string currentDatabase() const override { return m_dbName; }
    void executeBatch(const std::string &sql, ResultSink &sink) override;
    void executeSql(const std::string &sql, const std::string &declaration,
                    const std::vector<Parameter> &params, ResultSink &sink) override;
    int32_t prepare(const std::string &sql, const std::string &declaration) override;
    void execute(int32_t handle, const std::vector<Parameter> &params, ResultSink &sink) override;
    void unprepare(int32_t handle) override;
    // BEGIN TRAN nests; changes are kept from the first write until the outermost COMMIT or
    // any ROLLBACK. Reads outside written data see other sessions' commits (read committed).
    void beginTransaction() override { ++m_tranCount; }
    void commit() override { endTransaction(true); }
    void rollback() override;

    // Used by the SQL functions registered on the connection.
    sqlite3 *db() const { return m_db; }
    int currentDbid() const { return m_dbid; }
    DateOrder dateOrder() const { return m_dateOrder; }
    std::optional<int> dbidOf(const std::string &name);
    std::optional<int> schemaIdOf(int dbid, const std::string &name);
    std::optional<int64_t> objectIdOf(const std::string &name, const std::string &type);
    // An error raised inside a SQL function, rethrown with its number once SQLite stops.
    static void throwPendingError()
    {
        if (auto e = takeFunctionError())
            throw *e;
    }

private:
    friend struct FunctionCall; // the rules of built-in functions translate through the session

    EngineState &m_engine;
    Connection m_db;
    int m_dbid;
    std::string m_dbName;
    DateOrder m_dateOrder = DateOrder::MDY;
    std::string m_language = "us_english";
    int64_t m_identityInsert = 0;
    std::string m_identityInsertName;
    int m_tranCount = 0;
    bool m_writeTxnOpen = false;
    void endTransaction(bool outermost);
    std::optional<int64_t> m_lastIdentity;
    int64_t m_lastRowCount = 0;
    struct Prepared
    {
        std::string sql, declaration;
    };
    std::map<int32_t, Prepared> m_prepared;
    int32_t m_nextHandle = 1;
    std::map<std::string, Variable, CaseLess> m_vars;
    bool m_cancelled = false;
    bool m_noCount = false;   // SET NOCOUNT ON: statements report no row counts
    bool m_fmtOnly = false;   // SET FMTONLY ON: queries describe their columns, nothing runs
    bool m_xactAbort = false; // SET XACT_ABORT ON: errors end the batch and the transaction
    bool m_noExec = false;    // SET NOEXEC ON: statements are compiled, not run

    void runBatch(const std::string &sql, ResultSink &sink);
    void bindParameters(const std::string &declaration, const std::vector<Parameter> &params);
    void runStatement(const Statement &st, ResultSink &sink, bool first);
    void runTransaction(const Statement &st, ResultSink &sink);
    void runIf(const Statement &st, ResultSink &sink);
    void runPrint(const Statement &st, ResultSink &sink);
    void runSelect(const Statement &st, ResultSink &sink);
    void runInsert(const Statement &st, ResultSink &sink);
    void runUpdate(const Statement &st, ResultSink &sink);
    void runDelete(const Statement &st, ResultSink &sink);
    std::string rowFilter(const Statement &st, const Scope &scope, Translation &tr);
    // The table UPDATE or DELETE writes, as the only source of the statement's scope.
    Source writtenTable(const ObjectName &n, Scope &scope, Translation &tr);
    void runCreateDatabase(const Statement &st, ResultSink &sink);
    void runDropDatabase(const Statement &st, ResultSink &sink);
    void runCreateSchema(const Statement &st, ResultSink &sink);
    void runCreateTable(const Statement &st, ResultSink &sink);
    void runCreateIndex(const Statement &st, ResultSink &sink);
    void runDropTable(const Statement &st, ResultSink &sink);
    void runUse(const Statement &st, ResultSink &sink);
    void runSet(const Statement &st, ResultSink &sink);
    void runAlterTable(const Statement &st, ResultSink &sink);
    // The steps of the longer statements, each defined with its statement.
    struct TableAlter;
    struct RowInsert;

    // constraints: recorded with their column or table, tested on every written row
    void recordColumnExtras(const ConstraintOwner &o, int columnId, const ColumnDef &d,
                            int64_t defaultId, int64_t &nextId);
    std::string addConstraintObject(const ConstraintOwner &o, int64_t id, const char *type,
                                    const std::string &name, const std::string &column,
                                    int columnId, const std::string &definition);
    std::vector<CheckRule> loadChecks(int64_t objectId);
    void enforceChecks(const TableInfo &t, const std::vector<CheckRule> &checks,
                       const std::vector<Value> &row, const char *statement);
    bool checkHolds(const TableInfo &t, const std::string &definition,
                    const std::vector<Value> &row);
    std::vector<std::pair<int64_t, std::vector<Value>>> readAllRows(const TableInfo &t);
    // A computed column's type from its definition, over a scope of the table's columns.
    void typeComputedColumn(ColumnDef &d, const Scope &scope, Translation &tr);

    // name resolution
    std::optional<TableInfo> loadTable(const ObjectName &n);
    TableInfo requireUserTable(const ObjectName &n);
    Source resolveSource(const FromItem &f, Translation &tr, const Scope *parent);

    // translation
    struct SelectSql
    {
        std::string sql;
        std::vector<OutCol> cols;
        std::vector<TExpr> items;
    };
    SelectSql translateSelect(const Select &s, const Scope *parent, Translation &tr,
                              bool calcProjection);
    SelectSql translateUnion(const Select &s, const Scope *parent, Translation &tr);
    std::string fromClause(const Select &s, Scope &scope, Translation &tr);
    std::string orderByClause(const Select &s, const SelectSql &out, const Scope &scope,
                              Translation &tr);
    TExpr translate(const Expr &e, const Scope &scope, Translation &tr);
    TExpr translateColumn(const Expr &e, const Scope &scope);
    TExpr translateFunction(const Expr &e, const Scope &scope, Translation &tr);
    TExpr translateBinary(const Expr &e, const Scope &scope, Translation &tr);
    TExpr translateVariable(const Expr &e, Translation &tr);
    TExpr translateUnary(const Expr &e, const Scope &scope, Translation &tr);
    TExpr translateCast(const Expr &e, const Scope &scope, Translation &tr);
    TExpr translateCase(const Expr &e, const Scope &scope, Translation &tr);
    TExpr translateOperand(const Expr &e, const Scope &scope, Translation &tr);
    TExpr constant(const Value &v, const ColumnType &t, Translation &tr);
    void coerce(TExpr &c, const ColumnType &target, Translation &tr);
    // A value in the stored form of a sql_variant (the variant itself, or the other side of
    // a comparison with one), as SQL text.
    std::string asVariant(const TExpr &e, Translation &tr);
    std::string compare(TExpr a, const std::string &op, TExpr b, Translation &tr);
    Value evaluate(const TExpr &e, Translation &tr);
    // An expression that reads no row (a default, a variable's value) run once, in type t.
    Value valueOf(const Expr &e, const ColumnType &t);
    ConvertOptions convertOptions(bool explicitCast = false) const
    {
        return ConvertOptions{m_dateOrder, explicitCast};
    }

    // writing rows
    void fillComputed(const TableInfo &t, std::vector<Value> &row);
    Scope rowScope(const TableInfo &t, const std::vector<Value> &row, Translation &tr);
    Value nextRowVersion(int dbid);
    [[noreturn]] void duplicateKey(const TableInfo &t, const std::vector<Value> &row);
    [[noreturn]] void duplicateKeyOf(const TableInfo &t, const IndexInfo &ix,
                                     const std::vector<Value> &row);
    void checkNullKeys(const TableInfo &t, const std::vector<Value> &row, int64_t ownRowid);
    void checkVariantKeys(const TableInfo &t, const std::vector<Value> &row, int64_t ownRowid);
    void rejectTakenKey(const TableInfo &t, const IndexInfo &ix, const std::vector<Value> &row,
                        int64_t ownRowid, const std::string &sql);
};

class EngineState
{
public:
    std::string path;
};

Connection openConnection(const std::string &path);
Value fromStorage(const Value &native, const ColumnType &t);
// fromStorage on a value in place; only a sql_variant changes.
void fromStorageInPlace(Value &v, const ColumnType &t);
Value toStorage(const Value &v, const ColumnType &t);
Value fromNative(const Value &native, const ColumnType &t);
std::string calcOf(const std::string &raw, const ColumnType &t);

} // namespace demo
