// The demo server driven through unixODBC and FreeTDS's ODBC driver, as the tool uses it.

#include "OdbcClient.h"
#include "WireServer.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace demo;
using namespace demo::test;

namespace {

class WireOdbc : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = new WireServer; }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void connect(const std::string &database = "")
    {
        const auto error = m_odbc.connect(
            Odbc::connectionString(s_server->port(), "sa", s_server->password(), database));
        ASSERT_FALSE(error) << error->state << " " << error->text;
    }

    static WireServer *s_server;
    Odbc m_odbc;
};

WireServer *WireOdbc::s_server = nullptr;

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace

TEST_F(WireOdbc, LoginIsCheckedAndRefusalsCarryTheServerError)
{
    struct Case
    {
        const char *what;
        std::string user, password, database;
        int native;
        const char *text;
    };
    const std::vector<Case> cases = {
        {"wrong password", "sa", "not-it", "", 18456, "Login failed for user 'sa'."},
        {"unknown user", "bob", s_server->password(), "", 18456, "Login failed for user 'bob'."},
        {"unknown database", "sa", s_server->password(), "Nowhere", 4060,
         "Cannot open database \"Nowhere\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Odbc odbc;
        const auto error =
            odbc.connect(Odbc::connectionString(s_server->port(), c.user, c.password, c.database));
        ASSERT_TRUE(error);
        EXPECT_NE(std::find(error->natives.begin(), error->natives.end(), c.native),
                  error->natives.end());
        EXPECT_NE(error->text.find(c.text), std::string::npos) << error->text;
    }
    // The server is unharmed and the right credentials work, also in another database.
    connect("Shop");
    EXPECT_EQ(m_odbc.current(SQL_ATTR_CURRENT_CATALOG), "Shop");
}

TEST_F(WireOdbc, EveryTypeReadsBackExactlyWithItsSqlType)
{
    connect();
    ASSERT_FALSE(m_odbc.exec("select * from types"));
    struct Expect
    {
        SQLSMALLINT sqlType;
        std::string text; // as SQL_C_CHAR; binary types as hex
    };
    // FreeTDS's SQL types and text forms of SQL Server's types.
    const std::vector<Expect> expected = {
        {SQL_TINYINT, "255"},
        {SQL_SMALLINT, "-32768"},
        {SQL_INTEGER, "-2147483648"},
        {SQL_BIGINT, "-9223372036854775808"},
        {SQL_BIT, "1"},
        {SQL_REAL, "3.5"},
        {SQL_DOUBLE, ""}, // compared as a double below
        {SQL_DECIMAL, "-922337203685477.5808"},
        {SQL_DECIMAL, "214748.3647"},
        {SQL_NUMERIC, "-1234567890123456789012345678.0123456789"},
        {SQL_NUMERIC, "0.50"},
        {SQL_TYPE_DATE, "1-01-01"}, // FreeTDS leaves the year unpadded
        {-154, "23:59:59.9999999"},
        {SQL_TYPE_TIMESTAMP, "2024-02-29 13:45:30.997"},
        {SQL_TYPE_TIMESTAMP, "2079-06-06 23:59:00"},
        {SQL_TYPE_TIMESTAMP, "9999-12-31 23:59:59.999"},
        {-155, "2024-01-01 00:30:00.1234567 +05:30"},
        {SQL_GUID, "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {SQL_CHAR, "abc       "},
        {SQL_VARCHAR, "café €"},
        {SQL_LONGVARCHAR, "long text ‰"},
        {SQL_WCHAR, "中文   "},
        {SQL_WVARCHAR, "Grüße 😀"},
        {SQL_WLONGVARCHAR, "ntext 中"},
        {SQL_WVARCHAR, "dbo"},
        {SQL_BINARY, "0001FEFF"},
        {SQL_VARBINARY, "DEAD"},
        {SQL_LONGVARBINARY, "89504E47"},
        {SQL_BINARY, "00000000000007D1"},
        {SQL_VARCHAR, std::string(10000, 'x') + "end"},
        {SQL_WVARCHAR, "máx 😀"},
        {SQL_VARBINARY, repeat("5A", 9000)},
        {-152, "<a b=\"1\">é</a>"},
        {-150, "42"},
        {-150, "变体"},
        {SQL_LONGVARBINARY, "58"},
        {SQL_INTEGER, "7"},
        {SQL_INTEGER, "14"},
    };
    const auto &columns = typeColumns();
    ASSERT_EQ(expected.size(), columns.size());
    SQLSMALLINT count = 0;
    SQLNumResultCols(m_odbc.stmt(), &count);
    ASSERT_EQ(size_t(count), columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(columns[i].column.name);
        SQLCHAR name[256];
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(m_odbc.stmt(), SQLUSMALLINT(i + 1), name, sizeof name, &nameLen, &type,
                       &size, &digits, &nullable);
        EXPECT_EQ(reinterpret_cast<char *>(name), columns[i].column.name);
        EXPECT_EQ(type, expected[i].sqlType);
        EXPECT_EQ(nullable == SQL_NULLABLE, columns[i].column.nullable);
        SQLLEN autoUnique = 0;
        SQLColAttribute(m_odbc.stmt(), SQLUSMALLINT(i + 1), SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0,
                        nullptr, &autoUnique);
        EXPECT_EQ(autoUnique != 0, columns[i].column.identity);
    }
    ASSERT_TRUE(m_odbc.fetch());
    for (size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(columns[i].column.name);
        const int col = int(i + 1);
        const TypeId id = columns[i].column.type.id;
        if (id == TypeId::Float || id == TypeId::Real) {
            double d = 0;
            SQLLEN ind = 0;
            SQLGetData(m_odbc.stmt(), SQLUSMALLINT(col), SQL_C_DOUBLE, &d, 0, &ind);
            EXPECT_EQ(d, columns[i].value.d);
            continue;
        }
        const bool binary = expected[i].sqlType == SQL_BINARY ||
                            expected[i].sqlType == SQL_VARBINARY ||
                            expected[i].sqlType == SQL_LONGVARBINARY;
        const auto value = m_odbc.text(col, binary ? SQL_C_BINARY : SQL_C_CHAR);
        ASSERT_TRUE(value);
        EXPECT_EQ(binary ? hex(*value) : *value, expected[i].text);
    }
    EXPECT_FALSE(m_odbc.fetch());
}

TEST_F(WireOdbc, NullsOfEveryTypeReadBackAsNull)
{
    connect();
    ASSERT_FALSE(m_odbc.exec("select nulls"));
    ASSERT_TRUE(m_odbc.fetch());
    for (size_t i = 0; i < typeColumns().size(); ++i) {
        SCOPED_TRACE(typeColumns()[i].column.name);
        EXPECT_FALSE(m_odbc.text(int(i + 1), SQL_C_BINARY));
    }
}

TEST_F(WireOdbc, ErrorsCarryNumberAndSqlState)
{
    connect();
    const auto error = m_odbc.exec("select error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->state, "42S02");
    EXPECT_EQ(error->native, 208);
    EXPECT_NE(error->text.find("Invalid object name 'nothere'."), std::string::npos);
    EXPECT_FALSE(m_odbc.exec("select 1")); // the connection goes on
}

TEST_F(WireOdbc, SeveralResultSetsInOneBatch)
{
    connect();
    ASSERT_FALSE(m_odbc.exec("select two"));
    ASSERT_TRUE(m_odbc.fetch());
    EXPECT_EQ(m_odbc.text(1), "1");
    EXPECT_FALSE(m_odbc.fetch());
    ASSERT_TRUE(SQL_SUCCEEDED(SQLMoreResults(m_odbc.stmt())));
    ASSERT_TRUE(m_odbc.fetch());
    EXPECT_EQ(m_odbc.text(1), "zwei");
    EXPECT_FALSE(m_odbc.fetch());
    EXPECT_EQ(SQLMoreResults(m_odbc.stmt()), SQL_NO_DATA);
}

TEST_F(WireOdbc, CurrentCatalogFollowsUseAndRejectsUnknownDatabases)
{
    connect();
    EXPECT_EQ(m_odbc.current(SQL_ATTR_CURRENT_CATALOG), "master");
    const std::string shop = "Shop";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(m_odbc.dbc(), SQL_ATTR_CURRENT_CATALOG,
                                                const_cast<char *>(shop.c_str()), SQL_NTS)));
    EXPECT_EQ(m_odbc.current(SQL_ATTR_CURRENT_CATALOG), "Shop");
    ASSERT_FALSE(m_odbc.exec("select db_name()"));
    ASSERT_TRUE(m_odbc.fetch());
    EXPECT_EQ(m_odbc.text(1), "Shop");
    SQLFreeStmt(m_odbc.stmt(), SQL_CLOSE); // FreeTDS changes database only when idle

    // A name with a blank and "]" travels bracketed with "]" doubled.
    const std::string odd = "a b]c";
    EXPECT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(m_odbc.dbc(), SQL_ATTR_CURRENT_CATALOG,
                                                const_cast<char *>(odd.c_str()), SQL_NTS)));
    EXPECT_EQ(m_odbc.current(SQL_ATTR_CURRENT_CATALOG), "a b]c");

    const std::string missing = "Nowhere";
    EXPECT_FALSE(SQL_SUCCEEDED(SQLSetConnectAttr(m_odbc.dbc(), SQL_ATTR_CURRENT_CATALOG,
                                                 const_cast<char *>(missing.c_str()), SQL_NTS)));
    EXPECT_EQ(m_odbc.current(SQL_ATTR_CURRENT_CATALOG), "a b]c");
}

TEST_F(WireOdbc, BoundParametersArriveNamedAndTyped)
{
    connect();
    SQLHSTMT st = m_odbc.stmt();
    const std::string sql = "select ?, ?, ?, ?";
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLPrepare(st, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS)));
    SQLINTEGER number = -42;
    char text[32] = "naïve";
    SQL_TIMESTAMP_STRUCT ts{2024, 2, 29, 13, 45, 30, 0};
    char decimal[] = "-12.34";
    SQLLEN numberInd = 0, textInd = SQL_NTS, tsInd = 0, decimalInd = SQL_NTS;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0,
                     &numberInd);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR, 20, 0, text, sizeof text,
                     &textInd);
    SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &ts,
                     0, &tsInd);
    SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 10, 2, decimal,
                     sizeof decimal, &decimalInd);

    // First execute: sp_prepexec; second: sp_execute by handle, with new values.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(st))) << diagnostic(SQL_HANDLE_STMT, st).text;
        ASSERT_TRUE(m_odbc.fetch());
        EXPECT_EQ(m_odbc.text(1), "select @P1, @P2, @P3, @P4");
        const auto declaration = m_odbc.text(2);
        ASSERT_TRUE(declaration);
        EXPECT_NE(declaration->find("@P1 "), std::string::npos) << *declaration;
        char name[64];
        SQLSMALLINT nameLen = 0;
        SQLColAttribute(st, 3, SQL_DESC_NAME, name, sizeof name, &nameLen, nullptr);
        EXPECT_STREQ(name, "@P1");
        EXPECT_EQ(m_odbc.text(3), std::to_string(number));
        EXPECT_EQ(m_odbc.text(4), text);
        // FreeTDS sends timestamps as datetime2(7).
        EXPECT_EQ(m_odbc.text(5),
                  run == 0 ? "2024-02-29 13:45:30.0000000" : "2024-03-01 00:00:00.0000000");
        EXPECT_EQ(m_odbc.text(6), decimal);
        SQLFreeStmt(st, SQL_CLOSE);
        number = 2147483647;
        std::snprintf(text, sizeof text, "%s", "Grüße 😀");
        ts = {2024, 3, 1, 0, 0, 0, 0};
        std::snprintf(decimal, sizeof decimal, "%s", "99.99");
    }
}

TEST_F(WireOdbc, ExecDirectWithParametersGoesThroughExecuteSql)
{
    connect();
    SQLHSTMT st = m_odbc.stmt();
    SQLBIGINT big = INT64_MIN;
    SQLLEN ind = 0, nullInd = SQL_NULL_DATA;
    SQLINTEGER unused = 0;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &big, 0, &ind);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &unused, 0, &nullInd);
    const std::string sql = "select ? as a, ? as b";
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLExecDirect(st, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS)))
        << diagnostic(SQL_HANDLE_STMT, st).text;
    ASSERT_TRUE(m_odbc.fetch());
    EXPECT_EQ(m_odbc.text(1), "select @P1 as a, @P2 as b");
    EXPECT_EQ(m_odbc.text(3), "-9223372036854775808");
    EXPECT_FALSE(m_odbc.text(4));
}

TEST_F(WireOdbc, CancelStopsALongResultAndTheConnectionGoesOn)
{
    connect();
    ASSERT_FALSE(m_odbc.exec("select big 100000000"));
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(m_odbc.fetch());
    EXPECT_EQ(m_odbc.text(1), "999");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLCancel(m_odbc.stmt())));
    // The engine stopped long before the end.
    for (int i = 0; i < 200 && !s_server->engine.bigFinished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(s_server->engine.bigFinished);
    EXPECT_LT(s_server->engine.bigRowsProduced, 100000000u);
    ASSERT_FALSE(m_odbc.exec("select db_name()"));
    ASSERT_TRUE(m_odbc.fetch());
    EXPECT_EQ(m_odbc.text(1), "master");
}

TEST_F(WireOdbc, ManyConnectionsAtOnceKeepTheirOwnDatabase)
{
    constexpr int kClients = 8;
    std::vector<std::thread> threads;
    std::vector<std::string> seen(kClients);
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            Odbc odbc;
            const std::string db = i % 2 ? "Shop" : "tempdb";
            if (odbc.connect(
                    Odbc::connectionString(s_server->port(), "sa", s_server->password(), db)))
                return;
            for (int round = 0; round < 20; ++round) {
                if (odbc.exec("select big 500") || !odbc.fetch())
                    return;
            }
            if (!odbc.exec("select db_name()") && odbc.fetch())
                seen[size_t(i)] = odbc.text(1).value_or("");
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < kClients; ++i)
        EXPECT_EQ(seen[size_t(i)], i % 2 ? "Shop" : "tempdb") << i;
}
