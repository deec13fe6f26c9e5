#include "ScriptWalk.h"

#include "Messages.h"
#include "ScriptWriter.h"

#include <algorithm>

namespace sqlext {

namespace {

// Collects the lines, joined by the line break, and hands them to the sink in large chunks when
// there is one.
class LineWriter : public LineOut
{
public:
    LineWriter(ScriptResult &result, const ScriptSink &sink, std::string_view lineBreak = "\n")
        : m_result(result)
        , m_sink(sink)
        , m_lineBreak(lineBreak)
    {}

    // The text to append the next line to, after its separator.
    std::string &beginLine() override
    {
        if (m_result.lineCount > 0 || m_flushedAny)
            m_result.text += m_lineBreak;
        return m_result.text;
    }

    // The number of lines to come, when known: the held text is then sized from its first
    // lines, so that a large script does not grow by copying itself (which would need the
    // old and the new buffer at once).
    void expectLines(std::size_t count) { m_expected = count; }

    void endLine() override
    {
        ++m_result.lineCount;
        if (m_sink) {
            if (m_result.text.size() >= kChunk)
                flush();
        } else if (m_result.lineCount == kSampleLines ||
                   (m_result.lineCount > kSampleLines &&
                    m_result.text.capacity() - m_result.text.size() < kChunk)) {
            sizeForRemainingLines();
        }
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
    // A quarter more than the lines so far predict: pages that are never written cost no
    // memory, a buffer that turns out too small costs a copy.
    void sizeForRemainingLines()
    {
        std::string &text = m_result.text;
        const std::size_t done = m_result.lineCount;
        if (m_expected <= done)
            return;
        const std::size_t perLine = text.size() / done + 1;
        const std::size_t wanted = text.size() + (m_expected - done) * perLine / 4 * 5 + kChunk;
        if (wanted > text.capacity())
            text.reserve(std::max(wanted, text.size() + text.size() / 8));
    }

    static constexpr std::size_t kChunk = std::size_t(1) << 20;
    static constexpr std::size_t kSampleLines = 256;
    std::size_t m_expected = 0;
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

// The frame of both walks: an empty selection gives only its message; a failure is taken
// into the result; the lines left are handed to the sink.
template <typename Body>
ScriptResult walkSelection(RowSource &source, const ScriptSink &sink, std::string_view lineBreak,
                           std::string_view emptyMessage, Body body)
{
    ScriptResult result;
    LineWriter writer(result, sink, lineBreak);
    try {
        const std::size_t count = source.selectedCount();
        if (count == 0) {
            result.message = std::string(emptyMessage);
            return result;
        }
        body(writer, result, count);
    } catch (const std::exception &e) {
        takeFailure(result, e);
    }
    writer.flush();
    return result;
}

} // namespace

ScriptResult composeColumnScript(ColumnStatement kind, const TableName &table, RowSource &source,
                                 const ScriptSink &sink,
                                 const std::vector<ColumnDescriptor> &catalogue,
                                 const ScriptOptions &options, std::string_view lineBreak)
{
    return walkSelection(
        source, sink, lineBreak, messages::kNoColumnSelected,
        [&](LineWriter &writer, ScriptResult &result, std::size_t count) {
            ColumnScriptWriter columns(kind, table, options);
            columns.begin(writer);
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
                if (!columns.column(writer, column)) {
                    notAltered += notAltered.empty() ? "" : "、";
                    notAltered += column.name;
                }
            }
            columns.end(writer);
            if (!notAltered.empty())
                result.message = std::string(messages::kRowversionNotAltered) + notAltered;
        });
}

ScriptResult composeRowScript(RowStatement kind, const TableName &table, RowSource &source,
                              const std::vector<std::string> &keyNames, const ScriptSink &sink,
                              const ScriptOptions &options, std::string_view lineBreak)
{
    return walkSelection(source, sink, lineBreak, messages::kNoRowSelected,
                         [&](LineWriter &writer, ScriptResult &result, std::size_t count) {
                             const RowScripter scripter(table, source.fields(), keyNames);
                             RowScriptWriter rows(scripter, kind, table, options);
                             switch (rows.problem()) {
                             case RowScriptProblem::NoKey:
                                 result.message = std::string(messages::kNoKey);
                                 return;
                             case RowScriptProblem::NoSettableColumn:
                                 result.message = std::string(messages::kNoSettableColumn);
                                 return;
                             case RowScriptProblem::None:
                                 break;
                             }
                             const std::size_t fieldCount = scripter.fields().size();
                             writer.expectLines(count);
                             std::vector<CellRef> values(fieldCount);
                             rows.begin(writer);
                             for (std::size_t i = 0; i < count; ++i) {
                                 source.moveToSelected(i);
                                 for (std::size_t j = 0; j < fieldCount; ++j)
                                     values[j] = source.value(j);
                                 rows.row(writer, values);
                             }
                             rows.end(writer);
                         });
}

} // namespace sqlext
