// Expressions, by precedence from OR down to primaries.

#include "ParserInternal.h"

namespace demo::parsing {

ExprPtr Parser::make(Expr::Kind k, std::string op)
{
    auto e = std::make_shared<Expr>();
    e->kind = k;
    e->op = std::move(op);
    return e;
}

ExprPtr Parser::expr()
{
    Nest nest(*this);
    return orExpr();
}

ExprPtr Parser::orExpr()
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

ExprPtr Parser::andExpr()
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

ExprPtr Parser::notExpr()
{
    if (acceptWord("NOT")) {
        Nest nest(*this);
        auto e = make(Expr::Kind::Unary, "NOT");
        e->args = {notExpr()};
        return e;
    }
    return predicate();
}

ExprPtr Parser::predicate()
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

ExprPtr Parser::additive()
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

ExprPtr Parser::multiplicative()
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

ExprPtr Parser::unary()
{
    if (isOp("-") || isOp("+") || isOp("~")) {
        std::string op = cur().text;
        ++m_i;
        Nest nest(*this);
        ExprPtr a = unary();
        // Fold the sign into numeric literals so that -2147483648 stays an int.
        if (op == "-" && a->kind == Expr::Kind::Literal && a->value.kind != Value::Kind::Null &&
            isNumericType(a->type.id)) {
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

ExprPtr Parser::literal(Value v, ColumnType t)
{
    auto e = make(Expr::Kind::Literal);
    e->value = std::move(v);
    e->type = t;
    return e;
}

namespace {

SqlError outOfNumericRange(const std::string &number)
{
    return SqlError(1007, 15,
                    "The number '" + number +
                        "' is out of the range for numeric "
                        "representation (maximum precision 38).");
}

} // namespace

ExprPtr Parser::primary()
{
    const Token &t = cur();
    switch (t.kind) {
    case Token::Kind::Str:
    case Token::Kind::NStr:
        return stringLiteral(t);
    case Token::Kind::Int:
        return integerLiteral(t);
    case Token::Kind::Dec:
        return decimalLiteral(t);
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
        if (ExprPtr e = keywordExpr(t))
            return e;
    }
    if (peek().kind == Token::Kind::Op && peek().text == "(")
        return functionCall(t);
    auto e = make(Expr::Kind::Column);
    size_t start = cur().pos;
    e->parts = multipart();
    if (peek(0).kind == Token::Kind::Op && cur().text == "(") // schema.function(...)
        throw err::unsupported("user-defined functions");
    e->text = m_sql.substr(start, m_t[m_i - 1].end - start);
    return e;
}

ExprPtr Parser::stringLiteral(const Token &t)
{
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

ExprPtr Parser::integerLiteral(const Token &t)
{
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
        throw outOfNumericRange(t.text);
    return literal(v, {TypeId::Numeric, 0, uint8_t(digits.size()), 0});
}

ExprPtr Parser::decimalLiteral(const Token &t)
{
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
        throw outOfNumericRange(t.text);
    Value v;
    v.kind = Value::Kind::Text;
    v.s = canon;
    return literal(v, {TypeId::Numeric, 0, uint8_t(p), uint8_t(sc)});
}

// NULL, CASE, CAST, CONVERT and the niladic functions; nullptr for any other word, which
// must then not be reserved (unless it names a function that is).
ExprPtr Parser::keywordExpr(const Token &t)
{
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
    if (isReserved(t) && !(peek().kind == Token::Kind::Op && peek().text == "(" &&
                           (u == "COALESCE" || u == "NULLIF" || u == "LEFT" || u == "RIGHT")))
        fail();
    return nullptr;
}

ExprPtr Parser::functionCall(const Token &t)
{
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

ExprPtr Parser::caseExpr()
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

} // namespace demo::parsing
