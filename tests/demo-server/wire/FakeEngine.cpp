#include "FakeEngine.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace demo::test {

namespace {

TypeCase typeCase(const char *name, TypeId id, Value v, int32_t length = 0, uint8_t precision = 0,
                  uint8_t scale = 0)
{
    TypeCase c;
    c.column.name = name;
    c.column.type = ColumnType{id, length, precision, scale};
    c.value = std::move(v);
    return c;
}

Value variant(Value v, TypeId id, int32_t length = 0)
{
    v.variantType = ColumnType{id, length, 0, 0};
    return v;
}

std::vector<TypeCase> makeTypeColumns()
{
    using T = TypeId;
    std::vector<TypeCase> c = {
        typeCase("c_tinyint", T::TinyInt, intValue(255)),
        typeCase("c_smallint", T::SmallInt, intValue(-32768)),
        typeCase("c_int", T::Int, intValue(-2147483647 - 1)),
        typeCase("c_bigint", T::BigInt, intValue(INT64_MIN)),
        typeCase("c_bit", T::Bit, intValue(1)),
        typeCase("c_real", T::Real, realValue(3.5)),
        typeCase("c_float", T::Float, realValue(-1.25e-300)),
        typeCase("c_money", T::Money, intValue(INT64_MIN)),
        typeCase("c_smallmoney", T::SmallMoney, intValue(2147483647)),
        typeCase("c_decimal", T::Decimal, textValue("-1234567890123456789012345678.0123456789"), 0,
                 38, 10),
        typeCase("c_numeric", T::Numeric, textValue("0.50"), 0, 5, 2),
        typeCase("c_date", T::Date, textValue("0001-01-01")),
        typeCase("c_time", T::Time, textValue("23:59:59.9999999"), 0, 0, 7),
        typeCase("c_datetime", T::DateTime, textValue("2024-02-29 13:45:30.9970000")),
        typeCase("c_smalldatetime", T::SmallDateTime, textValue("2079-06-06 23:59:00.0000000")),
        typeCase("c_datetime2", T::DateTime2, textValue("9999-12-31 23:59:59.9990000"), 0, 0, 3),
        typeCase("c_datetimeoffset", T::DateTimeOffset,
                 textValue("2024-01-01 00:30:00.1234567 +05:30"), 0, 0, 7),
        typeCase("c_uniqueidentifier", T::UniqueIdentifier,
                 textValue("6F9619FF-8B86-D011-B42D-00C04FC964FF")),
        typeCase("c_char", T::Char, textValue("abc       "), 10),
        typeCase("c_varchar", T::VarChar, textValue("café €"), 20),
        typeCase("c_text", T::Text, textValue("long text ‰")),
        typeCase("c_nchar", T::NChar, textValue("中文   "), 5),
        typeCase("c_nvarchar", T::NVarChar, textValue("Grüße 😀"), 50),
        typeCase("c_ntext", T::NText, textValue("ntext 中")),
        typeCase("c_sysname", T::SysName, textValue("dbo"), 128),
        typeCase("c_binary", T::Binary, blobValue(std::string("\x00\x01\xFE\xFF", 4)), 4),
        typeCase("c_varbinary", T::VarBinary, blobValue("\xDE\xAD"), 10),
        typeCase("c_image", T::Image, blobValue("\x89PNG")),
        typeCase("c_rowversion", T::Timestamp,
                 blobValue(std::string("\x00\x00\x00\x00\x00\x00\x07\xD1", 8))),
        typeCase("c_varcharmax", T::VarChar, textValue(std::string(10000, 'x') + "end"), -1),
        typeCase("c_nvarcharmax", T::NVarChar, textValue("máx 😀"), -1),
        typeCase("c_varbinarymax", T::VarBinary, blobValue(std::string(9000, '\x5A')), -1),
        typeCase("c_xml", T::Xml, textValue("<a b=\"1\">é</a>")),
        typeCase("c_variant_int", T::SqlVariant, variant(intValue(42), T::Int)),
        typeCase("c_variant_nvarchar", T::SqlVariant, variant(textValue("变体"), T::NVarChar, 10)),
        typeCase("c_hierarchyid", T::HierarchyId, blobValue("\x58")),
        typeCase("c_identity", T::Int, intValue(7)),
        typeCase("c_computed", T::Int, intValue(14)),
    };
    for (TypeCase &t : c) {
        if (t.column.type.id == T::Timestamp)
            t.column.nullable = false;
    }
    c[c.size() - 2].column.identity = true;
    c[c.size() - 2].column.nullable = false;
    c[c.size() - 1].column.computed = true;
    return c;
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    return s;
}

std::string trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    const size_t b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

Message message(int32_t number, uint8_t severity, std::string text)
{
    Message m;
    m.number = number;
    m.severity = severity;
    m.text = std::move(text);
    return m;
}

class FakeSession : public Session
{
public:
    FakeSession(FakeEngine &engine, std::string db)
        : m_engine(engine)
        , m_db(std::move(db))
    {}

    std::string currentDatabase() const override { return m_db; }

    void executeBatch(const std::string &sql, ResultSink &sink) override
    {
        const std::string s = lower(trim(sql));
        if (s.rfind("use ", 0) == 0) {
            use(trim(trim(sql).substr(4)), sink);
        } else if (s == "select * from types" || s == "select nulls") {
            std::vector<ColumnMeta> cols;
            std::vector<Value> values;
            for (const TypeCase &t : typeColumns()) {
                cols.push_back(t.column);
                values.push_back(s == "select nulls" ? Value{} : t.value);
            }
            sink.columns(cols);
            sink.row(values);
            sink.done(1, true, false);
        } else if (s.rfind("select big ", 0) == 0) {
            const bool failAtEnd = s.size() > 6 && s.compare(s.size() - 6, 6, " error") == 0;
            big(std::stoull(s.substr(11)), failAtEnd, sink);
        } else if (s == "select two") {
            one(sink, "first", intValue(1));
            sink.message(message(50001, 0, "between the results"));
            one(sink, "second", textValue("zwei"));
        } else if (s == "select error") {
            sink.message(message(208, 16, "Invalid object name 'nothere'."));
            sink.done(0, false, true);
        } else if (s == "select db_name()") {
            ColumnMeta c;
            c.name = "";
            c.type = ColumnType{TypeId::NVarChar, 128, 0, 0};
            sink.columns({c});
            sink.row({textValue(m_db)});
            sink.done(1, true, false);
        } else if (s.rfind("set ", 0) == 0 || s.empty()) {
            sink.done(0, false, false);
        } else if (s == "select 1") {
            one(sink, "", intValue(1));
        } else {
            sink.message(message(102, 15, "Incorrect syntax near '" + trim(sql) + "'."));
            sink.done(0, false, true);
        }
    }

    void executeSql(const std::string &sql, const std::string &declaration,
                    const std::vector<Parameter> &params, ResultSink &sink) override
    {
        echo(sql, declaration, params, sink);
    }

    int32_t prepare(const std::string &sql, const std::string &declaration) override
    {
        m_prepared[++m_nextHandle] = {sql, declaration};
        return m_nextHandle;
    }

    void execute(int32_t handle, const std::vector<Parameter> &params, ResultSink &sink) override
    {
        const auto it = m_prepared.find(handle);
        if (it == m_prepared.end()) {
            sink.message(message(8179, 16,
                                 "Could not find prepared statement with handle " +
                                     std::to_string(handle) + "."));
            sink.done(0, false, true);
            return;
        }
        echo(it->second.first, it->second.second, params, sink);
    }

    void unprepare(int32_t handle) override { m_prepared.erase(handle); }
    void beginTransaction() override { ++m_engine.transactions; }
    void commit() override {}
    void rollback() override {}

private:
    void use(std::string name, ResultSink &sink)
    {
        if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
            name = name.substr(1, name.size() - 2);
            for (size_t at = 0; (at = name.find("]]", at)) != std::string::npos; ++at)
                name.erase(at, 1);
        }
        if (!m_engine.databaseExists(name)) {
            sink.message(message(911, 16,
                                 "Database '" + name +
                                     "' does not exist. Make sure that the name is entered "
                                     "correctly."));
            sink.done(0, false, true);
            return;
        }
        const std::string old = m_db;
        m_db = name;
        sink.databaseChanged(m_db, old);
        sink.done(0, false, false);
    }

    static void one(ResultSink &sink, const char *name, Value v)
    {
        ColumnMeta c;
        c.name = name;
        c.type = ColumnType{v.kind == Value::Kind::Int ? TypeId::Int : TypeId::NVarChar, 10, 0, 0};
        sink.columns({c});
        sink.row({v});
        sink.done(1, true, false);
    }

    void big(uint64_t rows, bool failAtEnd, ResultSink &sink)
    {
        m_engine.bigRowsProduced = 0;
        m_engine.bigFinished = false;
        sink.columns(bigColumns());
        uint64_t n = 0;
        for (; n < rows; ++n) {
            if (sink.cancelled())
                break;
            m_engine.bigRowsProduced = n + 1;
            if (!sink.row(bigRow(n))) {
                ++n;
                break;
            }
        }
        m_engine.bigFinished = true;
        if (failAtEnd && n == rows) {
            sink.message(bigError());
            sink.done(0, false, true);
            return;
        }
        sink.done(n, true, false);
    }

    // One row: the statement, its declaration, then every parameter under its own name.
    static void echo(const std::string &sql, const std::string &declaration,
                     const std::vector<Parameter> &params, ResultSink &sink)
    {
        std::vector<ColumnMeta> cols;
        std::vector<Value> values;
        cols.push_back({"statement", {TypeId::NVarChar, -1}});
        values.push_back(textValue(sql));
        cols.push_back({"declaration", {TypeId::NVarChar, -1}});
        values.push_back(textValue(declaration));
        for (const Parameter &p : params) {
            ColumnMeta c;
            c.name = p.name;
            c.type = p.type;
            cols.push_back(c);
            values.push_back(p.value);
        }
        sink.columns(cols);
        sink.row(values);
        sink.done(1, true, false);
    }

    FakeEngine &m_engine;
    std::string m_db;
    std::map<int32_t, std::pair<std::string, std::string>> m_prepared;
    int32_t m_nextHandle = 0;
};

} // namespace

std::vector<ColumnMeta> bigColumns()
{
    std::vector<ColumnMeta> cols(4);
    cols[0] = {"id", {TypeId::Int}, false};
    cols[1] = {"name", {TypeId::NVarChar, 40}};
    cols[2] = {"amount", {TypeId::Decimal, 0, 12, 2}};
    cols[3] = {"at", {TypeId::DateTime2, 0, 0, 3}};
    return cols;
}

std::vector<Value> bigRow(uint64_t n)
{
    return {intValue(int64_t(n)), textValue("row " + std::to_string(n)),
            textValue(std::to_string(n % 100000) + ".25"),
            n % 7 ? textValue("2024-05-06 07:08:09.1230000") : Value{}};
}

Message bigError()
{
    return message(8115, 16, "Arithmetic overflow error converting expression to data type int.");
}

const std::vector<TypeCase> &typeColumns()
{
    static const std::vector<TypeCase> columns = makeTypeColumns();
    return columns;
}

bool FakeEngine::databaseExists(const std::string &name) const
{
    static const std::set<std::string> databases = {"master", "tempdb", "shop", "a b]c"};
    return databases.count(lower(name)) != 0;
}

std::unique_ptr<Session> FakeEngine::openSession(const std::string &, const std::string &database)
{
    const std::string db = database.empty() ? "master" : database;
    if (!databaseExists(db))
        throw std::runtime_error("Cannot open database \"" + db + "\" requested by the login.");
    return std::make_unique<FakeSession>(*this, db);
}

} // namespace demo::test
