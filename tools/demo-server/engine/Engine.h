#pragma once

// The boundary between the TDS front end (tds/) and the T-SQL engine (engine/).
// The front end decodes requests into these calls and encodes what the sink receives
// as TDS tokens; the engine knows nothing of the wire.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace demo {

// SQL Server's built-in types (and the CLR types the samples use).
enum class TypeId {
    TinyInt,
    SmallInt,
    Int,
    BigInt,
    Bit,
    Real,
    Float,
    Money,
    SmallMoney,
    Decimal,
    Numeric,
    Date,
    Time,
    DateTime,
    SmallDateTime,
    DateTime2,
    DateTimeOffset,
    Char,
    VarChar,
    Text,
    NChar,
    NVarChar,
    NText,
    SysName,
    Binary,
    VarBinary,
    Image,
    Timestamp, // Timestamp = rowversion
    UniqueIdentifier,
    SqlVariant,
    Xml,
    HierarchyId,
    Geometry,
    Geography,
};

struct ColumnType
{
    TypeId id = TypeId::Int;
    int32_t length = 0;    // characters for (n)char/(n)varchar, bytes for (var)binary; -1 = max
    uint8_t precision = 0; // decimal/numeric
    uint8_t scale = 0;     // decimal/numeric; fractional digits for time/datetime2/datetimeoffset
};

struct ColumnMeta
{
    std::string name; // UTF-8
    ColumnType type;
    bool nullable = true;
    bool identity = false;
    bool computed = false;
};

// A value in its storage form:
//  Int   : integer types, bit, money/smallmoney in units of 1/10000
//  Real  : real, float
//  Text  : UTF-8 for character types and xml; canonical text for decimal/numeric ("-12.3400"),
//          date "yyyy-mm-dd", time "hh:mm:ss.fffffff", datetime/smalldatetime/datetime2
//          "yyyy-mm-dd hh:mm:ss.fffffff", datetimeoffset "... +hh:mm",
//          uniqueidentifier "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"
//  Blob  : binary types, rowversion, CLR types
// sql_variant values carry their base type in `variantType`.
struct Value
{
    enum class Kind { Null, Int, Real, Text, Blob };
    Kind kind = Kind::Null;
    int64_t i = 0;
    double d = 0;
    std::string s; // Text or Blob bytes
    std::optional<ColumnType> variantType;
};

// A value as storage holds it, borrowed until the next row is read: a SELECT hands its rows
// over without copying their text and bytes. Never a sql_variant.
struct ValueView
{
    Value::Kind kind = Value::Kind::Null;
    int64_t i = 0;
    double d = 0;
    std::string_view s; // Text or Blob bytes
};

// Makers for values and types; header-only, since the wire library does not link the engine.
inline ColumnType columnType(TypeId id, int32_t length = 0, int precision = 0, int scale = 0)
{
    return ColumnType{id, length, uint8_t(precision), uint8_t(scale)};
}

inline Value intValue(int64_t i)
{
    Value v;
    v.kind = Value::Kind::Int;
    v.i = i;
    return v;
}

inline Value realValue(double d)
{
    Value v;
    v.kind = Value::Kind::Real;
    v.d = d;
    return v;
}

inline Value textValue(std::string s)
{
    Value v;
    v.kind = Value::Kind::Text;
    v.s = std::move(s);
    return v;
}

inline Value blobValue(std::string s)
{
    Value v;
    v.kind = Value::Kind::Blob;
    v.s = std::move(s);
    return v;
}

struct Message
{
    int32_t number = 0;
    uint8_t state = 1;
    uint8_t severity = 16; // "class"; 10 or less is an informational message
    std::string text;
    int32_t line = 1;
};

// Receives the results of one request, in order. A statement that produces rows calls
// columns(), then row() per row, then done(). row() returning false means the client
// cancelled: the engine stops at once and returns.
class ResultSink
{
public:
    virtual ~ResultSink() = default;
    virtual void columns(const std::vector<ColumnMeta> &cols) = 0;
    virtual bool row(const std::vector<Value> &values) = 0;
    // The same row, borrowed from storage until the next call. Sinks that encode values
    // themselves read it in place; the others get it copied into values.
    virtual bool rowView(const std::vector<ValueView> &values)
    {
        std::vector<Value> copy(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            copy[i].kind = values[i].kind;
            copy[i].i = values[i].i;
            copy[i].d = values[i].d;
            copy[i].s = values[i].s;
        }
        return row(copy);
    }
    // One per statement. hasCount: the statement counted rows (SELECT, INSERT, ...).
    virtual void done(uint64_t rowCount, bool hasCount, bool error) = 0;
    virtual void message(const Message &m) = 0; // severity > 10 is an error
    virtual void databaseChanged(const std::string &newDb, const std::string &oldDb) = 0;
    // Polled between rows and statements; true once the client has sent an attention.
    virtual bool cancelled() { return false; }
};

// A parameter of an RPC call (sp_executesql and friends), already decoded.
struct Parameter
{
    std::string name; // "@P1"; empty for positional
    ColumnType type;
    Value value;
    bool output = false;
};

// One client connection's state: current database, SET options, prepared handles, ...
class Session
{
public:
    virtual ~Session() = default;
    virtual std::string currentDatabase() const = 0;
    // A SQL batch (UTF-8). Runs every statement, reporting each through the sink.
    virtual void executeBatch(const std::string &sql, ResultSink &sink) = 0;
    // sp_executesql: statement text, declaration text ("@P1 int,@P2 nvarchar(20)"), values.
    virtual void executeSql(const std::string &sql, const std::string &declaration,
                            const std::vector<Parameter> &params, ResultSink &sink) = 0;
    // sp_prepare / sp_prepexec / sp_execute / sp_unprepare.
    virtual int32_t prepare(const std::string &sql, const std::string &declaration) = 0;
    virtual void execute(int32_t handle, const std::vector<Parameter> &params,
                         ResultSink &sink) = 0;
    virtual void unprepare(int32_t handle) = 0;
    // Transaction manager requests; the demo server accepts them.
    virtual void beginTransaction() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
};

struct EngineOptions
{
    std::string dataDir; // empty: in memory
};

class Engine
{
public:
    virtual ~Engine() = default;
    static std::unique_ptr<Engine> create(const EngineOptions &options);

    virtual bool databaseExists(const std::string &name) const = 0;
    // Opens a session in `database` (empty: master). Throws std::runtime_error with the
    // SQL Server message (4060) when the database does not exist.
    virtual std::unique_ptr<Session> openSession(const std::string &login,
                                                 const std::string &database) = 0;
    // Runs a setup script (with GO separators); failures are reported through the sink.
    virtual void loadScript(const std::string &sql, ResultSink &sink) = 0;
    // Creates [database].[dbo].[table] (or [database].[schema].[table] for "schema.table")
    // holding `rows` generated rows of about ten typed columns (some NULL), computed as they
    // are read rather than held in memory. A missing database or schema is created first.
    virtual void generateLargeTable(const std::string &database, const std::string &table,
                                    uint64_t rows) = 0;
};

} // namespace demo
