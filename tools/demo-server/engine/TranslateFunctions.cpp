// Translation of T-SQL built-in function calls: one rule per function, found by name.

#include "Catalog.h"
#include "SessionParts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace demo {

// One call being translated, with the session that translates it.
struct FunctionCall
{
    SessionImpl &session;
    const Expr &e;
    const Scope &scope;
    Translation &tr;

    // The call's arguments translated, when their number is between lo and hi.
    std::vector<TExpr> args(size_t lo, size_t hi) const
    {
        // Checks the count against the table's bounds before translating anything, so a wrong
        // count fails without touching the session; the message quotes only lo, also for ranges
        // such as ROUND's 2 to 3.
        const std::string &f = e.op;
        if (e.args.size() < lo || e.args.size() > hi)
            throw SqlError(174, 15,
                           "The " + f + " function requires " + std::to_string(lo) +
                               " argument(s).");
        std::vector<TExpr> out;
        // Arguments are translated left to right into the same Translation, so any parameters they
        // bind keep their order; a predicate such as a comparison is rejected, since a function
        // argument must yield a value.
        for (const auto &a : e.args) {
            out.push_back(session.translate(*a, scope, tr));
            if (out.back().boolean)
                throw err::syntaxNear(f, false);
        }
        return out;
    }
    void coerce(TExpr &x, const ColumnType &target) const { session.coerce(x, target, tr); }
    TExpr constant(const Value &v, const ColumnType &t) const
    {
        return session.constant(v, t, tr);
    }
    // A call whose arguments are all constants folds to its value.
    TExpr folded(const TExpr &r) const { return constant(session.evaluate(r, tr), r.type); }
    std::string asVariant(const TExpr &x) const { return session.asVariant(x, tr); }
    std::optional<int> dbidOf(const std::string &name) const { return session.dbidOf(name); }
    const std::optional<int64_t> &lastIdentity() const { return session.m_lastIdentity; }
};

namespace {

using Args = std::vector<TExpr>;

// Builds "name(a1, a2, ...)" from each argument's sql in order; for two arguments x and y this
// gives "name(x, y)". No argument gives "name()".
TExpr callOf(const std::string &name, const Args &a, ColumnType t)
{
    TExpr r;
    r.type = t;
    r.sql = name + "(";
    for (size_t i = 0; i < a.size(); ++i)
        r.sql += (i ? ", " : "") + a[i].sql;
    r.sql += ")";
    return r;
}

// An expression of type t that SQLite computes as sql.
TExpr sqlOf(ColumnType t, std::string sql)
{
    TExpr r;
    r.type = t;
    r.sql = std::move(sql);
    return r;
}

TExpr ruleDefault(const FunctionCall &, Args &)
{
    // DEFAULT parsed as a call in a value position is reported as a syntax error at that word.
    throw err::syntaxNear("DEFAULT", true);
}

TExpr ruleCount(const FunctionCall &c, Args &)
{
    // COUNT yields Int and COUNT_BIG yields BigInt; either is never NULL, because an empty group
    // counts 0.
    const std::string &f = c.e.op;
    ColumnType t = columnType(f == "COUNT" ? TypeId::Int : TypeId::BigInt);
    TExpr r;
    r.type = t;
    r.nullable = false;
    // COUNT(*) takes no argument, which is why this rule is listed as reading its own arguments.
    if (c.e.star) {
        r.sql = "COUNT(*)";
        return r;
    }
    auto a = c.args(1, 1);
    // The raw form, when present, is preferred so that counting (and DISTINCT) works on the stored
    // value.
    r.sql = std::string("COUNT(") + (c.e.distinct ? "DISTINCT " : "") +
            (a[0].raw.empty() ? a[0].sql : a[0].raw) + ")";
    return r;
}

TExpr ruleAggregate(const FunctionCall &c, Args &a)
{
    const std::string &f = c.e.op;
    ColumnType t = a[0].type;
    // SUM and AVG widen their result: tinyint, smallint and bit become Int, exact numerics become
    // Numeric with 38, and real becomes Float. MIN and MAX keep the argument's type.
    if (f == "SUM" || f == "AVG") {
        if (!isNumericType(t.id))
            throw SqlError(8117, 16,
                           "Operand data type " + baseTypeName(t.id) + " is invalid for " +
                               (f == "SUM" ? "sum" : "avg") + " operator.");
        if (t.id == TypeId::TinyInt || t.id == TypeId::SmallInt || t.id == TypeId::Bit)
            t = columnType(TypeId::Int);
        // Scale is kept for SUM and raised to at least 6 for AVG: an argument of scale 2 gives
        // scale 2 for SUM and 6 for AVG, one of scale 8 gives 8 for both.
        if (isExactNumeric(t.id))
            t = f == "SUM" ? columnType(TypeId::Numeric, 0, 38, t.scale)
                           : columnType(TypeId::Numeric, 0, 38, std::max<int>(6, t.scale));
        if (t.id == TypeId::Real)
            t = columnType(TypeId::Float);
    }
    TExpr r;
    r.type = t;
    // For non-numeric types the stored raw text is compared, with the type's collation clause
    // appended inside the call.
    bool exactText = !isNumericType(t.id);
    r.sql = f + "(" + std::string(c.e.distinct ? "DISTINCT " : "") +
            (exactText && !a[0].raw.empty() ? a[0].raw : a[0].sql) + collationOf(t.id) + ")";
    if (exactText && !a[0].raw.empty()) { // MIN/MAX of stored text keeps its form
        r.raw = r.sql;
    }
    return r;
}

TExpr ruleIsNull(const FunctionCall &c, Args &a)
{
    // The fallback is converted to the first argument's type, which ISNULL's result takes.
    c.coerce(a[1], a[0].type);
    TExpr r = callOf("COALESCE", a, a[0].type);
    // A bare NULL literal as first argument carries type Int; then the result takes the fallback's
    // type instead.
    if (a[0].type.id == TypeId::Int && a[0].isConst && a[0].value.kind == Value::Kind::Null)
        r.type = a[1].type;
    // A raw form is kept only when both sides have one (or the fallback is a constant), and not
    // for exact numeric or money types.
    if (!a[0].raw.empty() && (a[1].isConst || !a[1].raw.empty()) &&
        !isExactNumeric(a[0].type.id) && !isMoney(a[0].type.id))
        r.raw = "COALESCE(" + a[0].raw + ", " + (a[1].raw.empty() ? a[1].sql : a[1].raw) + ")";
    return r;
}

TExpr ruleCoalesce(const FunctionCall &, Args &a)
{
    // Starts from the first argument's type and takes any later type of higher precedence,
    // skipping NULL literals; COALESCE(NULL, x) thus takes x's type only if it ranks above the
    // literal's.
    ColumnType t = a[0].type;
    for (auto &x : a)
        if (!(x.isConst && x.value.kind == Value::Kind::Null) &&
            typePrecedence(x.type.id) > typePrecedence(t.id))
            t = x.type;
    return callOf("COALESCE", a, t);
}

TExpr ruleNullIf(const FunctionCall &c, Args &a)
{
    // Like ISNULL, the second argument is converted to the first's type, and the result has the
    // first's type.
    c.coerce(a[1], a[0].type);
    return callOf("NULLIF", a, a[0].type);
}

TExpr ruleDatePart(const FunctionCall &c, Args &a)
{
    const std::string &f = c.e.op;
    TypeId t = a[0].type.id;
    // Time values and types that are neither date/time nor string are rejected.
    if (t == TypeId::Time || !(isDateTimeType(t) || isStringType(t)))
        throw SqlError(8116, 16,
                       "Argument data type " + baseTypeName(t) +
                           " is invalid for argument 1 "
                           "of " +
                           f + " function.");
    if (isStringType(t)) { // a string reads as datetime, as SQL Server converts it
        c.coerce(a[0], columnType(TypeId::DateTime));
        // Only a constant string is accepted, since it must be converted here before SUBSTR reads
        // its text.
        if (!a[0].isConst)
            throw err::unsupported(f + " of a character column");
    }
    TExpr r;
    r.type = columnType(TypeId::Int);
    // Picks a slice of the "yyyy-mm-dd" text: YEAR reads characters 1 to 4, MONTH 6 to 7 and DAY 9
    // to 10.
    int from = f == "YEAR" ? 1 : f == "MONTH" ? 6 : 9, len = f == "YEAR" ? 4 : 2;
    // The canonical text starts "yyyy-mm-dd".
    r.sql = "CAST(SUBSTR(" + a[0].sql + ", " + std::to_string(from) + ", " + std::to_string(len) +
            ") AS INTEGER)";
    if (a[0].isConst)
        return c.folded(r);
    return r;
}

TExpr ruleLen(const FunctionCall &, Args &a)
{
    // Only trailing spaces are trimmed before counting, so leading spaces still count: '  ab  '
    // gives 4.
    return sqlOf(columnType(TypeId::Int), "LENGTH(RTRIM(" + a[0].sql + ", ' '))");
}

TExpr ruleDataLength(const FunctionCall &c, Args &a)
{
    TExpr r;
    r.type = columnType(TypeId::Int);
    // LENGTH counts characters, so n-character types double it to count two bytes each.
    r.sql =
        isNCharType(a[0].type.id) ? "(LENGTH(" + a[0].sql + ") * 2)" : "LENGTH(" + a[0].sql + ")";
    // Fixed-size types report their storage size instead, bound as a parameter; the CASE keeps
    // NULL input NULL.
    if (isIntegerType(a[0].type.id) || isDateTimeType(a[0].type.id) || isMoney(a[0].type.id) ||
        isApproxNumeric(a[0].type.id)) {
        Value n = intValue(storageBytes(a[0].type));
        r.sql = "CASE WHEN " + a[0].sql + " IS NULL THEN NULL ELSE " + c.tr.bind(n) + " END";
    }
    return r;
}

TExpr ruleCaseOrTrim(const FunctionCall &c, Args &a)
{
    const std::string &f = c.e.op;
    // Non-string input gives VarChar(8000). UPPER and LOWER take one argument; the trim functions
    // pass ' ' as the characters to strip.
    return sqlOf(isStringType(a[0].type.id) ? a[0].type : columnType(TypeId::VarChar, 8000),
                 f + "(" + a[0].sql + (f == "UPPER" || f == "LOWER" ? ")" : ", ' ')"));
}

TExpr ruleSubstring(const FunctionCall &, Args &a)
{
    // SUBSTR takes the same start and length arguments, both 1-based.
    return callOf("SUBSTR", a, a[0].type);
}

TExpr ruleLeft(const FunctionCall &, Args &a)
{
    return sqlOf(a[0].type, "SUBSTR(" + a[0].sql + ", 1, " + a[1].sql + ")");
}

TExpr ruleRight(const FunctionCall &, Args &a)
{
    // A positive n gives SUBSTR(s, -n), the last n characters; n of zero or less gives '' without
    // reaching SUBSTR, where -(n) would be zero or positive.
    return sqlOf(a[0].type, "CASE WHEN " + a[1].sql + " <= 0 THEN '' ELSE SUBSTR(" + a[0].sql +
                                ", -(" + a[1].sql + ")) END");
}

TExpr ruleReplace(const FunctionCall &, Args &a)
{
    return callOf("REPLACE", a,
                  isStringType(a[0].type.id) ? a[0].type : columnType(TypeId::VarChar, 8000));
}

TExpr ruleReplicate(const FunctionCall &, Args &a)
{
    TExpr r;
    if (isBinaryType(a[0].type.id)) {
        // Binary data repeats as bytes, cut at 8000 unless the input is varbinary(max).
        const bool max = a[0].type.length < 0;
        // A negative length marks varbinary(max); the third argument passed to the SQL function is
        // 0 then and 8000 otherwise.
        r.type = columnType(TypeId::VarBinary, max ? -1 : 8000);
        r.sql = "tsql_replicate_bytes(" + (a[0].raw.empty() ? a[0].sql : a[0].raw) + ", " +
                a[1].sql + ", " + (max ? "0" : "8000") + ")";
        r.raw = r.sql;
        return r;
    }
    r.type = isStringType(a[0].type.id) ? a[0].type : columnType(TypeId::VarChar, 8000);
    // A bounded string type is widened to its largest bounded length, 4000 for n-character types
    // and 8000 otherwise; a negative (max) length stays.
    if (r.type.length > 0)
        r.type.length = isNCharType(r.type.id) ? 4000 : 8000;
    // n copies of s: the hex of n zero bytes is n times "00".
    r.sql = "REPLACE(HEX(ZEROBLOB(" + a[1].sql + ")), '00', " + a[0].sql + ")";
    return r;
}

TExpr ruleChar(const FunctionCall &c, Args &a)
{
    const std::string &f = c.e.op;
    TExpr r;
    r.type = columnType(f == "CHAR" ? TypeId::Char : TypeId::NChar, 1);
    // CHAR takes a byte of the code page; NCHAR a code point.
    r.sql = (f == "CHAR" ? "tsql_char(" : "CHAR(") + a[0].sql + ")";
    if (a[0].isConst)
        return c.folded(r);
    return r;
}

TExpr ruleCharIndex(const FunctionCall &, Args &a)
{
    // CHARINDEX takes the search string first and INSTR takes it second, so the two are swapped.
    return sqlOf(columnType(TypeId::Int), "INSTR(" + a[1].sql + ", " + a[0].sql + ")");
}

TExpr ruleAbs(const FunctionCall &, Args &a)
{
    return callOf("ABS", a, a[0].type);
}

TExpr ruleRound(const FunctionCall &, Args &a)
{
    // Keeps value and length only: a third argument is dropped, and ROUND runs with two.
    a.resize(2);
    return callOf("ROUND", a, a[0].type);
}

TExpr ruleNow(const FunctionCall &c, Args &)
{
    // SYSDATETIME gives DateTime2 with 7; the other names give DateTime. Each is one constant for
    // the whole statement, taken from nowText.
    ColumnType t = c.e.op == "SYSDATETIME" ? columnType(TypeId::DateTime2, 0, 0, 7)
                                           : columnType(TypeId::DateTime);
    return c.constant(textValue(nowText()), t);
}

TExpr ruleNewId(const FunctionCall &, Args &)
{
    return sqlOf(columnType(TypeId::UniqueIdentifier), "tsql_newid()");
}

TExpr ruleUserName(const FunctionCall &c, Args &)
{
    // User and login functions return fixed names and never read their arguments.
    return c.constant(textValue("dbo"), columnType(TypeId::SysName, 128));
}

TExpr ruleLoginName(const FunctionCall &c, Args &)
{
    return c.constant(textValue("sa"), columnType(TypeId::NVarChar, 128));
}

TExpr ruleIdentity(const FunctionCall &c, Args &)
{
    // Without a last identity the value stays default-constructed; SCOPE_IDENTITY and
    // IDENT_CURRENT both read the session's last identity and ignore any argument.
    Value v;
    if (c.lastIdentity())
        v = textValue(std::to_string(*c.lastIdentity()));
    return c.constant(v, columnType(TypeId::Numeric, 0, 38, 0));
}

TExpr ruleVariantProperty(const FunctionCall &c, Args &a)
{
    TExpr r;
    r.type = columnType(TypeId::SqlVariant);
    // The first argument is wrapped as a variant first; the property name is passed in raw form
    // when it has one.
    r.sql = "tsql_variant_property(" + c.asVariant(a[0]) + ", " +
            (a[1].raw.empty() ? a[1].sql : a[1].raw) + ")";
    return r;
}

TExpr ruleServerProperty(const FunctionCall &c, Args &a)
{
    // Only a constant property name is matched, in upper case; any other gives an unset value.
    std::string p = a[0].isConst ? upperCase(a[0].value.s) : "";
    Value v;
    if (p == "PRODUCTVERSION")
        v = textValue("16.0.1000.6");
    else if (p == "EDITION")
        v = textValue("Developer Edition (64-bit)");
    else if (p == "SERVERNAME" || p == "MACHINENAME")
        v = textValue("DEMO");
    else if (p == "COLLATION")
        v = textValue("SQL_Latin1_General_CP1_CI_AS");
    else if (p == "PRODUCTLEVEL")
        v = textValue("RTM");
    else if (p == "ENGINEEDITION") {
        v = intValue(3);
        // ENGINEEDITION is the one integer property, so it returns before the text branch.
        v.variantType = columnType(TypeId::Int);
        return c.constant(v, columnType(TypeId::SqlVariant));
    }
    // Text results are variants of NVarChar sized to the text, so "RTM" is NVarChar(3).
    if (v.kind == Value::Kind::Text)
        v.variantType = columnType(TypeId::NVarChar, int32_t(v.s.size()));
    return c.constant(v, columnType(TypeId::SqlVariant));
}

// Every database of the demo server has the server's collation and is online.
TExpr ruleDatabaseProperty(const FunctionCall &c, Args &a)
{
    std::string p = a[1].isConst ? upperCase(a[1].value.s) : "";
    Value v;
    // A name that is not constant is assumed to exist; a constant one must be text that dbidOf
    // resolves, otherwise every property is unset.
    const bool known = !a[0].isConst || (a[0].value.kind == Value::Kind::Text &&
                                         c.dbidOf(a[0].value.s).has_value());
    if (known && p == "COLLATION")
        v = textValue("SQL_Latin1_General_CP1_CI_AS");
    else if (known && p == "STATUS")
        v = textValue("ONLINE");
    else if (known && p == "UPDATEABILITY")
        v = textValue("READ_WRITE");
    else if (known && p == "RECOVERY")
        v = textValue("SIMPLE");
    if (v.kind == Value::Kind::Text)
        v.variantType = columnType(TypeId::NVarChar, int32_t(v.s.size()));
    return c.constant(v, columnType(TypeId::SqlVariant));
}

// Rules marked with this receive an empty argument list, so they must call c.args themselves if
// they read arguments.
constexpr int kOwnArgs = -1; // the rule reads its arguments itself, or takes none unchecked

struct FunctionRule
{
    const char *name;
    int lo, hi; // argument counts, checked (and the arguments translated) before the rule runs
    TExpr (*rule)(const FunctionCall &c, Args &a);
};

// Searched in order by exact name, and the first match wins; each name appears once.
const FunctionRule kFunctionRules[] = {
    {"DEFAULT", kOwnArgs, kOwnArgs, ruleDefault},
    {"COUNT", kOwnArgs, kOwnArgs, ruleCount},
    {"COUNT_BIG", kOwnArgs, kOwnArgs, ruleCount},
    {"SUM", 1, 1, ruleAggregate},
    {"AVG", 1, 1, ruleAggregate},
    {"MIN", 1, 1, ruleAggregate},
    {"MAX", 1, 1, ruleAggregate},
    {"ISNULL", 2, 2, ruleIsNull},
    {"COALESCE", 2, 64, ruleCoalesce},
    {"NULLIF", 2, 2, ruleNullIf},
    {"YEAR", 1, 1, ruleDatePart},
    {"MONTH", 1, 1, ruleDatePart},
    {"DAY", 1, 1, ruleDatePart},
    {"LEN", 1, 1, ruleLen},
    {"DATALENGTH", 1, 1, ruleDataLength},
    {"UPPER", 1, 1, ruleCaseOrTrim},
    {"LOWER", 1, 1, ruleCaseOrTrim},
    {"LTRIM", 1, 1, ruleCaseOrTrim},
    {"RTRIM", 1, 1, ruleCaseOrTrim},
    {"TRIM", 1, 1, ruleCaseOrTrim},
    {"SUBSTRING", 3, 3, ruleSubstring},
    {"LEFT", 2, 2, ruleLeft},
    {"RIGHT", 2, 2, ruleRight},
    {"REPLACE", 3, 3, ruleReplace},
    {"REPLICATE", 2, 2, ruleReplicate},
    {"CHAR", 1, 1, ruleChar},
    {"NCHAR", 1, 1, ruleChar},
    {"CHARINDEX", 2, 2, ruleCharIndex},
    {"ABS", 1, 1, ruleAbs},
    {"ROUND", 2, 3, ruleRound},
    {"GETDATE", 0, 0, ruleNow},
    {"CURRENT_TIMESTAMP", 0, 0, ruleNow},
    {"SYSDATETIME", 0, 0, ruleNow},
    {"GETUTCDATE", 0, 0, ruleNow},
    {"NEWID", 0, 0, ruleNewId},
    {"CURRENT_USER", kOwnArgs, kOwnArgs, ruleUserName},
    {"SESSION_USER", kOwnArgs, kOwnArgs, ruleUserName},
    {"USER", kOwnArgs, kOwnArgs, ruleUserName},
    {"USER_NAME", kOwnArgs, kOwnArgs, ruleUserName},
    {"SYSTEM_USER", kOwnArgs, kOwnArgs, ruleLoginName},
    {"SUSER_SNAME", kOwnArgs, kOwnArgs, ruleLoginName},
    {"SUSER_NAME", kOwnArgs, kOwnArgs, ruleLoginName},
    {"SCOPE_IDENTITY", kOwnArgs, kOwnArgs, ruleIdentity},
    {"IDENT_CURRENT", kOwnArgs, kOwnArgs, ruleIdentity},
    {"SQL_VARIANT_PROPERTY", 2, 2, ruleVariantProperty},
    {"SERVERPROPERTY", 1, 1, ruleServerProperty},
    {"DATABASEPROPERTYEX", 2, 2, ruleDatabaseProperty},
};

// Catalogue functions run as SQL functions registered on the session's connection.
struct CatalogueFunction
{
    // The T-SQL name, matched exactly against the call.
    const char *name;
    // The registered SQL function that runs the call.
    const char *sqlName;
    // Bounds on the argument count, checked before translation.
    size_t lo, hi;
    ColumnType type;
};

// Only names not found among the rules above are looked up here.
const CatalogueFunction kCatalogueFunctions[] = {
    {"OBJECT_ID", "tsql_object_id", 1, 2, columnType(TypeId::Int)},
    {"OBJECT_NAME", "tsql_object_name", 1, 2, columnType(TypeId::SysName, 128)},
    {"SCHEMA_NAME", "tsql_schema_name", 0, 1, columnType(TypeId::SysName, 128)},
    {"SCHEMA_ID", "tsql_schema_id", 0, 1, columnType(TypeId::Int)},
    {"DB_NAME", "tsql_db_name", 0, 1, columnType(TypeId::NVarChar, 128)},
    {"DB_ID", "tsql_db_id", 0, 1, columnType(TypeId::SmallInt)},
    {"COLUMNPROPERTY", "tsql_columnproperty", 3, 3, columnType(TypeId::Int)},
    {"COL_LENGTH", "tsql_col_length", 2, 2, columnType(TypeId::SmallInt)},
    {"OBJECTPROPERTY", "tsql_objectproperty", 2, 2, columnType(TypeId::Int)},
    {"TYPE_NAME", "tsql_type_name", 1, 1, columnType(TypeId::SysName, 128)},
    {"TYPE_ID", "tsql_type_id", 1, 1, columnType(TypeId::Int)},
    {"HAS_DBACCESS", "tsql_has_dbaccess", 1, 1, columnType(TypeId::Int)},
};

} // namespace

TExpr SessionImpl::translateFunction(const Expr &e, const Scope &scope, Translation &tr)
{
    // Built once and shared by each rule; it holds references, so it lives no longer than this
    // call.
    const FunctionCall c{*this, e, scope, tr};
    for (const auto &r : kFunctionRules) {
        if (e.op != r.name)
            continue;
        Args a;
        // Arguments are translated here only for rules with bounds; kOwnArgs rules receive the
        // empty list.
        if (r.lo != kOwnArgs)
            a = c.args(size_t(r.lo), size_t(r.hi));
        return r.rule(c, a);
    }
    for (const auto &u : kCatalogueFunctions) {
        if (e.op == u.name)
            return callOf(u.sqlName, c.args(u.lo, u.hi), u.type);
    }
    // A name found in neither table is an unknown function.
    throw SqlError(195, 15, "'" + e.op + "' is not a recognized built-in function name.");
}

} // namespace demo
