#include "ScriptWalk.h"

#include "Messages.h"

#include <algorithm>

namespace sqlext {

namespace {

// Collects the lines, joined by "\n", and hands them to the sink in large chunks when there
// is one.
class LineWriter
{
public:
    LineWriter(ScriptResult &result, const ScriptSink &sink, std::string_view lineBreak = "\n")
        : m_result(result)
        , m_sink(sink)
        , m_lineBreak(lineBreak)
    {}

    // The text to append the next line to, after its separator.
    std::string &beginLine()
    {
        if (m_result.lineCount > 0 || m_flushedAny)
            m_result.text += m_lineBreak;
        return m_result.text;
    }

    void endLine()
    {
        ++m_result.lineCount;
        if (m_sink && m_result.text.size() >= kChunk)
            flush();
    }

    void flush()
    {
        if (!m_sink || m_result.text.empty())
            return;
        m_sink(m_result.text);
        m_result.text.clear();
        m_flushedAny = true;
    }

private:
    static constexpr std::size_t kChunk = std::size_t(1) << 20;
    ScriptResult &m_result;
    const ScriptSink &m_sink;
    std::string_view m_lineBreak;
    bool m_flushedAny = false;
};

void takeFailure(ScriptResult &result, const std::exception &e)
{
    if (const auto *failure = dynamic_cast<const ScriptFailure *>(&e))
        result.error = failure->error();
    else
        result.error = ScriptError{e.what(), {}, 0};
}

std::size_t fieldIndex(const std::vector<FieldInfo> &fields, std::string_view name)
{
    for (std::size_t j = 0; j < fields.size(); ++j) {
        if (fields[j].name == name)
            return j;
    }
    throw ScriptFailure(ScriptError{"找不到字段“" + std::string(name) + "”。", {}, 0});
}

std::string readText(const RowSource &source, const std::vector<FieldInfo> &fields,
                     std::string_view name)
{
    const CellRef cell = source.value(fieldIndex(fields, name));
    return cell.isNull ? std::string() : std::string(cell.text);
}

} // namespace

ScriptResult composeColumnScript(ColumnStatement kind, const TableName &table, RowSource &source,
                                 const ScriptSink &sink,
                                 const std::vector<ColumnDescriptor> &catalogue,
                                 std::string_view lineBreak)
{
    ScriptResult result;
    LineWriter writer(result, sink, lineBreak);
    try {
        const std::size_t count = source.selectedCount();
        if (count == 0) {
            result.message = std::string(messages::kNoColumnSelected);
            return result;
        }
        std::string notAltered; // rowversion columns, which SQL Server cannot alter
        for (std::size_t i = 0; i < count; ++i) {
            source.moveToSelected(i);
            const std::vector<FieldInfo> &fields = source.fields();
            std::string name = readText(source, fields, kColumnNameField);
            const auto known =
                std::find_if(catalogue.begin(), catalogue.end(),
                             [&](const ColumnDescriptor &c) { return c.name == name; });
            ColumnDescriptor column = known == catalogue.end() ? ColumnDescriptor{} : *known;
            column.name = std::move(name);
            if (kind != ColumnStatement::Drop) {
                column.type = readText(source, fields, kTypeField);
                column.length = readText(source, fields, kLengthField);
                column.scale = readText(source, fields, kScaleField);
                column.nullable = readText(source, fields, kNullableField);
            }
            // Compose apart first, so that a refused row leaves no partial line behind.
            std::string line = columnStatement(kind, table, column);
            if (line.empty()) {
                notAltered += notAltered.empty() ? "" : "、";
                notAltered += column.name;
                continue;
            }
            writer.beginLine() += line;
            writer.endLine();
        }
        if (!notAltered.empty())
            result.message = std::string(messages::kRowversionNotAltered) + notAltered;
    } catch (const std::exception &e) {
        takeFailure(result, e);
    }
    writer.flush();
    return result;
}

ScriptResult composeRowScript(RowStatement kind, const TableName &table, RowSource &source,
                              const std::vector<std::string> &keyNames, const ScriptSink &sink)
{
    ScriptResult result;
    LineWriter writer(result, sink);
    try {
        const std::size_t count = source.selectedCount();
        if (count == 0) {
            result.message = std::string(messages::kNoRowSelected);
            return result;
        }
        const RowScripter scripter(table, source.fields(), keyNames);
        switch (scripter.problem(kind)) {
        case RowScriptProblem::NoKey:
            result.message = std::string(messages::kNoKey);
            return result;
        case RowScriptProblem::NoSettableColumn:
            result.message = std::string(messages::kNoSettableColumn);
            return result;
        case RowScriptProblem::None:
            break;
        }
        const std::size_t fieldCount = scripter.fields().size();
        std::vector<CellRef> values(fieldCount);
        for (std::size_t i = 0; i < count; ++i) {
            source.moveToSelected(i);
            for (std::size_t j = 0; j < fieldCount; ++j)
                values[j] = source.value(j);
            scripter.append(writer.beginLine(), kind, values);
            writer.endLine();
        }
    } catch (const std::exception &e) {
        takeFailure(result, e);
    }
    writer.flush();
    return result;
}

} // namespace sqlext
