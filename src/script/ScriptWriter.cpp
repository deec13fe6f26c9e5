#include "ScriptWriter.h"

#include <algorithm>
#include <stdexcept>

namespace sqlext {

namespace {

constexpr std::string_view kGo = "go";

} // namespace

void ScriptFrame::writeLine(LineOut &out, std::string_view text)
{
    out.beginLine() += text;
    out.endLine();
    m_lastWasGo = text == kGo;
}

void ScriptFrame::begin(LineOut &out)
{
    if (m_options.transaction) {
        // xact_abort: any run-time error rolls the whole transaction back and ends the batch.
        writeLine(out, "set xact_abort on;");
        writeLine(out, "begin transaction;");
    }
}

void ScriptFrame::statementDone(LineOut &out)
{
    m_lastWasGo = false;
    ++m_statements;
    if (m_options.goEvery <= 0 || m_statements % std::size_t(m_options.goEvery) != 0)
        return;
    writeLine(out, kGo);
    if (m_options.transaction) {
        // After a rolled-back transaction the later batches would run one by one without
        // it; noexec makes the server only compile them.
        writeLine(out, "if @@trancount = 0 set noexec on;");
        m_guarded = true;
    }
}

void ScriptFrame::end(LineOut &out, bool finalGo)
{
    if (m_options.transaction)
        writeLine(out, "commit transaction;");
    if ((m_options.goEvery > 0 || finalGo) && !m_lastWasGo)
        writeLine(out, kGo);
    if (m_guarded)
        writeLine(out, "set noexec off;");
}

RowScriptWriter::RowScriptWriter(const RowScripter &scripter, RowStatement kind,
                                 const TableName &table, const ScriptOptions &options)
    : m_scripter(scripter)
    , m_kind(kind)
    , m_frame(options)
    , m_transaction(options.transaction)
    , m_table(quoteTableName(table))
{
    m_problem = scripter.problem(kind);
    if (kind != RowStatement::Insert)
        return;
    const auto &fields = scripter.fields();
    const auto &inserted = scripter.insertFields();
    const bool defaultValues = inserted.empty();
    m_identity =
        options.identityInsert && std::any_of(inserted.begin(), inserted.end(),
                                              [&](std::size_t j) { return fields[j].identity; });
    if (options.upsert || options.rerunnable) {
        // Both look the row up by its key.
        if (scripter.problem(RowStatement::Delete) == RowScriptProblem::NoKey) {
            m_problem = RowScriptProblem::NoKey;
            return;
        }
        // An upsert with nothing to set is an insert of a row that is not there yet.
        m_form = options.upsert && scripter.problem(RowStatement::Update) == RowScriptProblem::None
                     ? Form::Upsert
                     : Form::Guarded;
    } else if (options.batchRows > 1 && !defaultValues) {
        m_form = Form::Batch;
        m_batchRows = std::size_t(std::min(options.batchRows, kMaxBatchRows));
    }
}

void RowScriptWriter::begin(LineOut &out)
{
    m_frame.begin(out);
    if (m_identity) {
        std::string line = "set identity_insert ";
        line += m_table;
        line += " on;";
        m_frame.writeLine(out, line);
    }
}

void RowScriptWriter::appendExistsHead(std::string &line, std::string_view head,
                                       std::span<const CellRef> values) const
{
    line += head;
    line += m_table;
    line += " where ";
    m_scripter.appendWhere(line, values);
    line += ") ";
}

void RowScriptWriter::row(LineOut &out, std::span<const CellRef> values)
{
    switch (m_form) {
    case Form::Plain:
        m_scripter.append(out.beginLine(), m_kind, values);
        break;
    case Form::Batch: {
        if (m_inBatch == 0) {
            m_open = &out.beginLine();
            const std::string &head = m_scripter.insertHead();
            m_open->append(head, 0, head.size() - 1); // without the '(' of the first row
        } else {
            *m_open += ',';
            out.endLine();
            m_open = &out.beginLine();
        }
        appendBatchRow(*m_open, values); // the ';' comes when the statement ends
        if (++m_inBatch == m_batchRows)
            closeBatch(out);
        return;
    }
    case Form::Guarded: {
        std::string &line = out.beginLine();
        appendExistsHead(line, "if not exists (select * from ", values);
        m_scripter.appendInsert(line, values);
        break;
    }
    case Form::Upsert: {
        std::string &line = out.beginLine();
        appendExistsHead(line, "if exists (select * from ", values);
        m_scripter.appendUpdate(line, values);
        line.back() = ' '; // the update's ';'
        line += "else ";
        m_scripter.appendInsert(line, values);
        break;
    }
    }
    out.endLine();
    m_frame.statementDone(out);
}

void RowScriptWriter::appendBatchRow(std::string &line, std::span<const CellRef> values) const
{
    if (values.size() < m_scripter.fields().size())
        throw std::invalid_argument("fewer values than fields");
    line += '(';
    bool first = true;
    for (const std::size_t j : m_scripter.insertFields()) {
        if (!first)
            line += ',';
        first = false;
        const LiteralKind kind = m_scripter.kind(j);
        // A VALUES list gives each column one type, the highest of its rows' types: the
        // CAST(... AS int), CAST(... AS nvarchar(5)) of sql_variant values would convert to
        // it. As sql_variant every row keeps its base type.
        const bool variant = kind == LiteralKind::Variant && !values[j].isNull;
        if (variant)
            line += "CAST(";
        appendLiteral(line, kind, values[j]);
        if (variant)
            line += " AS sql_variant)";
    }
    line += ')';
}

void RowScriptWriter::closeBatch(LineOut &out)
{
    *m_open += ';';
    m_open = nullptr;
    m_inBatch = 0;
    out.endLine();
    m_frame.statementDone(out);
}

void RowScriptWriter::end(LineOut &out)
{
    if (m_inBatch > 0)
        closeBatch(out);
    std::string identityOff;
    if (m_identity) {
        identityOff = "set identity_insert ";
        identityOff += m_table;
        identityOff += " off;";
    }
    // In a transaction with xact_abort a failing line ends its batch, so the off line gets
    // a batch of its own after the end (and after "set noexec off;"); else a failed run would
    // leave identity insert on for the rest of the session.
    const bool late = !identityOff.empty() && m_transaction;
    if (!identityOff.empty() && !late)
        m_frame.writeLine(out, identityOff);
    m_frame.end(out, late);
    if (late)
        m_frame.writeLine(out, identityOff);
}

ColumnScriptWriter::ColumnScriptWriter(ColumnStatement kind, const TableName &table,
                                       const ScriptOptions &options)
    : m_kind(kind)
    , m_table(table)
    , m_tableText(quoteTableName(table))
    , m_guarded(options.rerunnable && kind != ColumnStatement::Alter)
    , m_frame(options)
{}

namespace {

// True when a column line holds more than one statement ("...; alter table ...;"): a ';'
// before the last character, outside string literals and bracketed names.
bool severalStatements(std::string_view line)
{
    char closing = 0; // the quote or bracket being inside of
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const char c = line[i];
        if (closing) {
            if (c == closing) {
                if (line[i + 1] == closing)
                    ++i; // doubled: still inside
                else
                    closing = 0;
            }
        } else if (c == '\'') {
            closing = '\'';
        } else if (c == '[') {
            closing = ']';
        } else if (c == ';') {
            return true;
        }
    }
    return false;
}

} // namespace

bool ColumnScriptWriter::column(LineOut &out, const ColumnDescriptor &column)
{
    // Composed apart first, so that a refused column leaves no partial line behind.
    m_statement.clear();
    appendColumnStatement(m_statement, m_kind, m_table, column);
    if (m_statement.empty())
        return false;
    m_line.clear();
    if (m_guarded) {
        // col_length is NULL exactly when the table has no such column.
        m_line += "if col_length(";
        appendStringLiteral(m_line, m_tableText, true);
        m_line += ", ";
        appendStringLiteral(m_line, column.name, true);
        m_line += m_kind == ColumnStatement::Add ? ") is null " : ") is not null ";
    }
    // The guard has to cover every statement of the line (a drop of the column's
    // constraints comes before the drop of the column).
    const bool block = m_guarded && severalStatements(m_statement);
    if (block)
        m_line += "begin ";
    m_line += m_statement;
    if (block)
        m_line += " end;";
    out.beginLine() += m_line;
    out.endLine();
    m_frame.statementDone(out);
    return true;
}

} // namespace sqlext
