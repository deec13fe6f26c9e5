#pragma once

// Thin RAII helpers over SQLite used by the session and the engine.

#include "Engine.h"
#include "SqlError.h"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace demo {

// 8152, a value too long for its column.
SqlError truncationError();
// The error a SQL function raised while the last statement stepped, if any; taken once.
std::optional<SqlError> takeFunctionError();
// That error, else SQLite's own message under number 50000.
SqlError storageError(sqlite3 *db);

// An open SQLite connection, closed when its owner goes; passes as the raw handle.
class Connection
{
public:
    Connection() = default;
    explicit Connection(sqlite3 *db)
        : m_db(db)
    {}
    ~Connection() { close(); }
    Connection(Connection &&other) noexcept
        : m_db(std::exchange(other.m_db, nullptr))
    {}
    Connection &operator=(Connection &&other) noexcept
    {
        if (this != &other) {
            close();
            m_db = std::exchange(other.m_db, nullptr);
        }
        return *this;
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    operator sqlite3 *() const { return m_db; }
    void close()
    {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }

private:
    sqlite3 *m_db = nullptr;
};

class Stmt
{
public:
    Stmt(sqlite3 *db, const std::string &sql)
        : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &m_s, nullptr) != SQLITE_OK)
            throw storageError(db);
    }
    ~Stmt() { sqlite3_finalize(m_s); }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    // True while rows come; throws on errors.
    bool step()
    {
        int rc = sqlite3_step(m_s);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw storageError(m_db);
    }
    int stepRaw() { return sqlite3_step(m_s); }
    void reset() { sqlite3_reset(m_s); }
    void bind(int i, const Value &v);
    // Binds the values to ?1, ?2, ... in order.
    void bindAll(const std::vector<Value> &values)
    {
        for (size_t i = 0; i < values.size(); ++i)
            bind(int(i + 1), values[i]);
    }
    void bindInt(int i, int64_t v) { sqlite3_bind_int64(m_s, i, v); }
    void bindText(int i, const std::string &s)
    {
        sqlite3_bind_text(m_s, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
    }
    void bindNull(int i) { sqlite3_bind_null(m_s, i); }
    int64_t intAt(int i) const { return sqlite3_column_int64(m_s, i); }
    bool isNull(int i) const { return sqlite3_column_type(m_s, i) == SQLITE_NULL; }
    std::string textAt(int i) const
    {
        const unsigned char *p = sqlite3_column_text(m_s, i);
        return p ? std::string(reinterpret_cast<const char *>(p),
                               size_t(sqlite3_column_bytes(m_s, i)))
                 : std::string();
    }
    Value valueAt(int i) const; // native value: Int, Real, Text, Blob or Null
    // The same value written over `into`, whose text keeps its capacity: a SELECT reads every
    // value of every row through one reused row, without a heap string per value.
    void readValue(int i, Value &into) const;
    // The value in place, valid until the next step.
    void readView(int i, ValueView &into) const;
    // Every value of the row in place: one call a row for the longest loop of a SELECT.
    void readViews(std::vector<ValueView> &row) const;
    sqlite3_stmt *handle() const { return m_s; }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_s = nullptr;
};

void execSql(sqlite3 *db, const std::string &sql);

} // namespace demo
