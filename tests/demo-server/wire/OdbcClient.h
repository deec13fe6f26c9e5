#pragma once

// A small unixODBC client over FreeTDS's driver, as the tool's data layer uses it.

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <vector>

namespace demo::test {

struct Diagnostic
{
    std::string state;
    SQLINTEGER native = 0;
    std::string text;
    std::vector<SQLINTEGER> natives;
};

// The first record's state and number; the texts of all records.
inline Diagnostic diagnostic(SQLSMALLINT type, SQLHANDLE h)
{
    Diagnostic d;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {0};
        SQLCHAR text[1024] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(
                SQLGetDiagRec(type, h, record, state, &native, text, sizeof text, &len)))
            break;
        if (record == 1) {
            d.state = reinterpret_cast<char *>(state);
            d.native = native;
        }
        d.natives.push_back(native);
        d.text += reinterpret_cast<char *>(text);
        d.text += "\n";
    }
    return d;
}

class Odbc
{
public:
    Odbc()
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
    }
    ~Odbc()
    {
        if (m_stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        if (m_connected)
            SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }

    static std::string connectionString(uint16_t port, const std::string &user,
                                        const std::string &password,
                                        const std::string &database = "")
    {
        std::string cs = std::string("Driver=") + TDSODBC_DRIVER +
                         ";Server=127.0.0.1;Port=" + std::to_string(port) +
                         ";TDS_Version=7.4;ClientCharset=UTF-8;UID=" + user + ";PWD=" + password +
                         ";";
        if (!database.empty())
            cs += "Database=" + database + ";";
        return cs;
    }

    std::optional<Diagnostic> connect(const std::string &cs)
    {
        SQLCHAR out[1024];
        SQLSMALLINT outLen = 0;
        const SQLRETURN rc = SQLDriverConnect(
            m_dbc, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(cs.c_str())), SQL_NTS,
            out, sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc))
            return diagnostic(SQL_HANDLE_DBC, m_dbc);
        m_connected = true;
        SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt);
        return std::nullopt;
    }

    SQLHSTMT stmt() const { return m_stmt; }
    SQLHDBC dbc() const { return m_dbc; }

    // Runs a statement; returns the diagnostic on failure.
    std::optional<Diagnostic> exec(const std::string &sql)
    {
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        const SQLRETURN rc = SQLExecDirect(
            m_stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
        if (!SQL_SUCCEEDED(rc))
            return diagnostic(SQL_HANDLE_STMT, m_stmt);
        return std::nullopt;
    }

    bool fetch() { return SQL_SUCCEEDED(SQLFetch(m_stmt)); }

    // The column as text, read in pieces; nullopt for NULL.
    std::optional<std::string> text(int col, SQLSMALLINT cType = SQL_C_CHAR)
    {
        std::string out;
        char buf[4096];
        for (;;) {
            SQLLEN ind = 0;
            const SQLRETURN rc =
                SQLGetData(m_stmt, SQLUSMALLINT(col), cType, buf, sizeof buf, &ind);
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc))
                return "<error " + diagnostic(SQL_HANDLE_STMT, m_stmt).text + ">";
            if (ind == SQL_NULL_DATA)
                return std::nullopt;
            const size_t terminator = cType == SQL_C_CHAR ? 1 : 0;
            const size_t got = (ind == SQL_NO_TOTAL || size_t(ind) >= sizeof buf - terminator)
                                   ? sizeof buf - terminator
                                   : size_t(ind);
            out.append(buf, got);
            // Done unless the driver says the piece filled the buffer.
            if (rc == SQL_SUCCESS || got < sizeof buf - terminator || out.size() > (64u << 20))
                break;
        }
        return out;
    }

    // SQL_ATTR_CURRENT_CATALOG: FreeTDS sends USE [name] and follows the server's answer.
    bool setCatalog(const std::string &name)
    {
        return SQL_SUCCEEDED(SQLSetConnectAttr(m_dbc, SQL_ATTR_CURRENT_CATALOG,
                                               const_cast<char *>(name.c_str()), SQL_NTS));
    }

    std::string current(SQLINTEGER attribute)
    {
        char buf[256] = {0};
        SQLINTEGER len = 0;
        SQLGetConnectAttr(m_dbc, attribute, buf, sizeof buf, &len);
        return buf;
    }

private:
    SQLHENV m_env = SQL_NULL_HANDLE;
    SQLHDBC m_dbc = SQL_NULL_HANDLE;
    SQLHSTMT m_stmt = SQL_NULL_HANDLE;
    bool m_connected = false;
};

} // namespace demo::test
