// T-SQL tokens: the reserved words and the tokenizer.

#include "ParserInternal.h"

#include <cctype>

namespace demo::parsing {

// Turns SQL text into the token vector that the Parser reads. tokenize lets skipBlank step over
// white space and comments, and readToken classifies the next character and hands literals and
// names to stringValue, quotedName, binaryValue and number, each of which moves the shared index i
// past what it read. Every token keeps its source span (pos, end), its raw text, and a text value
// with quotes and escapes removed. reservedWords holds the words that cannot stand as unquoted
// names, and the parser checks it both for names and for error messages. The vector ends with an
// End token at the text's length, which lets peek clamp reads past the last token.
const std::set<std::string> &reservedWords()
{
    // Built once on first use; lookups pass upper-cased word text, so every entry must be upper
    // case.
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

namespace {

bool isIdStart(unsigned char c)
{
    // Bytes from 0x80 up count as letters, so multi-byte UTF-8 names read as one identifier.
    return std::isalpha(c) || c == '_' || c >= 0x80;
}

bool isIdChar(unsigned char c)
{
    // After the first character, digits, @, # and $ may also continue a name.
    return std::isalnum(c) || c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80;
}

[[noreturn]] void unterminated(const std::string &s, size_t at)
{
    // The message quotes everything from just after the opening quote to the end of the text.
    throw SqlError(105, 15,
                   "Unclosed quotation mark after the character string '" + s.substr(at) + "'.");
}

// Moves i past white space or one comment there; false when a token starts at i.
bool skipBlank(const std::string &s, size_t &i)
{
    const size_t n = s.size();
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
        ++i;
        return true;
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
        // A line comment stops before its newline, which the next call skips as white space.
        while (i < n && s[i] != '\n')
            ++i;
        return true;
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
        return true;
    }
    return false;
}

// The value of the string literal whose opening quote is at i.
std::string stringValue(const std::string &s, size_t &i)
{
    const size_t n = s.size();
    // i moves past the opening quote; start is kept for the unclosed-quote message.
    size_t start = i++;
    std::string v;
    for (;;) {
        if (i >= n)
            unterminated(s, start + 1);
        if (s[i] == '\'') {
            // Two quotes inside a literal stand for one: 'it''s' gives it's.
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
            // The backslash and the line break are both dropped, so ab, backslash, line break, cd
            // reads as abcd.
            i += 1;
            if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n')
                ++i;
            ++i;
            continue;
        }
        v.push_back(s[i++]);
    }
    return v;
}

// [name] and "name"; a doubled closing character stands for itself.
std::string quotedName(const std::string &s, size_t &i)
{
    const size_t n = s.size();
    // [name] closes with ] and "name" with ": [a]]b] gives a]b.
    const char close = s[i] == '[' ? ']' : '"';
    size_t start = i++;
    std::string v;
    for (;;) {
        if (i >= n)
            unterminated(s, start + 1);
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
    return v;
}

// The bytes of 0x...; an odd count of digits reads as if led by a zero.
std::string binaryValue(const std::string &s, size_t &i)
{
    const size_t n = s.size();
    // Steps over the 0x prefix.
    i += 2;
    std::string hex;
    while (i < n && std::isxdigit(static_cast<unsigned char>(s[i])))
        hex.push_back(s[i++]);
    // 0xABC reads as 0ABC, which gives two bytes, 0A then BC.
    if (hex.size() % 2)
        hex.insert(hex.begin(), '0');
    std::string bytes;
    for (size_t k = 0; k < hex.size(); k += 2)
        bytes.push_back(char(std::stoi(hex.substr(k, 2), nullptr, 16)));
    return bytes;
}

// Digits with an optional point and exponent; the kind says which of them were there.
Token::Kind number(const std::string &s, size_t &i)
{
    const size_t n = s.size();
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
            // A sign is taken only right after the e.
            if (i < n && (s[i] == '+' || s[i] == '-'))
                ++i;
        } else {
            break;
        }
    }
    // 12 gives Int, 1.5 gives Dec, and 1e3 or 1.5e3 gives Float.
    return exp ? Token::Kind::Float : dot ? Token::Kind::Dec : Token::Kind::Int;
}

// The operator at i; a character that starts no token is a syntax error.
std::string operatorAt(const std::string &s, size_t i)
{
    static const char *two[] = {"<>", "!=", "<=", ">=", "!<", "!>"};
    std::string op(1, s[i]);
    // A two-character operator wins over its first character, so <> is one token, not < then >.
    for (const char *o : two)
        if (s.compare(i, 2, o) == 0)
            op = o;
    // Any character outside this list, such as ?, raises a syntax error that names it.
    if (std::string("=<>!+-*/%&|^~(),.;:").find(op[0]) == std::string::npos)
        throw err::syntaxNear(op, false);
    return op;
}

// The token that starts at i; i moves past it.
Token readToken(const std::string &s, size_t &i)
{
    const size_t n = s.size();
    unsigned char c = static_cast<unsigned char>(s[i]);
    Token t;
    t.pos = i;
    // N before a quote marks a Unicode string; i steps onto the quote and c is set so the string
    // branch below reads it.
    if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'') {
        t.kind = Token::Kind::NStr;
        ++i;
        c = '\'';
    }
    if (c == '\'') {
        if (t.kind != Token::Kind::NStr)
            t.kind = Token::Kind::Str;
        t.text = stringValue(s, i);
    } else if (c == '[' || c == '"') {
        t.kind = Token::Kind::QIdent;
        t.text = quotedName(s, i);
    } else if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        t.kind = Token::Kind::Bin;
        t.text = binaryValue(s, i);
    } else if (std::isdigit(c) ||
               (c == '.' && i + 1 < n && std::isdigit((unsigned char)s[i + 1]))) {
        size_t start = i;
        t.kind = number(s, i);
        t.text = s.substr(start, i - start);
    } else if (c == '@') {
        size_t start = i++;
        // @@name reads as one Var token, and its text keeps the @ signs.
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
        t.kind = Token::Kind::Op;
        t.text = operatorAt(s, i);
        i += t.text.size();
    }
    t.end = i;
    // raw keeps the token as written, with any N prefix and quotes.
    t.raw = s.substr(t.pos, t.end - t.pos);
    return t;
}

} // namespace

std::vector<Token> tokenize(const std::string &s)
{
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        if (!skipBlank(s, i))
            out.push_back(readToken(s, i));
    }
    // The End token sits at the text's length, so errors at the end point just past the last
    // character.
    Token end;
    end.pos = end.end = s.size();
    out.push_back(end);
    return out;
}

} // namespace demo::parsing
