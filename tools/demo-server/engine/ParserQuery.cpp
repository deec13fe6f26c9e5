// SELECT queries: items, FROM sources and joins, WHERE, GROUP BY, ORDER BY.

#include "ParserInternal.h"

namespace demo::parsing {

// Reads a SELECT query into a Select tree, taking its clauses in their fixed T-SQL order:
// selectItem reads each output column, fromItem reads each table source, and expr reads conditions
// and keys. Every call moves the shared token index m_i forward. A shape the parser does not know
// ends in fail, a syntax error at the current token, or in an unsupported error. A UNION member is
// read by select(true), which stops before UNION and ORDER BY, so the outer call owns those
// clauses and collects its members in s->unions.
std::shared_ptr<Select> Parser::select(bool member)
{
    // Nest counts this query toward the bound of 128 nested levels, so deeply nested derived
    // tables end in error 191 before the stack runs out.
    Nest nest(*this);
    expectWord("SELECT");
    auto s = std::make_shared<Select>();
    if (acceptWord("DISTINCT"))
        s->distinct = true;
    else
        acceptWord("ALL");
    s->top = topClause();
    // PERCENT and WITH are only looked for after a TOP clause; without TOP they are left for the
    // item list to read.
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
        // Each pass takes one more source: a comma or a join word sets its join kind, and any
        // other token ends FROM.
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
                // The word is upper-cased so the comparison below ignores how it was typed, and it
                // is consumed before the optional OUTER.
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
            // Only CROSS JOIN goes without ON; for every other join a missing ON is a syntax error
            // at the token found instead.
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
        // Members are read flat, left to right: A UNION B UNION ALL C gives A with unions (false,
        // B) and (true, C), not a nested tree.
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

std::string Parser::optionalAlias()
{
    if (acceptWord("AS")) {
        // After AS a string literal is accepted as an alias too, as in AS 'total'.
        if (cur().kind == Token::Kind::Str || cur().kind == Token::Kind::NStr)
            return m_t[m_i++].text;
        return name();
    }
    if (cur().kind == Token::Kind::Str || cur().kind == Token::Kind::NStr)
        return m_t[m_i++].text;
    // A bare alias must be a name that is not reserved, so in FROM t WHERE ... the WHERE is not
    // taken as one; with no alias the result is empty.
    if (isName())
        return name();
    return {};
}

SelectItem Parser::selectItem()
{
    SelectItem it;
    // The item's source text is cut from here when it is an expression.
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
        // Steps over the alias and the = sign: total = a + b gives alias total and expression a +
        // b.
        m_i += 2;
        it.expr = expr();
        return it;
    }
    // t.*
    if (isName()) {
        // The name is read ahead only to look for a trailing .*; without one m_i goes back to save
        // and the whole item is read again as an expression.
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
    // The text runs from the first token's start to the last token's end as written, so a  +  b
    // keeps its spacing.
    it.expr->text = m_sql.substr(start, m_t[m_i - 1].end - start);
    it.alias = optionalAlias();
    return it;
}

FromItem Parser::fromItem(FromItem::Join j)
{
    FromItem f;
    f.join = j;
    // A parenthesized source must be a derived query, and it must have an alias or fail reports a
    // syntax error.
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
    // WITH is not read as an alias, so table hints right after the table name are still found.
    if (!isWord("WITH"))
        f.alias = optionalAlias();
    if (acceptWord("WITH")) { // table hints such as (NOLOCK)
        expectOp("(");
        // The hint tokens are skipped unread; the loop also stops at End so expectOp reports the
        // missing closing parenthesis.
        while (!isOp(")") && !atEnd())
            ++m_i;
        expectOp(")");
    }
    return f;
}

} // namespace demo::parsing
