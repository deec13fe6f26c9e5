#pragma once

// The T-SQL parser's token stream and class, shared by its source files (Parser*.cpp); not
// part of the engine's API.

#include "Ast.h"
#include "SqlError.h"
#include "Types.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace demo::parsing {

const std::set<std::string> &reservedWords();

struct Token
{
    enum class Kind { End, Ident, QIdent, Var, Str, NStr, Int, Dec, Float, Bin, Op };
    Kind kind = Kind::End;
    std::string text; // value: unescaped for strings and quoted names
    std::string raw;  // as written
    size_t pos = 0;
    size_t end = 0;
};

std::vector<Token> tokenize(const std::string &s);

class Parser
{
public:
    explicit Parser(const std::string &sql)
        : m_sql(sql)
        , m_t(tokenize(sql))
    {}

    std::vector<Statement> batch();

    ExprPtr standaloneExpr();

    std::vector<ParamDecl> declaration();

    bool objectNameOnly(ObjectName &out);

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
    std::vector<std::string> multipart();

    ObjectName objectName();

    ColumnType dataType(bool forCast, bool *isSysName);

    // Statements (ParserStatements.cpp, ParserDdl.cpp).
    Statement statement();
    Statement nestedStatement();
    bool startsStatement() const;
    Statement insert();
    ExprPtr topClause();
    Statement update();
    Statement deleteStmt();
    void rowFilter(Statement &st, const char *verb);
    Statement create();
    void indexOptions();
    std::vector<std::string> keyColumns();
    bool keyConstraint(KeyDef &k);
    Statement createTable();
    ColumnDef columnDef(Statement &st);
    CheckDef checkDef(const std::string &name);
    Statement alterTable();
    int64_t signedInt();
    Statement drop();
    std::string settingWord();
    Statement set();
    Statement declare();

    // Queries (ParserQuery.cpp).
    std::shared_ptr<Select> select(bool member = false);
    std::string optionalAlias();
    SelectItem selectItem();
    FromItem fromItem(FromItem::Join j);

    // Expressions (ParserExpressions.cpp).
    ExprPtr make(Expr::Kind k, std::string op = {});
    ExprPtr expr();
    ExprPtr orExpr();
    ExprPtr andExpr();
    ExprPtr notExpr();
    ExprPtr predicate();
    ExprPtr additive();
    ExprPtr multiplicative();
    ExprPtr unary();
    ExprPtr literal(Value v, ColumnType t);
    ExprPtr primary();
    ExprPtr stringLiteral(const Token &t);
    ExprPtr integerLiteral(const Token &t);
    ExprPtr decimalLiteral(const Token &t);
    ExprPtr keywordExpr(const Token &t);
    ExprPtr functionCall(const Token &t);
    ExprPtr caseExpr();
};

} // namespace demo::parsing
