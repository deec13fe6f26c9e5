// Translation of T-SQL queries and expressions into SQLite, with SQL Server's types.

#include "Catalog.h"
#include "SessionParts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace demo {

namespace {

// Precision and scale that a number takes part in decimal arithmetic with: its column
// precision and scale for exact types, (38, 6) for the others.
void decimalShape(const ColumnType &t, int &p, int &s)
{
    // Exact types (integers, money and bit included) bring their own precision and scale; any
    // other type, such as float, enters decimal arithmetic as if it were numeric(38, 6).
    const bool exact =
        isExactNumeric(t.id) || isIntegerType(t.id) || isMoney(t.id) || t.id == TypeId::Bit;
    p = exact ? columnPrecision(t) : 38;
    s = exact ? columnScale(t) : 6;
}

// Builds the numeric type of a decimal result. A precision within 38 is kept as it is, and a
// negative scale is raised to 0 by the final max.
ColumnType decimalResult(int p, int s)
{
    // Worked example: p = 45 and s = 20 give intDigits = 25, so s = max(min(20, 6), 38 - 25) = 13
    // and the result is numeric(38, 13). With p = 50 and s = 10, intDigits is 40 and s falls to
    // max(6, -2) = 6.
    if (p > 38) { // keep at least six fractional digits when precision overflows
        int intDigits = p - s;
        s = std::max(std::min(s, 6), 38 - intDigits);
        p = 38;
    }
    return columnType(TypeId::Numeric, 0, p, std::max(0, s));
}

// Picks the result type of an arithmetic operator from its two operand types. When the operands
// have equal precedence, `hi` is the left operand.
ColumnType arithmeticType(const std::string &op, const ColumnType &a, const ColumnType &b)
{
    const ColumnType &hi = typePrecedence(a.id) >= typePrecedence(b.id) ? a : b;
    if (isApproxNumeric(hi.id))
        return columnType(TypeId::Float);
    // Worked examples with numeric(10,2) and numeric(5,4). For + or -, s = 4 and p = max(8, 1) + 4
    // + 1 = 13. For *, the result is (16, 6). For /, s = max(6, 2 + 5 + 1) = 8 and p = 10 - 2 + 4
    // + 8 = 20.
    if (isExactNumeric(hi.id)) {
        int p1, s1, p2, s2;
        decimalShape(a, p1, s1);
        decimalShape(b, p2, s2);
        if (op == "+" || op == "-") {
            int s = std::max(s1, s2);
            return decimalResult(std::max(p1 - s1, p2 - s2) + s + 1, s);
        }
        if (op == "*")
            return decimalResult(p1 + p2 + 1, s1 + s2);
        if (op == "/") {
            int s = std::max(6, s1 + p2 + 1);
            return decimalResult(p1 - s1 + s2 + s, s);
        }
        // Any other operator that reaches this point (%, &, |, ^) takes the wider integer part
        // plus the wider scale.
        return decimalResult(std::max(p1 - s1, p2 - s2) + std::max(s1, s2), std::max(s1, s2));
    }
    if (isMoney(hi.id))
        return columnType(hi.id);
    // Small integer types widen to int: a tinyint plus a smallint gives int, not smallint.
    if (hi.id == TypeId::Bit || hi.id == TypeId::TinyInt || hi.id == TypeId::SmallInt)
        return columnType(TypeId::Int);
    return columnType(hi.id);
}

// Gives the operator's name for error 8117. Any sign missing from the table, "^" included, falls
// through to "boolean XOR".
std::string operatorName(const std::string &op)
{
    static const std::pair<const char *, const char *> names[] = {
        {"+", "add"},    {"-", "subtract"},    {"*", "multiply"},  {"/", "divide"},
        {"%", "modulo"}, {"&", "boolean AND"}, {"|", "boolean OR"}};
    for (const auto &[sign, name] : names)
        if (op == sign)
            return name;
    return "boolean XOR";
}

// A subquery used as a value or an IN list gives one column.
void requireOneColumn(size_t columns)
{
    // Used for scalar subqueries and IN (SELECT ...), never for EXISTS, whose select list may hold
    // any number of columns.
    if (columns != 1)
        throw SqlError(116, 16,
                       "Only one expression can be specified in the select list when the "
                       "subquery is not introduced with EXISTS.");
}

} // namespace

// The reference's sql is the column's computing form (calc), while raw keeps its stored form.
// Casts and sql_variant conversion read the stored form when raw is set.
TExpr columnExpr(const SrcCol &c)
{
    TExpr t;
    t.sql = c.calc;
    t.raw = c.raw;
    t.type = c.type;
    t.name = c.name;
    t.nullable = c.nullable;
    t.identity = c.identity;
    t.computed = c.computed;
    return t;
}

// Appends the collation clause for the expression's type; for types without one, the text is
// returned unchanged.
std::string collated(const TExpr &e)
{
    return e.sql + collationOf(e.type.id);
}

// Texts compare by the server's collation, datetimeoffset values by their UTC instant.
std::string collationOf(TypeId t)
{
    // Every string type compares by the TSQL collation registered on the connection.
    if (isStringType(t))
        return " COLLATE TSQL";
    return t == TypeId::DateTimeOffset ? " COLLATE UTC" : "";
}

// Parameters are numbered from 1 in the order they are added, which matches Stmt::bindAll binding
// values[i] to ?(i+1). The third call returns "?3".
std::string Translation::bind(const Value &v)
{
    binds.push_back(v);
    return "?" + std::to_string(binds.size());
}

// Builds the form that SQLite computes with from a stored form. Exact numerics are cast to REAL.
// Money is divided by 10000.0, so a stored 12345 reads as 1.2345.
std::string calcOf(const std::string &raw, const ColumnType &t)
{
    if (isExactNumeric(t.id))
        return "CAST(" + raw + " AS REAL)";
    if (isMoney(t.id))
        return "(" + raw + " / 10000.0)";
    return raw;
}

// A literal becomes a bound parameter in its storage form (a sql_variant is encoded to a blob).
// The value itself is kept in `value`, so later steps can convert or fold it without asking
// SQLite.
TExpr SessionImpl::constant(const Value &v, const ColumnType &t, Translation &tr)
{
    TExpr e;
    e.isConst = true;
    e.type = t;
    e.value = v;
    e.nullable = v.kind == Value::Kind::Null;
    Value stored = toStorage(v, t);
    e.raw = tr.bind(stored);
    e.sql = calcOf(e.raw, t);
    return e;
}

// Makes a constant take the type of what it is compared with, the way SQL Server converts
// the operand of lower precedence.
void SessionImpl::coerce(TExpr &c, const ColumnType &target, Translation &tr)
{
    // Only non-NULL constants are converted; columns and computed expressions keep their own type.
    if (!c.isConst || c.value.kind == Value::Kind::Null)
        return;
    const TypeId from = c.type.id, to = target.id;
    // The cases that convert are: date/time or uniqueidentifier targets, a string compared with a
    // number, anything other than bit compared with bit, and an exact or money constant compared
    // with real.
    bool needs = isDateTimeType(to) || to == TypeId::UniqueIdentifier ||
                 (isNumericType(to) && isStringType(from)) ||
                 (to == TypeId::Bit && from != TypeId::Bit) ||
                 // real outranks the exact numbers: 0.1 compared with a real is 0.1 as real
                 (to == TypeId::Real && (isExactNumeric(from) || isMoney(from)));
    // Conversion goes only toward the type of higher precedence, so an int column compared with a
    // decimal constant leaves the constant as it is.
    if (!needs || from == to || typePrecedence(to) < typePrecedence(from))
        return;
    ColumnType t = target;
    // A string compared with an exact number is read with extra scale: against decimal(10,2) it
    // becomes numeric(38,12), and the added scale is capped at 20.
    if (isExactNumeric(to) && isStringType(from))
        t = columnType(TypeId::Numeric, 0, 38, std::min<int>(target.scale + 10, 20));
    Value v = convertValue(c.value, c.type, t, convertOptions());
    c = constant(v, t, tr);
}

// Returns SQL for the expression as a sql_variant, ready for tsql_variant_cmp.
std::string SessionImpl::asVariant(const TExpr &e, Translation &tr)
{
    // A variant expression passes its stored blob when it has one, otherwise its computed SQL.
    if (e.type.id == TypeId::SqlVariant)
        return e.raw.empty() ? e.sql : e.raw;
    // A constant is converted here, once, and bound as an encoded variant; a NULL constant becomes
    // the literal NULL.
    if (e.isConst) {
        if (e.value.kind == Value::Kind::Null)
            return "NULL";
        const ColumnType variant = columnType(TypeId::SqlVariant);
        return tr.bind(
            toStorage(convertValue(e.value, e.type, variant, convertOptions()), variant));
    }
    // The four numbers after each value (type id, length, precision, scale) tell tsql_convert a
    // type; translateCast builds the same list.
    const auto typeArgs = [](const ColumnType &c) {
        return std::to_string(int(c.id)) + ", " + std::to_string(c.length) + ", " +
               std::to_string(c.precision) + ", " + std::to_string(c.scale);
    };
    const bool raw = !e.raw.empty();
    // The flag after the source type is 1 when the raw stored form is passed and 0 for computed
    // SQL. The trailing "0, 0" are the style and the TRY_ flag.
    return "tsql_convert(" + (raw ? e.raw : e.sql) + ", " + typeArgs(e.type) + ", " +
           (raw ? "1" : "0") + ", " + typeArgs(columnType(TypeId::SqlVariant)) + ", 0, 0)";
}

// Takes both operands by value, because coercion may replace a constant with one of another type.
std::string SessionImpl::compare(TExpr a, const std::string &op, TExpr b, Translation &tr)
{
    for (const TExpr *x : {&a, &b}) {
        TypeId t = x->type.id;
        // text, ntext, image and xml cannot be compared (error 402) unless that side is a NULL
        // constant. The message says "equal to" for = and "comparison" for every other operator.
        if ((t == TypeId::Text || t == TypeId::NText || t == TypeId::Image || t == TypeId::Xml) &&
            !(x->isConst && x->value.kind == Value::Kind::Null))
            throw SqlError(402, 16,
                           "The data types " + baseTypeName(a.type.id) + " and " +
                               baseTypeName(b.type.id) + " are incompatible in the " +
                               (op == "=" ? "equal to" : "comparison") + " operator.");
    }
    // When either side is sql_variant, both sides are compared as variants, before any constant
    // coercion.
    if (a.type.id == TypeId::SqlVariant || b.type.id == TypeId::SqlVariant) {
        // sql_variant outranks every other type: the other side becomes a variant of its
        // own type, and the two compare by SQL Server's variant rules.
        const std::string x = asVariant(a, tr), y = asVariant(b, tr);
        return "(tsql_variant_cmp(" + x + ", " + y + ") " + op + " 0)";
    }
    // A constant takes the type of the non-constant side. When both are constants, the one of
    // lower precedence converts; on equal precedence, b converts to a's type.
    if (a.isConst && !b.isConst)
        coerce(a, b.type, tr);
    else if (b.isConst && !a.isConst)
        coerce(b, a.type, tr);
    else if (a.isConst && b.isConst) {
        if (typePrecedence(a.type.id) < typePrecedence(b.type.id))
            coerce(a, b.type, tr);
        else
            coerce(b, a.type, tr);
    }
    // SQLite uses an explicit COLLATE on either operand, so one clause on the right side governs
    // the whole comparison.
    if (isStringType(a.type.id) && isStringType(b.type.id))
        return "(" + a.sql + " " + op + " " + b.sql + " COLLATE TSQL)";
    // A datetimeoffset on either side makes the two compare by UTC instant.
    if (a.type.id == TypeId::DateTimeOffset || b.type.id == TypeId::DateTimeOffset)
        return "(" + a.sql + " " + op + " " + b.sql + " COLLATE UTC)";
    return "(" + a.sql + " " + op + " " + b.sql + ")";
}

// Resolves a possibly qualified name such as t.col or dbo.t.col; `full` is kept only for the
// message of error 4104.
TExpr SessionImpl::translateColumn(const Expr &e, const Scope &scope)
{
    const auto &p = e.parts;
    const std::string &col = p.back();
    std::string full;
    for (size_t i = 0; i < p.size(); ++i)
        full += (i ? "." : "") + p[i];
    // Searches the innermost scope first, then the scopes of enclosing queries; the first scope
    // with a match wins, which is how correlated subqueries reach outer columns.
    for (const Scope *s = &scope; s; s = s->parent) {
        const SrcCol *found = nullptr;
        bool qualifierMatched = false;
        for (const auto &src : s->sources) {
            // A qualifier must match, ignoring case, the name the source is exposed under. A bare
            // name is looked for in every source of the scope.
            if (p.size() >= 2) {
                const std::string &q = p[p.size() - 2];
                bool match = equalsNoCase(q, src.exposed);
                // With a schema part, an aliased source never matches. An empty schema part (as in
                // a..col) skips the schema check, and a source with no schema counts as dbo.
                if (p.size() >= 3 && match) {
                    if (src.aliased)
                        match = false;
                    else if (!p[p.size() - 3].empty() &&
                             !equalsNoCase(p[p.size() - 3], src.object.schema.empty()
                                                                ? std::string("dbo")
                                                                : src.object.schema))
                        match = false;
                }
                if (!match)
                    continue;
                // When the qualifier named a source of this scope, a missing column is an error
                // here; outer scopes are not searched.
                qualifierMatched = true;
            }
            for (const auto &c : src.cols) {
                if (!equalsNoCase(c.name, col))
                    continue;
                // A second column of the same name in this scope, from any of its sources, makes
                // the bare name ambiguous (error 209).
                if (found)
                    throw SqlError(209, 16, "Ambiguous column name '" + col + "'.");
                found = &c;
            }
        }
        if (found)
            return columnExpr(*found);
        if (qualifierMatched)
            throw err::invalidColumn(col);
    }
    // No scope matched. A qualified name reports the whole identifier as unbound (4104); a bare
    // name reports an invalid column.
    if (p.size() >= 2)
        throw SqlError(4104, 16, "The multi-part identifier \"" + full + "\" could not be bound.");
    throw err::invalidColumn(col);
}

// Computes an expression's value now by running "SELECT expr" with the translation's binds.
// Constants return their value without a query.
Value SessionImpl::evaluate(const TExpr &e, Translation &tr)
{
    if (e.isConst)
        return e.value;
    Stmt st(m_db, "SELECT " + e.sql);
    st.bindAll(tr.binds);
    int rc = st.stepRaw();
    // A function's pending error takes precedence over SQLite's generic message.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throwPendingError();
        throw storageError(m_db);
    }
    // A query that gives no row yields NULL; the one value it gives is brought into the
    // expression's type with fromNative.
    if (rc == SQLITE_DONE)
        return Value{};
    return fromNative(st.valueAt(0), e.type);
}

Value SessionImpl::valueOf(const Expr &e, const ColumnType &t)
{
    Translation tr;
    Scope empty;
    // An empty scope has no sources, so any column reference in the expression fails as an invalid
    // column.
    TExpr x = translate(e, empty, tr);
    return convertValue(evaluate(x, tr), x.type, t, convertOptions());
}

// An operand of an operator: a nested operator goes straight on to translateBinary, so that a
// long chain recurses through small frames only, not through translate's large one.
TExpr SessionImpl::translateOperand(const Expr &e, const Scope &scope, Translation &tr)
{
    // Keeps deep chains of operators off translate's stack frame, as the comment above says.
    return e.kind == Expr::Kind::Binary ? translateBinary(e, scope, tr) : translate(e, scope, tr);
}

TExpr SessionImpl::translateBinary(const Expr &e, const Scope &scope, Translation &tr)
{
    const std::string &op = e.op;
    TExpr r;
    // Worked example: ((a AND b) AND c) walks down the left operands, collecting c, then b, then
    // a. The reversed loop emits them in source order as "(a AND b AND c)". A right-nested chain
    // is not flattened; it recurses through translateOperand instead.
    if (op == "AND" || op == "OR") {
        // A chain of one of them becomes one flat list: nested parentheses would overflow
        // SQLite's parser long before such a chain is too long for SQL Server.
        std::vector<const Expr *> operands;
        const Expr *x = &e;
        for (; x->kind == Expr::Kind::Binary && x->op == op; x = x->args[0].get())
            operands.push_back(x->args[1].get());
        operands.push_back(x);
        r.sql = "(";
        for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
            const TExpr t = translateOperand(**it, scope, tr);
            // Each member of the chain must be a predicate; a plain value there is a syntax error
            // near AND or OR.
            if (!t.boolean)
                throw err::syntaxNear(op, true);
            if (it != operands.rbegin())
                r.sql += " " + op + " ";
            r.sql += t.sql;
        }
        r.sql += ")";
        r.boolean = true;
        return r;
    }
    TExpr a = translateOperand(*e.args[0], scope, tr);
    TExpr b = translateOperand(*e.args[1], scope, tr);
    // A predicate cannot be an operand of a value operator or a comparison.
    if (a.boolean || b.boolean)
        throw err::syntaxNear(op, false);
    if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
        r.sql = compare(a, op == "<>" ? "<>" : op, b, tr);
        r.boolean = true;
        return r;
    }
    // arithmetic and concatenation
    bool aStr = isStringType(a.type.id), bStr = isStringType(b.type.id);
    // Worked examples: varchar(5000) + varchar(5000) gives varchar(8000); nvarchar(10) +
    // varchar(3) gives nvarchar(13). Either side of max length (-1) makes the result max.
    if (op == "+" && aStr && bStr) {
        bool wide = isNCharType(a.type.id) || isNCharType(b.type.id);
        int32_t limit = wide ? 4000 : 8000;
        int32_t len = (a.type.length < 0 || b.type.length < 0)
                          ? -1
                          : std::min(limit, a.type.length + b.type.length);
        r.type = columnType(wide ? TypeId::NVarChar : TypeId::VarChar, len);
        if (a.type.id == TypeId::Text || a.type.id == TypeId::NText || b.type.id == TypeId::Text ||
            b.type.id == TypeId::NText)
            throw SqlError(402, 16,
                           "The data types " + baseTypeName(a.type.id) + " and " +
                               baseTypeName(b.type.id) + " are incompatible in the add operator.");
        r.sql = "(" + a.sql + " || " + b.sql + ")";
        // Two constant strings fold into one constant, which is NULL when either side is NULL.
        if (a.isConst && b.isConst)
            return constant(a.value.kind == Value::Kind::Null || b.value.kind == Value::Kind::Null
                                ? Value{}
                                : textValue(a.value.s + b.value.s),
                            r.type, tr);
        return r;
    }
    if (isDateTimeType(a.type.id) || isDateTimeType(b.type.id))
        throw err::unsupported("date arithmetic");
    // Bitwise operators take a binary constant as an integer (status & 0x80).
    if (op == "&" || op == "|" || op == "^") {
        // Both orders are tried, so a binary constant on either side takes the integer type of the
        // other side.
        for (auto [x, y] : {std::pair<TExpr *, TExpr *>{&a, &b}, {&b, &a}}) {
            if (x->isConst && isBinaryType(x->type.id) && isIntegerType(y->type.id)) {
                Value v = convertValue(x->value, x->type, y->type, convertOptions());
                *x = constant(v, y->type, tr);
            }
        }
    }
    // A string operand takes the numeric type of the other side.
    if (aStr && !bStr)
        coerce(a, b.type, tr);
    if (bStr && !aStr)
        coerce(b, a.type, tr);
    if (!isNumericType(a.type.id) && !isStringType(a.type.id))
        throw SqlError(8117, 16,
                       "Operand data type " + baseTypeName(a.type.id) + " is invalid for " +
                           operatorName(op) + " operator.");
    if (!isNumericType(b.type.id) && !isStringType(b.type.id))
        throw SqlError(8117, 16,
                       "Operand data type " + baseTypeName(b.type.id) + " is invalid for " +
                           operatorName(op) + " operator.");
    r.type = arithmeticType(op, a.type, b.type);
    // A constant zero divisor fails at translation time with error 8134. The divisor is checked as
    // an integer, as a real, or as text read with strtod.
    if ((op == "/" || op == "%") && b.isConst && b.value.kind != Value::Kind::Null) {
        bool zero =
            (b.value.kind == Value::Kind::Int && b.value.i == 0) ||
            (b.value.kind == Value::Kind::Real && b.value.d == 0) ||
            (b.value.kind == Value::Kind::Text && std::strtod(b.value.s.c_str(), nullptr) == 0);
        if (zero)
            throw SqlError(8134, 16, "Divide by zero error encountered.", ErrorScope::Statement);
    }
    // SQLite answers NULL for a zero divisor; SQL Server stops the statement.
    const std::string divisor =
        op == "/" || op == "%" ? "tsql_divisor(" + b.sql + ")" : std::string();
    // XOR is built from OR and AND: for 6 ^ 3, (6 | 3) - (6 & 3) = 7 - 2 = 5.
    if (op == "^")
        r.sql = "((" + a.sql + " | " + b.sql + ") - (" + a.sql + " & " + b.sql + "))";
    else if (op == "/" && !isIntegerType(r.type.id) && r.type.id != TypeId::Int)
        r.sql = "(CAST(" + a.sql + " AS REAL) / " + divisor + ")";
    else if (!divisor.empty())
        r.sql = "(" + a.sql + " " + op + " " + divisor + ")";
    else
        r.sql = "(" + a.sql + " " + op + " " + b.sql + ")";
    // Two constant operands are folded by running the expression in SQLite now; the result becomes
    // a new bound constant of the result type.
    if (a.isConst && b.isConst)
        return constant(evaluate(r, tr), r.type, tr);
    return r;
}

// @@ system functions and the batch's variables.
TExpr SessionImpl::translateVariable(const Expr &e, Translation &tr)
{
    // @@ names are matched regardless of case. Declared variables are looked up under the name
    // exactly as written.
    std::string u = upperCase(e.op);
    if (u.rfind("@@", 0) == 0) {
        if (u == "@@VERSION")
            return constant(textValue("Microsoft SQL Server 2022 (RTM) - 16.0.1000.6 (X64) \n"
                                      "\tDemo server for tests\n"),
                            columnType(TypeId::NVarChar, 300), tr);
        if (u == "@@SPID")
            return constant(intValue(51), columnType(TypeId::SmallInt), tr);
        if (u == "@@SERVERNAME")
            return constant(textValue("DEMO"), columnType(TypeId::NVarChar, 128), tr);
        if (u == "@@SERVICENAME")
            return constant(textValue("MSSQLSERVER"), columnType(TypeId::NVarChar, 128), tr);
        // @@TRANCOUNT and @@ROWCOUNT are read when the statement is translated and bound as
        // constants, not when it runs.
        if (u == "@@TRANCOUNT")
            return constant(intValue(m_tranCount), columnType(TypeId::Int), tr);
        if (u == "@@ROWCOUNT")
            return constant(intValue(m_lastRowCount), columnType(TypeId::Int), tr);
        if (u == "@@LANGUAGE")
            return constant(textValue(m_language), columnType(TypeId::NVarChar, 128), tr);
        if (u == "@@MAX_PRECISION")
            return constant(intValue(38), columnType(TypeId::TinyInt), tr);
        if (u == "@@TEXTSIZE")
            return constant(intValue(2147483647), columnType(TypeId::Int), tr);
        if (u == "@@DATEFIRST")
            return constant(intValue(7), columnType(TypeId::TinyInt), tr);
        // @@IDENTITY is numeric(38,0), built from the text of the last identity value, and NULL
        // while the session has none.
        if (u == "@@IDENTITY") {
            Value v;
            if (m_lastIdentity)
                v = textValue(std::to_string(*m_lastIdentity));
            return constant(v, columnType(TypeId::Numeric, 0, 38, 0), tr);
        }
        throw SqlError(137, 15, "Must declare the scalar variable \"" + e.op + "\".");
    }
    // A variable becomes a constant with its current value and declared type, so coerce and
    // folding treat it like a literal.
    auto it = m_vars.find(e.op);
    if (it == m_vars.end())
        throw SqlError(137, 15, "Must declare the scalar variable \"" + e.op + "\".");
    return constant(it->second.value, it->second.type, tr);
}

TExpr SessionImpl::translateUnary(const Expr &e, const Scope &scope, Translation &tr)
{
    TExpr a = translate(*e.args[0], scope, tr);
    // NOT applies only to a predicate, and its result is a predicate again.
    if (e.op == "NOT") {
        if (!a.boolean)
            throw err::syntaxNear("NOT", true);
        TExpr r;
        r.boolean = true;
        r.sql = "(NOT " + a.sql + ")";
        return r;
    }
    if (a.boolean)
        throw err::syntaxNear(e.op, false);
    TExpr r;
    r.type = a.type;
    // Negation or complement of a tinyint or bit gives an int, so that -CAST(1 AS tinyint) has a
    // type that can hold the result.
    if (a.type.id == TypeId::TinyInt || a.type.id == TypeId::Bit)
        r.type = columnType(TypeId::Int);
    r.sql = "(" + e.op + a.sql + ")";
    // A constant operand folds through evaluate into a new constant of the result type.
    if (a.isConst)
        return constant(evaluate(r, tr), r.type, tr);
    return r;
}

// CAST, CONVERT and their TRY_ forms.
TExpr SessionImpl::translateCast(const Expr &e, const Scope &scope, Translation &tr)
{
    TExpr a = translate(*e.args[0], scope, tr);
    if (a.boolean)
        throw err::syntaxNear("AS", true);
    // The TRY_ forms are told apart by their name's prefix; they yield NULL instead of raising a
    // conversion error.
    bool tryCast = e.op.rfind("TRY_", 0) == 0;
    ConvertOptions opt = convertOptions(true);
    // CONVERT's style must be an integer constant, because it is passed on as a number and cannot
    // vary from row to row.
    if (e.args.size() > 1) { // CONVERT's style
        TExpr st = translate(*e.args[1], scope, tr);
        if (!st.isConst || st.value.kind != Value::Kind::Int)
            throw err::unsupported("CONVERT with a style that is not a number");
        opt.style = int(st.value.i);
    }
    // A constant converts now and is cut to the target length. For TRY_, a conversion error gives
    // a NULL of the target type; otherwise the error propagates.
    if (a.isConst) {
        try {
            Value v = convertValue(a.value, a.type, e.type, opt);
            return constant(truncateTo(v, e.type), e.type, tr);
        } catch (const SqlError &) {
            if (tryCast)
                return constant(Value{}, e.type, tr);
            throw;
        }
    }
    TExpr r;
    r.type = e.type;
    const TypeId t = e.type.id;
    const bool raw = !a.raw.empty();
    auto typeArgs = [](const ColumnType &c) {
        return std::to_string(int(c.id)) + ", " + std::to_string(c.length) + ", " +
               std::to_string(c.precision) + ", " + std::to_string(c.scale);
    };
    // A non-string target sets raw to the tsql_convert call and derives sql from it with calcOf,
    // as a stored column would.
    if (!isStringType(t)) {
        // Converted row by row so that a value that does not convert raises the error.
        r.raw = "tsql_convert(" + (raw ? a.raw : a.sql) + ", " + typeArgs(a.type) + ", " +
                (raw ? "1" : "0") + ", " + typeArgs(e.type) + ", " + std::to_string(opt.style) +
                ", " + (tryCast ? "1" : "0") + ")";
        r.sql = calcOf(r.raw, e.type);
    } else if (isStringType(a.type.id)) {
        // A string to another string type passes the value through unchanged; only the
        // expression's type becomes the target.
        r.sql = a.sql;
    } else {
        // Text forms follow SQL Server's rules for the source type and the style.
        r.sql = "tsql_tostring(" + (raw ? a.raw : a.sql) + ", " + std::to_string(int(a.type.id)) +
                ", " + std::to_string(a.type.length) + ", " + std::to_string(a.type.precision) +
                ", " + std::to_string(a.type.scale) + ", " + std::to_string(opt.style) + ", " +
                (raw ? "1" : "0") + ")";
    }
    return r;
}

// Builds SQL's CASE with SQL Server's result type: the branch type of highest precedence, where
// NULL constants do not count.
TExpr SessionImpl::translateCase(const Expr &e, const Scope &scope, Translation &tr)
{
    TExpr r;
    std::string sql = "(CASE";
    size_t i = 0;
    TExpr operand;
    // In the simple form, args[0] is the operand; each WHEN then compares with it through compare,
    // so that constant coercion and collation apply.
    if (e.caseOperand) {
        operand = translate(*e.args[0], scope, tr);
        i = 1;
    }
    // n leaves out the trailing ELSE, so the loop walks the WHEN/THEN pairs at i and i + 1.
    size_t n = e.args.size() - (e.caseElse ? 1 : 0);
    bool typed = false;
    for (; i + 1 < n + 1 && i < n; i += 2) {
        TExpr w = translate(*e.args[i], scope, tr);
        TExpr t = translate(*e.args[i + 1], scope, tr);
        std::string cond = e.caseOperand ? compare(operand, "=", w, tr) : w.sql;
        // In the searched form, each WHEN must be a predicate.
        if (!e.caseOperand && !w.boolean)
            throw err::syntaxNear("THEN", true);
        sql += " WHEN " + cond + " THEN " + t.sql;
        // The first non-NULL branch sets the type; later branches replace it only with a type of
        // higher precedence. If every branch is NULL, r keeps a default type.
        if (!typed || typePrecedence(t.type.id) > typePrecedence(r.type.id)) {
            if (!(t.isConst && t.value.kind == Value::Kind::Null)) {
                r.type = t.type;
                typed = true;
            }
        }
    }
    // The ELSE value competes for the result type like any THEN branch.
    if (e.caseElse) {
        TExpr el = translate(*e.args.back(), scope, tr);
        sql += " ELSE " + el.sql;
        if (!typed || typePrecedence(el.type.id) > typePrecedence(r.type.id))
            if (!(el.isConst && el.value.kind == Value::Kind::Null))
                r.type = el.type;
    }
    r.sql = sql + " END)";
    return r;
}

// Dispatches on the expression's kind; predicate kinds return results with `boolean` set and no
// type.
TExpr SessionImpl::translate(const Expr &e, const Scope &scope, Translation &tr)
{
    switch (e.kind) {
    case Expr::Kind::Literal:
        return constant(e.value, e.type, tr);
    case Expr::Kind::Column:
        return translateColumn(e, scope);
    case Expr::Kind::Variable:
        return translateVariable(e, tr);
    case Expr::Kind::Unary:
        return translateUnary(e, scope, tr);
    case Expr::Kind::Binary:
        return translateBinary(e, scope, tr);
    case Expr::Kind::IsNull: {
        TExpr a = translate(*e.args[0], scope, tr);
        TExpr r;
        r.boolean = true;
        r.sql = "(" + a.sql + (e.negated ? " IS NOT NULL)" : " IS NULL)");
        return r;
    }
    case Expr::Kind::Like: {
        TExpr a = translate(*e.args[0], scope, tr);
        TExpr b = translate(*e.args[1], scope, tr);
        TExpr r;
        r.boolean = true;
        r.sql = "(" + a.sql + (e.negated ? " NOT LIKE " : " LIKE ") + b.sql;
        // An optional third argument is LIKE's ESCAPE character.
        if (e.args.size() > 2)
            r.sql += " ESCAPE " + translate(*e.args[2], scope, tr).sql;
        r.sql += ")";
        return r;
    }
    case Expr::Kind::Between: {
        TExpr a = translate(*e.args[0], scope, tr);
        TExpr lo = translate(*e.args[1], scope, tr);
        TExpr hi = translate(*e.args[2], scope, tr);
        TExpr r;
        r.boolean = true;
        // BETWEEN becomes two comparisons, so the tested expression's SQL appears twice, and each
        // bound is coerced on its own.
        r.sql = "(" + compare(a, ">=", lo, tr) + " AND " + compare(a, "<=", hi, tr) + ")";
        if (e.negated)
            r.sql = "(NOT " + r.sql + ")";
        return r;
    }
    case Expr::Kind::InList: {
        TExpr a = translate(*e.args[0], scope, tr);
        std::string list;
        // Each list item is compared with the tested value separately, and the comparisons are
        // joined with OR.
        for (size_t i = 1; i < e.args.size(); ++i) {
            TExpr v = translate(*e.args[i], scope, tr);
            list += (i > 1 ? " OR " : "") + compare(a, "=", v, tr);
        }
        TExpr r;
        r.boolean = true;
        r.sql = e.negated ? "(NOT (" + list + "))" : "(" + list + ")";
        return r;
    }
    case Expr::Kind::InSelect: {
        TExpr a = translate(*e.args[0], scope, tr);
        // The subquery is translated with this scope as its parent, so it may refer to outer
        // columns; its binds go into the same Translation.
        SelectSql sub = translateSelect(*e.sub, &scope, tr, true);
        requireOneColumn(sub.cols.size());
        TExpr r;
        r.boolean = true;
        // The collation of the tested value's type decides how it matches the subquery's values.
        r.sql = "(" + collated(a) + (e.negated ? " NOT IN (" : " IN (") + sub.sql + "))";
        return r;
    }
    case Expr::Kind::Exists: {
        SelectSql sub = translateSelect(*e.sub, &scope, tr, true);
        TExpr r;
        r.boolean = true;
        r.sql = std::string(e.negated ? "(NOT EXISTS (" : "(EXISTS (") + sub.sql + "))";
        return r;
    }
    case Expr::Kind::Subquery: {
        SelectSql sub = translateSelect(*e.sub, &scope, tr, true);
        requireOneColumn(sub.cols.size());
        TExpr r;
        // A scalar subquery takes the type of its single column.
        r.type = sub.cols[0].meta.type;
        r.sql = "(" + sub.sql + ")";
        return r;
    }
    case Expr::Kind::Cast:
        return translateCast(e, scope, tr);
    case Expr::Kind::Case:
        return translateCase(e, scope, tr);
    case Expr::Kind::Function:
        return translateFunction(e, scope, tr);
    case Expr::Kind::Star:
        // A bare * is valid only in a select list or in COUNT(*), which do not reach this switch.
        throw err::syntaxNear("*", false);
    }
    // Reached only for a kind that the switch does not return for.
    throw err::syntaxNear(e.text, false);
}

} // namespace demo
