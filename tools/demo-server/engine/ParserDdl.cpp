// Data definition: CREATE, ALTER TABLE and DROP.

#include "ParserInternal.h"

namespace demo::parsing {

Statement Parser::create()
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

void Parser::indexOptions()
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

std::vector<std::string> Parser::keyColumns()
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

bool Parser::keyConstraint(KeyDef &k)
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

Statement Parser::createTable()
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

ColumnDef Parser::columnDef(Statement &st)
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
CheckDef Parser::checkDef(const std::string &name)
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
Statement Parser::alterTable()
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

int64_t Parser::signedInt()
{
    bool neg = acceptOp("-");
    if (cur().kind != Token::Kind::Int)
        fail();
    int64_t v = std::stoll(cur().text);
    ++m_i;
    return neg ? -v : v;
}

Statement Parser::drop()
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

} // namespace demo::parsing
