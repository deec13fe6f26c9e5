// SQL functions over the catalogue, registered on each session's connection.

#include "Catalog.h"
#include "SessionParts.h"
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>

namespace demo {

namespace {
// An error raised inside a SQL function. SQLite only carries a text back, so the error with
// its number waits here (functions run on the thread that steps the statement).
thread_local std::optional<SqlError> t_functionError;
} // namespace

// Hands back the error left by the last SQL function on this thread and leaves the slot empty, so
// each error is taken once. SessionImpl::throwPendingError calls this after SQLite stops and
// rethrows the error with its number.
std::optional<SqlError> takeFunctionError()
{
    std::optional<SqlError> e;
    e.swap(t_functionError);
    return e;
}

// ---- SQL functions over the catalogue -------------------------------------------------

namespace {

// The user data is the session pointer that registerSessionFunctions passes to
// sqlite3_create_function for every function.
SessionImpl *sessionOf(sqlite3_context *ctx)
{
    return static_cast<SessionImpl *>(sqlite3_user_data(ctx));
}

// Keeps the whole SqlError, with its number, before SQLite gets only the message text. The length
// -1 makes SQLite read the text up to its terminating NUL.
void raiseFromFunction(sqlite3_context *ctx, const SqlError &e)
{
    t_functionError = e;
    sqlite3_result_error(ctx, e.message().text.c_str(), -1);
}

// The length is read after sqlite3_value_text, so it counts the bytes of the UTF-8 text form. A
// NULL argument, where SQLite gives no pointer, becomes an empty string.
std::string argText(sqlite3_value *v)
{
    const unsigned char *p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char *>(p), size_t(sqlite3_value_bytes(v)))
             : std::string();
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be a temporary that dies right
// after the call.
void resultText(sqlite3_context *ctx, const std::string &s)
{
    sqlite3_result_text(ctx, s.data(), int(s.size()), SQLITE_TRANSIENT);
}

// What a lookup found, NULL when it found nothing.
void resultOrNull(sqlite3_context *ctx, const std::optional<int64_t> &v)
{
    // An empty optional becomes SQL NULL; anything else becomes an integer result.
    if (v)
        sqlite3_result_int64(ctx, *v);
    else
        sqlite3_result_null(ctx);
}

// The text twin of the integer overload: an empty optional gives SQL NULL, a string gives a text
// result.
void resultOrNull(sqlite3_context *ctx, const std::optional<std::string> &v)
{
    if (v)
        resultText(ctx, *v);
    else
        sqlite3_result_null(ctx);
}

// Runs a one-value lookup and returns its first row's first column as text. No row, or a NULL in
// that column, gives nullopt. Integer columns come back as digits, which is why some callers parse
// the result with std::stoll.
std::optional<std::string> queryText(sqlite3 *db, const std::string &sql,
                                     const std::vector<Value> &args)
{
    Stmt st(db, sql);
    st.bindAll(args);
    if (!st.step() || st.isNull(0))
        return std::nullopt;
    return st.textAt(0);
}

// A NULL name gives NULL. The type argument is optional, and without it an empty type is passed to
// objectIdOf.
void fnObjectId(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string type = argc > 1 ? argText(argv[1]) : "";
    resultOrNull(ctx, sessionOf(ctx)->objectIdOf(argText(argv[0]), type));
}

// The database comes from the second argument unless it is missing or NULL; then the session's
// current database is used.
void fnObjectName(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    SessionImpl *s = sessionOf(ctx);
    int64_t dbid = argc > 1 && sqlite3_value_type(argv[1]) != SQLITE_NULL
                       ? sqlite3_value_int64(argv[1])
                       : s->currentDbid();
    auto r = queryText(s->db(), "SELECT name FROM meta_obj WHERE object_id = ?1 AND dbid = ?2",
                       {intValue(sqlite3_value_int64(argv[0])), intValue(dbid)});
    // A NULL object id still runs the lookup, with the id read as an integer, but that result is
    // dropped here so the answer is NULL.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        r.reset();
    resultOrNull(ctx, r);
}

// With no argument the schema id is 1, and an explicit NULL gives NULL. The lookup always uses the
// session's current database.
void fnSchemaName(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    SessionImpl *s = sessionOf(ctx);
    int64_t id = argc > 0 ? sqlite3_value_int64(argv[0]) : 1;
    if (argc > 0 && sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultOrNull(ctx, queryText(s->db(),
                                "SELECT name FROM meta_schema WHERE dbid = ?1 AND schema_id = ?2",
                                {intValue(s->currentDbid()), intValue(id)}));
}

// With no argument the name is "dbo". The name is resolved in the current database, and an unknown
// name gives NULL.
void fnSchemaId(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    SessionImpl *s = sessionOf(ctx);
    std::string name = argc > 0 ? argText(argv[0]) : "dbo";
    resultOrNull(ctx, std::optional<int64_t>(s->schemaIdOf(s->currentDbid(), name)));
}

// With no argument this gives the name of the current database; otherwise the argument is read as
// a database id.
void fnDbName(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    SessionImpl *s = sessionOf(ctx);
    int64_t id = argc > 0 ? sqlite3_value_int64(argv[0]) : s->currentDbid();
    resultOrNull(ctx,
                 queryText(s->db(), "SELECT name FROM meta_db WHERE dbid = ?1", {intValue(id)}));
}

// With no argument this is the current database id, which is never NULL. With a name, an unknown
// database gives NULL.
void fnDbId(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    SessionImpl *s = sessionOf(ctx);
    if (argc == 0) {
        sqlite3_result_int64(ctx, s->currentDbid());
        return;
    }
    resultOrNull(ctx, std::optional<int64_t>(s->dbidOf(argText(argv[0]))));
}

// The answer is 1 when the name resolves to a database and NULL otherwise; it is never 0.
void fnHasDbAccess(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    auto id = sessionOf(ctx)->dbidOf(argText(argv[0]));
    if (id)
        sqlite3_result_int(ctx, 1);
    else
        sqlite3_result_null(ctx);
}

// Maps an upper-cased property name to a SQL expression over meta_col. Only these fixed
// expressions are spliced into the query, never the argument text. For example, 'charmaxlen'
// becomes CHARMAXLEN, and for a column without a collation the CASE gives NULL, so the result is
// NULL.
void fnColumnProperty(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    SessionImpl *s = sessionOf(ctx);
    std::string prop = upperCase(argText(argv[2]));
    static const std::map<std::string, std::string> props = {
        {"ISIDENTITY", "ident"},
        {"ISCOMPUTED", "CASE WHEN computed IS NULL THEN 0 ELSE 1 END"},
        {"ALLOWSNULL", "nullable"},
        {"COLUMNID", "column_id"},
        {"PRECISION", "colprec"},
        {"SCALE", "colscale"},
        {"ISROWGUIDCOL", "0"},
        {"CHARMAXLEN", "CASE WHEN collation IS NULL THEN NULL ELSE len END"},
    };
    auto it = props.find(prop);
    // An unknown property or a NULL object id gives NULL before any query runs.
    if (it == props.end() || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    auto r = queryText(s->db(),
                       "SELECT " + it->second +
                           " FROM meta_col WHERE object_id = ?1 AND name = ?2 COLLATE TSQL",
                       {intValue(sqlite3_value_int64(argv[0])), textValue(argText(argv[1]))});
    // Each mapped expression yields an integer, so its text form is parsed back to a number. A
    // missing column, or a NULL expression value, gives NULL.
    if (r)
        sqlite3_result_int64(ctx, std::stoll(*r));
    else
        sqlite3_result_null(ctx);
}

// COL_LENGTH(table, column): the column's length in bytes (-1 for max types), NULL when
// there is no such table or column.
void fnColLength(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // The table name is resolved with no type filter. An unknown table leaves r empty, so the
    // answer is NULL, just as for an unknown column.
    SessionImpl *s = sessionOf(ctx);
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto table = s->objectIdOf(argText(argv[0]), "");
    std::optional<std::string> r;
    if (table)
        r = queryText(s->db(),
                      "SELECT max_length FROM meta_col WHERE object_id = ?1 AND name = ?2 "
                      "COLLATE TSQL",
                      {intValue(*table), textValue(argText(argv[1]))});
    if (r)
        sqlite3_result_int64(ctx, std::stoll(*r));
    else
        sqlite3_result_null(ctx);
}

void fnObjectProperty(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    SessionImpl *s = sessionOf(ctx);
    std::string prop = upperCase(argText(argv[1]));
    // The object's type is read first; an unknown object id gives NULL for every property.
    auto type = queryText(s->db(), "SELECT type FROM meta_obj WHERE object_id = ?1",
                          {intValue(sqlite3_value_int64(argv[0]))});
    if (!type) {
        sqlite3_result_null(ctx);
        return;
    }
    // ISTABLE answers the same as ISUSERTABLE: 1 only for type "U". The shipped, system and view
    // properties are always 0 for a known object.
    if (prop == "ISUSERTABLE" || prop == "ISTABLE")
        sqlite3_result_int(ctx, *type == "U");
    else if (prop == "ISPRIMARYKEY")
        sqlite3_result_int(ctx, *type == "PK");
    else if (prop == "ISMSSHIPPED" || prop == "ISSYSTEMTABLE" || prop == "ISVIEW")
        sqlite3_result_int(ctx, 0);
    else if (prop == "TABLEHASIDENTITY")
        sqlite3_result_int(ctx, queryText(s->db(),
                                          "SELECT 1 FROM meta_col WHERE object_id = ?1 "
                                          "AND ident = 1",
                                          {intValue(sqlite3_value_int64(argv[0]))})
                                    .has_value());
    else
        sqlite3_result_null(ctx);
}

void fnTypeName(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    auto r = queryText(sessionOf(ctx)->db(), "SELECT name FROM meta_type WHERE user_type_id = ?1",
                       {intValue(sqlite3_value_int64(argv[0]))});
    // As in fnObjectName, the lookup runs even for a NULL id, but its result is dropped so the
    // answer is NULL.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        r.reset();
    resultOrNull(ctx, r);
}

void fnTypeId(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // The type name is matched under the TSQL collation, and the id is returned as an integer, or
    // NULL when no type matches.
    auto r = queryText(sessionOf(ctx)->db(),
                       "SELECT user_type_id FROM meta_type WHERE name = ?1 COLLATE TSQL",
                       {textValue(argText(argv[0]))});
    if (r)
        sqlite3_result_int64(ctx, std::stoll(*r));
    else
        sqlite3_result_null(ctx);
}

// tsql_tostring(value, type id, length, precision, scale, style, stored): the text form of
// a value of the given type, as CAST/CONVERT to a character type gives it.
void fnToString(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    Value native;
    // Turns the SQLite storage class into a Value of matching kind. Any class not listed, which
    // here means text, becomes Text.
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        sqlite3_result_null(ctx);
        return;
    case SQLITE_INTEGER:
        native.kind = Value::Kind::Int;
        native.i = sqlite3_value_int64(argv[0]);
        break;
    case SQLITE_FLOAT:
        native.kind = Value::Kind::Real;
        native.d = sqlite3_value_double(argv[0]);
        break;
    case SQLITE_BLOB:
        native.kind = Value::Kind::Blob;
        native.s.assign(static_cast<const char *>(sqlite3_value_blob(argv[0])),
                        size_t(sqlite3_value_bytes(argv[0])));
        break;
    default:
        native.kind = Value::Kind::Text;
        native.s = argText(argv[0]);
    }
    // Arguments 1 to 4 give the source type: type id, length, precision and scale.
    ColumnType t{TypeId(sqlite3_value_int(argv[1])), sqlite3_value_int(argv[2]),
                 uint8_t(sqlite3_value_int(argv[3])), uint8_t(sqlite3_value_int(argv[4]))};
    // The date order keeps its default here, whereas fnConvert takes the session's date order.
    ConvertOptions opt;
    opt.explicitCast = true;
    opt.style = sqlite3_value_int(argv[5]);
    try {
        // A nonzero seventh argument means the value is in the type's stored encoding, so it is
        // decoded with fromStorage. Otherwise it is a plain per-row value and goes through
        // fromNative.
        Value v = sqlite3_value_int(argv[6]) ? fromStorage(native, t) : fromNative(native, t);
        // The target is nvarchar with length -1, converted with explicit-cast rules and the given
        // style.
        Value text = convertValue(v, t, ColumnType{TypeId::NVarChar, -1, 0, 0}, opt);
        resultText(ctx, text.s);
    } catch (const SqlError &e) {
        raiseFromFunction(ctx, e);
    }
}

// Maps a SQLite argument to a Value the same way fnToString does. A NULL argument leaves the Value
// as default-constructed.
Value nativeArg(sqlite3_value *a)
{
    Value v;
    switch (sqlite3_value_type(a)) {
    case SQLITE_NULL:
        break;
    case SQLITE_INTEGER:
        v.kind = Value::Kind::Int;
        v.i = sqlite3_value_int64(a);
        break;
    case SQLITE_FLOAT:
        v.kind = Value::Kind::Real;
        v.d = sqlite3_value_double(a);
        break;
    case SQLITE_BLOB:
        v.kind = Value::Kind::Blob;
        v.s.assign(static_cast<const char *>(sqlite3_value_blob(a)),
                   size_t(sqlite3_value_bytes(a)));
        break;
    default:
        v.kind = Value::Kind::Text;
        v.s = argText(a);
    }
    return v;
}

// The reverse mapping. Text, and any kind not listed, goes back as text.
void resultValue(sqlite3_context *ctx, const Value &v)
{
    switch (v.kind) {
    case Value::Kind::Null:
        sqlite3_result_null(ctx);
        break;
    case Value::Kind::Int:
        sqlite3_result_int64(ctx, v.i);
        break;
    case Value::Kind::Real:
        sqlite3_result_double(ctx, v.d);
        break;
    case Value::Kind::Blob:
        sqlite3_result_blob(ctx, v.s.data(), int(v.s.size()), SQLITE_TRANSIENT);
        break;
    default:
        resultText(ctx, v.s);
    }
}

// tsql_convert(value, from id, length, precision, scale, stored, to id, length, precision,
// scale, style, try): CAST/CONVERT of a value computed per row, in the storage form of the
// target type. A value that does not convert raises SQL Server's error (TRY_: NULL).
void fnConvert(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Each type takes four consecutive arguments starting at i. The source type sits at 1 to 4 and
    // the target at 6 to 9; argument 5 is the stored flag, 10 the style and 11 the TRY flag.
    auto typeAt = [argv](int i) {
        return ColumnType{TypeId(sqlite3_value_int(argv[i])), sqlite3_value_int(argv[i + 1]),
                          uint8_t(sqlite3_value_int(argv[i + 2])),
                          uint8_t(sqlite3_value_int(argv[i + 3]))};
    };
    const ColumnType from = typeAt(1), to = typeAt(6);
    ConvertOptions opt;
    // Unlike fnToString, this uses the session's date order, so date text converts as the
    // session's SET DATEFORMAT reads it.
    opt.dateOrder = sessionOf(ctx)->dateOrder();
    opt.explicitCast = true;
    opt.style = sqlite3_value_int(argv[10]);
    try {
        Value native = nativeArg(argv[0]);
        Value v =
            sqlite3_value_int(argv[5]) ? fromStorage(native, from) : fromNative(native, from);
        // The value is converted first, then cut to the target's length, then encoded into the
        // target's storage form, in that order.
        resultValue(ctx, toStorage(truncateTo(convertValue(v, from, to, opt), to), to));
    } catch (const SqlError &e) {
        // With the TRY flag set, any conversion error becomes NULL instead of raising.
        if (sqlite3_value_int(argv[11]))
            sqlite3_result_null(ctx);
        else
            raiseFromFunction(ctx, e);
    }
}

// A sql_variant as SQLite hands it over: the stored encoding, or a plain value computed
// per row (an int, a float or a text).
Value variantArg(sqlite3_value *a)
{
    // Decodes an argument as a sql_variant. The caller reads the base type from variantType, which
    // is unset when the argument is not a variant.
    return fromNative(nativeArg(a), columnType(TypeId::SqlVariant));
}

// SQL Server's data type families of variant base types, higher family = greater value.
int variantFamily(TypeId t)
{
    // The first matching test decides the family, so the order of the checks matters. For example,
    // an int (family 4) orders below a float (5), and any type not tested falls to 0.
    if (isDateTimeType(t))
        return 6;
    if (isApproxNumeric(t))
        return 5;
    if (isNumericType(t))
        return 4;
    if (isStringType(t))
        return 3;
    if (isBinaryType(t))
        return 2;
    return t == TypeId::UniqueIdentifier ? 1 : 0;
}

// Two values of one type, by that type's order.
int compareSameType(const Value &a, const Value &b, const ColumnType &t)
{
    // Integer pairs compare exactly, and a mixed integer/real pair compares as doubles.
    const auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (a.kind == Value::Kind::Int && b.kind == Value::Kind::Int)
        return sign(a.i, b.i);
    if ((a.kind == Value::Kind::Int || a.kind == Value::Kind::Real) &&
        (b.kind == Value::Kind::Int || b.kind == Value::Kind::Real))
        return sign(a.kind == Value::Kind::Int ? double(a.i) : a.d,
                    b.kind == Value::Kind::Int ? double(b.i) : b.d);
    if (isExactNumeric(t.id) || isMoney(t.id)) {
        __int128 x = 0, y = 0;
        int sx = 0, sy = 0;
        // The loops scale the side with the smaller second count by ten until both counts match.
        // For example, 15 with count 1 against 125 with count 2 becomes 150 against 125, giving 1.
        // If either side does not parse, the comparison falls through to the later cases.
        if (decimalParse(a.s, x, sx) && decimalParse(b.s, y, sy)) {
            for (; sx < sy; ++sx)
                x *= 10;
            for (; sy < sx; ++sy)
                y *= 10;
            return sign(x, y);
        }
    }
    if (isStringType(t.id))
        return compareCollated(a.s, b.s);
    if (t.id == TypeId::DateTimeOffset)
        return compareInstants(a.s, b.s);
    // Any other type compares its stored text or bytes with std::string ordering.
    return sign(a.s, b.s);
}

// tsql_variant_cmp(a, b): -1, 0 or 1 as SQL Server orders two sql_variant values: by data
// type family first, so values of different families are never equal; within a family the
// value of the lower type is converted to the higher one.
void fnVariantCompare(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const Value a = variantArg(argv[0]), b = variantArg(argv[1]);
    // A NULL on either side, or a value with no variant base type, gives NULL rather than an
    // order.
    if (a.kind == Value::Kind::Null || b.kind == Value::Kind::Null || !a.variantType ||
        !b.variantType) {
        sqlite3_result_null(ctx);
        return;
    }
    const ColumnType ta = *a.variantType, tb = *b.variantType;
    const int fa = variantFamily(ta.id), fb = variantFamily(tb.id);
    // Different families never compare equal. For example, a datetime (6) against an int (4) gives
    // 1.
    if (fa != fb) {
        sqlite3_result_int(ctx, fa < fb ? -1 : 1);
        return;
    }
    ConvertOptions opt;
    opt.dateOrder = sessionOf(ctx)->dateOrder();
    try {
        // Types of one family that do not convert (date and time) order by precedence.
        if ((ta.id == TypeId::Date && tb.id == TypeId::Time) ||
            (ta.id == TypeId::Time && tb.id == TypeId::Date)) {
            // Date and time never compare equal here; the answer is only -1 or 1, by precedence.
            sqlite3_result_int(ctx, typePrecedence(ta.id) < typePrecedence(tb.id) ? -1 : 1);
            return;
        }
        Value x = a, y = b;
        // The variant tags are cleared so that convertValue and compareSameType see plain values
        // of the base types.
        x.variantType.reset();
        y.variantType.reset();
        ColumnType t = ta;
        // The side whose type has the lower typePrecedence number is converted to the other side's
        // type. With equal numbers nothing is converted, and both sides compare as ta.
        if (typePrecedence(ta.id) < typePrecedence(tb.id)) {
            t = tb;
            x = convertValue(x, ta, tb, opt);
        } else if (typePrecedence(tb.id) < typePrecedence(ta.id)) {
            y = convertValue(y, tb, ta, opt);
        }
        sqlite3_result_int(ctx, compareSameType(x, y, t));
    } catch (const SqlError &e) {
        raiseFromFunction(ctx, e);
    }
}

// tsql_variant_property(value, property): SQL_VARIANT_PROPERTY for BaseType, Precision,
// Scale, MaxLength, TotalBytes and Collation; NULL for a NULL value or another property.
void fnVariantProperty(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const Value v = variantArg(argv[0]);
    if (v.kind == Value::Kind::Null || !v.variantType) {
        sqlite3_result_null(ctx);
        return;
    }
    ColumnType t = *v.variantType;
    // A sysname base type is reported as nvarchar(128).
    if (t.id == TypeId::SysName)
        t = columnType(TypeId::NVarChar, 128);
    const std::string p = upperCase(argText(argv[1]));
    if (p == "BASETYPE")
        resultText(ctx, baseTypeName(t.id));
    else if (p == "PRECISION")
        sqlite3_result_int(ctx, columnPrecision(t));
    else if (p == "SCALE")
        sqlite3_result_int(ctx, columnScale(t));
    else if (p == "MAXLENGTH")
        sqlite3_result_int(ctx, storageBytes(t));
    else if (p == "TOTALBYTES")
        sqlite3_result_int(ctx, storageBytes(t) + 2);
    else if (p == "COLLATION" && isStringType(t.id))
        resultText(ctx, "SQL_Latin1_General_CP1_CI_AS");
    else
        sqlite3_result_null(ctx);
}

// tsql_replicate_bytes(bytes, count, limit): REPLICATE of binary data; limit 0 for none.
void fnReplicateBytes(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // A NULL in the bytes or the count gives NULL, and a negative count also gives NULL. A count
    // of 0 gives an empty blob.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const int64_t count = sqlite3_value_int64(argv[1]);
    if (count < 0) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::string bytes(static_cast<const char *>(sqlite3_value_blob(argv[0])),
                            size_t(sqlite3_value_bytes(argv[0])));
    const int64_t limit = sqlite3_value_int64(argv[2]);
    std::string out;
    // Copies stop once the output reaches the limit, then the last copy is cut back. For example,
    // 3 bytes with count 5 and limit 7 stop after 3 copies (9 bytes) and are trimmed to 7.
    for (int64_t i = 0; i < count && (limit == 0 || int64_t(out.size()) < limit); ++i)
        out += bytes;
    if (limit != 0 && int64_t(out.size()) > limit)
        out.resize(size_t(limit));
    sqlite3_result_blob(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

// tsql_divisor(value): the divisor of / or %, unchanged unless it is zero, where SQL Server
// stops the statement instead of answering NULL.
void fnDivisor(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // sqlite3_value_numeric_type applies numeric affinity first, so a text argument such as '0'
    // also counts as zero.
    const int t = sqlite3_value_numeric_type(argv[0]);
    if ((t == SQLITE_INTEGER && sqlite3_value_int64(argv[0]) == 0) ||
        (t == SQLITE_FLOAT && sqlite3_value_double(argv[0]) == 0.0)) {
        // Raises error 8134 with statement scope. Any nonzero value, or one that is not numeric,
        // passes through unchanged.
        raiseFromFunction(
            ctx, SqlError(8134, 16, "Divide by zero error encountered.", ErrorScope::Statement));
        return;
    }
    sqlite3_result_value(ctx, argv[0]);
}

// CHAR(n): the character of byte n in code page 1252; NULL outside 0..255.
void fnChar(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const sqlite3_int64 n = sqlite3_value_int64(argv[0]);
    // Only 0 to 255 map to a byte. The single byte is then turned into UTF-8 text through the code
    // page 1252 table.
    if (n < 0 || n > 255) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::string text = values::cp1252ToUtf8(std::string(1, char(n)));
    sqlite3_result_text(ctx, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

void fnNewId(sqlite3_context *ctx, int, sqlite3_value **)
{
    // One generator per thread, seeded once from std::random_device, so calls on different threads
    // share no state.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    uint64_t a = rng(), b = rng();
    char buf[40];
    // Builds uppercase hex groups of 8-4-4-4-12 characters. The third group starts with a literal
    // 4, then 12 bits of a. The fourth group sets the top bit and takes 14 bits of b, so it runs
    // from 8000 to BFFF. The last group takes the low 48 bits of b, and the result fits the
    // 40-byte buffer.
    std::snprintf(buf, sizeof buf, "%08X-%04X-4%03X-%04X-%012llX", unsigned(a >> 32),
                  unsigned((a >> 16) & 0xFFFF), unsigned(a & 0xFFF),
                  unsigned(0x8000 | ((b >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    resultText(ctx, buf);
}

} // namespace

// The T-SQL functions the translated statements call, on one session's connection.
void registerSessionFunctions(sqlite3 *db, SessionImpl *session)
{
    struct F
    {
        const char *name;
        int args;
        void (*fn)(sqlite3_context *, int, sqlite3_value **);
    };
    // A name listed with two argument counts is registered twice, and SQLite picks the entry by
    // the call's argument count. For example, tsql_object_id(x) and tsql_object_id(x, y) both
    // reach fnObjectId, with argc 1 or 2.
    const F fns[] = {
        {"tsql_object_id", 1, fnObjectId},
        {"tsql_object_id", 2, fnObjectId},
        {"tsql_object_name", 1, fnObjectName},
        {"tsql_object_name", 2, fnObjectName},
        {"tsql_schema_name", 0, fnSchemaName},
        {"tsql_schema_name", 1, fnSchemaName},
        {"tsql_schema_id", 0, fnSchemaId},
        {"tsql_schema_id", 1, fnSchemaId},
        {"tsql_db_name", 0, fnDbName},
        {"tsql_db_name", 1, fnDbName},
        {"tsql_db_id", 0, fnDbId},
        {"tsql_db_id", 1, fnDbId},
        {"tsql_columnproperty", 3, fnColumnProperty},
        {"tsql_col_length", 2, fnColLength},
        {"tsql_objectproperty", 2, fnObjectProperty},
        {"tsql_type_name", 1, fnTypeName},
        {"tsql_type_id", 1, fnTypeId},
        {"tsql_has_dbaccess", 1, fnHasDbAccess},
        {"tsql_newid", 0, fnNewId},
        {"tsql_char", 1, fnChar},
        {"tsql_tostring", 7, fnToString},
        {"tsql_convert", 12, fnConvert},
        {"tsql_divisor", 1, fnDivisor},
        {"tsql_variant_cmp", 2, fnVariantCompare},
        {"tsql_replicate_bytes", 3, fnReplicateBytes},
        {"tsql_variant_property", 2, fnVariantProperty},
    };
    // Every function is registered as UTF-8 with the session as its user data, which sessionOf
    // reads back on each call.
    for (const auto &f : fns)
        sqlite3_create_function(db, f.name, f.args, SQLITE_UTF8, session, f.fn, nullptr, nullptr);
}

} // namespace demo
