#include "FilteredRows.h"

#include "CatalogueSql.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>

namespace sqlext {

namespace {

// Reserved words that begin a statement; none of them can stand outside parentheses in
// an expression (a subquery's SELECT sits inside them).
bool startsStatement(std::string word)
{
    static const char *const words[] = {
        "ALTER",      "BACKUP",      "BEGIN",   "BREAK",   "BULK",       "CHECKPOINT", "CLOSE",
        "COMMIT",     "CONTINUE",    "CREATE",  "DBCC",    "DEALLOCATE", "DECLARE",    "DELETE",
        "DENY",       "DROP",        "EXEC",    "EXECUTE", "FETCH",      "GOTO",       "GRANT",
        "IF",         "INSERT",      "KILL",    "MERGE",   "OPEN",       "PRINT",      "RAISERROR",
        "READTEXT",   "RECONFIGURE", "RESTORE", "RETURN",  "REVERT",     "REVOKE",     "ROLLBACK",
        "SAVE",       "SELECT",      "SET",     "SETUSER", "SHUTDOWN",   "TRUNCATE",   "UPDATE",
        "UPDATETEXT", "USE",         "WAITFOR", "WHILE",   "WITH",       "WRITETEXT",
    };
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return std::any_of(std::begin(words), std::end(words),
                       [&](const char *w) { return word == w; });
}

bool wordChar(unsigned char c)
{
    return std::isalnum(c) || c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80;
}

} // namespace

std::string predicateProblem(std::string_view p)
{
    int depth = 0;
    std::size_t i = 0;
    const std::size_t n = p.size();
    // Reads past a quoted piece that ends at `close`, where a doubled `close` stands for
    // itself; false when the text ends first.
    const auto skipQuoted = [&](char close) {
        for (++i; i < n; ++i) {
            if (p[i] != close)
                continue;
            if (i + 1 < n && p[i + 1] == close) {
                ++i;
                continue;
            }
            ++i;
            return true;
        }
        return false;
    };
    while (i < n) {
        const char c = p[i];
        if (c == '\'') {
            if (!skipQuoted('\''))
                return "the predicate has an unterminated string";
        } else if (c == '"') {
            if (!skipQuoted('"'))
                return "the predicate has an unterminated quoted name";
        } else if (c == '[') {
            if (!skipQuoted(']'))
                return "the predicate has an unterminated [name]";
        } else if (c == ']') {
            return "the predicate has a \"]\" without its \"[\"";
        } else if (c == '-' && i + 1 < n && p[i + 1] == '-') {
            // A line comment; a carriage return ends it here too, so that nothing after one
            // goes unchecked whichever way the server reads it.
            while (i < n && p[i] != '\n' && p[i] != '\r')
                ++i;
        } else if (c == '/' && i + 1 < n && p[i + 1] == '*') {
            int nested = 0; // block comments nest in T-SQL
            do {
                if (i + 1 >= n)
                    return "the predicate has an unterminated /* comment";
                if (p[i] == '/' && p[i + 1] == '*') {
                    ++nested;
                    i += 2;
                } else if (p[i] == '*' && p[i + 1] == '/') {
                    --nested;
                    i += 2;
                } else {
                    ++i;
                }
            } while (nested > 0);
        } else if (c == '(') {
            ++depth;
            ++i;
        } else if (c == ')') {
            if (--depth < 0)
                return "the predicate closes a parenthesis that it did not open";
            ++i;
        } else if (c == ';') {
            return "the predicate contains \";\"";
        } else if (wordChar(static_cast<unsigned char>(c))) {
            const std::size_t start = i;
            while (i < n && wordChar(static_cast<unsigned char>(p[i])))
                ++i;
            const std::string word(p.substr(start, i - start));
            if (depth == 0 && startsStatement(word))
                return "the predicate contains the statement keyword " + word;
        } else {
            ++i;
        }
    }
    if (depth > 0)
        return "the predicate leaves a parenthesis open";
    return {};
}

std::string filteredRowsSql(std::string_view database, const TableName &table,
                            std::string_view predicate, const std::vector<ColumnFacts> *facts,
                            const std::vector<std::string> &columns)
{
    std::string sql = rowsSql(database, table, columns, facts);
    if (predicate.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return sql;
    if (const std::string problem = predicateProblem(predicate); !problem.empty())
        throw std::invalid_argument(problem);
    sql += " where (";
    sql += predicate;
    sql += "\n)";
    return sql;
}

} // namespace sqlext
