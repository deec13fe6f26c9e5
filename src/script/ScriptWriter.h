#pragma once

// Writes the statements of a script under its options (ScriptOptions.h): the plain lines
// of RowScripter and appendColumnStatement, guarded, merged or framed as the options ask.

#include "ColumnScript.h"
#include "Field.h"
#include "Quote.h"
#include "RowScript.h"
#include "ScriptOptions.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace sqlext {

// Where lines go. beginLine() gives the text to append the next line to (after whatever
// separator the receiver puts between lines); endLine() finishes it.
class LineOut
{
public:
    virtual ~LineOut() = default;
    virtual std::string &beginLine() = 0;
    virtual void endLine() = 0;
};

// The lines around the statements: transaction, go lines, and a guard after each go so
// that batches after a failed (and so rolled back) transaction do not run on their own.
class ScriptFrame
{
public:
    explicit ScriptFrame(const ScriptOptions &options)
        : m_options(options)
    {}

    void begin(LineOut &out);
    // After each finished statement: a go line when one is due.
    void statementDone(LineOut &out);
    // finalGo: end with a go line even without go lines on.
    void end(LineOut &out, bool finalGo = false);
    void writeLine(LineOut &out, std::string_view text);

private:
    ScriptOptions m_options;
    std::size_t m_statements = 0;
    bool m_lastWasGo = false;
    bool m_guarded = false;
};

class RowScriptWriter
{
public:
    // scripter and table must outlive the writer.
    RowScriptWriter(const RowScripter &scripter, RowStatement kind, const TableName &table,
                    const ScriptOptions &options);

    // NoKey also when the options need a key for inserts (re-runnable, upsert).
    RowScriptProblem problem() const { return m_problem; }

    // begin, then row per row, then end; problem() must be None.
    void begin(LineOut &out);
    void row(LineOut &out, std::span<const CellRef> values);
    void end(LineOut &out);

private:
    enum class Form { Plain, Batch, Guarded, Upsert };

    void closeBatch(LineOut &out);
    void appendBatchRow(std::string &line, std::span<const CellRef> values) const;
    void appendExistsHead(std::string &line, std::string_view head,
                          std::span<const CellRef> values) const;

    const RowScripter &m_scripter;
    RowStatement m_kind;
    ScriptFrame m_frame;
    bool m_transaction = false;
    Form m_form = Form::Plain;
    RowScriptProblem m_problem = RowScriptProblem::None;
    std::string m_table; // quoted
    bool m_identity = false;
    std::size_t m_batchRows = 1;
    std::size_t m_inBatch = 0;
    std::string *m_open = nullptr; // the batch line still open
};

class ColumnScriptWriter
{
public:
    ColumnScriptWriter(ColumnStatement kind, const TableName &table, const ScriptOptions &options);

    void begin(LineOut &out) { m_frame.begin(out); }
    // Throws ColumnScriptError before writing anything when the column cannot be written;
    // false when the column has no line of this kind (alter of a rowversion column).
    bool column(LineOut &out, const ColumnDescriptor &column);
    void end(LineOut &out) { m_frame.end(out); }

private:
    ColumnStatement m_kind;
    TableName m_table;
    std::string m_tableText; // the quoted name, as col_length's first argument
    bool m_guarded = false;
    ScriptFrame m_frame;
    std::string m_statement;
    std::string m_line;
};

} // namespace sqlext
