// Storage helpers: statements, errors and value forms over SQLite.

#include "Catalog.h"
#include "SessionParts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>

namespace demo {

namespace {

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

// ---- storage helpers ----------------------------------------------------------------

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
    readValue(i, v);
    return v;
}

void Stmt::readValue(int i, Value &v) const
{
    // The copying form of readView; the row's text keeps its capacity from row to row.
    ValueView view;
    readView(i, view);
    v.kind = view.kind;
    v.i = view.i;
    v.d = view.d;
    v.s.assign(view.s);
    v.variantType.reset();
}

namespace {

inline void columnView(sqlite3_stmt *s, int i, ValueView &v)
{
    v = ValueView();
    // One look-up of the column, then its value's parts: each sqlite3_column_* call would
    // look it up again. The connection belongs to this session's thread alone.
    sqlite3_value *column = sqlite3_column_value(s, i);
    switch (sqlite3_value_type(column)) {
    case SQLITE_INTEGER:
        v.kind = Value::Kind::Int;
        v.i = sqlite3_value_int64(column);
        break;
    case SQLITE_FLOAT:
        v.kind = Value::Kind::Real;
        v.d = sqlite3_value_double(column);
        break;
    case SQLITE_TEXT: {
        // The text's bytes as stored (UTF-8, the database's encoding): asking for them as a
        // blob skips the terminating zero that sqlite3_value_text may copy the value to add.
        v.kind = Value::Kind::Text;
        const char *p = static_cast<const char *>(sqlite3_value_blob(column));
        v.s = p ? std::string_view(p, size_t(sqlite3_value_bytes(column))) : std::string_view();
        break;
    }
    case SQLITE_BLOB: {
        v.kind = Value::Kind::Blob;
        const char *p = static_cast<const char *>(sqlite3_value_blob(column));
        v.s = p ? std::string_view(p, size_t(sqlite3_value_bytes(column))) : std::string_view();
        break;
    }
    default:
        v.kind = Value::Kind::Null;
        break;
    }
}

} // namespace

void Stmt::readView(int i, ValueView &v) const
{
    columnView(m_s, i, v);
}

void Stmt::readViews(std::vector<ValueView> &row) const
{
    for (size_t i = 0; i < row.size(); ++i)
        columnView(m_s, int(i), row[i]);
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
    Value v = native;
    fromStorageInPlace(v, t);
    return v;
}

void fromStorageInPlace(Value &v, const ColumnType &t)
{
    if (t.id == TypeId::SqlVariant && v.kind == Value::Kind::Blob)
        v = decodeVariant(v.s);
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

Connection openConnection(const std::string &path)
{
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string m = raw ? sqlite3_errmsg(raw) : "cannot open";
        sqlite3_close(raw);
        throw SqlError(50000, 16, "Storage error: " + m);
    }
    Connection db(raw); // closed again if the set-up below fails
    sqlite3_busy_timeout(db, 60000);
    registerCollation(db);
    execSql(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA cache_size=-16000;");
    return db;
}

} // namespace demo
