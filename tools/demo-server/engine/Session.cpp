// Statement execution: one SQLite connection per session over the shared database file.

#include "Catalog.h"
#include "SessionImpl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>

namespace demo {

namespace {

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
    if (isIntegerType(t.id) || t.id == TypeId::Bit || isMoney(t.id))
        return "INTEGER";
    if (isApproxNumeric(t.id))
        return "REAL";
    if (isStringType(t.id) || t.id == TypeId::Xml)
        return "TEXT COLLATE TSQL";
    if (isDateTimeType(t.id) || t.id == TypeId::UniqueIdentifier)
        return "TEXT";
    if (isExactNumeric(t.id))
        return ""; // canonical text, kept as written
    return "BLOB";
}

struct LanguageInfo
{
    const char *name;
    const char *alias;
    DateOrder order;
};

const LanguageInfo kLanguages[] = {
    {"us_english", "English", DateOrder::MDY},
    {"british", "British English", DateOrder::DMY},
    {"Deutsch", "German", DateOrder::DMY},
    {"Français", "French", DateOrder::DMY},
    {"Español", "Spanish", DateOrder::DMY},
    {"Italiano", "Italian", DateOrder::DMY},
    {"Nederlands", "Dutch", DateOrder::DMY},
    {"Português", "Portuguese", DateOrder::DMY},
    {"polski", "Polish", DateOrder::DMY},
    {"русский", "Russian", DateOrder::DMY},
    {"简体中文", "Simplified Chinese", DateOrder::YMD},
    {"繁體中文", "Traditional Chinese", DateOrder::YMD},
    {"日本語", "Japanese", DateOrder::YMD},
    {"한국어", "Korean", DateOrder::YMD},
    {"svenska", "Swedish", DateOrder::YMD},
    {"magyar", "Hungarian", DateOrder::YMD},
    {"Dansk", "Danish", DateOrder::DMY},
    {"Norsk", "Norwegian", DateOrder::DMY},
    {"Suomi", "Finnish", DateOrder::DMY},
    {"čeština", "Czech", DateOrder::DMY},
    {"Türkçe", "Turkish", DateOrder::DMY},
};

// Fixed-size encoding of a sql_variant: base type, its shape, the value's kind, the value.
std::string encodeVariant(const Value &v, const ColumnType &base)
{
    std::string b;
    b.push_back(char(base.id));
    for (int i = 0; i < 4; ++i)
        b.push_back(char((uint32_t(base.length) >> (8 * i)) & 0xFF));
    b.push_back(char(base.precision));
    b.push_back(char(base.scale));
    b.push_back(char(v.kind));
    if (v.kind == Value::Kind::Int) {
        for (int i = 0; i < 8; ++i)
            b.push_back(char((uint64_t(v.i) >> (8 * i)) & 0xFF));
    } else if (v.kind == Value::Kind::Real) {
        char raw[8];
        std::memcpy(raw, &v.d, 8);
        b.append(raw, 8);
    } else {
        b += v.s;
    }
    return b;
}

Value decodeVariant(const std::string &b)
{
    Value v;
    if (b.size() < 8)
        return v;
    ColumnType t;
    t.id = TypeId(static_cast<unsigned char>(b[0]));
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i)
        len |= uint32_t(static_cast<unsigned char>(b[1 + i])) << (8 * i);
    t.length = int32_t(len);
    t.precision = uint8_t(b[5]);
    t.scale = uint8_t(b[6]);
    v.kind = Value::Kind(static_cast<unsigned char>(b[7]));
    if (v.kind == Value::Kind::Int) {
        uint64_t u = 0;
        for (int i = 0; i < 8 && 8 + i < int(b.size()); ++i)
            u |= uint64_t(static_cast<unsigned char>(b[8 + i])) << (8 * i);
        v.i = int64_t(u);
    } else if (v.kind == Value::Kind::Real) {
        std::memcpy(&v.d, b.data() + 8, 8);
    } else {
        v.s = b.substr(8);
    }
    v.variantType = t;
    return v;
}

} // namespace

Message internalError(const std::exception &e)
{
    return Message{50000, 1, 16, std::string("Internal error of the demo server: ") + e.what(), 1};
}

bool CaseLess::operator()(const std::string &a, const std::string &b) const
{
    return upperCase(a) < upperCase(b);
}

// ---- storage helpers ----------------------------------------------------------------

namespace {
// An error raised inside a SQL function. SQLite only carries a text back, so the error with
// its number waits here (functions run on the thread that steps the statement).
thread_local std::optional<SqlError> t_functionError;
} // namespace

std::optional<SqlError> takeFunctionError()
{
    std::optional<SqlError> e;
    e.swap(t_functionError);
    return e;
}

// A value longer than its column. FreeTDS derives an ODBC client's SQLSTATE from the message
// number alone and knows 8152 (22001) but not 2628, the detailed form of compatibility level
// 150 (42000 there), so the server answers as a database at level 140 does.
SqlError truncationError()
{
    return SqlError(8152, 16, "String or binary data would be truncated.", ErrorScope::Statement,
                    14);
}

SqlError storageError(sqlite3 *db)
{
    if (auto e = takeFunctionError())
        return *e;
    const std::string text = sqlite3_errmsg(db);
    // SQLite's own bounds on nesting stand for SQL Server's.
    if (text.find("parser stack overflow") != std::string::npos ||
        text.find("Expression tree is too large") != std::string::npos)
        return SqlError(191, 15,
                        "Some part of your SQL statement is nested too deeply. Rewrite the "
                        "query or break it up into smaller queries.");
    return SqlError(50000, 16, "Storage error: " + text);
}

void execSql(sqlite3 *db, const std::string &sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string m = err ? err : "unknown";
        sqlite3_free(err);
        throw SqlError(50000, 16, "Storage error: " + m);
    }
}

void Stmt::bind(int i, const Value &v)
{
    switch (v.kind) {
    case Value::Kind::Null:
        sqlite3_bind_null(m_s, i);
        break;
    case Value::Kind::Int:
        sqlite3_bind_int64(m_s, i, v.i);
        break;
    case Value::Kind::Real:
        sqlite3_bind_double(m_s, i, v.d);
        break;
    case Value::Kind::Text:
        sqlite3_bind_text(m_s, i, v.s.data(), int(v.s.size()), SQLITE_TRANSIENT);
        break;
    case Value::Kind::Blob:
        sqlite3_bind_blob(m_s, i, v.s.data(), int(v.s.size()), SQLITE_TRANSIENT);
        break;
    }
}

Value Stmt::valueAt(int i) const
{
    Value v;
    switch (sqlite3_column_type(m_s, i)) {
    case SQLITE_INTEGER:
        v.kind = Value::Kind::Int;
        v.i = sqlite3_column_int64(m_s, i);
        break;
    case SQLITE_FLOAT:
        v.kind = Value::Kind::Real;
        v.d = sqlite3_column_double(m_s, i);
        break;
    case SQLITE_TEXT:
        v.kind = Value::Kind::Text;
        v.s = textAt(i);
        break;
    case SQLITE_BLOB: {
        v.kind = Value::Kind::Blob;
        const char *p = static_cast<const char *>(sqlite3_column_blob(m_s, i));
        v.s.assign(p ? p : "", size_t(sqlite3_column_bytes(m_s, i)));
        break;
    }
    default:
        break;
    }
    return v;
}

Value toStorage(const Value &v, const ColumnType &t)
{
    if (t.id == TypeId::SqlVariant && v.kind != Value::Kind::Null) {
        Value b;
        b.kind = Value::Kind::Blob;
        b.s = encodeVariant(v, v.variantType ? *v.variantType : columnType(TypeId::Int));
        return b;
    }
    Value r = v;
    r.variantType.reset();
    return r;
}

Value fromStorage(const Value &native, const ColumnType &t)
{
    if (t.id == TypeId::SqlVariant && native.kind == Value::Kind::Blob)
        return decodeVariant(native.s);
    return native;
}

// Converts a value SQLite computed into the storage form of the expression's type.
Value fromNative(const Value &native, const ColumnType &t)
{
    if (native.kind == Value::Kind::Null)
        return native;
    if (t.id == TypeId::SqlVariant) {
        if (native.kind == Value::Kind::Blob)
            return decodeVariant(native.s);
        Value v = native;
        if (v.kind == Value::Kind::Int)
            v.variantType =
                columnType(v.i >= INT32_MIN && v.i <= INT32_MAX ? TypeId::Int : TypeId::BigInt);
        else if (v.kind == Value::Kind::Real)
            v.variantType = columnType(TypeId::Float);
        else
            v.variantType = columnType(TypeId::NVarChar, int32_t(utf16Units(v.s)));
        return v;
    }
    ColumnType from;
    switch (native.kind) {
    case Value::Kind::Int:
        from = columnType(TypeId::BigInt);
        break;
    case Value::Kind::Real:
        from = columnType(TypeId::Float);
        break;
    case Value::Kind::Blob:
        from = columnType(TypeId::VarBinary, -1);
        break;
    default:
        from = columnType(TypeId::NVarChar, -1);
        // Dates travel through SQLite in their canonical form.
        if (isDateTimeType(t.id)) {
            bool hasDate = native.s.size() >= 10 && native.s[4] == '-';
            bool hasOffset = native.s.size() > 28 && (native.s[native.s.size() - 6] == '+' ||
                                                      native.s[native.s.size() - 6] == '-');
            from = hasOffset ? columnType(TypeId::DateTimeOffset, 0, 0, 7)
                   : hasDate ? (native.s.size() > 10 ? columnType(TypeId::DateTime2, 0, 0, 7)
                                                     : columnType(TypeId::Date))
                             : columnType(TypeId::Time, 0, 0, 7);
            if (native.s.size() == 19 && hasDate) {
                Value fixed = native;
                fixed.s += ".0000000";
                return convertValue(fixed, from, t, ConvertOptions{DateOrder::YMD, true});
            }
        }
        if (isExactNumeric(t.id) || isMoney(t.id) || isIntegerType(t.id)) {
            // Numeric text from SQLite (canonical decimals) reads exactly.
            from = columnType(TypeId::Numeric, 0, 38, 10);
            __int128 m;
            int sc;
            if (decimalParse(native.s, m, sc)) {
                Value d = native;
                d.s = decimalFormat(m, sc);
                from = columnType(TypeId::Numeric, 0, 38, uint8_t(sc));
                return convertValue(d, from, t, ConvertOptions{DateOrder::YMD, true});
            }
            from = columnType(TypeId::NVarChar, -1);
        }
    }
    if (native.kind == Value::Kind::Text && t.id == TypeId::Timestamp)
        return native;
    Value v = convertValue(native, from, t, ConvertOptions{DateOrder::YMD, true});
    return truncateTo(v, t);
}

sqlite3 *openConnection(const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string m = db ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close(db);
        throw SqlError(50000, 16, "Storage error: " + m);
    }
    sqlite3_busy_timeout(db, 60000);
    registerCollation(db);
    execSql(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA cache_size=-16000;");
    return db;
}

// ---- SQL functions over the catalogue -------------------------------------------------

namespace {

SessionImpl *sessionOf(sqlite3_context *ctx)
{
    return static_cast<SessionImpl *>(sqlite3_user_data(ctx));
}

void raiseFromFunction(sqlite3_context *ctx, const SqlError &e)
{
    t_functionError = e;
    sqlite3_result_error(ctx, e.message().text.c_str(), -1);
}

std::string argText(sqlite3_value *v)
{
    const unsigned char *p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char *>(p), size_t(sqlite3_value_bytes(v)))
             : std::string();
}

void resultText(sqlite3_context *ctx, const std::string &s)
{
    sqlite3_result_text(ctx, s.data(), int(s.size()), SQLITE_TRANSIENT);
}

// What a lookup found, NULL when it found nothing.
void resultOrNull(sqlite3_context *ctx, const std::optional<int64_t> &v)
{
    if (v)
        sqlite3_result_int64(ctx, *v);
    else
        sqlite3_result_null(ctx);
}

void resultOrNull(sqlite3_context *ctx, const std::optional<std::string> &v)
{
    if (v)
        resultText(ctx, *v);
    else
        sqlite3_result_null(ctx);
}

std::optional<std::string> queryText(sqlite3 *db, const std::string &sql,
                                     const std::vector<Value> &args)
{
    Stmt st(db, sql);
    st.bindAll(args);
    if (!st.step() || st.isNull(0))
        return std::nullopt;
    return st.textAt(0);
}

void fnObjectId(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string type = argc > 1 ? argText(argv[1]) : "";
    resultOrNull(ctx, sessionOf(ctx)->objectIdOf(argText(argv[0]), type));
}

void fnObjectName(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    SessionImpl *s = sessionOf(ctx);
    int64_t dbid = argc > 1 && sqlite3_value_type(argv[1]) != SQLITE_NULL
                       ? sqlite3_value_int64(argv[1])
                       : s->currentDbid();
    auto r = queryText(s->db(), "SELECT name FROM meta_obj WHERE object_id = ?1 AND dbid = ?2",
                       {intValue(sqlite3_value_int64(argv[0])), intValue(dbid)});
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        r.reset();
    resultOrNull(ctx, r);
}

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

void fnSchemaId(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    SessionImpl *s = sessionOf(ctx);
    std::string name = argc > 0 ? argText(argv[0]) : "dbo";
    resultOrNull(ctx, std::optional<int64_t>(s->schemaIdOf(s->currentDbid(), name)));
}

void fnDbName(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    SessionImpl *s = sessionOf(ctx);
    int64_t id = argc > 0 ? sqlite3_value_int64(argv[0]) : s->currentDbid();
    resultOrNull(ctx,
                 queryText(s->db(), "SELECT name FROM meta_db WHERE dbid = ?1", {intValue(id)}));
}

void fnDbId(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    SessionImpl *s = sessionOf(ctx);
    if (argc == 0) {
        sqlite3_result_int64(ctx, s->currentDbid());
        return;
    }
    resultOrNull(ctx, std::optional<int64_t>(s->dbidOf(argText(argv[0]))));
}

void fnHasDbAccess(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    auto id = sessionOf(ctx)->dbidOf(argText(argv[0]));
    if (id)
        sqlite3_result_int(ctx, 1);
    else
        sqlite3_result_null(ctx);
}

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
    if (it == props.end() || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    auto r = queryText(s->db(),
                       "SELECT " + it->second +
                           " FROM meta_col WHERE object_id = ?1 AND name = ?2 COLLATE TSQL",
                       {intValue(sqlite3_value_int64(argv[0])), textValue(argText(argv[1]))});
    if (r)
        sqlite3_result_int64(ctx, std::stoll(*r));
    else
        sqlite3_result_null(ctx);
}

// COL_LENGTH(table, column): the column's length in bytes (-1 for max types), NULL when
// there is no such table or column.
void fnColLength(sqlite3_context *ctx, int, sqlite3_value **argv)
{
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
    auto type = queryText(s->db(), "SELECT type FROM meta_obj WHERE object_id = ?1",
                          {intValue(sqlite3_value_int64(argv[0]))});
    if (!type) {
        sqlite3_result_null(ctx);
        return;
    }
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
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        r.reset();
    resultOrNull(ctx, r);
}

void fnTypeId(sqlite3_context *ctx, int, sqlite3_value **argv)
{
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
    ColumnType t{TypeId(sqlite3_value_int(argv[1])), sqlite3_value_int(argv[2]),
                 uint8_t(sqlite3_value_int(argv[3])), uint8_t(sqlite3_value_int(argv[4]))};
    ConvertOptions opt;
    opt.explicitCast = true;
    opt.style = sqlite3_value_int(argv[5]);
    try {
        Value v = sqlite3_value_int(argv[6]) ? fromStorage(native, t) : fromNative(native, t);
        Value text = convertValue(v, t, ColumnType{TypeId::NVarChar, -1, 0, 0}, opt);
        resultText(ctx, text.s);
    } catch (const SqlError &e) {
        raiseFromFunction(ctx, e);
    }
}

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
    auto typeAt = [argv](int i) {
        return ColumnType{TypeId(sqlite3_value_int(argv[i])), sqlite3_value_int(argv[i + 1]),
                          uint8_t(sqlite3_value_int(argv[i + 2])),
                          uint8_t(sqlite3_value_int(argv[i + 3]))};
    };
    const ColumnType from = typeAt(1), to = typeAt(6);
    ConvertOptions opt;
    opt.dateOrder = sessionOf(ctx)->dateOrder();
    opt.explicitCast = true;
    opt.style = sqlite3_value_int(argv[10]);
    try {
        Value native = nativeArg(argv[0]);
        Value v =
            sqlite3_value_int(argv[5]) ? fromStorage(native, from) : fromNative(native, from);
        resultValue(ctx, toStorage(truncateTo(convertValue(v, from, to, opt), to), to));
    } catch (const SqlError &e) {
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
    return fromNative(nativeArg(a), columnType(TypeId::SqlVariant));
}

// SQL Server's data type families of variant base types, higher family = greater value.
int variantFamily(TypeId t)
{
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
    return sign(a.s, b.s);
}

// tsql_variant_cmp(a, b): -1, 0 or 1 as SQL Server orders two sql_variant values: by data
// type family first, so values of different families are never equal; within a family the
// value of the lower type is converted to the higher one.
void fnVariantCompare(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const Value a = variantArg(argv[0]), b = variantArg(argv[1]);
    if (a.kind == Value::Kind::Null || b.kind == Value::Kind::Null || !a.variantType ||
        !b.variantType) {
        sqlite3_result_null(ctx);
        return;
    }
    const ColumnType ta = *a.variantType, tb = *b.variantType;
    const int fa = variantFamily(ta.id), fb = variantFamily(tb.id);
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
            sqlite3_result_int(ctx, typePrecedence(ta.id) < typePrecedence(tb.id) ? -1 : 1);
            return;
        }
        Value x = a, y = b;
        x.variantType.reset();
        y.variantType.reset();
        ColumnType t = ta;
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
    const int t = sqlite3_value_numeric_type(argv[0]);
    if ((t == SQLITE_INTEGER && sqlite3_value_int64(argv[0]) == 0) ||
        (t == SQLITE_FLOAT && sqlite3_value_double(argv[0]) == 0.0)) {
        raiseFromFunction(
            ctx, SqlError(8134, 16, "Divide by zero error encountered.", ErrorScope::Statement));
        return;
    }
    sqlite3_result_value(ctx, argv[0]);
}

void fnNewId(sqlite3_context *ctx, int, sqlite3_value **)
{
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    uint64_t a = rng(), b = rng();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-4%03X-%04X-%012llX", unsigned(a >> 32),
                  unsigned((a >> 16) & 0xFFFF), unsigned(a & 0xFFF),
                  unsigned(0x8000 | ((b >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    resultText(ctx, buf);
}

} // namespace

// ---- session ------------------------------------------------------------------------

SessionImpl::SessionImpl(EngineState &engine, int dbid, const std::string &dbName)
    : m_engine(engine)
    , m_dbid(dbid)
    , m_dbName(dbName)
{
    m_db = openConnection(engine.path);
    struct F
    {
        const char *name;
        int args;
        void (*fn)(sqlite3_context *, int, sqlite3_value **);
    };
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
        {"tsql_tostring", 7, fnToString},
        {"tsql_convert", 12, fnConvert},
        {"tsql_divisor", 1, fnDivisor},
        {"tsql_variant_cmp", 2, fnVariantCompare},
        {"tsql_replicate_bytes", 3, fnReplicateBytes},
        {"tsql_variant_property", 2, fnVariantProperty},
    };
    for (const auto &f : fns)
        sqlite3_create_function(m_db, f.name, f.args, SQLITE_UTF8, this, f.fn, nullptr, nullptr);
}

SessionImpl::~SessionImpl()
{
    if (m_writeTxnOpen)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(m_db);
}

void SessionImpl::endTransaction(bool outermost)
{
    if (m_tranCount > 0)
        --m_tranCount;
    if (outermost) {
        m_tranCount = 0;
        if (m_writeTxnOpen)
            execSql(m_db, "COMMIT");
        m_writeTxnOpen = false;
    }
}

void SessionImpl::rollback()
{
    m_tranCount = 0;
    if (m_writeTxnOpen)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_writeTxnOpen = false;
}

std::optional<int> SessionImpl::dbidOf(const std::string &name)
{
    Stmt st(m_db, "SELECT dbid FROM meta_db WHERE name = ?1 COLLATE TSQL");
    st.bindText(1, name);
    if (!st.step())
        return std::nullopt;
    return int(st.intAt(0));
}

std::optional<int> SessionImpl::schemaIdOf(int dbid, const std::string &name)
{
    Stmt st(m_db, "SELECT schema_id FROM meta_schema WHERE dbid = ?1 AND name = ?2 COLLATE TSQL");
    st.bindInt(1, dbid);
    st.bindText(2, name);
    if (!st.step())
        return std::nullopt;
    return int(st.intAt(0));
}

std::optional<int64_t> SessionImpl::objectIdOf(const std::string &text, const std::string &type)
{
    ObjectName n;
    if (!parseObjectName(text, n))
        return std::nullopt;
    int dbid = m_dbid;
    if (!n.db.empty()) {
        auto d = dbidOf(n.db);
        if (!d)
            return std::nullopt;
        dbid = *d;
    }
    auto schema = schemaIdOf(dbid, n.schema.empty() ? "dbo" : n.schema);
    if (!schema)
        return std::nullopt;
    Stmt st(m_db, "SELECT object_id, type FROM meta_obj WHERE dbid = ?1 AND schema_id = ?2 "
                  "AND name = ?3 COLLATE TSQL");
    st.bindInt(1, dbid);
    st.bindInt(2, *schema);
    st.bindText(3, n.name);
    while (st.step()) {
        std::string t = st.textAt(1);
        std::string want = type;
        while (!want.empty() && want.back() == ' ')
            want.pop_back();
        if (want.empty() || equalsNoCase(want, t))
            return st.intAt(0);
    }
    return std::nullopt;
}

std::optional<TableInfo> SessionImpl::loadTable(const ObjectName &n)
{
    TableInfo t;
    t.dbid = m_dbid;
    t.dbName = m_dbName;
    if (!n.db.empty()) {
        auto d = dbidOf(n.db);
        if (!d)
            return std::nullopt;
        t.dbid = *d;
        Stmt st(m_db, "SELECT name FROM meta_db WHERE dbid = ?1");
        st.bindInt(1, t.dbid);
        st.step();
        t.dbName = st.textAt(0);
    }
    t.schemaName = n.schema.empty() ? "dbo" : n.schema;
    auto schema = schemaIdOf(t.dbid, t.schemaName);
    if (!schema)
        return std::nullopt;
    {
        Stmt st(m_db, "SELECT s.name FROM meta_schema s WHERE s.dbid = ?1 AND s.schema_id = ?2");
        st.bindInt(1, t.dbid);
        st.bindInt(2, *schema);
        st.step();
        t.schemaName = st.textAt(0);
    }
    {
        Stmt st(m_db, "SELECT object_id, name, genrows FROM meta_obj WHERE dbid = ?1 AND "
                      "schema_id = ?2 AND name = ?3 COLLATE TSQL AND type = 'U'");
        st.bindInt(1, t.dbid);
        st.bindInt(2, *schema);
        st.bindText(3, n.name);
        if (!st.step())
            return std::nullopt;
        t.objectId = st.intAt(0);
        t.name = st.textAt(1);
        t.genRows = st.isNull(2) ? -1 : st.intAt(2);
    }
    {
        Stmt st(m_db, "SELECT column_id, name, tid, len, prec, scale, is_sysname, nullable, "
                      "ident, seed, incr, lastval, computed, dflt FROM meta_col "
                      "WHERE object_id = ?1 ORDER BY column_id");
        st.bindInt(1, t.objectId);
        while (st.step()) {
            ColInfo c;
            c.id = int(st.intAt(0));
            c.name = st.textAt(1);
            c.type = ColumnType{TypeId(st.intAt(2)), int32_t(st.intAt(3)), uint8_t(st.intAt(4)),
                                uint8_t(st.intAt(5))};
            c.sysname = st.intAt(6) != 0;
            c.nullable = st.intAt(7) != 0;
            c.identity = st.intAt(8) != 0;
            c.seed = st.intAt(9);
            c.increment = st.intAt(10);
            if (!st.isNull(11))
                c.last = st.intAt(11);
            c.computed = st.textAt(12);
            c.dflt = st.textAt(13);
            t.cols.push_back(c);
        }
    }
    {
        Stmt st(m_db, "SELECT index_id, name, type, is_unique, is_pk, is_uc FROM meta_idx "
                      "WHERE object_id = ?1 ORDER BY index_id");
        st.bindInt(1, t.objectId);
        while (st.step()) {
            IndexInfo ix;
            ix.id = int(st.intAt(0));
            ix.name = st.textAt(1);
            ix.type = int(st.intAt(2));
            ix.unique = st.intAt(3) != 0;
            ix.pk = st.intAt(4) != 0;
            ix.uc = st.intAt(5) != 0;
            Stmt k(m_db, "SELECT column_id FROM meta_idxcol WHERE object_id = ?1 AND "
                         "index_id = ?2 AND included = 0 ORDER BY ordinal");
            k.bindInt(1, t.objectId);
            k.bindInt(2, ix.id);
            while (k.step()) {
                int cid = int(k.intAt(0));
                for (size_t i = 0; i < t.cols.size(); ++i)
                    if (t.cols[i].id == cid)
                        ix.cols.push_back(int(i));
            }
            t.indexes.push_back(ix);
        }
    }
    return t;
}

TableInfo SessionImpl::requireUserTable(const ObjectName &n)
{
    bool compat =
        n.schema.empty() || equalsNoCase(n.schema, "sys") || equalsNoCase(n.schema, "dbo");
    if ((compat && findCatalogView("", n.name)) ||
        (!n.schema.empty() && findCatalogView(n.schema, n.name)))
        throw SqlError(259, 16, "Ad hoc updates to system catalogs are not allowed.");
    auto t = loadTable(n);
    if (!t)
        throw err::invalidObject(n.text());
    if (t->genRows >= 0)
        throw SqlError(50000, 16,
                       "Table '" + t->name +
                           "' is a generated table of the demo server and cannot be changed.");
    return *t;
}

// ---- batches ------------------------------------------------------------------------

void SessionImpl::executeBatch(const std::string &sql, ResultSink &sink)
{
    m_vars.clear();
    runBatch(sql, sink);
}

void SessionImpl::runBatch(const std::string &sql, ResultSink &sink)
{
    m_cancelled = false;
    std::vector<Statement> stmts;
    try {
        stmts = parseBatch(sql);
    } catch (const SqlError &e) {
        sink.message(e.message());
        sink.done(0, false, true);
        return;
    } catch (const std::exception &e) {
        sink.message(internalError(e));
        sink.done(0, false, true);
        return;
    }
    for (size_t i = 0; i < stmts.size(); ++i) {
        if (sink.cancelled())
            return;
        const Statement &st = stmts[i];
        try {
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
    m_vars.clear();
    std::vector<ParamDecl> decls;
    if (!declaration.empty())
        decls = parseDeclaration(declaration);
    for (size_t i = 0; i < decls.size(); ++i) {
        const Parameter *p = nullptr;
        for (const auto &q : params)
            if (!q.name.empty() && equalsNoCase(q.name, decls[i].name))
                p = &q;
        if (!p && i < params.size() && params[i].name.empty())
            p = &params[i];
        if (!p && i < params.size())
            p = &params[i];
        Variable v;
        v.type = decls[i].type;
        if (p)
            v.value =
                truncateTo(convertValue(p->value, p->type, v.type, convertOptions()), v.type);
        m_vars[decls[i].name] = v;
    }
}

void SessionImpl::executeSql(const std::string &sql, const std::string &declaration,
                             const std::vector<Parameter> &params, ResultSink &sink)
{
    try {
        bindParameters(declaration, params);
    } catch (const SqlError &e) {
        sink.message(e.message());
        sink.done(0, false, true);
        return;
    } catch (const std::exception &e) {
        sink.message(internalError(e));
        sink.done(0, false, true);
        return;
    }
    runBatch(sql, sink);
}

int32_t SessionImpl::prepare(const std::string &sql, const std::string &declaration)
{
    int32_t h = m_nextHandle++;
    m_prepared[h] = Prepared{sql, declaration};
    return h;
}

void SessionImpl::execute(int32_t handle, const std::vector<Parameter> &params, ResultSink &sink)
{
    auto it = m_prepared.find(handle);
    if (it == m_prepared.end()) {
        sink.message(Message{
            8179, 1, 16,
            "Could not find prepared statement with handle " + std::to_string(handle) + ".", 1});
        sink.done(0, false, true);
        return;
    }
    Prepared p = it->second;
    executeSql(p.sql, p.declaration, params, sink);
}

void SessionImpl::unprepare(int32_t handle)
{
    m_prepared.erase(handle);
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
        return;
    case K::If: {
        Translation tr;
        Scope scope;
        TExpr cond = translate(*st.value, scope, tr);
        if (!cond.boolean)
            throw err::syntaxNear(st.value->text.empty() ? "IF" : st.value->text, false);
        TExpr pick;
        pick.sql = "CASE WHEN " + cond.sql + " THEN 1 ELSE 0 END";
        pick.type = ColumnType{TypeId::Int, 0, 0, 0};
        bool yes = evaluate(pick, tr).i != 0;
        for (const auto &s : yes ? st.body : st.elseBody)
            runStatement(s, sink, false);
        return;
    }
    case K::Block:
        for (const auto &s : st.body)
            runStatement(s, sink, false);
        return;
    case K::Print: {
        Translation tr;
        Scope scope;
        TExpr e = translate(*st.value, scope, tr);
        Value v = evaluate(e, tr);
        Value text =
            convertValue(v, e.type, ColumnType{TypeId::NVarChar, -1, 0, 0}, convertOptions());
        sink.message(Message{0, 1, 0, text.s, st.line});
        return;
    }
    case K::Declare: {
        Variable v;
        v.type = st.varType;
        if (st.value) {
            Translation tr;
            Scope scope;
            TExpr e = translate(*st.value, scope, tr);
            Value val = evaluate(e, tr);
            v.value = truncateTo(convertValue(val, e.type, v.type, convertOptions()), v.type);
        }
        m_vars[st.word] = v;
        sink.done(0, false, false);
        return;
    }
    case K::SetVariable: {
        auto it = m_vars.find(st.word);
        if (it == m_vars.end())
            throw SqlError(137, 15, "Must declare the scalar variable \"" + st.word + "\".");
        Translation tr;
        Scope scope;
        TExpr e = translate(*st.value, scope, tr);
        Value val = evaluate(e, tr);
        it->second.value = truncateTo(convertValue(val, e.type, it->second.type, convertOptions()),
                                      it->second.type);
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

// ---- SELECT -------------------------------------------------------------------------

void SessionImpl::runSelect(const Statement &st, ResultSink &sink)
{
    Translation tr;
    SelectSql q = translateSelect(*st.select, nullptr, tr, false);
    Stmt stmt(m_db, q.sql);
    stmt.bindAll(tr.binds);
    std::vector<ColumnMeta> metas;
    metas.reserve(q.cols.size());
    for (const auto &c : q.cols)
        metas.push_back(c.meta);
    sink.columns(metas);
    if (m_fmtOnly) {
        sink.done(0, false, false);
        return;
    }
    std::vector<Value> row(q.cols.size());
    uint64_t count = 0;
    for (;;) {
        // Polling reaches the socket; every 64 rows is often enough to stop promptly.
        if ((count & 63) == 0 && sink.cancelled()) {
            m_cancelled = true;
            return;
        }
        int rc = stmt.stepRaw();
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            throwPendingError();
            std::string msg = sqlite3_errmsg(m_db);
            if (msg.find("integer overflow") != std::string::npos)
                throw SqlError(8115, 16,
                               "Arithmetic overflow error converting expression to data type "
                               "bigint.");
            throw SqlError(50000, 16, "Storage error: " + msg);
        }
        for (size_t i = 0; i < q.cols.size(); ++i) {
            Value native = stmt.valueAt(int(i));
            row[i] = q.cols[i].storage ? fromStorage(native, q.cols[i].meta.type)
                                       : fromNative(native, q.cols[i].meta.type);
        }
        ++count;
        if (!sink.row(row)) {
            m_cancelled = true;
            return;
        }
    }
    m_lastRowCount = int64_t(count);
    sink.done(count, !m_noCount, false);
}

// ---- INSERT / UPDATE / DELETE ---------------------------------------------------------

namespace {

// One statement's changes, all or nothing. Inside a user transaction the statement is a
// savepoint of it; the transaction takes the write lock at its first change.
struct WriteTxn
{
    sqlite3 *db;
    bool nested;
    bool open = true;
    WriteTxn(sqlite3 *d, int tranCount, bool &writeOpen)
        : db(d)
        , nested(tranCount > 0)
    {
        if (nested && !writeOpen) {
            execSql(db, "BEGIN IMMEDIATE");
            writeOpen = true;
        }
        execSql(db, nested ? "SAVEPOINT statement" : "BEGIN IMMEDIATE");
    }
    void commit()
    {
        execSql(db, nested ? "RELEASE statement" : "COMMIT");
        open = false;
    }
    ~WriteTxn()
    {
        if (open)
            sqlite3_exec(db, nested ? "ROLLBACK TO statement; RELEASE statement" : "ROLLBACK",
                         nullptr, nullptr, nullptr);
    }
};

} // namespace

Value SessionImpl::nextRowVersion(int dbid)
{
    Stmt st(m_db, "UPDATE meta_db SET dbts = dbts + 1 WHERE dbid = ?1 RETURNING dbts");
    st.bindInt(1, dbid);
    st.step();
    uint64_t n = uint64_t(st.intAt(0));
    Value v;
    v.kind = Value::Kind::Blob;
    for (int i = 7; i >= 0; --i)
        v.s.push_back(char((n >> (8 * i)) & 0xFF));
    return v;
}

// The table's columns bound to one row's values, for expressions over that row alone.
Scope SessionImpl::rowScope(const TableInfo &t, const std::vector<Value> &row, Translation &tr)
{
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
    bool any = std::any_of(t.cols.begin(), t.cols.end(),
                           [](const ColInfo &c) { return !c.computed.empty(); });
    if (!any)
        return;
    Translation tr;
    Scope scope = rowScope(t, row, tr);
    for (size_t i = 0; i < t.cols.size(); ++i) {
        if (t.cols[i].computed.empty())
            continue;
        ExprPtr e = parseExpression(t.cols[i].computed);
        TExpr x = translate(*e, scope, tr);
        Value v = evaluate(x, tr);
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
    for (size_t k = 0; (k = list.find(".c", k)) != std::string::npos; k += 2)
        cols.insert(std::atoi(list.c_str() + k + 2));
    for (const auto &ix : t.indexes) {
        if (!ix.unique)
            continue;
        std::set<int> ic;
        for (int c : ix.cols)
            ic.insert(t.cols[size_t(c)].id);
        if (ic == cols)
            duplicateKeyOf(t, ix, row);
    }
    throw SqlError(50000, 16, "Storage error: " + msg, ErrorScope::Statement);
}

[[noreturn]] void SessionImpl::duplicateKeyOf(const TableInfo &t, const IndexInfo &ix,
                                              const std::vector<Value> &row)
{
    std::string key;
    for (size_t i = 0; i < ix.cols.size(); ++i)
        key += (i ? ", " : "") +
               messageText(row[size_t(ix.cols[i])], t.cols[size_t(ix.cols[i])].type);
    std::string obj = t.schemaName + "." + t.name;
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
    for (const auto &ix : t.indexes) {
        if (!ix.unique)
            continue;
        bool anyNull = false;
        for (int c : ix.cols)
            anyNull |= row[size_t(c)].kind == Value::Kind::Null;
        if (!anyNull)
            continue;
        std::string sql = "SELECT 1 FROM t" + std::to_string(t.objectId) + " WHERE rowid <> ?1";
        for (size_t i = 0; i < ix.cols.size(); ++i)
            sql += " AND c" + std::to_string(t.cols[size_t(ix.cols[i])].id) + " IS ?" +
                   std::to_string(i + 2);
        Stmt q(m_db, sql + " LIMIT 1");
        q.bindInt(1, ownRowid);
        for (size_t i = 0; i < ix.cols.size(); ++i)
            q.bind(int(i + 2),
                   toStorage(row[size_t(ix.cols[i])], t.cols[size_t(ix.cols[i])].type));
        if (q.step())
            duplicateKeyOf(t, ix, row);
    }
}

// A unique key with a sql_variant column: values SQL Server takes as equal (int 5 and
// bigint 5, 'abc' as char and as varchar) are different encodings to SQLite's index.
void SessionImpl::checkVariantKeys(const TableInfo &t, const std::vector<Value> &row,
                                   int64_t ownRowid)
{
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
        std::string sql = "SELECT 1 FROM t" + std::to_string(t.objectId) + " WHERE rowid <> ?1";
        for (size_t i = 0; i < ix.cols.size(); ++i) {
            const ColInfo &c = t.cols[size_t(ix.cols[i])];
            const std::string column = "c" + std::to_string(c.id);
            const std::string value = "?" + std::to_string(i + 2);
            if (c.type.id == TypeId::SqlVariant)
                sql += " AND tsql_variant_cmp(" + column + ", " + value + ") = 0";
            else if (isStringType(c.type.id))
                sql += " AND " + column + " = " + value + " COLLATE TSQL";
            else
                sql += " AND " + column + " IS " + value;
        }
        Stmt q(m_db, sql + " LIMIT 1");
        q.bindInt(1, ownRowid);
        for (size_t i = 0; i < ix.cols.size(); ++i)
            q.bind(int(i + 2),
                   toStorage(row[size_t(ix.cols[i])], t.cols[size_t(ix.cols[i])].type));
        if (q.step())
            duplicateKeyOf(t, ix, row);
    }
}

void SessionImpl::runInsert(const Statement &st, ResultSink &sink)
{
    TableInfo t = requireUserTable(st.object);
    const std::vector<CheckRule> checks = loadChecks(t.objectId);
    const size_t n = t.cols.size();
    const bool idInsert = m_identityInsert == t.objectId;
    // Target columns, as positions in the table.
    std::vector<int> targets;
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
        for (const auto &name : st.columns) {
            int found = -1;
            for (size_t i = 0; i < n; ++i)
                if (equalsNoCase(t.cols[i].name, name))
                    found = int(i);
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
    if (st.rows.size() > 1000)
        throw SqlError(10738, 15,
                       "The number of row value expressions in the INSERT statement exceeds the "
                       "maximum allowed number of 1000 row values.");
    std::vector<std::vector<ExprPtr>> rows = st.rows;
    if (st.defaultValues)
        rows.assign(1, {});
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
    for (const auto &r : rows) {
        if (r.size() != targets.size()) {
            if (st.columns.empty())
                throw SqlError(213, 16,
                               "Column name or number of supplied values does not match table "
                               "definition.");
            if (r.size() > targets.size())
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
    std::string sql = "INSERT INTO t" + std::to_string(t.objectId) + " (";
    for (size_t i = 0; i < n; ++i)
        sql += (i ? ", c" : "c") + std::to_string(t.cols[i].id);
    sql += ") VALUES (";
    for (size_t i = 0; i < n; ++i)
        sql += (i ? ", ?" : "?") + std::to_string(i + 1);
    sql += ")";

    WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
    Stmt ins(m_db, sql);
    int identityCol = -1;
    for (size_t i = 0; i < n; ++i)
        if (t.cols[i].identity)
            identityCol = int(i);
    // A flag and a value rather than an optional: GCC mistakes the optional's payload for
    // uninitialized here.
    bool haveLast = false;
    int64_t lastValue = 0;
    if (identityCol >= 0) {
        // Read under the write lock: another session may have taken values since the table
        // was loaded.
        Stmt last(m_db, "SELECT lastval FROM meta_col WHERE object_id = ?1 AND column_id = ?2 "
                        "AND lastval IS NOT NULL");
        last.bindInt(1, t.objectId);
        last.bindInt(2, t.cols[size_t(identityCol)].id);
        if (last.step()) {
            haveLast = true;
            lastValue = last.intAt(0);
        }
    }
    const bool hadLast = haveLast;
    const int64_t storedLast = lastValue;
    std::optional<int64_t> generated;
    uint64_t count = 0;
    for (const auto &r : rows) {
        std::vector<Value> row(n);
        std::vector<bool> given(n, false);
        for (size_t k = 0; k < targets.size(); ++k) {
            const Expr &e = *r[k];
            size_t ci = size_t(targets[k]);
            const ColInfo &c = t.cols[ci];
            if (e.kind == Expr::Kind::Function && e.op == "DEFAULT")
                continue;
            Translation tr;
            Scope scope;
            TExpr x = translate(e, scope, tr);
            if (x.boolean)
                throw err::syntaxNear("=", false);
            Value v = evaluate(x, tr);
            if (c.type.id == TypeId::Timestamp && v.kind != Value::Kind::Null)
                throw SqlError(273, 16,
                               "Cannot insert an explicit value into a timestamp column. Use "
                               "INSERT with a column list to exclude the timestamp column, or "
                               "insert a DEFAULT into the timestamp column.",
                               ErrorScope::Statement);
            if (c.type.id == TypeId::Timestamp)
                continue;
            row[ci] = convertValue(v, x.type, c.type, convertOptions());
            given[ci] = true;
        }
        for (size_t i = 0; i < n; ++i) {
            const ColInfo &c = t.cols[i];
            if (c.type.id == TypeId::Timestamp) {
                row[i] = nextRowVersion(t.dbid);
            } else if (c.identity && !given[i]) {
                int64_t next = haveLast ? lastValue + c.increment : c.seed;
                row[i].kind = Value::Kind::Int;
                row[i].i = next;
                row[i] =
                    convertValue(row[i], columnType(TypeId::BigInt), c.type, convertOptions());
                if (isExactNumeric(c.type.id)) {
                    row[i].kind = Value::Kind::Text;
                    row[i].s = std::to_string(next);
                }
                haveLast = true;
                lastValue = next;
                generated = next;
            } else if (c.identity && given[i]) {
                __int128 m = 0;
                int sc = 0;
                int64_t v = row[i].kind == Value::Kind::Int ? row[i].i : 0;
                if (row[i].kind == Value::Kind::Text && decimalParse(row[i].s, m, sc))
                    v = int64_t(m);
                if (!haveLast || (c.increment > 0 ? v > lastValue : v < lastValue)) {
                    haveLast = true;
                    lastValue = v;
                }
                generated = v;
            } else if (!given[i] && c.computed.empty() && !c.dflt.empty()) {
                Translation tr;
                Scope scope;
                TExpr x = translate(*parseExpression(c.dflt), scope, tr);
                row[i] = convertValue(evaluate(x, tr), x.type, c.type, convertOptions());
            }
            if (!fitsLength(row[i], c.type))
                throw truncationError();
            row[i] = truncateTo(row[i], c.type); // trailing blanks beyond the length go
        }
        fillComputed(t, row);
        enforceChecks(t, checks, row, "INSERT");
        for (size_t i = 0; i < n; ++i) {
            const ColInfo &c = t.cols[i];
            if (row[i].kind == Value::Kind::Null && !c.nullable && c.computed.empty())
                throw SqlError(515, 16,
                               "Cannot insert the value NULL into column '" + c.name +
                                   "', table '" + t.qualified() +
                                   "'; column does not allow nulls. INSERT fails.",
                               ErrorScope::Statement);
            ins.bind(int(i + 1), toStorage(row[i], c.type));
        }
        checkNullKeys(t, row, -1);
        checkVariantKeys(t, row, -1);
        int rc = ins.stepRaw();
        ins.reset();
        if (rc == SQLITE_CONSTRAINT)
            duplicateKey(t, row);
        if (rc != SQLITE_DONE)
            throw storageError(m_db);
        ++count;
    }
    if (haveLast && (!hadLast || storedLast != lastValue)) {
        Stmt up(m_db, "UPDATE meta_col SET lastval = ?1 WHERE object_id = ?2 AND column_id = ?3");
        up.bindInt(1, lastValue);
        up.bindInt(2, t.objectId);
        up.bindInt(3, t.cols[size_t(identityCol)].id);
        up.step();
    }
    txn.commit();
    if (generated)
        m_lastIdentity = generated;
    m_lastRowCount = int64_t(count);
    sink.done(count, !m_noCount, false);
}

void SessionImpl::runUpdate(const Statement &st, ResultSink &sink)
{
    TableInfo t = requireUserTable(st.object);
    const std::vector<CheckRule> checks = loadChecks(t.objectId);
    const size_t n = t.cols.size();
    Translation tr;
    Scope scope;
    FromItem fi;
    fi.table = st.object;
    Source src = resolveSource(fi, tr, nullptr);
    std::string table = src.fromSql;
    scope.sources.push_back(src);
    std::vector<std::pair<size_t, TExpr>> sets;
    for (const auto &[name, e] : st.sets) {
        int found = -1;
        for (size_t i = 0; i < n; ++i)
            if (equalsNoCase(t.cols[i].name, name))
                found = int(i);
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
    std::string sql = "SELECT " + src.sqlAlias + ".rowid";
    for (const auto &c : src.cols)
        sql += ", " + c.raw;
    // The stored form where there is one: the computing form of money and decimal is a
    // float, which cannot hold every value (-922337203685477.5808 among them).
    for (const auto &s : sets)
        sql += ", " + (s.second.raw.empty() ? s.second.sql : s.second.raw);
    sql += " FROM " + table + " AS " + src.sqlAlias;
    sql += rowFilter(st, scope, tr);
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
                const Value v = x.isConst       ? x.value
                                : x.raw.empty() ? fromNative(native, x.type)
                                                : fromStorage(native, x.type);
                p.row[sets[k].first] =
                    convertValue(v, sets[k].second.type, c.type, convertOptions());
            }
            pending.push_back(std::move(p));
        }
    }
    std::string upd = "UPDATE t" + std::to_string(t.objectId) + " SET ";
    for (size_t i = 0; i < n; ++i)
        upd += (i ? ", c" : "c") + std::to_string(t.cols[i].id) + " = ?" + std::to_string(i + 1);
    upd += " WHERE rowid = ?" + std::to_string(n + 1);
    Stmt u(m_db, upd);
    for (auto &p : pending) {
        for (size_t i = 0; i < n; ++i) {
            const ColInfo &c = t.cols[i];
            if (c.type.id == TypeId::Timestamp)
                p.row[i] = nextRowVersion(t.dbid);
            if (!fitsLength(p.row[i], c.type))
                throw truncationError();
            p.row[i] = truncateTo(p.row[i], c.type);
        }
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
    m_lastRowCount = int64_t(pending.size());
    sink.done(pending.size(), !m_noCount, false);
}

// The WHERE and TOP of an UPDATE or DELETE as SQLite's WHERE and LIMIT clauses.
std::string SessionImpl::rowFilter(const Statement &st, const Scope &scope, Translation &tr)
{
    std::string sql;
    if (st.where) {
        TExpr w = translate(*st.where, scope, tr);
        if (!w.boolean)
            throw err::syntaxNear("WHERE", true);
        sql += " WHERE " + w.sql;
    }
    if (st.top) {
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
    FromItem fi;
    fi.table = st.object;
    Source src = resolveSource(fi, tr, nullptr);
    std::string table = src.fromSql;
    scope.sources.push_back(src);
    std::string sql = "DELETE FROM " + table + " WHERE rowid IN (SELECT " + src.sqlAlias +
                      ".rowid FROM " + table + " AS " + src.sqlAlias;
    sql += rowFilter(st, scope, tr);
    sql += ")";
    WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
    Stmt d(m_db, sql);
    d.bindAll(tr.binds);
    d.step();
    uint64_t count = uint64_t(sqlite3_changes(m_db));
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

// ---- DDL ----------------------------------------------------------------------------

void SessionImpl::runCreateDatabase(const Statement &st, ResultSink &sink)
{
    WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
    if (dbidOf(st.word))
        throw SqlError(1801, 16,
                       "Database '" + st.word +
                           "' already exists. Choose a different database "
                           "name.",
                       ErrorScope::Statement);
    Stmt ins(m_db, "INSERT INTO meta_db VALUES ((SELECT MAX(dbid) + 1 FROM meta_db), ?1, ?2, "
                   "2000) RETURNING dbid");
    ins.bindText(1, st.word);
    ins.bindText(2, nowText());
    ins.step();
    int64_t dbid = ins.intAt(0);
    ins.reset();
    const char *schemas[] = {"dbo", "guest", "INFORMATION_SCHEMA", "sys"};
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
        if (st.flag) {
            sink.done(0, false, false);
            return;
        }
        throw SqlError(3701, 11,
                       "Cannot drop the database '" + st.word +
                           "', because it does not exist or you do not have permission.",
                       ErrorScope::Statement);
    }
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
        Stmt q(m_db, "SELECT object_id FROM meta_obj WHERE dbid = ?1 AND type = 'U' AND "
                     "genrows IS NULL");
        q.bindInt(1, *id);
        while (q.step())
            tables.push_back(q.intAt(0));
    }
    for (int64_t t : tables)
        execSql(m_db, "DROP TABLE IF EXISTS t" + std::to_string(t));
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
    Stmt ins(m_db, "INSERT INTO meta_schema VALUES (?1, (SELECT MAX(MAX(schema_id) + 1, 5) FROM "
                   "meta_schema WHERE dbid = ?1 AND schema_id < 16384), ?2)");
    ins.bindInt(1, m_dbid);
    ins.bindText(2, st.word);
    ins.step();
    txn.commit();
    sink.done(0, false, false);
}

namespace {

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
    c.userType = sysname ? 256 : ti.userTypeId;
    c.maxLength = sysname ? 256 : storageBytes(t);
    bool str = isStringType(t.id), bin = isBinaryType(t.id);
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
    if (isNumericType(t.id) || isDateTimeType(t.id))
        c.colScale = c.scale;
    return c;
}

const char *const kDatabaseCollation = "SQL_Latin1_General_CP1_CI_AS";

// A definition as SQL Server keeps it: "(...)" around the normalized text.
std::string constraintDefinition(const Expr &e, const std::string &text)
{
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
    if (isStringType(d.type.id) && d.type.id != TypeId::Xml)
        ins.bindText(23, d.collation.empty() ? kDatabaseCollation : d.collation);
    else
        ins.bindNull(23);
    ins.step();
}

} // namespace

void SessionImpl::runCreateTable(const Statement &st, ResultSink &sink)
{
    const ObjectName &n = st.object;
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
    // Column checks and types.
    std::vector<ColumnDef> defs = st.columnDefs;
    std::set<std::string, CaseLess> names;
    int identities = 0, stamps = 0;
    for (auto &d : defs) {
        if (!names.insert(d.name).second)
            throw SqlError(2705, 16,
                           "Column names in each table must be unique. Column name '" + d.name +
                               "' in table '" + n.name + "' is specified more than once.");
        if (d.identity) {
            ++identities;
            bool ok = isIntegerType(d.type.id) || (isExactNumeric(d.type.id) && d.type.scale == 0);
            if (!ok)
                throw SqlError(2749, 16,
                               "Identity column '" + d.name +
                                   "' must be of data type int, bigint, smallint, tinyint, or "
                                   "decimal or numeric with a scale of 0, unique, and "
                                   "constrained to be nonnullable.");
        }
        if (d.type.id == TypeId::Timestamp && !d.computed)
            ++stamps;
    }
    if (identities > 1)
        throw SqlError(2744, 16,
                       "Multiple identity columns specified for table '" + n.name +
                           "'. Only one identity column is allowed per table.");
    if (stamps > 1)
        throw SqlError(2738, 16,
                       "A table can only have one timestamp column. Because table '" + n.name +
                           "' already has one, the column '" + defs.back().name +
                           "' cannot be added.");
    // Keys: at most one primary key, at most one clustered index.
    std::vector<KeyDef> keys = st.keys;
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
                       "Cannot add multiple PRIMARY KEY constraints to table '" + n.name + "'.");
    int clustered = 0;
    for (auto &k : keys) {
        if (k.clustered == -1)
            k.clustered = k.primary && !explicitClustered ? 1 : 0;
        clustered += k.clustered;
    }
    if (clustered > 1)
        throw SqlError(8112, 16,
                       "Cannot add more than one clustered index for constraints on table '" +
                           n.name + "'.");
    for (auto &d : defs) {
        bool inPk = false;
        for (const auto &k : keys)
            if (k.primary)
                for (const auto &c : k.columns)
                    inPk |=
                        CaseLess{}(c, d.name) == CaseLess{}(d.name, c) && equalsNoCase(c, d.name);
        if (inPk && d.nullability == 1)
            throw SqlError(8111, 16,
                           "Cannot define PRIMARY KEY constraint on nullable column in table '" +
                               n.name + "'.");
        if (inPk || d.identity || d.type.id == TypeId::Timestamp ||
            (d.typeIsSysName && d.nullability == -1))
            d.nullability = d.nullability == -1 || inPk ? 0 : d.nullability;
    }
    // Computed column types come from their expressions over the other columns.
    {
        Translation tr;
        Scope scope;
        Source src;
        src.exposed = n.name;
        for (const auto &d : defs) {
            if (d.computed)
                continue;
            SrcCol c;
            c.name = d.name;
            c.type = d.type;
            c.raw = "NULL";
            c.calc = "NULL";
            src.cols.push_back(c);
        }
        scope.sources.push_back(src);
        for (auto &d : defs) {
            if (!d.computed)
                continue;
            TExpr x = translate(*d.computed, scope, tr);
            if (x.boolean)
                throw err::syntaxNear("=", false);
            d.type = x.type;
            if (x.isConst && x.value.kind == Value::Kind::Null)
                d.type = columnType(TypeId::Int);
        }
        for (auto &d : defs) {
            if (!d.defaultExpr)
                continue;
            Translation t2;
            Scope empty;
            TExpr x = translate(*d.defaultExpr, empty, t2);
            convertValue(evaluate(x, t2), x.type, d.type, convertOptions());
        }
    }
    int64_t objectId;
    {
        Stmt q(m_db, "SELECT COALESCE(MAX(object_id), 245575900) + 16 FROM meta_obj");
        q.step();
        objectId = q.intAt(0);
    }
    std::string crdate = nowText();
    auto addObject = [&](int64_t id, const std::string &name, const char *type, int64_t parent) {
        Stmt ins(m_db, "INSERT INTO meta_obj VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL)");
        ins.bindInt(1, id);
        ins.bindInt(2, dbid);
        ins.bindInt(3, *schema);
        ins.bindText(4, name);
        ins.bindText(5, type);
        ins.bindInt(6, parent);
        ins.bindText(7, crdate);
        ins.step();
    };
    addObject(objectId, n.name, "U", 0);
    int64_t nextId = objectId + 1;
    std::string create = "CREATE TABLE t" + std::to_string(objectId) + " (";
    for (size_t i = 0; i < defs.size(); ++i) {
        const ColumnDef &d = defs[i];
        int64_t defaultId = 0;
        if (d.defaultExpr)
            defaultId = nextId++;
        insertColumnMeta(m_db, objectId, int(i + 1), d, defaultId);
        recordColumnExtras({dbid, *schema, objectId, n.name, crdate}, int(i + 1), d, defaultId,
                           nextId);
        create += (i ? ", c" : "c") + std::to_string(i + 1) + " " + storageDecl(d.type);
    }
    create += ")";
    execSql(m_db, create);
    for (const auto &k : st.checks)
        addConstraintObject({dbid, *schema, objectId, n.name, crdate}, nextId++, "C", k.name, "",
                            0, constraintDefinition(*k.expr, k.text));
    int nextIndex = 2;
    for (const auto &k : keys) {
        int64_t cid = nextId++;
        std::string name = k.name;
        if (name.empty())
            name =
                std::string(k.primary ? "PK__" : "UQ__") + n.name.substr(0, 8) + "__" + hex16(cid);
        addObject(cid, name, k.primary ? "PK" : "UQ", objectId);
        int indexId = k.clustered ? 1 : nextIndex++;
        Stmt ix(m_db, "INSERT INTO meta_idx VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, NULL, ?7)");
        ix.bindInt(1, objectId);
        ix.bindInt(2, indexId);
        ix.bindText(3, name);
        ix.bindInt(4, k.clustered ? 1 : 2);
        ix.bindInt(5, k.primary);
        ix.bindInt(6, !k.primary);
        ix.bindInt(7, cid);
        ix.step();
        std::string cols;
        for (size_t o = 0; o < k.columns.size(); ++o) {
            size_t pos = 0;
            for (size_t i = 0; i < defs.size(); ++i)
                if (equalsNoCase(defs[i].name, k.columns[o]))
                    pos = i + 1;
            Stmt kc(m_db, "INSERT INTO meta_idxcol VALUES (?1, ?2, ?3, ?4, 0)");
            kc.bindInt(1, objectId);
            kc.bindInt(2, indexId);
            kc.bindInt(3, int64_t(o + 1));
            kc.bindInt(4, int64_t(pos));
            kc.step();
            cols += (o ? ", c" : "c") + std::to_string(pos);
        }
        execSql(m_db, "CREATE UNIQUE INDEX u" + std::to_string(objectId) + "_" +
                          std::to_string(indexId) + " ON t" + std::to_string(objectId) + " (" +
                          cols + ")");
    }
    txn.commit();
    sink.done(0, false, false);
}

void SessionImpl::runCreateIndex(const Statement &st, ResultSink &sink)
{
    TableInfo t = requireUserTable(st.object);
    const KeyDef &k = st.keys.at(0);
    WriteTxn txn(m_db, m_tranCount, m_writeTxnOpen);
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
    auto colId = [&](const std::string &name) {
        for (const auto &c : t.cols)
            if (equalsNoCase(c.name, name))
                return c.id;
        throw SqlError(1911, 16,
                       "Column name '" + name + "' does not exist in the target table or view.",
                       ErrorScope::Statement);
    };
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
    bool duplicates = k.unique && st.word.empty() && dup.step();
    if (!duplicates)
        dup.reset(); // no open statement while the index is built
    if (duplicates || sqlite3_exec(m_db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::string key;
        if (duplicates) {
            int i = 0;
            for (const auto &c : k.columns) {
                ColumnType ct;
                for (const auto &tc : t.cols)
                    if (equalsNoCase(tc.name, c))
                        ct = tc.type;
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
        if (t->genRows < 0)
            execSql(m_db, "DROP TABLE IF EXISTS t" + std::to_string(t->objectId));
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
        if (m_identityInsert == t->objectId)
            m_identityInsert = 0;
    }
    sink.done(0, false, false);
}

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
                Translation tr;
                Scope empty;
                TExpr x = translate(*d.defaultExpr, empty, tr);
                Value v = convertValue(evaluate(x, tr), x.type, d.type, convertOptions());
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
            Translation tr;
            Scope empty;
            TExpr x = translate(*d.expr, empty, tr);
            convertValue(evaluate(x, tr), x.type, c.type, convertOptions());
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

void SessionImpl::runUse(const Statement &st, ResultSink &sink)
{
    auto id = dbidOf(st.word);
    if (!id)
        throw SqlError(911, 16,
                       "Database '" + st.word +
                           "' does not exist. Make sure that the name is entered correctly.");
    Stmt q(m_db, "SELECT name FROM meta_db WHERE dbid = ?1");
    q.bindInt(1, *id);
    q.step();
    std::string name = q.textAt(0);
    std::string old = m_dbName;
    m_dbid = *id;
    m_dbName = name;
    sink.databaseChanged(name, old); // the front end adds the 5701 information message
    sink.done(0, false, false);
}

void SessionImpl::runSet(const Statement &st, ResultSink &sink)
{
    using K = Statement::Kind;
    if (st.kind == K::SetDateFormat) {
        static const std::pair<const char *, DateOrder> orders[] = {
            {"mdy", DateOrder::MDY}, {"dmy", DateOrder::DMY}, {"ymd", DateOrder::YMD},
            {"ydm", DateOrder::YDM}, {"myd", DateOrder::MYD}, {"dym", DateOrder::DYM}};
        for (const auto &[name, order] : orders) {
            if (equalsNoCase(st.word, name)) {
                m_dateOrder = order;
                sink.done(0, false, false);
                return;
            }
        }
        throw SqlError(2741, 16, "SET DATEFORMAT date order '" + st.word + "' is invalid.",
                       ErrorScope::Statement);
    }
    if (st.kind == K::SetLanguage) {
        for (const auto &l : kLanguages) {
            if (equalsNoCase(st.word, l.name) || equalsNoCase(st.word, l.alias)) {
                m_dateOrder = l.order;
                m_language = l.name;
                sink.message(Message{5703, 1, 0,
                                     std::string("Changed language setting to ") + l.name + ".",
                                     st.line});
                sink.done(0, false, false);
                return;
            }
        }
        throw SqlError(2737, 16, "'" + st.word + "' is not an official language name.",
                       ErrorScope::Statement);
    }
    if (st.kind == K::SetIdentityInsert) {
        TableInfo t = requireUserTable(st.object);
        bool hasIdentity =
            std::any_of(t.cols.begin(), t.cols.end(), [](const ColInfo &c) { return c.identity; });
        if (!hasIdentity)
            throw SqlError(8106, 16,
                           "Table '" + t.qualified() +
                               "' does not have the identity property. Cannot perform SET "
                               "operation.",
                           ErrorScope::Statement);
        if (st.flag) {
            if (m_identityInsert && m_identityInsert != t.objectId)
                throw SqlError(8107, 16,
                               "IDENTITY_INSERT is already ON for table '" + m_identityInsertName +
                                   "'. Cannot perform SET operation for table '" + t.qualified() +
                                   "'.",
                               ErrorScope::Statement);
            m_identityInsert = t.objectId;
            m_identityInsertName = t.qualified();
        } else if (m_identityInsert == t.objectId) {
            m_identityInsert = 0;
        }
        sink.done(0, false, false);
        return;
    }
    for (const std::string &option : st.columns) {
        if (option == "NOCOUNT")
            m_noCount = st.flag;
        else if (option == "FMTONLY")
            m_fmtOnly = st.flag;
        else if (option == "XACT_ABORT")
            m_xactAbort = st.flag;
        else if (option == "NOEXEC")
            m_noExec = st.flag;
    }
    sink.done(0, false, false); // other SET options are accepted and have no effect here
}

} // namespace demo
