#include "Ast.h"
#include "SqlError.h"
#include "Types.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace demo {

namespace err {
SqlError syntaxNear(const std::string &token, bool keyword)
{
    if (keyword)
        return SqlError(156, 15, "Incorrect syntax near the keyword '" + token + "'.");
    return SqlError(102, 15, "Incorrect syntax near '" + token + "'.");
}
SqlError invalidObject(const std::string &name)
{
    return SqlError(208, 16, "Invalid object name '" + name + "'.");
}
SqlError invalidColumn(const std::string &name)
{
    return SqlError(207, 16, "Invalid column name '" + name + "'.");
}
SqlError unsupported(const std::string &what)
{
    return SqlError(102, 15,
                    "Incorrect syntax near '" + what +
                        "'. The demo server does not support this statement.");
}
} // namespace err

std::string ObjectName::text() const
{
    if (!db.empty())
        return db + "." + schema + "." + name;
    if (!schema.empty())
        return schema + "." + name;
    return name;
}

namespace {

const std::set<std::string> &reservedWords()
{
    static const std::set<std::string> words = {
        "ADD",
        "ALL",
        "ALTER",
        "AND",
        "ANY",
        "AS",
        "ASC",
        "AUTHORIZATION",
        "BACKUP",
        "BEGIN",
        "BETWEEN",
        "BREAK",
        "BROWSE",
        "BULK",
        "BY",
        "CASCADE",
        "CASE",
        "CHECK",
        "CHECKPOINT",
        "CLOSE",
        "CLUSTERED",
        "COALESCE",
        "COLLATE",
        "COLUMN",
        "COMMIT",
        "COMPUTE",
        "CONSTRAINT",
        "CONTAINS",
        "CONTINUE",
        "CONVERT",
        "CREATE",
        "CROSS",
        "CURRENT",
        "CURRENT_TIMESTAMP",
        "CURSOR",
        "DATABASE",
        "DEALLOCATE",
        "DECLARE",
        "DEFAULT",
        "DELETE",
        "DENY",
        "DESC",
        "DISTINCT",
        "DROP",
        "ELSE",
        "END",
        "ESCAPE",
        "EXCEPT",
        "EXEC",
        "EXECUTE",
        "EXISTS",
        "EXIT",
        "FETCH",
        "FILE",
        "FOR",
        "FOREIGN",
        "FROM",
        "FULL",
        "FUNCTION",
        "GOTO",
        "GRANT",
        "GROUP",
        "HAVING",
        "IDENTITY",
        "IDENTITY_INSERT",
        "IF",
        "IN",
        "INDEX",
        "INNER",
        "INSERT",
        "INTERSECT",
        "INTO",
        "IS",
        "JOIN",
        "KEY",
        "KILL",
        "LEFT",
        "LIKE",
        "LINENO",
        "MERGE",
        "NOCHECK",
        "NONCLUSTERED",
        "NOT",
        "NULL",
        "NULLIF",
        "OF",
        "OFF",
        "ON",
        "OPEN",
        "OPTION",
        "OR",
        "ORDER",
        "OUTER",
        "OVER",
        "PERCENT",
        "PIVOT",
        "PRIMARY",
        "PRINT",
        "PROC",
        "PROCEDURE",
        "PUBLIC",
        "RETURN",
        "REVOKE",
        "RIGHT",
        "ROLLBACK",
        "ROWCOUNT",
        "SCHEMA",
        "SELECT",
        "SET",
        "SOME",
        "TABLE",
        "THEN",
        "TO",
        "TOP",
        "TRAN",
        "TRANSACTION",
        "TRUNCATE",
        "UNION",
        "UNIQUE",
        "UPDATE",
        "USE",
        "VALUES",
        "VIEW",
        "WHEN",
        "WHERE",
        "WHILE",
        "WITH",
    };
    return words;
}

struct Token
{
    enum class Kind { End, Ident, QIdent, Var, Str, NStr, Int, Dec, Float, Bin, Op };
    Kind kind = Kind::End;
    std::string text; // value: unescaped for strings and quoted names
    std::string raw;  // as written
    size_t pos = 0;
    size_t end = 0;
};

std::vector<Token> tokenize(const std::string &s)
{
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = s.size();
    auto isIdStart = [](unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; };
    auto isIdChar = [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80;
    };
    auto unterminated = [&](size_t at) {
        throw SqlError(
            105, 15, "Unclosed quotation mark after the character string '" + s.substr(at) + "'.");
    };
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            int depth = 0; // T-SQL block comments nest
            do {
                if (i + 1 < n && s[i] == '/' && s[i + 1] == '*') {
                    ++depth;
                    i += 2;
                } else if (i + 1 < n && s[i] == '*' && s[i + 1] == '/') {
                    --depth;
                    i += 2;
                } else if (i >= n) {
                    throw SqlError(113, 15, "Missing end comment mark '*/'.");
                } else {
                    ++i;
                }
            } while (depth > 0);
            continue;
        }
        Token t;
        t.pos = i;
        if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'') {
            t.kind = Token::Kind::NStr;
            ++i;
            c = '\'';
        }
        if (c == '\'') {
            if (t.kind != Token::Kind::NStr)
                t.kind = Token::Kind::Str;
            size_t start = i++;
            std::string v;
            for (;;) {
                if (i >= n)
                    unterminated(start + 1);
                if (s[i] == '\'') {
                    if (i + 1 < n && s[i + 1] == '\'') {
                        v.push_back('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // A backslash before a line break (LF or CR LF; a lone CR is none) continues
                // the literal on the next line.
                if (s[i] == '\\' && i + 1 < n &&
                    (s[i + 1] == '\n' || (s[i + 1] == '\r' && i + 2 < n && s[i + 2] == '\n'))) {
                    i += 1;
                    if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n')
                        ++i;
                    ++i;
                    continue;
                }
                v.push_back(s[i++]);
            }
            t.text = v;
        } else if (c == '[' || c == '"') {
            // [name] and "name"; a doubled closing character stands for itself.
            const char close = c == '[' ? ']' : '"';
            t.kind = Token::Kind::QIdent;
            size_t start = i++;
            std::string v;
            for (;;) {
                if (i >= n)
                    unterminated(start + 1);
                if (s[i] == close) {
                    if (i + 1 < n && s[i + 1] == close) {
                        v.push_back(close);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                v.push_back(s[i++]);
            }
            t.text = v;
        } else if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            t.kind = Token::Kind::Bin;
            i += 2;
            std::string hex;
            while (i < n && std::isxdigit(static_cast<unsigned char>(s[i])))
                hex.push_back(s[i++]);
            if (hex.size() % 2)
                hex.insert(hex.begin(), '0');
            std::string bytes;
            for (size_t k = 0; k < hex.size(); k += 2)
                bytes.push_back(char(std::stoi(hex.substr(k, 2), nullptr, 16)));
            t.text = bytes;
        } else if (std::isdigit(c) ||
                   (c == '.' && i + 1 < n && std::isdigit((unsigned char)s[i + 1]))) {
            size_t start = i;
            bool dot = false, exp = false;
            while (i < n) {
                char d = s[i];
                if (std::isdigit(static_cast<unsigned char>(d))) {
                    ++i;
                } else if (d == '.' && !dot && !exp) {
                    dot = true;
                    ++i;
                } else if ((d == 'e' || d == 'E') && !exp) {
                    exp = true;
                    ++i;
                    if (i < n && (s[i] == '+' || s[i] == '-'))
                        ++i;
                } else {
                    break;
                }
            }
            t.text = s.substr(start, i - start);
            t.kind = exp ? Token::Kind::Float : dot ? Token::Kind::Dec : Token::Kind::Int;
        } else if (c == '@') {
            size_t start = i++;
            if (i < n && s[i] == '@')
                ++i;
            while (i < n && isIdChar(static_cast<unsigned char>(s[i])))
                ++i;
            t.kind = Token::Kind::Var;
            t.text = s.substr(start, i - start);
        } else if (isIdStart(c) || c == '#') {
            size_t start = i;
            while (i < n && isIdChar(static_cast<unsigned char>(s[i])))
                ++i;
            t.kind = Token::Kind::Ident;
            t.text = s.substr(start, i - start);
        } else {
            static const char *two[] = {"<>", "!=", "<=", ">=", "!<", "!>"};
            t.kind = Token::Kind::Op;
            t.text = std::string(1, char(c));
            for (const char *op : two)
                if (s.compare(i, 2, op) == 0)
                    t.text = op;
            i += t.text.size();
            if (std::string("=<>!+-*/%&|^~(),.;:").find(t.text[0]) == std::string::npos)
                throw err::syntaxNear(t.text, false);
        }
        t.end = i;
        t.raw = s.substr(t.pos, t.end - t.pos);
        out.push_back(std::move(t));
    }
    Token end;
    end.pos = end.end = n;
    out.push_back(end);
    return out;
}

class Parser
{
public:
    explicit Parser(const std::string &sql)
        : m_sql(sql)
        , m_t(tokenize(sql))
    {}

    std::vector<Statement> batch()
    {
        std::vector<Statement> out;
        while (!atEnd()) {
            if (isOp(";")) {
                ++m_i;
                continue;
            }
            size_t start = cur().pos;
            m_links = 0;
            Statement st = statement();
            st.text = m_sql.substr(start, m_t[m_i - 1].end - start);
            st.line = lineAt(start);
            out.push_back(std::move(st));
        }
        return out;
    }

    ExprPtr standaloneExpr()
    {
        ExprPtr e = expr();
        if (!atEnd())
            fail();
        return e;
    }

    std::vector<ParamDecl> declaration()
    {
        std::vector<ParamDecl> out;
        while (!atEnd()) {
            if (cur().kind != Token::Kind::Var)
                fail();
            ParamDecl d;
            d.name = cur().text;
            ++m_i;
            acceptWord("AS");
            bool sys = false;
            d.type = dataType(true, &sys);
            acceptWord("OUTPUT") || acceptWord("OUT");
            out.push_back(d);
            if (!acceptOp(","))
                break;
        }
        if (!atEnd())
            fail();
        return out;
    }

    bool objectNameOnly(ObjectName &out)
    {
        if (atEnd())
            return false;
        try {
            out = objectName();
        } catch (const SqlError &) {
            return false;
        }
        return atEnd();
    }

private:
    const std::string &m_sql;
    std::vector<Token> m_t;
    size_t m_i = 0;
    int m_depth = 0;

    // The height of the tree being built: nesting plus the links of operator chains, which
    // the parser reads in a loop but everything after it walks by recursion.
    int m_height = 0;

    [[noreturn]] static void tooDeep()
    {
        throw SqlError(191, 15,
                       "Some part of your SQL statement is nested too deeply. "
                       "Rewrite the query or break it up into smaller queries.");
    }

    // Bounds the recursion of nested expressions and queries, as SQL Server does.
    struct Nest
    {
        Parser &p;
        explicit Nest(Parser &parser)
            : p(parser)
        {
            ++p.m_depth;
            ++p.m_height;
            if (p.m_depth > 128 || p.m_height > kMaxHeight)
                tooDeep();
        }
        ~Nest()
        {
            --p.m_depth;
            --p.m_height;
        }
    };

    // One more level per link of a left-deep chain (a + b + c ..., x AND y AND ...).
    struct Chain
    {
        Parser &p;
        int links = 0;
        explicit Chain(Parser &parser)
            : p(parser)
        {}
        void link()
        {
            ++links;
            if (++p.m_height > kMaxHeight || ++p.m_links > kMaxLinks)
                tooDeep();
        }
        ~Chain() { p.m_height -= links; }
    };
    static constexpr int kMaxHeight = 1000;
    // Chains nested in chains build a tree higher than any one path the parser walks; the
    // links of all chains of a statement bound its height whatever their arrangement.
    static constexpr int kMaxLinks = 4000;
    int m_links = 0;

    const Token &cur() const { return m_t[m_i]; }
    const Token &peek(size_t k = 1) const { return m_t[std::min(m_i + k, m_t.size() - 1)]; }
    bool atEnd() const { return cur().kind == Token::Kind::End; }
    bool isOp(const char *op) const { return cur().kind == Token::Kind::Op && cur().text == op; }
    bool isWord(const char *w, size_t k = 0) const
    {
        const Token &t = peek(k);
        return t.kind == Token::Kind::Ident && upperCase(t.text) == w;
    }
    bool acceptOp(const char *op)
    {
        if (!isOp(op))
            return false;
        ++m_i;
        return true;
    }
    bool acceptWord(const char *w)
    {
        if (!isWord(w))
            return false;
        ++m_i;
        return true;
    }
    // Statements ask in ascending order, so counting goes on from the last answer: a batch
    // of many statements is read once, not once per statement.
    int lineAt(size_t pos) const
    {
        if (pos < m_linePos) {
            m_linePos = 0;
            m_line = 1;
        }
        m_line +=
            int(std::count(m_sql.begin() + long(m_linePos), m_sql.begin() + long(pos), '\n'));
        m_linePos = pos;
        return m_line;
    }
    mutable size_t m_linePos = 0;
    mutable int m_line = 1;
    [[noreturn]] void fail() const
    {
        const Token &t = atEnd() && m_i > 0 ? m_t[m_i - 1] : cur();
        bool kw = t.kind == Token::Kind::Ident && reservedWords().count(upperCase(t.text));
        SqlError e = err::syntaxNear(
            t.kind == Token::Kind::Str || t.kind == Token::Kind::NStr ? t.text : t.raw, kw);
        e.setLine(lineAt(t.pos));
        throw e;
    }
    void expectOp(const char *op)
    {
        if (!acceptOp(op))
            fail();
    }
    void expectWord(const char *w)
    {
        if (!acceptWord(w))
            fail();
    }
    bool isReserved(const Token &t) const
    {
        return t.kind == Token::Kind::Ident && reservedWords().count(upperCase(t.text));
    }
    bool isName() const
    {
        return cur().kind == Token::Kind::QIdent ||
               (cur().kind == Token::Kind::Ident && !isReserved(cur()));
    }
    std::string name()
    {
        if (!isName())
            fail();
        return m_t[m_i++].text;
    }

    // a.b.c.d with empty parts allowed between dots; returns parts left to right.
    std::vector<std::string> multipart()
    {
        std::vector<std::string> parts;
        parts.push_back(name());
        while (isOp(".")) {
            ++m_i;
            while (isOp(".")) {
                parts.push_back("");
                ++m_i;
            }
            if (isOp("*"))
                break;
            parts.push_back(name());
        }
        if (parts.size() > 4)
            fail();
        return parts;
    }

    ObjectName objectName()
    {
        auto p = multipart();
        ObjectName o;
        if (p.size() == 4) // server.db.schema.name: the server part is not supported
            throw err::invalidObject(p[0] + "." + p[1] + "." + p[2] + "." + p[3]);
        o.name = p.back();
        if (p.size() >= 2)
            o.schema = p[p.size() - 2];
        if (p.size() == 3)
            o.db = p[0];
        if (o.name.empty())
            fail();
        return o;
    }

    ColumnType dataType(bool forCast, bool *isSysName)
    {
        std::vector<std::string> parts = multipart();
        std::string tn = parts.back();
        if (parts.size() > 2 || (parts.size() == 2 && upperCase(parts[0]) != "SYS"))
            throw SqlError(2715, 16,
                           "Column, parameter, or variable #1: Cannot find data type " + tn + ".");
        auto id = typeByName(tn);
        if (upperCase(tn) == "DOUBLE" && acceptWord("PRECISION"))
            id = TypeId::Float;
        if (!id)
            throw SqlError(2715, 16,
                           "Column, parameter, or variable #1: Cannot find data type " + tn + ".");
        int a1 = -1, a2 = -1;
        bool hasMax = false;
        if (acceptOp("(")) {
            if (isWord("MAX")) {
                ++m_i;
                hasMax = true;
            } else {
                if (cur().kind != Token::Kind::Int)
                    fail();
                a1 = std::stoi(cur().text);
                ++m_i;
                if (acceptOp(",")) {
                    if (cur().kind != Token::Kind::Int)
                        fail();
                    a2 = std::stoi(cur().text);
                    ++m_i;
                }
            }
            expectOp(")");
        }
        if (isSysName)
            *isSysName = *id == TypeId::SysName;
        return makeType(*id, a1, a2, hasMax, forCast);
    }

    // ---- statements ----

    Statement statement()
    {
        if (isWord("SELECT")) {
            Statement st;
            st.kind = Statement::Kind::Select;
            st.select = select();
            return st;
        }
        if (isWord("TRUNCATE") && isWord("TABLE", 1)) {
            m_i += 2;
            Statement st;
            st.kind = Statement::Kind::Delete;
            st.object = objectName();
            st.flag = true; // TRUNCATE: also restarts the identity
            return st;
        }
        if (acceptWord("IF")) {
            Statement st;
            st.kind = Statement::Kind::If;
            st.value = expr();
            st.body.push_back(nestedStatement());
            if (acceptWord("ELSE"))
                st.elseBody.push_back(nestedStatement());
            return st;
        }
        if (isWord("BEGIN") && !isWord("TRAN", 1) && !isWord("TRANSACTION", 1) &&
            !isWord("DISTRIBUTED", 1)) {
            ++m_i;
            Statement st;
            st.kind = Statement::Kind::Block;
            while (!isWord("END")) {
                if (atEnd())
                    fail();
                if (acceptOp(";"))
                    continue;
                st.body.push_back(nestedStatement());
            }
            ++m_i;
            return st;
        }
        if (acceptWord("PRINT")) {
            Statement st;
            st.kind = Statement::Kind::Print;
            st.value = expr();
            return st;
        }
        if (isWord("ALTER") && isWord("TABLE", 1)) {
            m_i += 2;
            return alterTable();
        }
        if (isWord("WITH") || isWord("MERGE") || isWord("ALTER") || isWord("EXEC") ||
            isWord("EXECUTE") || isWord("TRUNCATE") || isWord("WHILE") || isWord("GRANT") ||
            isWord("DENY") || isWord("REVOKE"))
            throw err::unsupported(cur().raw);
        if (acceptWord("INSERT"))
            return insert();
        if (acceptWord("UPDATE"))
            return update();
        if (acceptWord("DELETE"))
            return deleteStmt();
        if (acceptWord("CREATE"))
            return create();
        if (acceptWord("DROP"))
            return drop();
        if (acceptWord("USE")) {
            Statement st;
            st.kind = Statement::Kind::Use;
            st.word = name();
            return st;
        }
        if (acceptWord("SET"))
            return set();
        if (acceptWord("DECLARE"))
            return declare();
        if (isWord("BEGIN") || isWord("COMMIT") || isWord("ROLLBACK") || isWord("SAVE")) {
            Statement st;
            st.kind = Statement::Kind::Transaction;
            st.word = upperCase(cur().text);
            ++m_i;
            if (st.word == "BEGIN" && !(isWord("TRAN") || isWord("TRANSACTION")))
                throw err::unsupported("BEGIN");
            if (acceptWord("TRAN") || acceptWord("TRANSACTION") || acceptWord("WORK")) {
                if (isName() && !startsStatement())
                    ++m_i;
            }
            return st;
        }
        fail();
    }

    Statement nestedStatement()
    {
        Nest nest(*this);
        size_t start = cur().pos;
        Statement st = statement();
        st.text = m_sql.substr(start, m_t[m_i - 1].end - start);
        st.line = lineAt(start);
        acceptOp(";");
        return st;
    }

    bool startsStatement() const
    {
        static const char *starts[] = {
            "SELECT",  "INSERT", "UPDATE", "DELETE",   "CREATE",   "DROP", "USE",     "SET",
            "DECLARE", "BEGIN",  "COMMIT", "ROLLBACK", "IF",       "EXEC", "EXECUTE", "PRINT",
            "ALTER",   "WITH",   "WHILE",  "MERGE",    "TRUNCATE", "GO",   "SAVE"};
        for (const char *s : starts)
            if (isWord(s))
                return true;
        return false;
    }

    Statement insert()
    {
        Statement st;
        st.kind = Statement::Kind::Insert;
        acceptWord("INTO");
        st.object = objectName();
        if (isOp("(")) {
            ++m_i;
            do {
                auto p = multipart();
                st.columns.push_back(p.back());
            } while (acceptOp(","));
            expectOp(")");
        }
        if (acceptWord("DEFAULT")) {
            expectWord("VALUES");
            st.defaultValues = true;
            return st;
        }
        if (isWord("SELECT")) {
            st.select = select();
            return st;
        }
        if (isWord("EXEC") || isWord("EXECUTE") || isWord("OUTPUT"))
            throw err::unsupported("INSERT ... " + upperCase(cur().text));
        expectWord("VALUES");
        do {
            expectOp("(");
            std::vector<ExprPtr> row;
            do {
                if (acceptWord("DEFAULT")) {
                    auto e = std::make_shared<Expr>();
                    e->kind = Expr::Kind::Function;
                    e->op = "DEFAULT";
                    row.push_back(e);
                } else {
                    row.push_back(expr());
                }
            } while (acceptOp(","));
            expectOp(")");
            st.rows.push_back(std::move(row));
        } while (acceptOp(","));
        return st;
    }

    ExprPtr topClause()
    {
        if (!acceptWord("TOP"))
            return nullptr;
        if (acceptOp("(")) {
            ExprPtr e = expr();
            expectOp(")");
            return e;
        }
        return primary();
    }

    Statement update()
    {
        Statement st;
        st.kind = Statement::Kind::Update;
        st.top = topClause();
        st.object = objectName();
        expectWord("SET");
        do {
            auto p = multipart();
            expectOp("=");
            st.sets.emplace_back(p.back(), expr());
        } while (acceptOp(","));
        if (isWord("FROM") || isWord("OUTPUT"))
            throw err::unsupported("UPDATE ... " + upperCase(cur().text));
        if (acceptWord("WHERE"))
            st.where = expr();
        return st;
    }

    Statement deleteStmt()
    {
        Statement st;
        st.kind = Statement::Kind::Delete;
        st.top = topClause();
        acceptWord("FROM");
        st.object = objectName();
        if (isWord("FROM") || isWord("OUTPUT"))
            throw err::unsupported("DELETE ... " + upperCase(cur().text));
        if (acceptWord("WHERE"))
            st.where = expr();
        return st;
    }

    Statement create()
    {
        Statement st;
        if (acceptWord("DATABASE")) {
            st.kind = Statement::Kind::CreateDatabase;
            st.word = name();
            if (!atEnd() && !isOp(";") && !startsStatement())
                throw err::unsupported("CREATE DATABASE ... " + cur().raw);
            return st;
        }
        if (acceptWord("SCHEMA")) {
            st.kind = Statement::Kind::CreateSchema;
            st.word = name();
            if (acceptWord("AUTHORIZATION"))
                name();
            return st;
        }
        if (acceptWord("TABLE"))
            return createTable();
        KeyDef k;
        k.constraint = false;
        if (acceptWord("UNIQUE"))
            k.unique = true;
        if (acceptWord("CLUSTERED"))
            k.clustered = 1;
        else if (acceptWord("NONCLUSTERED"))
            k.clustered = 0;
        if (!acceptWord("INDEX"))
            throw err::unsupported("CREATE " + cur().raw);
        st.kind = Statement::Kind::CreateIndex;
        k.name = name();
        expectWord("ON");
        st.object = objectName();
        k.columns = keyColumns();
        if (acceptWord("INCLUDE")) {
            expectOp("(");
            do {
                st.columns.push_back(name());
            } while (acceptOp(","));
            expectOp(")");
        }
        if (acceptWord("WHERE")) {
            size_t start = cur().pos;
            expr();
            st.word = m_sql.substr(start, m_t[m_i - 1].end - start);
        }
        indexOptions();
        st.keys.push_back(k);
        return st;
    }

    void indexOptions()
    {
        if (acceptWord("WITH")) {
            expectOp("(");
            int depth = 1;
            while (depth > 0 && !atEnd()) {
                if (isOp("("))
                    ++depth;
                if (isOp(")"))
                    --depth;
                ++m_i;
            }
        }
        if (acceptWord("ON")) { // filegroup
            if (isWord("PRIMARY") || isName())
                ++m_i;
            else
                fail();
        }
    }

    std::vector<std::string> keyColumns()
    {
        std::vector<std::string> cols;
        expectOp("(");
        do {
            cols.push_back(name());
            acceptWord("ASC") || acceptWord("DESC");
        } while (acceptOp(","));
        expectOp(")");
        return cols;
    }

    bool keyConstraint(KeyDef &k)
    {
        if (acceptWord("PRIMARY")) {
            expectWord("KEY");
            k.primary = true;
        } else if (acceptWord("UNIQUE")) {
            k.unique = true;
        } else {
            return false;
        }
        if (acceptWord("CLUSTERED"))
            k.clustered = 1;
        else if (acceptWord("NONCLUSTERED"))
            k.clustered = 0;
        return true;
    }

    Statement createTable()
    {
        Statement st;
        st.kind = Statement::Kind::CreateTable;
        st.object = objectName();
        expectOp("(");
        do {
            if (isOp(")"))
                break;
            std::string cname;
            if (acceptWord("CONSTRAINT"))
                cname = name();
            KeyDef k;
            k.name = cname;
            if (keyConstraint(k)) {
                k.columns = keyColumns();
                indexOptions();
                st.keys.push_back(k);
                continue;
            }
            if (acceptWord("CHECK")) {
                st.checks.push_back(checkDef(cname));
                continue;
            }
            if (isWord("FOREIGN"))
                throw err::unsupported(upperCase(cur().text) + " constraint");
            if (!cname.empty())
                fail();
            st.columnDefs.push_back(columnDef(st));
        } while (acceptOp(","));
        expectOp(")");
        if (acceptWord("ON")) {
            if (isWord("PRIMARY") || isName())
                ++m_i;
            else
                fail();
        }
        if (acceptWord("TEXTIMAGE_ON")) {
            if (isWord("PRIMARY") || isName())
                ++m_i;
            else
                fail();
        }
        return st;
    }

    ColumnDef columnDef(Statement &st)
    {
        ColumnDef c;
        c.name = name();
        if (acceptWord("AS")) {
            size_t start = cur().pos;
            c.computed = expr();
            c.computedText = m_sql.substr(start, m_t[m_i - 1].end - start);
            c.persisted = acceptWord("PERSISTED");
        } else {
            c.type = dataType(false, &c.typeIsSysName);
        }
        for (;;) {
            if (acceptWord("COLLATE")) {
                c.collation = name();
            } else if (acceptWord("NULL")) {
                c.nullability = 1;
            } else if (isWord("NOT") && isWord("NULL", 1)) {
                m_i += 2;
                c.nullability = 0;
            } else if (acceptWord("IDENTITY")) {
                c.identity = true;
                if (acceptOp("(")) {
                    c.seed = signedInt();
                    expectOp(",");
                    c.increment = signedInt();
                    expectOp(")");
                }
            } else if (acceptWord("ROWGUIDCOL")) {
                c.rowGuidCol = true;
            } else if (acceptWord("SPARSE")) {
                c.sparse = true;
            } else if (isWord("CONSTRAINT") || isWord("PRIMARY") || isWord("UNIQUE") ||
                       isWord("DEFAULT")) {
                std::string cname;
                if (acceptWord("CONSTRAINT"))
                    cname = name();
                if (acceptWord("DEFAULT")) {
                    size_t start = cur().pos;
                    c.defaultExpr = expr();
                    c.defaultText = m_sql.substr(start, m_t[m_i - 1].end - start);
                    c.defaultName = cname;
                    if (isWord("WITH") && isWord("VALUES", 1)) {
                        m_i += 2;
                        c.withValues = true;
                    }
                    continue;
                }
                if (acceptWord("CHECK")) {
                    c.checks.push_back(checkDef(cname));
                    continue;
                }
                KeyDef k;
                k.name = cname;
                if (!keyConstraint(k))
                    fail();
                k.columns = {c.name};
                indexOptions();
                st.keys.push_back(k);
            } else if (acceptWord("CHECK")) {
                c.checks.push_back(checkDef(""));
            } else if (isWord("REFERENCES") || isWord("FOREIGN")) {
                throw err::unsupported(upperCase(cur().text) + " constraint");
            } else {
                break;
            }
        }
        return c;
    }

    // After CHECK: "(expr)".
    CheckDef checkDef(const std::string &name)
    {
        CheckDef k;
        k.name = name;
        size_t start = cur().pos;
        expectOp("(");
        k.expr = expr();
        expectOp(")");
        k.text = m_sql.substr(start, m_t[m_i - 1].end - start);
        return k;
    }

    // After ALTER TABLE.
    Statement alterTable()
    {
        Statement st;
        st.kind = Statement::Kind::AlterTable;
        st.object = objectName();
        auto a = std::make_shared<AlterTableDef>();
        using A = AlterTableDef::Action;
        if (acceptWord("ADD")) {
            a->action = A::Add;
            do {
                std::string cname;
                if (acceptWord("CONSTRAINT"))
                    cname = name();
                if (acceptWord("CHECK")) {
                    a->checks.push_back(checkDef(cname));
                } else if (acceptWord("DEFAULT")) {
                    AlterTableDef::Default d;
                    d.name = cname;
                    size_t start = cur().pos;
                    d.expr = expr();
                    d.text = m_sql.substr(start, m_t[m_i - 1].end - start);
                    expectWord("FOR");
                    d.column = name();
                    a->defaults.push_back(d);
                } else if (!cname.empty() || isWord("PRIMARY") || isWord("UNIQUE") ||
                           isWord("FOREIGN")) {
                    throw err::unsupported("ALTER TABLE ADD " + upperCase(cur().text));
                } else {
                    a->columns.push_back(columnDef(st));
                }
            } while (acceptOp(","));
            if (!st.keys.empty())
                throw err::unsupported("ALTER TABLE ADD with a key constraint");
        } else if (acceptWord("ALTER")) {
            expectWord("COLUMN");
            a->action = A::AlterColumn;
            ColumnDef c;
            c.name = name();
            if (isWord("ADD") || isWord("DROP"))
                throw err::unsupported("ALTER COLUMN " + upperCase(cur().text));
            c.type = dataType(false, &c.typeIsSysName);
            if (acceptWord("COLLATE"))
                c.collation = name();
            if (acceptWord("NULL")) {
                c.nullability = 1;
            } else if (isWord("NOT") && isWord("NULL", 1)) {
                m_i += 2;
                c.nullability = 0;
            }
            a->sparse = acceptWord("SPARSE");
            a->columns.push_back(c);
        } else if (acceptWord("DROP")) {
            a->action = acceptWord("COLUMN") ? A::DropColumn : A::DropConstraint;
            if (a->action == A::DropConstraint)
                acceptWord("CONSTRAINT");
            do
                a->names.push_back(name());
            while (acceptOp(","));
        } else {
            fail();
        }
        st.alter = a;
        return st;
    }

    int64_t signedInt()
    {
        bool neg = acceptOp("-");
        if (cur().kind != Token::Kind::Int)
            fail();
        int64_t v = std::stoll(cur().text);
        ++m_i;
        return neg ? -v : v;
    }

    Statement drop()
    {
        Statement st;
        if (acceptWord("DATABASE")) {
            st.kind = Statement::Kind::DropDatabase;
            if (isWord("IF") && isWord("EXISTS", 1)) {
                m_i += 2;
                st.flag = true;
            }
            st.word = name();
            return st;
        }
        if (!acceptWord("TABLE"))
            throw err::unsupported("DROP " + cur().raw);
        st.kind = Statement::Kind::DropTable;
        if (isWord("IF") && isWord("EXISTS", 1)) {
            m_i += 2;
            st.flag = true;
        }
        do {
            st.objects.push_back(objectName());
        } while (acceptOp(","));
        return st;
    }

    std::string settingWord()
    {
        if (cur().kind == Token::Kind::Ident || cur().kind == Token::Kind::QIdent ||
            cur().kind == Token::Kind::Str || cur().kind == Token::Kind::NStr ||
            cur().kind == Token::Kind::Var)
            return m_t[m_i++].text;
        fail();
    }

    Statement set()
    {
        Statement st;
        if (cur().kind == Token::Kind::Var) {
            st.kind = Statement::Kind::SetVariable;
            st.word = cur().text;
            ++m_i;
            expectOp("=");
            st.value = expr();
            return st;
        }
        if (acceptWord("IDENTITY_INSERT")) {
            st.kind = Statement::Kind::SetIdentityInsert;
            st.object = objectName();
            if (acceptWord("ON"))
                st.flag = true;
            else
                expectWord("OFF");
            return st;
        }
        if (acceptWord("DATEFORMAT")) {
            st.kind = Statement::Kind::SetDateFormat;
            st.word = settingWord();
            return st;
        }
        if (acceptWord("LANGUAGE")) {
            st.kind = Statement::Kind::SetLanguage;
            st.word = settingWord();
            return st;
        }
        st.kind = Statement::Kind::SetOption;
        if (!isName() && !isWord("TRANSACTION") && !isWord("ROWCOUNT"))
            fail();
        st.word = upperCase(cur().text);
        ++m_i;
        // Switches take ON or OFF, several at once when listed: SET ANSI_NULLS, NOCOUNT ON.
        st.columns.push_back(st.word);
        while (acceptOp(","))
            st.columns.push_back(upperCase(name()));
        if (isWord("ON") || isWord("OFF")) {
            st.flag = isWord("ON");
            ++m_i;
            return st;
        }
        if (st.columns.size() > 1 || st.word == "NOCOUNT" || st.word == "FMTONLY")
            fail();
        // Other options take a number or words (TRANSACTION ISOLATION LEVEL ...).
        while (!atEnd() && !isOp(";") && !isOp(",") && !startsStatement() && !isWord("ELSE") &&
               !isWord("END"))
            ++m_i;
        return st;
    }

    Statement declare()
    {
        Statement st;
        st.kind = Statement::Kind::Declare;
        if (cur().kind != Token::Kind::Var)
            fail();
        st.word = cur().text;
        ++m_i;
        acceptWord("AS");
        st.varType = dataType(true, nullptr);
        if (acceptOp("="))
            st.value = expr();
        if (isOp(","))
            throw err::unsupported("DECLARE with several variables");
        return st;
    }

    // ---- queries ----

    std::shared_ptr<Select> select(bool member = false)
    {
        Nest nest(*this);
        expectWord("SELECT");
        auto s = std::make_shared<Select>();
        if (acceptWord("DISTINCT"))
            s->distinct = true;
        else
            acceptWord("ALL");
        s->top = topClause();
        if (s->top) {
            if (acceptWord("PERCENT"))
                s->topPercent = true;
            if (isWord("WITH"))
                throw err::unsupported("TOP ... WITH TIES");
        }
        do {
            s->items.push_back(selectItem());
        } while (acceptOp(","));
        if (acceptWord("INTO"))
            throw err::unsupported("SELECT ... INTO");
        if (acceptWord("FROM")) {
            s->from.push_back(fromItem(FromItem::Join::First));
            for (;;) {
                if (acceptOp(",")) {
                    s->from.push_back(fromItem(FromItem::Join::Comma));
                    continue;
                }
                FromItem::Join j;
                if (acceptWord("JOIN")) {
                    j = FromItem::Join::Inner;
                } else if (acceptWord("INNER")) {
                    expectWord("JOIN");
                    j = FromItem::Join::Inner;
                } else if (isWord("LEFT") || isWord("RIGHT") || isWord("FULL")) {
                    std::string w = upperCase(cur().text);
                    ++m_i;
                    acceptWord("OUTER");
                    expectWord("JOIN");
                    j = w == "LEFT"    ? FromItem::Join::Left
                        : w == "RIGHT" ? FromItem::Join::Right
                                       : FromItem::Join::Full;
                } else if (acceptWord("CROSS")) {
                    if (isWord("APPLY"))
                        throw err::unsupported("CROSS APPLY");
                    expectWord("JOIN");
                    j = FromItem::Join::Cross;
                } else {
                    break;
                }
                FromItem f = fromItem(j);
                if (j != FromItem::Join::Cross) {
                    expectWord("ON");
                    f.on = expr();
                }
                s->from.push_back(std::move(f));
            }
        }
        if (acceptWord("WHERE"))
            s->where = expr();
        if (acceptWord("GROUP")) {
            expectWord("BY");
            do {
                s->groupBy.push_back(expr());
            } while (acceptOp(","));
        }
        if (acceptWord("HAVING"))
            s->having = expr();
        if (member) // a UNION member ends before UNION and ORDER BY
            return s;
        while (acceptWord("UNION")) {
            bool all = acceptWord("ALL");
            if (!isWord("SELECT"))
                fail();
            s->unions.emplace_back(all, select(true));
        }
        if (acceptWord("ORDER")) {
            expectWord("BY");
            do {
                OrderItem o;
                o.expr = expr();
                if (acceptWord("DESC"))
                    o.desc = true;
                else
                    acceptWord("ASC");
                s->orderBy.push_back(o);
            } while (acceptOp(","));
        }
        if (isWord("EXCEPT") || isWord("INTERSECT") || isWord("FOR") || isWord("OPTION"))
            throw err::unsupported(upperCase(cur().text));
        return s;
    }

    std::string optionalAlias()
    {
        if (acceptWord("AS")) {
            if (cur().kind == Token::Kind::Str || cur().kind == Token::Kind::NStr)
                return m_t[m_i++].text;
            return name();
        }
        if (cur().kind == Token::Kind::Str || cur().kind == Token::Kind::NStr)
            return m_t[m_i++].text;
        if (isName())
            return name();
        return {};
    }

    SelectItem selectItem()
    {
        SelectItem it;
        size_t start = cur().pos;
        if (isOp("*")) {
            ++m_i;
            it.expr = std::make_shared<Expr>();
            it.expr->kind = Expr::Kind::Star;
            return it;
        }
        // alias = expr
        if ((cur().kind == Token::Kind::Ident || cur().kind == Token::Kind::QIdent ||
             cur().kind == Token::Kind::Str || cur().kind == Token::Kind::NStr) &&
            peek().kind == Token::Kind::Op && peek().text == "=" && !isReserved(cur())) {
            it.alias = cur().text;
            m_i += 2;
            it.expr = expr();
            return it;
        }
        // t.*
        if (isName()) {
            size_t save = m_i;
            std::vector<std::string> parts;
            parts.push_back(name());
            bool star = false;
            while (acceptOp(".")) {
                if (acceptOp("*")) {
                    star = true;
                    break;
                }
                if (!isName())
                    break;
                parts.push_back(name());
            }
            if (star) {
                it.expr = std::make_shared<Expr>();
                it.expr->kind = Expr::Kind::Star;
                it.expr->parts = parts;
                return it;
            }
            m_i = save;
        }
        it.expr = expr();
        it.expr->text = m_sql.substr(start, m_t[m_i - 1].end - start);
        it.alias = optionalAlias();
        return it;
    }

    FromItem fromItem(FromItem::Join j)
    {
        FromItem f;
        f.join = j;
        if (acceptOp("(")) {
            if (!isWord("SELECT"))
                throw err::unsupported("nested joins");
            f.derived = select();
            expectOp(")");
            f.alias = optionalAlias();
            if (f.alias.empty())
                fail();
            return f;
        }
        if (isWord("OPENROWSET") || isWord("OPENQUERY"))
            throw err::unsupported(cur().raw);
        f.table = objectName();
        if (isOp("("))
            throw err::unsupported("table-valued functions");
        if (!isWord("WITH"))
            f.alias = optionalAlias();
        if (acceptWord("WITH")) { // table hints such as (NOLOCK)
            expectOp("(");
            while (!isOp(")") && !atEnd())
                ++m_i;
            expectOp(")");
        }
        return f;
    }

    // ---- expressions ----

    ExprPtr make(Expr::Kind k, std::string op = {})
    {
        auto e = std::make_shared<Expr>();
        e->kind = k;
        e->op = std::move(op);
        return e;
    }

    ExprPtr expr()
    {
        Nest nest(*this);
        return orExpr();
    }

    ExprPtr orExpr()
    {
        ExprPtr l = andExpr();
        Chain chain(*this);
        while (acceptWord("OR")) {
            chain.link();
            auto e = make(Expr::Kind::Binary, "OR");
            e->args = {l, andExpr()};
            l = e;
        }
        return l;
    }

    ExprPtr andExpr()
    {
        ExprPtr l = notExpr();
        Chain chain(*this);
        while (acceptWord("AND")) {
            chain.link();
            auto e = make(Expr::Kind::Binary, "AND");
            e->args = {l, notExpr()};
            l = e;
        }
        return l;
    }

    ExprPtr notExpr()
    {
        if (acceptWord("NOT")) {
            Nest nest(*this);
            auto e = make(Expr::Kind::Unary, "NOT");
            e->args = {notExpr()};
            return e;
        }
        return predicate();
    }

    ExprPtr predicate()
    {
        if (acceptWord("EXISTS")) {
            auto e = make(Expr::Kind::Exists);
            expectOp("(");
            e->sub = select();
            expectOp(")");
            return e;
        }
        ExprPtr l = additive();
        static const char *cmps[] = {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
        for (const char *c : cmps) {
            if (isOp(c)) {
                ++m_i;
                std::string op = c;
                if (op == "!=")
                    op = "<>";
                if (op == "!<")
                    op = ">=";
                if (op == "!>")
                    op = "<=";
                auto e = make(Expr::Kind::Binary, op);
                e->args = {l, additive()};
                return e;
            }
        }
        if (acceptWord("IS")) {
            auto e = make(Expr::Kind::IsNull);
            e->negated = acceptWord("NOT");
            expectWord("NULL");
            e->args = {l};
            return e;
        }
        bool neg = false;
        if (isWord("NOT") && (isWord("LIKE", 1) || isWord("IN", 1) || isWord("BETWEEN", 1))) {
            neg = true;
            ++m_i;
        }
        if (acceptWord("LIKE")) {
            auto e = make(Expr::Kind::Like);
            e->negated = neg;
            e->args = {l, additive()};
            if (acceptWord("ESCAPE"))
                e->args.push_back(additive());
            return e;
        }
        if (acceptWord("BETWEEN")) {
            auto e = make(Expr::Kind::Between);
            e->negated = neg;
            ExprPtr lo = additive();
            expectWord("AND");
            e->args = {l, lo, additive()};
            return e;
        }
        if (acceptWord("IN")) {
            expectOp("(");
            if (isWord("SELECT")) {
                auto e = make(Expr::Kind::InSelect);
                e->negated = neg;
                e->args = {l};
                e->sub = select();
                expectOp(")");
                return e;
            }
            auto e = make(Expr::Kind::InList);
            e->negated = neg;
            e->args = {l};
            do {
                e->args.push_back(expr());
            } while (acceptOp(","));
            expectOp(")");
            return e;
        }
        if (neg)
            fail();
        return l;
    }

    ExprPtr additive()
    {
        ExprPtr l = multiplicative();
        Chain chain(*this);
        for (;;) {
            std::string op;
            if (isOp("+") || isOp("-") || isOp("&") || isOp("|") || isOp("^"))
                op = cur().text;
            else
                break;
            ++m_i;
            chain.link();
            auto e = make(Expr::Kind::Binary, op);
            e->args = {l, multiplicative()};
            l = e;
        }
        return l;
    }

    ExprPtr multiplicative()
    {
        ExprPtr l = unary();
        Chain chain(*this);
        while (isOp("*") || isOp("/") || isOp("%")) {
            std::string op = cur().text;
            ++m_i;
            chain.link();
            auto e = make(Expr::Kind::Binary, op);
            e->args = {l, unary()};
            l = e;
        }
        return l;
    }

    ExprPtr unary()
    {
        if (isOp("-") || isOp("+") || isOp("~")) {
            std::string op = cur().text;
            ++m_i;
            Nest nest(*this);
            ExprPtr a = unary();
            // Fold the sign into numeric literals so that -2147483648 stays an int.
            if (op == "-" && a->kind == Expr::Kind::Literal &&
                a->value.kind != Value::Kind::Null && isNumericType(a->type.id)) {
                if (a->value.kind == Value::Kind::Int)
                    a->value.i = -a->value.i;
                else if (a->value.kind == Value::Kind::Real)
                    a->value.d = -a->value.d;
                else if (a->value.kind == Value::Kind::Text)
                    a->value.s = a->value.s[0] == '-' ? a->value.s.substr(1) : "-" + a->value.s;
                if (a->type.id == TypeId::BigInt && a->value.i == -2147483648LL)
                    a->type.id = TypeId::Int;
                return a;
            }
            if (op == "+")
                return a;
            auto e = make(Expr::Kind::Unary, op);
            e->args = {a};
            return e;
        }
        return primary();
    }

    ExprPtr literal(Value v, ColumnType t)
    {
        auto e = make(Expr::Kind::Literal);
        e->value = std::move(v);
        e->type = t;
        return e;
    }

    ExprPtr primary()
    {
        const Token &t = cur();
        switch (t.kind) {
        case Token::Kind::Str:
        case Token::Kind::NStr: {
            Value v;
            v.kind = Value::Kind::Text;
            bool wide = t.kind == Token::Kind::NStr;
            v.s = wide ? t.text : toCodePage1252(t.text); // '...' is varchar text
            ColumnType ty{wide ? TypeId::NVarChar : TypeId::VarChar, 0, 0, 0};
            size_t len = wide ? utf16Units(v.s) : utf8Length(v.s);
            ty.length = int32_t(std::max<size_t>(len, 1));
            if (len > (wide ? 4000u : 8000u))
                ty.length = -1;
            ++m_i;
            return literal(v, ty);
        }
        case Token::Kind::Int: {
            ++m_i;
            __int128 n = 0;
            bool big = t.text.size() > 19;
            for (char c : t.text) {
                if (big)
                    break;
                n = n * 10 + (c - '0');
            }
            Value v;
            if (!big && n <= 2147483647) {
                v.kind = Value::Kind::Int;
                v.i = int64_t(n);
                return literal(v, {TypeId::Int, 0, 0, 0});
            }
            if (!big && n == 2147483648LL) { // may become -2147483648
                v.kind = Value::Kind::Int;
                v.i = int64_t(n);
                return literal(v, {TypeId::BigInt, 0, 0, 0});
            }
            v.kind = Value::Kind::Text;
            std::string digits = t.text;
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            v.s = digits;
            if (digits.size() > 38)
                throw SqlError(1007, 15,
                               "The number '" + t.text +
                                   "' is out of the range for numeric "
                                   "representation (maximum precision 38).");
            return literal(v, {TypeId::Numeric, 0, uint8_t(digits.size()), 0});
        }
        case Token::Kind::Dec: {
            ++m_i;
            __int128 m;
            int sc;
            if (!decimalParse(t.text, m, sc))
                fail();
            std::string canon = decimalFormat(m, sc);
            int intDigits = 0;
            size_t dot = canon.find('.');
            std::string ip = canon.substr(0, dot == std::string::npos ? canon.size() : dot);
            intDigits = ip == "0" ? 0 : int(ip.size());
            int p = std::max(intDigits + sc, 1);
            if (p > 38)
                throw SqlError(1007, 15,
                               "The number '" + t.text +
                                   "' is out of the range for numeric "
                                   "representation (maximum precision 38).");
            Value v;
            v.kind = Value::Kind::Text;
            v.s = canon;
            return literal(v, {TypeId::Numeric, 0, uint8_t(p), uint8_t(sc)});
        }
        case Token::Kind::Float: {
            ++m_i;
            Value v;
            v.kind = Value::Kind::Real;
            v.d = std::strtod(t.text.c_str(), nullptr);
            return literal(v, {TypeId::Float, 0, 0, 0});
        }
        case Token::Kind::Bin: {
            ++m_i;
            Value v;
            v.kind = Value::Kind::Blob;
            v.s = t.text;
            int32_t len = int32_t(std::max<size_t>(v.s.size(), 1));
            return literal(v, {TypeId::VarBinary, len > 8000 ? -1 : len, 0, 0});
        }
        case Token::Kind::Var: {
            ++m_i;
            auto e = make(Expr::Kind::Variable);
            e->op = t.text;
            return e;
        }
        case Token::Kind::Op:
            if (t.text == "(") {
                ++m_i;
                if (isWord("SELECT")) {
                    auto e = make(Expr::Kind::Subquery);
                    e->sub = select();
                    expectOp(")");
                    return e;
                }
                ExprPtr e = expr();
                expectOp(")");
                return e;
            }
            fail();
        case Token::Kind::Ident:
        case Token::Kind::QIdent:
            break;
        case Token::Kind::End:
            fail();
        }
        if (t.kind == Token::Kind::Ident) {
            std::string u = upperCase(t.text);
            if (u == "NULL") {
                ++m_i;
                return literal(Value{}, {TypeId::Int, 0, 0, 0});
            }
            if (u == "CASE")
                return caseExpr();
            if (u == "CAST" || u == "TRY_CAST") {
                ++m_i;
                expectOp("(");
                auto e = make(Expr::Kind::Cast, u);
                e->args = {expr()};
                expectWord("AS");
                e->type = dataType(true, nullptr);
                expectOp(")");
                return e;
            }
            if (u == "CONVERT" || u == "TRY_CONVERT") {
                ++m_i;
                expectOp("(");
                auto e = make(Expr::Kind::Cast, u);
                e->type = dataType(true, nullptr);
                expectOp(",");
                e->args = {expr()};
                if (acceptOp(","))
                    e->args.push_back(expr());
                expectOp(")");
                return e;
            }
            if (u == "CURRENT_TIMESTAMP" || u == "CURRENT_USER" || u == "SESSION_USER" ||
                u == "SYSTEM_USER" || u == "USER") {
                ++m_i;
                auto e = make(Expr::Kind::Function, u);
                return e;
            }
            if (isReserved(t) &&
                !(peek().kind == Token::Kind::Op && peek().text == "(" &&
                  (u == "COALESCE" || u == "NULLIF" || u == "LEFT" || u == "RIGHT")))
                fail();
        }
        // function call or column reference
        if (peek().kind == Token::Kind::Op && peek().text == "(") {
            std::string fname = upperCase(t.text);
            ++m_i;
            ++m_i;
            auto e = make(Expr::Kind::Function, fname);
            if (acceptOp(")"))
                return e;
            if (isOp("*")) {
                ++m_i;
                e->star = true;
                expectOp(")");
                return e;
            }
            if (acceptWord("DISTINCT"))
                e->distinct = true;
            else
                acceptWord("ALL");
            do {
                e->args.push_back(expr());
            } while (acceptOp(","));
            expectOp(")");
            if (isWord("OVER"))
                throw err::unsupported("OVER");
            return e;
        }
        auto e = make(Expr::Kind::Column);
        size_t start = cur().pos;
        e->parts = multipart();
        if (peek(0).kind == Token::Kind::Op && cur().text == "(") // schema.function(...)
            throw err::unsupported("user-defined functions");
        e->text = m_sql.substr(start, m_t[m_i - 1].end - start);
        return e;
    }

    ExprPtr caseExpr()
    {
        ++m_i;
        auto e = make(Expr::Kind::Case);
        if (!isWord("WHEN")) {
            e->caseOperand = true;
            e->args.push_back(expr());
        }
        if (!isWord("WHEN"))
            fail();
        while (acceptWord("WHEN")) {
            e->args.push_back(expr());
            expectWord("THEN");
            e->args.push_back(expr());
        }
        if (acceptWord("ELSE")) {
            e->caseElse = true;
            e->args.push_back(expr());
        }
        expectWord("END");
        return e;
    }
};

} // namespace

std::vector<Statement> parseBatch(const std::string &sql)
{
    Parser p(sql);
    return p.batch();
}

std::vector<ParamDecl> parseDeclaration(const std::string &decl)
{
    Parser p(decl);
    return p.declaration();
}

bool parseObjectName(const std::string &text, ObjectName &out)
{
    try {
        Parser p(text);
        return p.objectNameOnly(out);
    } catch (const SqlError &) {
        return false;
    }
}

ExprPtr parseExpression(const std::string &text)
{
    Parser p(text);
    return p.standaloneExpr();
}

namespace {

struct Unrendered // an expression kind kept in its source form instead
{
};

std::string definitionPart(const Expr &e)
{
    switch (e.kind) {
    case Expr::Kind::Literal:
        switch (e.value.kind) {
        case Value::Kind::Null:
            return "NULL";
        case Value::Kind::Int:
            return "(" + std::to_string(e.value.i) + ")";
        case Value::Kind::Real: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "(%.15e)", e.value.d);
            return buf;
        }
        case Value::Kind::Blob: {
            static const char *h = "0123456789ABCDEF";
            std::string out = "(0x";
            for (unsigned char c : e.value.s) {
                out.push_back(h[c >> 4]);
                out.push_back(h[c & 15]);
            }
            return out + ")";
        }
        case Value::Kind::Text:
            if (isNumericType(e.type.id))
                return "(" + e.value.s + ")";
            return quoteString(e.value.s, isNCharType(e.type.id));
        }
        throw Unrendered{};
    case Expr::Kind::Column: {
        std::string out;
        for (size_t i = 0; i < e.parts.size(); ++i)
            out += (i ? "." : "") + quoteName(e.parts[i]);
        return out;
    }
    case Expr::Kind::Unary:
        if (e.op == "NOT")
            return "NOT " + definitionPart(*e.args[0]);
        return "(" + e.op + definitionPart(*e.args[0]) + ")";
    case Expr::Kind::Binary: {
        // Parentheses only where precedence needs them, as SQL Server writes definitions.
        auto prec = [](const Expr &x) {
            if (x.kind != Expr::Kind::Binary)
                return 9;
            const std::string &o = x.op;
            if (o == "*" || o == "/" || o == "%")
                return 4;
            if (o == "+" || o == "-" || o == "&" || o == "|" || o == "^")
                return 3;
            if (o == "AND")
                return 1;
            if (o == "OR")
                return 0;
            return 2;
        };
        const int p = prec(e);
        std::string left = definitionPart(*e.args[0]);
        std::string right = definitionPart(*e.args[1]);
        if (prec(*e.args[0]) < p)
            left = "(" + left + ")";
        if (prec(*e.args[1]) <= p)
            right = "(" + right + ")";
        std::string op = e.op == "AND" || e.op == "OR" ? " " + e.op + " " : e.op;
        return left + op + right;
    }
    case Expr::Kind::Function: {
        std::string out = lowerCase(e.op) + "(";
        if (e.star)
            out += "*";
        for (size_t i = 0; i < e.args.size(); ++i)
            out += (i ? "," : "") + definitionPart(*e.args[i]);
        return out + ")";
    }
    case Expr::Kind::Cast: {
        const std::string tn = typeName(e.type);
        const size_t paren = tn.find('(');
        std::string out = "CONVERT(" + quoteName(tn.substr(0, paren)) +
                          (paren == std::string::npos ? "" : tn.substr(paren)) + "," +
                          definitionPart(*e.args[0]);
        if (e.args.size() > 1)
            out += "," + definitionPart(*e.args[1]);
        return out + ")";
    }
    default:
        throw Unrendered{};
    }
}

} // namespace

std::string quoteName(const std::string &name)
{
    std::string out = "[";
    for (char c : name) {
        out.push_back(c);
        if (c == ']')
            out.push_back(']');
    }
    return out + "]";
}

std::string quoteString(const std::string &text, bool unicode)
{
    std::string out = unicode ? "N'" : "'";
    for (char c : text) {
        out.push_back(c);
        if (c == '\'')
            out.push_back('\'');
    }
    return out + "'";
}

std::string definitionText(const Expr &e)
{
    try {
        return definitionPart(e);
    } catch (const Unrendered &) {
        return {};
    }
}

std::vector<std::string> splitGo(const std::string &script)
{
    std::vector<std::string> out;
    std::string cur;
    size_t i = 0;
    while (i <= script.size()) {
        size_t nl = script.find('\n', i);
        std::string line = script.substr(i, nl == std::string::npos ? std::string::npos : nl - i);
        std::string t = line;
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
            t.pop_back();
        size_t b = t.find_first_not_of(" \t");
        t = b == std::string::npos ? "" : t.substr(b);
        int repeat = 1;
        bool isGo = false;
        if (t.size() >= 2 && upperCase(t.substr(0, 2)) == "GO" &&
            (t.size() == 2 || std::isspace(static_cast<unsigned char>(t[2])))) {
            std::string rest = t.substr(2);
            size_t rb = rest.find_first_not_of(" \t");
            rest = rb == std::string::npos ? "" : rest.substr(rb);
            if (rest.empty() || std::all_of(rest.begin(), rest.end(), [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c));
                })) {
                isGo = true;
                if (!rest.empty())
                    repeat = std::max(1, std::stoi(rest));
            } else if (rest.rfind("--", 0) == 0) {
                isGo = true;
            }
        }
        if (isGo) {
            for (int k = 0; k < repeat; ++k)
                out.push_back(cur);
            cur.clear();
        } else {
            cur += line;
            if (nl != std::string::npos)
                cur += '\n';
        }
        if (nl == std::string::npos)
            break;
        i = nl + 1;
    }
    bool blank = std::all_of(cur.begin(), cur.end(),
                             [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    if (!blank)
        out.push_back(cur);
    return out;
}

} // namespace demo
