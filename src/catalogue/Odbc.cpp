#include "Odbc.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace sqlext {

namespace {

// One environment for the whole program, made on first use.
SQLHENV environment()
{
    static SQLHENV env = [] {
        SQLHENV h = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
            throw DbError("Cannot allocate the ODBC environment.");
        SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return h;
    }();
    return env;
}

// Driver managers and drivers put "[vendor][component]" in front of the server's text.
std::string withoutVendorPrefix(std::string text)
{
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == '[') {
        const std::size_t close = text.find(']', pos);
        if (close == std::string::npos)
            break;
        pos = close + 1;
    }
    return pos < text.size() ? text.substr(pos) : text;
}

std::string asciiLowerCopy(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Whether a connection string sets ClientCharset=UTF-8; braced values are skipped whole.
bool asksForUtf8(std::string_view text)
{
    const auto lower = asciiLowerCopy;
    bool found = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t equals = text.find('=', pos);
        if (equals == std::string_view::npos)
            break;
        const std::string key = lower(text.substr(pos, equals - pos));
        std::size_t end = equals + 1;
        if (end < text.size() && text[end] == '{') {
            // Up to the closing brace; "}}" stands for one brace inside the value.
            for (++end; end < text.size(); ++end) {
                if (text[end] != '}')
                    continue;
                if (end + 1 < text.size() && text[end + 1] == '}') {
                    ++end;
                    continue;
                }
                ++end;
                break;
            }
        }
        end = std::min(text.find(';', end), text.size());
        if (key == "clientcharset")
            found = lower(text.substr(equals + 1, end - equals - 1)) == "utf-8";
        pos = end + 1;
    }
    return found;
}

} // namespace

std::basic_string<SQLWCHAR> toSqlWide(std::string_view utf8)
{
    std::basic_string<SQLWCHAR> out;
    out.reserve(utf8.size());
    const auto *s = reinterpret_cast<const unsigned char *>(utf8.data());
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        char32_t c = 0xFFFD;
        int extra = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            extra = -1;
        }
        std::size_t next = i + 1;
        if (extra > 0) {
            if (i + extra >= n) {
                c = 0xFFFD;
                extra = -1;
            } else {
                for (int k = 1; k <= extra; ++k) {
                    if ((s[i + k] & 0xC0) != 0x80) {
                        c = 0xFFFD;
                        extra = -1;
                        break;
                    }
                    c = (c << 6) | (s[i + k] & 0x3F);
                }
                if (extra > 0)
                    next = i + 1 + extra;
            }
        } else if (extra < 0) {
            c = 0xFFFD;
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out.push_back(SQLWCHAR(0xD800 + (c >> 10)));
            out.push_back(SQLWCHAR(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(SQLWCHAR(c > 0x10FFFF ? 0xFFFD : c));
        }
        i = next;
    }
    return out;
}

void appendFromSqlWide(std::string &out, const SQLWCHAR *text, std::size_t length,
                       bool keepLoneSurrogates)
{
    // At most three bytes per UTF-16 unit (a pair: four for two); written in place, as this
    // runs for every text value of a large table.
    const std::size_t start = out.size();
    out.resize(start + 3 * length);
    char *p = out.data() + start;
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF && !keepLoneSurrogates) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
        } else {
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
        }
        *p++ = char(0x80 | (c & 0x3F));
    }
    out.resize(std::size_t(p - out.data()));
}

std::string fromSqlWide(const SQLWCHAR *text, std::size_t length)
{
    std::string out;
    out.reserve(length);
    appendFromSqlWide(out, text, length);
    return out;
}

void checkOdbc(SQLRETURN ret, SQLSMALLINT handleType, SQLHANDLE handle, const char *what)
{
    if (SQL_SUCCEEDED(ret) || ret == SQL_NO_DATA)
        return;
    if (ret == SQL_INVALID_HANDLE)
        throw DbError(std::string(what) + ": invalid ODBC handle.");

    // The server's own records (those with a native error number) lead: their message,
    // SQLSTATE and number are what the user needs; the driver's follow.
    struct Record
    {
        std::string state;
        long native = 0;
        std::string text;
    };
    std::vector<Record> records;
    for (SQLSMALLINT number = 1;; ++number) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[1024];
        SQLSMALLINT textLength = 0;
        const SQLRETURN r = SQLGetDiagRecW(handleType, handle, number, state, &native, text,
                                           SQLSMALLINT(std::size(text)), &textLength);
        if (!SQL_SUCCEEDED(r))
            break;
        const std::size_t used = std::min<std::size_t>(textLength, std::size(text) - 1);
        records.push_back(
            {fromSqlWide(state, 5), long(native), withoutVendorPrefix(fromSqlWide(text, used))});
    }
    std::stable_partition(records.begin(), records.end(),
                          [](const Record &r) { return r.native != 0; });
    std::string message;
    for (const Record &r : records) {
        if (r.text.empty() || message.find(r.text) != std::string::npos)
            continue;
        if (!message.empty())
            message += '\n';
        message += r.text;
    }
    if (message.empty())
        message = std::string(what) + " failed.";
    const std::string firstState = records.empty() ? std::string() : records.front().state;
    const long firstNative = records.empty() ? 0 : records.front().native;
    throw DbError(message, firstState, firstNative);
}

bool isDriverRegistered(const std::string &name)
{
    const SQLHENV env = environment();
    SQLWCHAR description[256];
    SQLWCHAR attributes[1024];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDriversW(
        env, direction, description, SQLSMALLINT(std::size(description)), &descriptionLength,
        attributes, SQLSMALLINT(std::size(attributes)), &attributesLength))) {
        const auto used = std::min<std::size_t>(descriptionLength, std::size(description) - 1);
        if (fromSqlWide(description, used) == name)
            return true;
        direction = SQL_FETCH_NEXT;
    }
    return false;
}

Connection::Connection() = default;

Connection::~Connection()
{
    close();
    if (m_dbc != SQL_NULL_HDBC)
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
}

void Connection::allocate()
{
    if (m_dbc != SQL_NULL_HDBC)
        return;
    const SQLHENV env = environment();
    checkOdbc(SQLAllocHandle(SQL_HANDLE_DBC, env, &m_dbc), SQL_HANDLE_ENV, env,
              "Allocating a connection");
    // The login never asks anything: the credentials travel in the connection string.
    setLoginTimeout(m_loginTimeout);
}

void Connection::setLoginTimeout(int seconds)
{
    m_loginTimeout = std::max(1, seconds);
    if (m_dbc != SQL_NULL_HDBC)
        SQLSetConnectAttrW(m_dbc, SQL_ATTR_LOGIN_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_loginTimeout)), 0);
}

void Connection::open(const std::string &connectionString)
{
    close();
    allocate();
    auto wide = toSqlWide(connectionString);
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const SQLRETURN ret =
        SQLDriverConnectW(m_dbc, nullptr, wide.data(), SQLSMALLINT(wide.size()), out,
                          SQLSMALLINT(std::size(out)), &outLength, SQL_DRIVER_NOPROMPT);
    // The typed password lives in these buffers; do not leave it lying around.
    std::fill(wide.begin(), wide.end(), SQLWCHAR(0));
    std::fill(std::begin(out), std::end(out), SQLWCHAR(0));
    if (!SQL_SUCCEEDED(ret)) {
        try {
            checkOdbc(ret, SQL_HANDLE_DBC, m_dbc, "Connecting");
        } catch (...) {
            // A fresh handle for the next attempt: some drivers keep state after a failure.
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
            m_dbc = SQL_NULL_HDBC;
            throw;
        }
    }
    m_open = true;
    m_narrowUtf8 = asksForUtf8(connectionString);
    // FreeTDS's library is libtdsodbc.so or tdsodbc.dll. The name is read up to its end
    // mark: FreeTDS reports its length as 0.
    SQLWCHAR driver[256] = {};
    if (SQL_SUCCEEDED(SQLGetInfoW(m_dbc, SQL_DRIVER_NAME, driver, SQLSMALLINT(sizeof driver - 2),
                                  nullptr))) {
        std::size_t length = 0;
        while (length < std::size(driver) && driver[length] != 0)
            ++length;
        m_freeTds =
            asciiLowerCopy(fromSqlWide(driver, length)).find("tdsodbc") != std::string::npos;
    }
}

int Connection::serverMajorVersion() const
{
    if (!m_open)
        return 0;
    SQLWCHAR text[64] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(m_dbc, SQL_DBMS_VER, text, SQLSMALLINT(sizeof text), &length)))
        return 0;
    int major = 0;
    for (std::size_t i = 0; i < std::size(text) && text[i] >= '0' && text[i] <= '9'; ++i)
        major = major * 10 + int(text[i] - '0');
    return major;
}

bool Connection::isDead() const
{
    if (!m_open)
        return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (!SQL_SUCCEEDED(SQLGetConnectAttrW(m_dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
        return false;
    return dead == SQL_CD_TRUE;
}

void Connection::close()
{
    if (!m_open)
        return;
    SQLDisconnect(m_dbc);
    m_open = false;
    m_narrowUtf8 = false;
    m_freeTds = false;
}

void Connection::setCurrentCatalog(const std::string &database)
{
    if (!m_open)
        throw DbError("The connection is closed.", "08003");
    auto wide = toSqlWide(database);
    checkOdbc(SQLSetConnectAttrW(m_dbc, SQL_ATTR_CURRENT_CATALOG, wide.data(),
                                 SQLINTEGER(wide.size() * sizeof(SQLWCHAR))),
              SQL_HANDLE_DBC, m_dbc, "Changing the database");
}

Statement::Statement(Connection &connection)
{
    if (!connection.isOpen())
        throw DbError("The connection is closed.", "08003");
    checkOdbc(SQLAllocHandle(SQL_HANDLE_STMT, connection.handle(), &m_stmt), SQL_HANDLE_DBC,
              connection.handle(), "Allocating a statement");
    m_narrowUtf8 = connection.narrowTextIsUtf8();
    m_freeTds = connection.driverIsFreeTds();
}

Statement::~Statement()
{
    if (m_stmt != SQL_NULL_HSTMT) {
        SQLCloseCursor(m_stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    }
}

void Statement::check(SQLRETURN ret, const char *what) const
{
    checkOdbc(ret, SQL_HANDLE_STMT, m_stmt, what);
}

void Statement::execute(const std::string &sql)
{
    auto wide = toSqlWide(sql);
    check(SQLExecDirectW(m_stmt, wide.data(), SQLINTEGER(wide.size())), "Running a query");
}

} // namespace sqlext
