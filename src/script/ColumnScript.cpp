#include "ColumnScript.h"

#include <algorithm>

namespace sqlext {

namespace {

bool isDigits(std::string_view text)
{
    return !text.empty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A length or scale goes into the declaration only as a plain non-negative number.
void appendNumber(std::string &out, std::string_view text, std::string_view what,
                  const ColumnDescriptor &column)
{
    if (!isDigits(text)) {
        throw ColumnScriptError("字段 " + column.name + " 的" + std::string(what) + "“" +
                                std::string(text) + "”不是有效的数字。");
    }
    out += text;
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
    if (loweredType == "char" || loweredType == "varchar" || loweredType == "nchar" ||
        loweredType == "nvarchar" || loweredType == "binary" || loweredType == "varbinary")
        return TypeClass::Length;
    if (loweredType == "decimal" || loweredType == "numeric")
        return TypeClass::PrecisionScale;
    if (loweredType == "time" || loweredType == "datetime2" || loweredType == "datetimeoffset")
        return TypeClass::Scale;
    // The listed built-in types, and alias and CLR types, which carry their size in the type.
    return TypeClass::NoSize;
}

void appendColumnStatement(std::string &out, ColumnStatement kind, const TableName &table,
                           const ColumnDescriptor &column)
{
    const std::size_t start = out.size();
    out += "alter table ";
    appendTableName(out, table);
    if (kind == ColumnStatement::Drop) {
        out += " drop column ";
        appendIdentifier(out, column.name);
    } else {
        out += kind == ColumnStatement::Add ? " add " : " alter column ";
        appendIdentifier(out, column.name);
        out += ' ';
        const std::string type = lowerAscii(column.type);
        if (type.empty())
            throw ColumnScriptError("字段 " + column.name + " 没有类型。");
        appendIdentifier(out, type);
        const TypeClass cls = typeClass(type);
        switch (cls) {
        case TypeClass::NoSize:
            break;
        case TypeClass::Length:
            out += '(';
            if (column.length == "-1")
                out += "max";
            else
                appendNumber(out, column.length, "长度", column);
            out += ')';
            break;
        case TypeClass::PrecisionScale:
            out += '(';
            appendNumber(out, column.length, "长度", column);
            out += ',';
            appendNumber(out, column.scale, "标度", column);
            out += ')';
            break;
        case TypeClass::Scale:
            out += '(';
            appendNumber(out, column.scale, "标度", column);
            out += ')';
            break;
        }
        // Sized declarations are followed by ") " and, in alter lines, one more blank.
        out += ' ';
        if (cls != TypeClass::NoSize && kind == ColumnStatement::Alter)
            out += ' ';
        out += column.nullable == "1" ? "null" : "not null";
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
