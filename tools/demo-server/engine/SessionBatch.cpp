// Batches, RPC calls and the dispatch of statements.

#include "Catalog.h"
#include "SessionParts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>

namespace demo {

namespace {

// Wraps an unexpected C++ exception as error 50000, state 1, severity 16, carrying the exception's
// own text; the line is 1 until a caller sets the statement's line.
Message internalError(const std::exception &e)
{
    return Message{50000, 1, 16, std::string("Internal error of the demo server: ") + e.what(), 1};
}

// Runs the step before a batch; its error ends the batch there. False when it failed.
template <class Step> bool prepared(ResultSink &sink, Step step)
{
    try {
        step();
        return true;
    } catch (const SqlError &e) {
        sink.message(e.message());
    } catch (const std::exception &e) {
        sink.message(internalError(e));
    }
    // The done with its error flag set closes the failed step's reply, so callers must return at
    // once when this gives false and send nothing more for the batch.
    sink.done(0, false, true);
    return false;
}

} // namespace

// ---- batches ------------------------------------------------------------------------

void SessionImpl::executeBatch(const std::string &sql, ResultSink &sink)
{
    // Variables from earlier batches are discarded, so a plain batch starts with none; executeSql
    // fills the map with bound parameters and enters at runBatch instead, so they survive into its
    // statements.
    m_vars.clear();
    runBatch(sql, sink);
}

void SessionImpl::runBatch(const std::string &sql, ResultSink &sink)
{
    // Reset for each batch and tested after each statement, so a flag raised while one statement
    // runs stops the rest of this batch only.
    m_cancelled = false;
    std::vector<Statement> stmts;
    // A parse error anywhere in the text is reported before any statement runs, so nothing in a
    // batch with a syntax error is executed.
    if (!prepared(sink, [&] { stmts = parseBatch(sql); }))
        return;
    for (size_t i = 0; i < stmts.size(); ++i) {
        // Client cancellation is polled only between statements; a statement already running
        // finishes first.
        if (sink.cancelled())
            return;
        const Statement &st = stmts[i];
        try {
            // Only the batch's first statement gets first set, which runStatement needs to accept
            // CREATE SCHEMA.
            runStatement(st, sink, i == 0);
        } catch (const SqlError &e) {
            Message m = e.message();
            if (m.line <= 1)
                m.line = st.line;
            sink.message(m);
            sink.done(0, false, true);
            // XACT_ABORT ON: a run-time error ends the batch and rolls the transaction back.
            if (m_xactAbort) {
                if (m_tranCount > 0)
                    rollback();
                return;
            }
            // A Batch-scope error stops here; any other scope falls through, so the next statement
            // still runs.
            if (e.scope() == ErrorScope::Batch)
                return;
        } catch (const std::exception &e) {
            // Anything unexpected ends the batch with a message; the session stays usable.
            Message m = internalError(e);
            m.line = st.line;
            sink.message(m);
            sink.done(0, false, true);
            return;
        }
        if (m_cancelled)
            return;
    }
}

void SessionImpl::bindParameters(const std::string &declaration,
                                 const std::vector<Parameter> &params)
{
    // Bound parameters replace every variable; only names in the declaration become variables, and
    // a declared name that finds no parameter keeps Variable's default value.
    m_vars.clear();
    std::vector<ParamDecl> decls;
    if (!declaration.empty())
        decls = parseDeclaration(declaration);
    for (size_t i = 0; i < decls.size(); ++i) {
        const Parameter *p = nullptr;
        // The last parameter whose name matches the declared one case-insensitively wins; failing
        // that, the parameter at the same position is taken, whether named or not, e.g.
        // declaration "@a int, @b int" with unnamed values 5 and 6 binds @a=5 and @b=6.
        for (const auto &q : params)
            if (!q.name.empty() && equalsNoCase(q.name, decls[i].name))
                p = &q;
        if (!p && i < params.size() && params[i].name.empty())
            p = &params[i];
        if (!p && i < params.size())
            p = &params[i];
        Variable v;
        v.type = decls[i].type;
        // The client's value is converted from its sent type to the declared type under the
        // session's conversion options, then cut to fit that type.
        if (p)
            v.value =
                truncateTo(convertValue(p->value, p->type, v.type, convertOptions()), v.type);
        m_vars[decls[i].name] = v;
    }
}

void SessionImpl::executeSql(const std::string &sql, const std::string &declaration,
                             const std::vector<Parameter> &params, ResultSink &sink)
{
    // A bad declaration or a failed conversion ends the call here, before any of the SQL runs.
    if (prepared(sink, [&] { bindParameters(declaration, params); }))
        runBatch(sql, sink);
}

int32_t SessionImpl::prepare(const std::string &sql, const std::string &declaration)
{
    // The counter only moves up, so this session never hands out a handle twice, even after
    // unprepare frees one.
    int32_t h = m_nextHandle++;
    m_prepared[h] = Prepared{sql, declaration};
    return h;
}

void SessionImpl::execute(int32_t handle, const std::vector<Parameter> &params, ResultSink &sink)
{
    auto it = m_prepared.find(handle);
    // An unknown or already unprepared handle gets error 8179 and a failed done directly, since
    // this path is outside runBatch's exception handlers.
    if (it == m_prepared.end()) {
        sink.message(Message{
            8179, 1, 16,
            "Could not find prepared statement with handle " + std::to_string(handle) + ".", 1});
        sink.done(0, false, true);
        return;
    }
    // Taken by value, so the sql and declaration stay valid even if the batch prepares or
    // unprepares and so changes m_prepared.
    Prepared p = it->second;
    executeSql(p.sql, p.declaration, params, sink);
}

void SessionImpl::unprepare(int32_t handle)
{
    m_prepared.erase(handle);
}

// BEGIN, COMMIT and ROLLBACK TRANSACTION.
void SessionImpl::runTransaction(const Statement &st, ResultSink &sink)
{
    // BEGIN always nests; COMMIT or ROLLBACK at depth 0 raises 3902 or 3903; COMMIT passes true
    // only at depth 1, e.g. after two BEGINs the first COMMIT passes false and the second true;
    // ROLLBACK at any depth calls rollback.
    if (st.word == "BEGIN")
        beginTransaction();
    else if (st.word == "COMMIT" && m_tranCount == 0)
        throw SqlError(3902, 16,
                       "The COMMIT TRANSACTION request has no corresponding BEGIN "
                       "TRANSACTION.",
                       ErrorScope::Statement);
    else if (st.word == "ROLLBACK" && m_tranCount == 0)
        throw SqlError(3903, 16,
                       "The ROLLBACK TRANSACTION request has no corresponding BEGIN "
                       "TRANSACTION.",
                       ErrorScope::Statement);
    else if (st.word == "COMMIT")
        endTransaction(m_tranCount == 1);
    else if (st.word == "ROLLBACK")
        rollback();
    sink.done(0, false, false);
}

void SessionImpl::runIf(const Statement &st, ResultSink &sink)
{
    Translation tr;
    Scope scope;
    // The condition must translate to a predicate; a plain value such as IF 1 is a syntax error
    // near its text, or near IF when it has no text.
    TExpr cond = translate(*st.value, scope, tr);
    if (!cond.boolean)
        throw err::syntaxNear(st.value->text.empty() ? "IF" : st.value->text, false);
    TExpr pick;
    // Evaluating the predicate through CASE gives an int: true yields 1, while false and unknown
    // both yield 0, so a NULL condition takes the ELSE branch.
    pick.sql = "CASE WHEN " + cond.sql + " THEN 1 ELSE 0 END";
    pick.type = ColumnType{TypeId::Int, 0, 0, 0};
    bool yes = evaluate(pick, tr).i != 0;
    // Branch statements run with first false, so CREATE SCHEMA inside IF is refused, and their
    // errors surface in runBatch as errors of the IF statement.
    for (const auto &s : yes ? st.body : st.elseBody)
        runStatement(s, sink, false);
}

void SessionImpl::runPrint(const Statement &st, ResultSink &sink)
{
    Translation tr;
    Scope scope;
    TExpr e = translate(*st.value, scope, tr);
    Value v = evaluate(e, tr);
    // Any value is converted to nvarchar with length -1 and sent as an informational message,
    // number and severity 0, tagged with the PRINT's line.
    Value text = convertValue(v, e.type, ColumnType{TypeId::NVarChar, -1, 0, 0}, convertOptions());
    sink.message(Message{0, 1, 0, text.s, st.line});
}

void SessionImpl::runStatement(const Statement &st, ResultSink &sink, bool first)
{
    using K = Statement::Kind;
    // SET NOEXEC ON: later statements are compiled only, until SET NOEXEC OFF.
    if (m_noExec && !(st.kind == K::SetOption && std::find(st.columns.begin(), st.columns.end(),
                                                           "NOEXEC") != st.columns.end())) {
        sink.done(0, false, false);
        return;
    }
    // Under FMTONLY, statements that write rows or change databases, schemas, tables or indexes
    // are acknowledged without effect; other kinds go on to the switch.
    if (m_fmtOnly &&
        (st.kind == K::Insert || st.kind == K::Update || st.kind == K::Delete ||
         st.kind == K::CreateTable || st.kind == K::CreateIndex || st.kind == K::DropTable ||
         st.kind == K::AlterTable || st.kind == K::CreateDatabase || st.kind == K::DropDatabase ||
         st.kind == K::CreateSchema)) {
        sink.done(0, false, false); // only described, never run
        return;
    }
    switch (st.kind) {
    case K::Select:
        runSelect(st, sink);
        return;
    case K::Insert:
        runInsert(st, sink);
        return;
    case K::Update:
        runUpdate(st, sink);
        return;
    case K::Delete:
        runDelete(st, sink);
        return;
    case K::CreateDatabase:
        runCreateDatabase(st, sink);
        return;
    case K::DropDatabase:
        runDropDatabase(st, sink);
        return;
    case K::CreateSchema:
        // first is true only for the top-level batch's opening statement, so CREATE SCHEMA in a
        // block or IF branch always raises 111.
        if (!first)
            throw SqlError(111, 15,
                           "'CREATE SCHEMA' must be the first statement in a query batch.");
        runCreateSchema(st, sink);
        return;
    case K::CreateTable:
        runCreateTable(st, sink);
        return;
    case K::CreateIndex:
        runCreateIndex(st, sink);
        return;
    case K::DropTable:
        runDropTable(st, sink);
        return;
    case K::AlterTable:
        runAlterTable(st, sink);
        return;
    case K::Use:
        runUse(st, sink);
        return;
    case K::Transaction:
        runTransaction(st, sink);
        return;
    case K::If:
        runIf(st, sink);
        return;
    case K::Block:
        for (const auto &s : st.body)
            runStatement(s, sink, false);
        return;
    case K::Print:
        runPrint(st, sink);
        return;
    case K::Declare: {
        Variable v;
        v.type = st.varType;
        // Without an initializer the variable keeps Variable's default value; declaring a name
        // again replaces the old variable instead of raising an error.
        if (st.value) {
            v.value = truncateTo(valueOf(*st.value, v.type), v.type);
        }
        m_vars[st.word] = v;
        sink.done(0, false, false);
        return;
    }
    case K::SetVariable: {
        auto it = m_vars.find(st.word);
        if (it == m_vars.end())
            throw SqlError(137, 15, "Must declare the scalar variable \"" + st.word + "\".");
        // The assigned value is converted and cut to the type fixed by DECLARE; the type itself
        // never changes.
        it->second.value = truncateTo(valueOf(*st.value, it->second.type), it->second.type);
        sink.done(0, false, false);
        return;
    }
    case K::SetOption:
    case K::SetDateFormat:
    case K::SetLanguage:
    case K::SetIdentityInsert:
        runSet(st, sink);
        return;
    }
}

} // namespace demo
