#pragma once

// The walk over a selection: one statement line per selected row, in the selection's order.

#include "ColumnScript.h"
#include "Field.h"
#include "Quote.h"
#include "RowScript.h"
#include "ScriptOptions.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sqlext {

// A failure as the user sees it: the server's message, SQLSTATE and native error code.
struct ScriptError
{
    std::string message;
    std::string sqlState; // empty when the failure did not come from the server
    int nativeCode = 0;
};

// What a row source throws when it cannot deliver a row; other std::exceptions are taken
// with their what() text only.
class ScriptFailure : public std::runtime_error
{
public:
    explicit ScriptFailure(ScriptError error)
        : std::runtime_error(error.message)
        , m_error(std::move(error))
    {}
    const ScriptError &error() const { return m_error; }

private:
    ScriptError m_error;
};

// The selected rows of a grid (or all rows of a table), seen one at a time.
class RowSource
{
public:
    virtual ~RowSource() = default;

    virtual std::size_t selectedCount() const = 0;
    // Make the index-th selected row (0-based, selection order) the current row.
    virtual void moveToSelected(std::size_t index) = 0;
    // The fields of every row, in field order.
    virtual const std::vector<FieldInfo> &fields() const = 0;
    // Value of a field of the current row.
    virtual CellRef value(std::size_t field) const = 0;
};

struct ScriptResult
{
    std::string text; // the pane's lines joined by the line break asked for
    std::size_t lineCount = 0;
    std::optional<std::string> message; // information message, caption messages::kCaption
    std::optional<ScriptError> error;   // a failure mid-walk; text keeps the lines before it
};

// Receives finished text in chunks when given; the result's text then stays empty
// (for writing a whole table without holding it in memory).
using ScriptSink = std::function<void(std::string_view chunk)>;

// Column statements: the fields "列名", "类型", "长度", "标度", "允许空" are read by name
// (drop reads "列名" only); a missing one is a failure naming it. The rest of what makes a
// column (identity, computed definition, defaults, constraints, collation, ...) comes from
// catalogue, the table's descriptors as loaded, matched by column name. Rowversion columns
// get no alter line; the result's message names them. lineBreak separates the lines (the
// command line writes CR LF on Windows).
ScriptResult composeColumnScript(ColumnStatement kind, const TableName &table, RowSource &source,
                                 const ScriptSink &sink = {},
                                 const std::vector<ColumnDescriptor> &catalogue = {},
                                 const ScriptOptions &options = {},
                                 std::string_view lineBreak = "\n");

// Row statements: keyNames are the key column names (exact match). Script options
// (ScriptOptions.h) that need a key refuse a table without one with the no-key message.
// lineBreak separates the lines, as for column statements.
ScriptResult composeRowScript(RowStatement kind, const TableName &table, RowSource &source,
                              const std::vector<std::string> &keyNames,
                              const ScriptSink &sink = {}, const ScriptOptions &options = {},
                              std::string_view lineBreak = "\n");

} // namespace sqlext
