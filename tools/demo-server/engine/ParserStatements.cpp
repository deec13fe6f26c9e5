// Statements other than data definition: SELECT, DML, SET, DECLARE and batches.

#include "ParserInternal.h"

namespace demo::parsing {

// Parses one statement: statement looks at the leading words and hands off to the reader for that
// kind, and each returns a Statement whose kind decides which fields (object, value, body, rows,
// sets, word, flag) are filled. IF and BEGIN ... END read their inner statements through
// nestedStatement, which adds a nesting level, records the source text and line, and takes one
// optional semicolon. startsStatement lets open-ended readers, such as transaction names and SET
// option values, stop where the next statement begins. Leading words with no supported form raise
// unsupported errors, and any other unrecognized start is a syntax error at the current token.
Statement Parser::statement()
{
    if (isWord("SELECT")) {
        Statement st;
        st.kind = Statement::Kind::Select;
        st.select = select();
        return st;
    }
    // TRUNCATE TABLE becomes a Delete with flag set; a TRUNCATE not followed by TABLE reaches the
    // unsupported list below.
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
        // Each branch holds exactly one statement; several need a BEGIN ... END block.
        st.body.push_back(nestedStatement());
        if (acceptWord("ELSE"))
            st.elseBody.push_back(nestedStatement());
        return st;
    }
    // BEGIN followed by TRAN, TRANSACTION or DISTRIBUTED is left for the transaction branch below;
    // any other BEGIN opens a block.
    if (isWord("BEGIN") && !isWord("TRAN", 1) && !isWord("TRANSACTION", 1) &&
        !isWord("DISTRIBUTED", 1)) {
        ++m_i;
        Statement st;
        st.kind = Statement::Kind::Block;
        // Stray semicolons between inner statements are skipped, and reaching the end of the text
        // before END is a syntax error.
        while (!isWord("END")) {
            if (atEnd())
                fail();
            if (acceptOp(";"))
                continue;
            st.body.push_back(nestedStatement());
        }
        // Consumes the END.
        ++m_i;
        return st;
    }
    if (acceptWord("PRINT")) {
        Statement st;
        st.kind = Statement::Kind::Print;
        st.value = expr();
        return st;
    }
    // This test must come before the unsupported list, which rejects every other ALTER form.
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
    // BEGIN arrives here only before TRAN, TRANSACTION or DISTRIBUTED, and BEGIN DISTRIBUTED is
    // rejected as unsupported.
    if (isWord("BEGIN") || isWord("COMMIT") || isWord("ROLLBACK") || isWord("SAVE")) {
        Statement st;
        st.kind = Statement::Kind::Transaction;
        st.word = upperCase(cur().text);
        ++m_i;
        if (st.word == "BEGIN" && !(isWord("TRAN") || isWord("TRANSACTION")))
            throw err::unsupported("BEGIN");
        if (acceptWord("TRAN") || acceptWord("TRANSACTION") || acceptWord("WORK")) {
            // A transaction name after TRAN is skipped, but not a word that starts the next
            // statement: COMMIT TRAN followed by GO keeps GO.
            if (isName() && !startsStatement())
                ++m_i;
        }
        return st;
    }
    fail();
}

Statement Parser::nestedStatement()
{
    Nest nest(*this);
    // The statement text runs from its first token to its last, so the semicolon taken below is
    // not part of it.
    size_t start = cur().pos;
    Statement st = statement();
    st.text = m_sql.substr(start, m_t[m_i - 1].end - start);
    st.line = lineAt(start);
    acceptOp(";");
    return st;
}

bool Parser::startsStatement() const
{
    // Words that begin a statement, including forms the parser rejects, so open-ended readers stop
    // before them.
    static const char *starts[] = {"SELECT", "INSERT", "UPDATE",   "DELETE", "CREATE", "DROP",
                                   "USE",    "SET",    "DECLARE",  "BEGIN",  "COMMIT", "ROLLBACK",
                                   "IF",     "EXEC",   "EXECUTE",  "PRINT",  "ALTER",  "WITH",
                                   "WHILE",  "MERGE",  "TRUNCATE", "GO",     "SAVE"};
    for (const char *s : starts)
        if (isWord(s))
            return true;
    return false;
}

Statement Parser::insert()
{
    Statement st;
    st.kind = Statement::Kind::Insert;
    acceptWord("INTO");
    st.object = objectName();
    if (isOp("(")) {
        ++m_i;
        do {
            // Column names may be qualified; only the last part is kept, so t.col is stored as
            // col.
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
            // DEFAULT in a row becomes a Function expression with op DEFAULT, keeping one entry
            // per listed column.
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

ExprPtr Parser::topClause()
{
    if (!acceptWord("TOP"))
        return nullptr;
    // TOP (expr) takes any expression; without parentheses a single primary is read, so TOP 10 and
    // TOP @n both work.
    if (acceptOp("(")) {
        ExprPtr e = expr();
        expectOp(")");
        return e;
    }
    return primary();
}

Statement Parser::update()
{
    Statement st;
    st.kind = Statement::Kind::Update;
    st.top = topClause();
    st.object = objectName();
    expectWord("SET");
    do {
        auto p = multipart();
        expectOp("=");
        // As in INSERT, only the last part of a qualified column name is kept.
        st.sets.emplace_back(p.back(), expr());
    } while (acceptOp(","));
    rowFilter(st, "UPDATE");
    return st;
}

Statement Parser::deleteStmt()
{
    Statement st;
    st.kind = Statement::Kind::Delete;
    st.top = topClause();
    acceptWord("FROM");
    st.object = objectName();
    rowFilter(st, "DELETE");
    return st;
}

// The end of UPDATE and DELETE: an optional WHERE; FROM and OUTPUT are not supported.
void Parser::rowFilter(Statement &st, const char *verb)
{
    if (isWord("FROM") || isWord("OUTPUT"))
        throw err::unsupported(verb + std::string(" ... ") + upperCase(cur().text));
    if (acceptWord("WHERE"))
        st.where = expr();
}

std::string Parser::settingWord()
{
    // Returns the value of a word, quoted name, string or variable: SET DATEFORMAT 'dmy' gives
    // dmy.
    if (cur().kind == Token::Kind::Ident || cur().kind == Token::Kind::QIdent ||
        cur().kind == Token::Kind::Str || cur().kind == Token::Kind::NStr ||
        cur().kind == Token::Kind::Var)
        return m_t[m_i++].text;
    fail();
}

Statement Parser::set()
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
    // TRANSACTION and ROWCOUNT are reserved words, which isName rejects, so they are let through
    // by name.
    if (!isName() && !isWord("TRANSACTION") && !isWord("ROWCOUNT"))
        fail();
    st.word = upperCase(cur().text);
    ++m_i;
    // Switches take ON or OFF, several at once when listed: SET ANSI_NULLS, NOCOUNT ON.
    st.columns.push_back(st.word);
    while (acceptOp(","))
        st.columns.push_back(upperCase(name()));
    if (isWord("ON") || isWord("OFF")) {
        // flag is true for ON and false for OFF.
        st.flag = isWord("ON");
        ++m_i;
        return st;
    }
    // A list of switches, NOCOUNT and FMTONLY must end with ON or OFF; other options have their
    // value skipped unread up to a semicolon, comma, ELSE, END or the next statement's start, so
    // SET ROWCOUNT 10 keeps only ROWCOUNT in word.
    if (st.columns.size() > 1 || st.word == "NOCOUNT" || st.word == "FMTONLY")
        fail();
    // Other options take a number or words (TRANSACTION ISOLATION LEVEL ...).
    while (!atEnd() && !isOp(";") && !isOp(",") && !startsStatement() && !isWord("ELSE") &&
           !isWord("END"))
        ++m_i;
    return st;
}

Statement Parser::declare()
{
    Statement st;
    st.kind = Statement::Kind::Declare;
    if (cur().kind != Token::Kind::Var)
        fail();
    st.word = cur().text;
    ++m_i;
    acceptWord("AS");
    // The optional AS may stand between the variable and its type; an initial value may follow
    // after =.
    st.varType = dataType(true, nullptr);
    if (acceptOp("="))
        st.value = expr();
    // Only one variable per DECLARE is read; a comma after it is rejected.
    if (isOp(","))
        throw err::unsupported("DECLARE with several variables");
    return st;
}

} // namespace demo::parsing
