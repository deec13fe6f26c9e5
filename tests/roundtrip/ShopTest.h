#pragma once

// The round trips' common start: a controller logged in to the test server's database Shop,
// and statements run through its connection.

#include "Controller.h"
#include "Odbc.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sqlext::testing {

// Base is ::testing::Test or ::testing::TestWithParam<...>. The test is skipped where there is
// no server; a derived SetUp calls this one first and goes on only when ready().
template <typename Base> class ShopTest : public Base
{
protected:
    void SetUp() override
    {
        m_server = requireServer();
        if (!m_server)
            GTEST_SKIP() << whyNoServer();
        m_controller.connect(m_server->server, m_server->user, m_server->password);
        const auto tables = m_controller.changeDatabase("Shop");
        ASSERT_TRUE(tables);
        m_tables = *tables;
    }

    static bool ready() { return !Base::IsSkipped() && !Base::HasFatalFailure(); }

    // An entry of Shop's table list (the generated and some sample tables may be missing).
    bool hasTable(const std::string &entry) const
    {
        return std::find(m_tables.begin(), m_tables.end(), entry) != m_tables.end();
    }

    void run(const std::string &sql)
    {
        Statement statement(m_controller.connection());
        statement.execute(sql);
    }

    // Runs a batch and reads it to its end, so that a failure of any statement in it shows.
    void runToEnd(const std::string &sql)
    {
        Statement statement(m_controller.connection());
        statement.execute(sql);
        for (SQLRETURN ret; (ret = SQLMoreResults(statement.handle())) != SQL_NO_DATA;)
            statement.check(ret, "Running a statement");
    }

    const TestServer *m_server = nullptr;
    Controller m_controller;
    std::vector<std::string> m_tables; // Shop's table list
};

} // namespace sqlext::testing
