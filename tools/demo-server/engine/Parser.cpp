// The parser's entry points, object names, and definitions as SQL Server keeps them.

#include "ParserInternal.h"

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

namespace parsing {

std::vector<Statement> Parser::batch()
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

ExprPtr Parser::standaloneExpr()
{
    ExprPtr e = expr();
    if (!atEnd())
        fail();
    return e;
}

std::vector<ParamDecl> Parser::declaration()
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

bool Parser::objectNameOnly(ObjectName &out)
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

std::vector<std::string> Parser::multipart()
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

ObjectName Parser::objectName()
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

ColumnType Parser::dataType(bool forCast, bool *isSysName)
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

} // namespace parsing

using parsing::Parser;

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
