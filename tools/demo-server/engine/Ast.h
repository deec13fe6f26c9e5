#pragma once

// The T-SQL subset as a syntax tree, produced by Parser and consumed by Session.

#include "Engine.h"

#include <memory>
#include <string>
#include <vector>

namespace demo {

struct Select;

struct Expr
{
    enum class Kind {
        Literal,  // value + type
        Column,   // parts: [db, schema, table, column] from the right
        Variable, // name "@P1", "@@VERSION"
        Unary,    // op "-", "+", "~", "NOT"
        Binary,   // op "+", "-", "*", "/", "%", "=", "<>", "<", ">", "<=", ">=", "AND", "OR",
                  // "&", "|", "^"
        IsNull,   // args[0] IS [NOT] NULL
        Like,     // args[0] [NOT] LIKE args[1]
        Between,  // args[0] [NOT] BETWEEN args[1] AND args[2]
        InList,   // args[0] [NOT] IN (args[1..])
        InSelect, // args[0] [NOT] IN (sub)
        Exists,   // [NOT] EXISTS (sub)
        Subquery, // (sub)
        Function, // name (upper case), args; star for COUNT(*)
        Cast,     // CAST(args[0] AS castType), CONVERT(castType, args[0][, style])
        Case,     // args: [operand?] when/then pairs, else; see caseOperand / caseElse
        Star,     // * or t.* inside a select list (parts = qualifier)
    };
    Kind kind = Kind::Literal;
    std::string op;
    std::vector<std::string> parts;
    Value value;
    ColumnType type;
    std::vector<std::shared_ptr<Expr>> args;
    std::shared_ptr<Select> sub;
    bool negated = false;
    bool star = false;        // COUNT(*)
    bool distinct = false;    // COUNT(DISTINCT x)
    bool caseOperand = false; // CASE x WHEN ...
    bool caseElse = false;    // last arg is the ELSE branch
    std::string text;         // source text, for messages and default column names
};
using ExprPtr = std::shared_ptr<Expr>;

struct ObjectName
{
    std::string db, schema, name; // empty when omitted
    std::string text() const;     // as SQL Server prints it in messages: "Shop..Goods"
};

struct SelectItem
{
    ExprPtr expr;
    std::string alias;
};

struct FromItem
{
    enum class Join { First, Comma, Inner, Left, Right, Full, Cross };
    Join join = Join::First;
    ObjectName table;
    std::shared_ptr<Select> derived; // (select ...) alias
    std::string alias;
    ExprPtr on;
};

struct OrderItem
{
    ExprPtr expr;
    bool desc = false;
};

struct Select
{
    bool distinct = false;
    ExprPtr top;
    bool topPercent = false;
    std::vector<SelectItem> items;
    std::vector<FromItem> from;
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
    std::vector<OrderItem> orderBy; // of the whole query when there are unions
    std::vector<std::pair<bool, std::shared_ptr<Select>>> unions; // UNION [ALL] members
};

// CHECK (expr), of a column or of the table.
struct CheckDef
{
    std::string name; // empty: the server names it
    ExprPtr expr;
    std::string text;
};

struct ColumnDef
{
    std::string name;
    ColumnType type;
    bool typeIsSysName = false;
    int nullability = -1; // -1 unspecified, 0 NOT NULL, 1 NULL
    bool identity = false;
    int64_t seed = 1, increment = 1;
    ExprPtr computed;
    std::string computedText;
    ExprPtr defaultExpr;
    std::string defaultText;
    std::string defaultName; // CONSTRAINT name DEFAULT ...; empty: the server names it
    bool persisted = false;
    bool sparse = false, rowGuidCol = false;
    bool withValues = false; // DEFAULT ... WITH VALUES: added to a table, fills its rows
    std::string collation;   // empty: the database's
    std::vector<CheckDef> checks;
};

// ALTER TABLE: one action per statement, as SQL Server takes it.
struct AlterTableDef
{
    enum class Action { Add, AlterColumn, DropColumn, DropConstraint };
    Action action = Action::Add;
    std::vector<ColumnDef> columns; // ADD columns; ALTER COLUMN: the one new definition
    std::vector<CheckDef> checks;   // ADD [CONSTRAINT n] CHECK (...)
    struct Default
    {
        std::string name, column, text;
        ExprPtr expr;
    };
    std::vector<Default> defaults;  // ADD [CONSTRAINT n] DEFAULT expr FOR column
    std::vector<std::string> names; // DROP COLUMN a, b / DROP CONSTRAINT a, b
    bool sparse = false;
};

struct KeyDef
{
    std::string name; // constraint or index name; empty: generated
    bool primary = false;
    bool unique = false;
    int clustered = -1; // -1 default, 0 nonclustered, 1 clustered
    bool constraint = true;
    std::vector<std::string> columns;
};

struct Statement
{
    enum class Kind {
        Select,
        Insert,
        Update,
        Delete,
        CreateDatabase,
        DropDatabase,
        CreateSchema,
        CreateTable,
        CreateIndex,
        DropTable,
        Use,
        SetOption,     // accepted and ignored
        SetDateFormat, // word
        SetLanguage,   // word
        SetIdentityInsert,
        SetVariable, // SET @x = expr
        Declare,
        Transaction, // BEGIN/COMMIT/ROLLBACK TRAN
        If,          // IF value body [ELSE elseBody]
        Block,       // BEGIN body END
        Print,       // PRINT value
        AlterTable,
    };
    Kind kind = Kind::Select;
    std::string text; // source text of the statement
    int line = 1;     // line of the batch where the statement starts
    std::shared_ptr<Select> select;
    ObjectName object;
    std::string word;                       // database/schema/option/variable name or setting
    bool flag = false;                      // IDENTITY_INSERT ON, SET option ON; IF EXISTS
    std::vector<std::string> columns;       // INSERT column list; SET options
    std::vector<std::vector<ExprPtr>> rows; // INSERT VALUES
    bool defaultValues = false;             // INSERT ... DEFAULT VALUES
    std::vector<std::pair<std::string, ExprPtr>> sets; // UPDATE SET col = expr
    ExprPtr where;
    ExprPtr value;                         // SET @x = value, DECLARE @x = value
    ColumnType varType;                    // DECLARE
    std::vector<ColumnDef> columnDefs;     // CREATE TABLE
    std::vector<KeyDef> keys;              // CREATE TABLE, CREATE INDEX
    std::vector<CheckDef> checks;          // CREATE TABLE: table CHECK constraints
    std::shared_ptr<AlterTableDef> alter;  // ALTER TABLE
    std::vector<ObjectName> objects;       // DROP TABLE a, b
    ExprPtr top;                           // UPDATE/DELETE TOP (n)
    std::vector<Statement> body, elseBody; // IF and BEGIN ... END
};

// Parameter declarations of sp_executesql: "@P1 int,@P2 nvarchar(20)".
struct ParamDecl
{
    std::string name;
    ColumnType type;
};

std::vector<Statement> parseBatch(const std::string &sql);
std::vector<ParamDecl> parseDeclaration(const std::string &decl);
// Splits a script into batches at lines holding only GO.
std::vector<std::string> splitGo(const std::string &script);
// Parses a name such as "[dbo].[Goods]" or "Shop..Goods" (object_id's argument).
bool parseObjectName(const std::string &text, ObjectName &out);
// Parses a standalone expression (computed column and default definitions).
ExprPtr parseExpression(const std::string &text);
// T-SQL quoting, the one place that writes names and strings into T-SQL text:
// [name] with ']' doubled, and '...' / N'...' with quotes doubled.
std::string quoteName(const std::string &name);
std::string quoteString(const std::string &text, bool unicode);

// An expression written the way SQL Server stores a definition: names bracketed, numbers
// and nested operations parenthesized, no blanks ("[qty]*[unitprice]").
std::string definitionText(const Expr &e);

} // namespace demo
