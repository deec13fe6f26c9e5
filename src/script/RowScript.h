#pragma once

// Row statements (insert, update, delete) for one row of a table.

#include "Field.h"
#include "Quote.h"
#include "SqlType.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sqlext {

enum class RowStatement { Insert, Update, Delete };

LiteralKind literalKind(const FieldInfo &field);

// One value as a literal: NULL, or by its kind.
void appendLiteral(std::string &out, LiteralKind kind, const CellRef &value);

// Why a statement kind cannot be written for a table at all.
enum class RowScriptProblem { None, NoKey, NoSettableColumn };

// Statement composition for one table: names, kinds and key marks are worked out once,
// then every row only appends its values.
class RowScripter
{
public:
    // A field is a key column when its name equals one of keyNames exactly.
    RowScripter(TableName table, std::vector<FieldInfo> fields,
                const std::vector<std::string> &keyNames);

    const std::vector<FieldInfo> &fields() const { return m_fields; }
    bool isKey(std::size_t field) const { return m_key[field]; }

    // NoKey for update/delete without a key column, NoSettableColumn for an update whose
    // SET list would be empty.
    RowScriptProblem problem(RowStatement kind) const;
    // The fields whose values a statement of this kind writes, in field order: a caller
    // that reads rows from a server needs to fetch only these.
    std::vector<std::size_t> fieldsRead(RowStatement kind) const;

    // Append one line (ending in ';', no line break). values[j] belongs to fields()[j].
    // Update and delete throw std::logic_error unless problem(kind) is None.
    void append(std::string &out, RowStatement kind, std::span<const CellRef> values) const;
    void appendInsert(std::string &out, std::span<const CellRef> values) const;
    void appendUpdate(std::string &out, std::span<const CellRef> values) const;
    void appendDelete(std::string &out, std::span<const CellRef> values) const;

    // The key predicate alone ("id=7 and ..."), for the script options' guards.
    void appendWhere(std::string &out, std::span<const CellRef> values) const;
    // "insert into [t](a,b) values(", or "insert into [t] default values".
    const std::string &insertHead() const { return m_insertHead; }
    // The fields whose values an insert carries, in field order, and how each is written.
    const std::vector<std::size_t> &insertFields() const { return m_insertFields; }
    LiteralKind kind(std::size_t field) const { return m_kinds[field]; }

private:
    // The line of a row whose every literal is plain, written in one growth; false (and
    // nothing written) when some value needs the general path.
    bool appendPlainInsert(std::string &out, std::span<const CellRef> values) const;
    bool appendPlainUpdate(std::string &out, std::span<const CellRef> values) const;

    std::vector<FieldInfo> m_fields;
    std::vector<bool> m_key;
    std::vector<LiteralKind> m_kinds;
    std::vector<std::string> m_names;        // quoted field names
    std::vector<std::size_t> m_insertFields; // fields in the insert, in field order
    std::vector<std::size_t> m_setFields;
    std::vector<std::size_t> m_keyFields;
    std::string m_insertHead; // "insert into [t](a,b) values("
    std::string m_updateHead; // "update [t] set "
    std::string m_deleteHead; // "delete from [t] where "
};

// One-off helper: a whole line for one row; empty when problem(kind) is not None.
std::string rowStatement(RowStatement kind, const TableName &table,
                         const std::vector<FieldInfo> &fields,
                         const std::vector<std::string> &keyNames,
                         std::span<const CellRef> values);

} // namespace sqlext
