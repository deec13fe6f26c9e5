// The demo-server program with the real engine and the sample scripts, driven through FreeTDS's
// ODBC driver the way the tool drives it.

#include "ChildProcess.h"
#include "OdbcClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace demo::test;
using sqlext::testing::ChildProcess;

namespace {

// Runs `demo-server --port 0 ...` and reads the port from its first line.
class ServerProcess
{
public:
    explicit ServerProcess(const std::vector<std::string> &extra)
    {
        std::random_device rd;
        m_password = "E" + std::to_string(rd()) + "!";
        std::vector<std::string> args = {DEMO_SERVER_PROGRAM, "--port", "0",
                                         "--login",           "sa",     "--password-env",
                                         "WIRE_E2E_PASSWORD"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_child = std::make_unique<ChildProcess>(
            std::move(args),
            ChildProcess::Options{.environment = {{"WIRE_E2E_PASSWORD", m_password}}});
        if (const auto port =
                m_child->waitForLine("listening on 127.0.0.1:", std::chrono::seconds(60)))
            m_port = uint16_t(std::stoi(*port));
    }
    uint16_t port() const { return m_port; }
    const std::string &password() const { return m_password; }

private:
    std::unique_ptr<ChildProcess> m_child;
    uint16_t m_port = 0;
    std::string m_password;
};

class WireEndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = new ServerProcess({"--load", SAMPLES_DIR "/shop.sql", "--load",
                                      SAMPLES_DIR "/alltypes.sql", "--generate", "Shop.Big:200000",
                                      "--generate", "Made.sales.Few:3"});
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(s_server->port(), 0) << "demo-server did not start";
        const auto error =
            m_odbc.connect(Odbc::connectionString(s_server->port(), "sa", s_server->password()));
        ASSERT_FALSE(error) << error->text;
    }

    std::vector<std::string> column(const std::string &sql)
    {
        std::vector<std::string> out;
        const auto error = m_odbc.exec(sql);
        EXPECT_FALSE(error) << sql << ": " << (error ? error->text : "");
        while (!error && m_odbc.fetch())
            out.push_back(m_odbc.text(1).value_or("NULL"));
        SQLFreeStmt(m_odbc.stmt(), SQL_CLOSE);
        return out;
    }

    static ServerProcess *s_server;
    Odbc m_odbc;
};

ServerProcess *WireEndToEnd::s_server = nullptr;

bool contains(const std::vector<std::string> &list, const std::string &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

TEST_F(WireEndToEnd, TheToolsQueriesAnswerAsOnSqlServer)
{
    const auto databases = column("select name from master..sysdatabases");
    EXPECT_TRUE(contains(databases, "master"));
    EXPECT_TRUE(contains(databases, "Shop"));

    ASSERT_TRUE(m_odbc.setCatalog("Shop"));
    const auto tables =
        column("select name from Shop..sysobjects where type='U' and name<>'dtproperties'");
    EXPECT_TRUE(contains(tables, "Goods"));
    EXPECT_TRUE(contains(tables, "价格表"));

    const std::string descriptors =
        "select a.name as 列名 ,b.name as 类型, a.length as 长度, a.scale as 标度, "
        "a.isnullable as 允许空 from Shop..syscolumns a, Shop..systypes b, Shop..sysobjects c"
        "  where a.xtype = b.xusertype and a.id = c.id  and c.xtype='u' and c.status>0 and "
        "c.name='Goods' order by a.colorder";
    ASSERT_FALSE(m_odbc.exec(descriptors));
    char name[64] = {0};
    SQLSMALLINT len = 0;
    SQLColAttribute(m_odbc.stmt(), 1, SQL_DESC_NAME, name, sizeof name, &len, nullptr);
    EXPECT_STREQ(name, "列名");
    std::vector<std::string> rows;
    while (m_odbc.fetch()) {
        rows.push_back(m_odbc.text(1).value_or("") + " " + m_odbc.text(2).value_or("") + " " +
                       m_odbc.text(3).value_or("") + " " + m_odbc.text(5).value_or(""));
    }
    SQLFreeStmt(m_odbc.stmt(), SQL_CLOSE);
    EXPECT_EQ(rows,
              (std::vector<std::string>{"id int 4 0", "title varchar 50 0", "price decimal 5 1",
                                        "instock bit 1 1", "added datetime 8 1"}));

    EXPECT_EQ(column("select * from [Shop]..[Goods]").size(), 10u);
    EXPECT_EQ(column("select syscolumns.name from syscolumns inner join sysindexkeys on "
                     "syscolumns.id = sysindexkeys.id  and syscolumns.colid = sysindexkeys.colid "
                     "where sysindexkeys.indid = 1 and sysindexkeys.id = object_id('OrderLine')"),
              (std::vector<std::string>{"orderno", "lineno"}));
}

TEST_F(WireEndToEnd, SampleValuesTravelExactly)
{
    ASSERT_TRUE(m_odbc.setCatalog("Shop"));
    const struct
    {
        const char *column;
        const char *text;
    } cases[] = {
        {"c_bigint", "9223372036854775807"},
        {"c_money", "922337203685477.5807"},
        {"c_decimal", "9999999999999999999999999999.9999999999"},
        {"c_date", "9999-12-31"},
        {"c_time", "23:59:59.9999999"},
        {"c_datetime", "9999-12-31 23:59:59.997"},
        {"c_datetime2", "9999-12-31 23:59:59.9999999"},
        {"c_datetimeoffset", "9999-12-31 23:59:59.9999999 +14:00"},
        {"c_nchar", "中文字符十个字符串啊"},
        {"c_ntext", "ntext 中文"},
        {"c_uniqueidentifier", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
        {"c_sql_variant", "variant text"},
        {"c_xml", "<root><item id=\"1\">x &amp; y</item></root>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        ASSERT_FALSE(
            m_odbc.exec(std::string("select ") + c.column + " from AllTypes where id = 3"));
        ASSERT_TRUE(m_odbc.fetch());
        EXPECT_EQ(m_odbc.text(1), c.text);
        SQLFreeStmt(m_odbc.stmt(), SQL_CLOSE);
    }
    ASSERT_FALSE(m_odbc.exec("select c_nvarchar, c_varchar from AllTypes where id = 4"));
    ASSERT_TRUE(m_odbc.fetch());
    EXPECT_EQ(m_odbc.text(1), "emoji 😀 clef 𝄞 中文");
    EXPECT_EQ(m_odbc.text(2), "say \"hi\" and it's done");
}

TEST_F(WireEndToEnd, PreparedQueriesAndCancelOnRealTables)
{
    ASSERT_TRUE(m_odbc.setCatalog("Shop"));
    SQLHSTMT st = m_odbc.stmt();
    const std::string sql = "select title from Goods where id = ?";
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLPrepare(st, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS)));
    SQLINTEGER id = 8;
    SQLLEN ind = 0;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &ind);
    for (const char *title : {"Chef's knife", "Teapot \"Classic\""}) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(st))) << diagnostic(SQL_HANDLE_STMT, st).text;
        ASSERT_TRUE(m_odbc.fetch());
        EXPECT_EQ(m_odbc.text(1), title);
        SQLFreeStmt(st, SQL_CLOSE);
        id = 9;
    }
    SQLFreeStmt(st, SQL_RESET_PARAMS);

    ASSERT_FALSE(m_odbc.exec("select * from Big"));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(m_odbc.fetch());
    ASSERT_TRUE(SQL_SUCCEEDED(SQLCancel(st)));
    EXPECT_EQ(column("select title from Goods where id = 1"),
              std::vector<std::string>{"Black tea"});
}

TEST_F(WireEndToEnd, ErrorsKeepSqlServerNumbers)
{
    const struct
    {
        const char *sql;
        int native;
        const char *state;
    } cases[] = {
        {"select * from Shop..NoSuchTable", 208, "42S02"},
        {"select nosuchcolumn from Shop..Goods", 207, "42S22"},
        {"select from where", 156, "42000"},
        {"insert into Shop..Goods (id, title) values (100, replicate('x', 51))", 8152, "22001"},
        {"select 1 / (id - 7) from Shop..Goods where id = 7", 8134, "22012"},
        {"select id from Shop..Goods where cast(title as int) = 1", 245, "22018"},
    };
    for (const auto &c : cases) {
        const auto error = m_odbc.exec(c.sql);
        ASSERT_TRUE(error) << c.sql;
        EXPECT_EQ(error->native, c.native) << c.sql << ": " << error->text;
        EXPECT_EQ(error->state, c.state) << c.sql;
    }
    EXPECT_FALSE(m_odbc.setCatalog("Nowhere"));
}

TEST_F(WireEndToEnd, AStalledReaderDoesNotHoldUpOtherConnections)
{
    // This connection starts a long result and stops reading it.
    ASSERT_FALSE(m_odbc.exec("select * from Shop..Big"));
    ASSERT_TRUE(m_odbc.fetch());

    std::vector<std::thread> threads;
    std::vector<std::string> seen(4);
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            Odbc other;
            if (other.connect(
                    Odbc::connectionString(s_server->port(), "sa", s_server->password(), "Shop")))
                return;
            for (int round = 0; round < 5; ++round) {
                if (other.exec("select title from Goods where id = 3") || !other.fetch())
                    return;
                seen[i] = other.text(1).value_or("");
                SQLFreeStmt(other.stmt(), SQL_CLOSE);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (const std::string &s : seen)
        EXPECT_EQ(s, "Sencha");
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(m_odbc.stmt())));
}

// --generate DB.SCHEMA.TABLE makes the database and the schema it names when they are missing.
TEST_F(WireEndToEnd, GenerateCreatesTheDatabaseAndSchema)
{
    EXPECT_TRUE(contains(column("select name from master..sysdatabases"), "Made"));
    EXPECT_EQ(column("select count(*) from Made.sales.Few"), std::vector<std::string>{"3"});
}
