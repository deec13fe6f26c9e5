#pragma once

// A thin RAII layer over the ODBC C API (wide-character calls), for unixODBC and for
// Windows' driver manager alike. UTF-8 everywhere above it.

#include "DbError.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

namespace sqlext {

// UTF-8 <-> SQLWCHAR (UTF-16) conversion; invalid UTF-8 becomes U+FFFD. A lone surrogate
// becomes U+FFFD too, or, for values that must stay exact, is kept as its own 3-byte
// sequence (ED A0..BF xx), which the literal writer turns into NCHAR(n).
std::basic_string<SQLWCHAR> toSqlWide(std::string_view utf8);
std::string fromSqlWide(const SQLWCHAR *text, std::size_t length);
void appendFromSqlWide(std::string &out, const SQLWCHAR *text, std::size_t length,
                       bool keepLoneSurrogates = false);

// Throws DbError built from the handle's diagnostic records when ret is an error.
void checkOdbc(SQLRETURN ret, SQLSMALLINT handleType, SQLHANDLE handle, const char *what);

// Whether the driver manager knows a driver of that name.
bool isDriverRegistered(const std::string &name);

class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Closes first; on failure the connection stays closed.
    void open(const std::string &connectionString);
    void close();
    // The server's major version from the login (SQL Server 2016 is 13); 0 when unknown.
    int serverMajorVersion() const;
    bool isOpen() const { return m_open; }
    // Makes the database the connection's current one (the driver sends the switch).
    void setCurrentCatalog(const std::string &database);
    // Seconds that open() waits for the server's answer to the login (15 unless set).
    void setLoginTimeout(int seconds);
    int loginTimeout() const { return m_loginTimeout; }
    // Whether the driver knows the link to the server is gone (or the connection is closed).
    bool isDead() const;

    SQLHDBC handle() const { return m_dbc; }
    // Whether the connection string asked the driver for UTF-8 as its narrow character set
    // (FreeTDS's ClientCharset), so that SQL_C_CHAR text is UTF-8.
    bool narrowTextIsUtf8() const { return m_narrowUtf8; }
    // Whether the driver is FreeTDS, whose forms of some values are known (see the loader).
    bool driverIsFreeTds() const { return m_freeTds; }

private:
    void allocate();

    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_open = false;
    bool m_narrowUtf8 = false;
    bool m_freeTds = false;
    int m_loginTimeout = 15;
};

class Statement
{
public:
    explicit Statement(Connection &connection);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Sends one SQL text; the result (if any) is then read through handle().
    void execute(const std::string &sql);
    SQLHSTMT handle() const { return m_stmt; }
    bool narrowTextIsUtf8() const { return m_narrowUtf8; }
    bool driverIsFreeTds() const { return m_freeTds; }
    void check(SQLRETURN ret, const char *what) const;

private:
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
    bool m_narrowUtf8 = false;
    bool m_freeTds = false;
};

} // namespace sqlext
