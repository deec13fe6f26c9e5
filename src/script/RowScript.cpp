#include "RowScript.h"

#include "CopyText.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace sqlext {

namespace {

void checkValueCount(std::span<const CellRef> values, std::size_t fieldCount)
{
    if (values.size() < fieldCount)
        throw std::invalid_argument("fewer values than fields");
}

char *put(char *d, std::string_view text)
{
    copyText(d, text);
    return d + text.size();
}

// Room for one value's literal on the plain path below, with its separator.
std::size_t plainRoom(const CellRef &value)
{
    return value.text.size() + 5; // N'...' or ...E0 or NULL, and ','
}

// Writes the literal of a value that needs no pieces, fixes or conversions straight to d
// (byte for byte what appendLiteral writes), and returns its end; null for any other value,
// which then takes appendLiteral. Rows of such values are most rows: this saves a growth
// check per piece.
char *putPlainLiteral(char *d, LiteralKind kind, const CellRef &value)
{
    if (value.isNull)
        return put(d, "NULL");
    const std::string_view text = value.text;
    switch (kind) {
    case LiteralKind::Number:
        return isPlainNumber(text) ? put(d, text) : nullptr;
    case LiteralKind::Float:
        if (!isPlainNumber(text))
            return nullptr;
        d = put(d, text.front() == '+' ? text.substr(1) : text);
        if (text.find_first_of("Ee") == std::string_view::npos)
            d = put(d, "E0");
        return d;
    case LiteralKind::Bit: // the grid's True/False, or the digit
        if (text == "True" || text == "1")
            *d++ = '1';
        else if (text == "False" || text == "0")
            *d++ = '0';
        else
            return nullptr;
        return d;
    case LiteralKind::QuotedText:
    case LiteralKind::UnicodeText: {
        const bool unicode = kind == LiteralKind::UnicodeText;
        if (!isPlainText(text, unicode))
            return nullptr;
        if (unicode)
            *d++ = 'N';
        *d++ = '\'';
        d = put(d, text);
        *d++ = '\'';
        return d;
    }
    case LiteralKind::Real:
    case LiteralKind::Binary:
    case LiteralKind::Variant:
        break;
    }
    return nullptr;
}

// A line of plain literals written into room made at the end of out in one growth. A value
// that is not plain gives up the line: out is left as it was.
class PlainLine
{
public:
    PlainLine(std::string &out, std::size_t room)
        : m_out(out)
        , m_start(out.size())
    {
        out.resize(m_start + room);
        m_end = out.data() + m_start;
    }
    void put(char c) { *m_end++ = c; }
    void put(std::string_view text) { m_end = sqlext::put(m_end, text); }
    bool literal(LiteralKind kind, const CellRef &value)
    {
        m_end = putPlainLiteral(m_end, kind, value);
        if (!m_end)
            m_out.resize(m_start);
        return m_end != nullptr;
    }
    bool finish()
    {
        m_out.resize(std::size_t(m_end - m_out.data()));
        return true;
    }

private:
    std::string &m_out;
    std::size_t m_start;
    char *m_end = nullptr;
};

} // namespace

LiteralKind literalKind(const FieldInfo &field)
{
    const std::string_view sqlType = field.sqlType;
    const SqlType *type = findSqlType(sqlType);
    // Built-in CLR values are bytes whatever field type the driver gave them.
    if (type && type->has(kClrBuiltIn))
        return type->literal;
    switch (field.type) {
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftOraBlob:
        return LiteralKind::Binary;
    case ftBoolean:
        return LiteralKind::Bit;
    case ftFloat:
        return type && type->literal == LiteralKind::Real ? LiteralKind::Real : LiteralKind::Float;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftCurrency:
    case ftLargeint:
        return LiteralKind::Number;
    default:
        break;
    }
    if (type && type->literal == LiteralKind::Variant)
        return LiteralKind::Variant;
    if ((type && type->has(kUnicode)) || (sqlType.empty() && field.type == ftWideString))
        return LiteralKind::UnicodeText;
    return LiteralKind::QuotedText;
}

void appendLiteral(std::string &out, LiteralKind kind, const CellRef &value)
{
    if (value.isNull) {
        appendNullLiteral(out);
        return;
    }
    switch (kind) {
    case LiteralKind::Number:
        appendNumberLiteral(out, value.text);
        break;
    case LiteralKind::Float:
    case LiteralKind::Real:
        appendFloatLiteral(out, value.text, kind == LiteralKind::Real);
        break;
    case LiteralKind::Bit:
        appendBitLiteral(out, value.text);
        break;
    case LiteralKind::QuotedText:
        appendStringLiteral(out, value.text, false);
        break;
    case LiteralKind::UnicodeText:
        appendStringLiteral(out, value.text, true);
        break;
    case LiteralKind::Binary:
        appendBinaryLiteral(out, value.text);
        break;
    case LiteralKind::Variant:
        appendVariantLiteral(out, value.text);
        break;
    }
}

RowScripter::RowScripter(TableName table, std::vector<FieldInfo> fields,
                         const std::vector<std::string> &keyNames)
    : m_fields(std::move(fields))
{
    const std::size_t n = m_fields.size();
    m_key.resize(n);
    m_kinds.reserve(n);
    m_names.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        const FieldInfo &f = m_fields[j];
        for (const std::string &key : keyNames) {
            if (key == f.name) {
                m_key[j] = true;
                break;
            }
        }
        m_kinds.push_back(literalKind(f));
        m_names.push_back(quoteIdentifier(f.name));
        // The server fills rowversion and computed columns itself.
        if (!f.rowversion && !f.computed)
            m_insertFields.push_back(j);
        if (m_key[j])
            m_keyFields.push_back(j);
        else if (!f.identity && !f.computed && !f.rowversion)
            m_setFields.push_back(j);
    }

    const std::string quotedTable = quoteTableName(table);
    m_insertHead = "insert into ";
    m_insertHead += quotedTable;
    if (m_insertFields.empty()) {
        m_insertHead += " default values";
    } else {
        m_insertHead += '(';
        for (std::size_t i = 0; i < m_insertFields.size(); ++i) {
            if (i > 0)
                m_insertHead += ',';
            m_insertHead += m_names[m_insertFields[i]];
        }
        m_insertHead += ") values(";
    }
    m_updateHead = "update ";
    m_updateHead += quotedTable;
    m_updateHead += " set ";
    m_deleteHead = "delete from ";
    m_deleteHead += quotedTable;
    m_deleteHead += " where ";
}

RowScriptProblem RowScripter::problem(RowStatement kind) const
{
    if (kind == RowStatement::Insert)
        return RowScriptProblem::None;
    if (m_keyFields.empty())
        return RowScriptProblem::NoKey;
    if (kind == RowStatement::Update && m_setFields.empty())
        return RowScriptProblem::NoSettableColumn;
    return RowScriptProblem::None;
}

std::vector<std::size_t> RowScripter::fieldsRead(RowStatement kind) const
{
    switch (kind) {
    case RowStatement::Insert:
        return m_insertFields;
    case RowStatement::Update: {
        std::vector<std::size_t> fields;
        std::merge(m_setFields.begin(), m_setFields.end(), m_keyFields.begin(), m_keyFields.end(),
                   std::back_inserter(fields));
        return fields;
    }
    case RowStatement::Delete:
        return m_keyFields;
    }
    return {};
}

void RowScripter::append(std::string &out, RowStatement kind,
                         std::span<const CellRef> values) const
{
    switch (kind) {
    case RowStatement::Insert:
        appendInsert(out, values);
        break;
    case RowStatement::Update:
        appendUpdate(out, values);
        break;
    case RowStatement::Delete:
        appendDelete(out, values);
        break;
    }
}

void RowScripter::appendInsert(std::string &out, std::span<const CellRef> values) const
{
    checkValueCount(values, m_fields.size());
    out += m_insertHead;
    if (m_insertFields.empty()) {
        out += ';';
        return;
    }
    if (appendPlainInsert(out, values))
        return;
    bool first = true;
    for (const std::size_t j : m_insertFields) {
        if (!first)
            out += ',';
        first = false;
        appendLiteral(out, m_kinds[j], values[j]);
    }
    out += ");";
}

bool RowScripter::appendPlainInsert(std::string &out, std::span<const CellRef> values) const
{
    std::size_t room = 2;
    for (const std::size_t j : m_insertFields)
        room += plainRoom(values[j]);
    PlainLine line(out, room);
    bool first = true;
    for (const std::size_t j : m_insertFields) {
        if (!first)
            line.put(',');
        first = false;
        if (!line.literal(m_kinds[j], values[j]))
            return false;
    }
    line.put(");");
    return line.finish();
}

void RowScripter::appendUpdate(std::string &out, std::span<const CellRef> values) const
{
    checkValueCount(values, m_fields.size());
    // A statement without a WHERE or SET list would not run, or would touch every row.
    if (problem(RowStatement::Update) != RowScriptProblem::None)
        throw std::logic_error("update asked for without a key or a settable column");
    out += m_updateHead;
    if (appendPlainUpdate(out, values))
        return;
    bool first = true;
    for (const std::size_t j : m_setFields) {
        if (!first)
            out += ',';
        first = false;
        out += m_names[j];
        out += '=';
        appendLiteral(out, m_kinds[j], values[j]);
    }
    out += " where ";
    appendWhere(out, values);
    out += ';';
}

bool RowScripter::appendPlainUpdate(std::string &out, std::span<const CellRef> values) const
{
    std::size_t room = 8; // " where ", ';'
    for (const std::size_t j : m_setFields)
        room += m_names[j].size() + 1 + plainRoom(values[j]);
    for (const std::size_t j : m_keyFields)
        room += 5 + m_names[j].size() + 8 + plainRoom(values[j]); // " and ", " is null"
    PlainLine line(out, room);
    bool first = true;
    for (const std::size_t j : m_setFields) {
        if (!first)
            line.put(',');
        first = false;
        line.put(m_names[j]);
        line.put('=');
        if (!line.literal(m_kinds[j], values[j]))
            return false;
    }
    line.put(" where ");
    first = true;
    for (const std::size_t j : m_keyFields) {
        if (!first)
            line.put(" and ");
        first = false;
        line.put(m_names[j]);
        if (values[j].isNull) {
            line.put(" is null");
            continue;
        }
        line.put('=');
        if (!line.literal(m_kinds[j], values[j]))
            return false;
    }
    line.put(';');
    return line.finish();
}

void RowScripter::appendDelete(std::string &out, std::span<const CellRef> values) const
{
    checkValueCount(values, m_fields.size());
    if (problem(RowStatement::Delete) != RowScriptProblem::None)
        throw std::logic_error("delete asked for without a key");
    out += m_deleteHead;
    appendWhere(out, values);
    out += ';';
}

void RowScripter::appendWhere(std::string &out, std::span<const CellRef> values) const
{
    bool first = true;
    for (const std::size_t j : m_keyFields) {
        if (!first)
            out += " and ";
        first = false;
        out += m_names[j];
        if (values[j].isNull) {
            out += " is null";
        } else {
            out += '=';
            appendLiteral(out, m_kinds[j], values[j]);
        }
    }
}

std::string rowStatement(RowStatement kind, const TableName &table,
                         const std::vector<FieldInfo> &fields,
                         const std::vector<std::string> &keyNames, std::span<const CellRef> values)
{
    const RowScripter scripter(table, fields, keyNames);
    std::string out;
    if (scripter.problem(kind) == RowScriptProblem::None)
        scripter.append(out, kind, values);
    return out;
}

} // namespace sqlext
