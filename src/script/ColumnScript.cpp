#include "ColumnScript.h"

#include <algorithm>
#include <array>

namespace sqlext {

namespace {

bool isDigits(std::string_view text, std::size_t maxDigits = 9)
{
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

[[noreturn]] void refuse(const ColumnDescriptor &column, std::string_view what,
                         std::string_view text)
{
    throw ColumnScriptError("字段 " + column.name + " 的" + std::string(what) + "“" +
                            std::string(text) + "”不是有效的值。");
}

// A length or scale goes into the declaration only as a plain non-negative number.
void appendNumber(std::string &out, std::string_view text, std::string_view what,
                  const ColumnDescriptor &column)
{
    if (!isDigits(text))
        refuse(column, what, text);
    out += text;
}

// Identity seeds and increments are whole numbers of up to 38 digits (decimal(38,0)).
void appendWholeNumber(std::string &out, std::string_view text, std::string_view what,
                       const ColumnDescriptor &column)
{
    const std::string_view digits = text.substr(!text.empty() && text[0] == '-' ? 1 : 0);
    if (!isDigits(digits, 38))
        refuse(column, what, text);
    out += text;
}

// Constraint names are always bracketed, ']' doubled.
void appendBracketed(std::string &out, std::string_view name)
{
    appendTableName(out, TableName{"", std::string(name)});
}

// An alias or CLR type of the database: "[schema].[type]" outside dbo, else the name, bracketed
// when it is not a regular identifier.
void appendUserTypeName(std::string &out, const ColumnDescriptor &column)
{
    if (column.typeSchema.empty() || column.typeSchema == "dbo" || column.typeSchema == "sys")
        appendIdentifier(out, column.typeName);
    else
        appendTableName(out, TableName{column.typeSchema, column.typeName});
}

// True when text is "(...)" with the first parenthesis closed by the last character; string
// literals and bracketed names are skipped.
bool isParenthesized(std::string_view text)
{
    if (text.size() < 2 || text.front() != '(' || text.back() != ')')
        return false;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'' || c == '[') {
            const char close = c == '[' ? ']' : '\'';
            for (++i; i < text.size(); ++i) {
                if (text[i] == close) {
                    if (i + 1 < text.size() && text[i + 1] == close)
                        ++i;
                    else
                        break;
                }
            }
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return i + 1 == text.size();
        }
    }
    return false;
}

// A definition from the catalogue, written as it is when it already stands in parentheses.
// A line break (inside a string literal; SQL Server keeps no other) would split the line.
void appendDefinition(std::string &out, std::string_view definition,
                      const ColumnDescriptor &column)
{
    if (definition.find_first_of("\r\n") != std::string_view::npos)
        throw ColumnScriptError("字段 " + column.name + " 的定义含有换行，无法写成一行语句。");
    if (isParenthesized(definition)) {
        out += definition;
    } else {
        out += '(';
        out += definition;
        out += ')';
    }
}

// Collation names are plain words (Latin1_General_100_CI_AS_SC_UTF8).
void appendCollation(std::string &out, const ColumnDescriptor &column)
{
    if (column.collation.empty() || column.collation == column.databaseCollation)
        return;
    const bool plain = std::all_of(column.collation.begin(), column.collation.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
    if (!plain)
        refuse(column, "排序规则", column.collation);
    out += " collate ";
    out += column.collation;
}

void appendTableHead(std::string &out, const TableName &table)
{
    out += "alter table ";
    appendTableName(out, table);
}

// "alter table [t] <action> <column>", action being "add", "alter column" or "drop column".
void appendColumnHead(std::string &out, const TableName &table, std::string_view action,
                      std::string_view column)
{
    appendTableHead(out, table);
    out += ' ';
    out += action;
    out += ' ';
    appendIdentifier(out, column);
}

// "alter table [t] drop constraint [x]; " for each default and check constraint of the
// column: SQL Server refuses to drop a column that one of them still names (error 5074).
void appendConstraintDrops(std::string &out, const TableName &table,
                           const ColumnDescriptor &column)
{
    const auto drop = [&](const std::string &name) {
        appendTableHead(out, table);
        out += " drop constraint ";
        appendBracketed(out, name);
        out += "; ";
    };
    if (!column.defaultName.empty())
        drop(column.defaultName);
    for (const std::string &check : column.checks)
        drop(check);
}

void appendDropColumn(std::string &out, const TableName &table, const ColumnDescriptor &column)
{
    appendConstraintDrops(out, table, column);
    appendColumnHead(out, table, "drop column", column.name);
}

void appendComputedAdd(std::string &out, const TableName &table, const ColumnDescriptor &column)
{
    appendColumnHead(out, table, "add", column.name);
    out += " as ";
    appendDefinition(out, column.computed, column);
    if (column.persisted) {
        out += " persisted";
        if (column.nullable != "1")
            out += " not null";
    }
}

// The type as declared: the name, then its size where its class has one. Returns the class.
TypeClass appendType(std::string &out, const ColumnDescriptor &column)
{
    if (column.userType && !column.typeName.empty()) {
        appendUserTypeName(out, column);
        return TypeClass::NoSize;
    }
    const std::string type = lowerAscii(column.type);
    if (type.empty())
        throw ColumnScriptError("字段 " + column.name + " 没有类型。");
    // Only built-in names are lowered; alias and CLR type names keep their case.
    appendIdentifier(out, isBuiltInType(type) ? std::string_view(type) : column.type);
    const TypeClass cls = typeClass(type);
    if (cls == TypeClass::NoSize)
        return cls;
    // (length) or (max), (precision,scale), (scale).
    out += '(';
    if (cls == TypeClass::Length && column.length == "-1") {
        out += "max";
    } else {
        if (cls != TypeClass::Scale)
            appendNumber(out, column.length, "长度", column);
        if (cls == TypeClass::PrecisionScale)
            out += ',';
        if (cls != TypeClass::Length)
            appendNumber(out, column.scale, "标度", column);
    }
    out += ')';
    return cls;
}

void appendMasked(std::string &out, const ColumnDescriptor &column)
{
    out += " masked with (function = ";
    appendStringLiteral(out, column.maskingFunction, false);
    out += ')';
}

// Properties of the column that come between the type and the nullability word, in the
// order of SQL Server's column definition.
void appendAddProperties(std::string &out, const ColumnDescriptor &column)
{
    if (column.fileStream)
        out += " filestream";
    appendCollation(out, column);
    if (column.sparse)
        out += " sparse";
    if (!column.maskingFunction.empty())
        appendMasked(out, column);
    if (!column.defaultDefinition.empty()) {
        if (!column.defaultName.empty() && !column.defaultSystemNamed) {
            out += " constraint ";
            appendBracketed(out, column.defaultName);
        }
        out += " default ";
        appendDefinition(out, column.defaultDefinition, column);
    }
    if (column.identity) {
        out += " identity";
        if (!column.identitySeed.empty() || !column.identityIncrement.empty()) {
            out += '(';
            appendWholeNumber(out, column.identitySeed, "标识种子", column);
            out += ',';
            appendWholeNumber(out, column.identityIncrement, "标识增量", column);
            out += ')';
        }
    }
    if (column.rowGuidCol)
        out += " rowguidcol";
}

void appendAddOrAlter(std::string &out, ColumnStatement kind, const TableName &table,
                      const ColumnDescriptor &column)
{
    const bool add = kind == ColumnStatement::Add;
    if (column.definitionHidden)
        throw ColumnScriptError(
            "字段 " + column.name +
            " 的定义在目录中不可见（需要 VIEW DEFINITION 权限），无法生成语句。");
    if (!column.computed.empty()) {
        // SQL Server cannot alter a computed column: it is dropped and added again.
        if (!add) {
            appendDropColumn(out, table, column);
            out += "; ";
        }
        appendComputedAdd(out, table, column);
        return;
    }
    if (add && isRowversionType(column.type)) {
        // SQL Server refuses a nullability word on a rowversion column.
        appendColumnHead(out, table, "add", column.name);
        out += " rowversion";
        return;
    }
    appendColumnHead(out, table, add ? "add" : "alter column", column.name);
    out += ' ';
    const TypeClass cls = appendType(out, column);
    if (add)
        appendAddProperties(out, column);
    else
        appendCollation(out, column);
    // Sized declarations are followed by ") " and, in alter lines, one more blank.
    out += ' ';
    if (cls != TypeClass::NoSize && !add)
        out += ' ';
    out += column.nullable == "1" ? "null" : "not null";
    if (add)
        return;
    if (column.sparse)
        out += " sparse";
    if (!column.maskingFunction.empty()) {
        out += "; ";
        appendColumnHead(out, table, "alter column", column.name);
        out += " add";
        appendMasked(out, column);
    }
}

} // namespace

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    }
    return out;
}

TypeClass typeClass(std::string_view loweredType)
{
    // Alias and CLR types carry their size in the type.
    const SqlType *type = findSqlType(loweredType);
    return type ? type->size : TypeClass::NoSize;
}

bool isBuiltInType(std::string_view loweredType)
{
    return findSqlType(loweredType) != nullptr;
}

bool isRowversionType(std::string_view type)
{
    const SqlType *row = findSqlType(lowerAscii(type));
    return row && row->has(kRowversion);
}

void appendColumnStatement(std::string &out, ColumnStatement kind, const TableName &table,
                           const ColumnDescriptor &column)
{
    // SQL Server cannot alter a rowversion column; the walk says so instead of a line.
    if (kind == ColumnStatement::Alter && column.computed.empty() && isRowversionType(column.type))
        return;
    const std::size_t start = out.size();
    try {
        if (kind == ColumnStatement::Drop)
            appendDropColumn(out, table, column);
        else
            appendAddOrAlter(out, kind, table, column);
    } catch (...) {
        out.resize(start);
        throw;
    }
    std::size_t end = out.size();
    while (end > start && static_cast<unsigned char>(out[end - 1]) <= 32)
        --end;
    out.resize(end);
    out += ';';
}

std::string columnStatement(ColumnStatement kind, const TableName &table,
                            const ColumnDescriptor &column)
{
    std::string out;
    appendColumnStatement(out, kind, table, column);
    return out;
}

} // namespace sqlext
