#pragma once

// Helpers shared by the session's source files (Session*.cpp); not part of the engine's API.

#include "SessionImpl.h"

#include <cstdint>
#include <string>

namespace demo {

// Stable 16-digit hex tag for generated constraint and index names.
std::string hex16(int64_t v);
// SQLite column declaration for a SQL Server type's storage form.
std::string storageDecl(const ColumnType &t);
// The position of the table's column of that name, -1 when there is none.
int columnIndex(const TableInfo &t, const std::string &name);
// An identity column's type holds an integer with no fraction, else error 2749.
void checkIdentityType(const ColumnDef &d);
// The identity value `next` in the column's type.
Value identityValue(int64_t next, const ColumnType &t, const ConvertOptions &o);
// One object's row of meta_obj, owned by o's schema.
void addObject(sqlite3 *db, const ConstraintOwner &o, int64_t id, const std::string &name,
               const char *type, int64_t parent);
// A reference to a column of a scope.
TExpr columnExpr(const SrcCol &c);
// A column of a scope that only types expressions: it reads as NULL.
SrcCol nullColumn(const std::string &name, const ColumnType &type);
// A definition as SQL Server keeps it: "(...)" around the normalized text.
std::string constraintDefinition(const Expr &e, const std::string &text);
// One column's row of meta_col; the column's type is settled (computed ones included).
void insertColumnMeta(sqlite3 *db, int64_t objectId, int columnId, const ColumnDef &d,
                      int64_t defaultId);
// Texts compare by the server's collation, datetimeoffset values by their UTC instant.
std::string collationOf(TypeId t);
// An expression's SQL text with the collation its type compares by.
std::string collated(const TExpr &e);
// The T-SQL functions the translated statements call, on one session's connection.
void registerSessionFunctions(sqlite3 *db, SessionImpl *session);

// One statement's changes, all or nothing. Inside a user transaction the statement is a
// savepoint of it; the transaction takes the write lock at its first change.
struct WriteTxn
{
    sqlite3 *db;
    bool nested;
    bool open = true;
    WriteTxn(sqlite3 *d, int tranCount, bool &writeOpen)
        : db(d)
        , nested(tranCount > 0)
    {
        if (nested && !writeOpen) {
            execSql(db, "BEGIN IMMEDIATE");
            writeOpen = true;
        }
        execSql(db, nested ? "SAVEPOINT statement" : "BEGIN IMMEDIATE");
    }
    void commit()
    {
        execSql(db, nested ? "RELEASE statement" : "COMMIT");
        open = false;
    }
    ~WriteTxn()
    {
        if (open)
            sqlite3_exec(db, nested ? "ROLLBACK TO statement; RELEASE statement" : "ROLLBACK",
                         nullptr, nullptr, nullptr);
    }
};
} // namespace demo
