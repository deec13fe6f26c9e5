/*
 * Reads the command line into Options and refuses options that cannot apply to the chosen script.
 * run then connects, checks the database and the exact table name, opens the output, and writes
 * either column statements from the table's descriptors or row statements streamed block by block
 * from a query. The output is committed only when the script ends with code 0, and every failure,
 * including a thrown one, goes to err as one "sqlext:" line with exit code 1. The connection has
 * one active statement at a time, so descriptors and keys are opened before rows are streamed.
 */
#include "CommandLine.h"
#include "Trim.h"

#include "AllRows.h"
#include "CatalogueSql.h"
#include "Controller.h"
#include "FilteredRows.h"
#include "Loader.h"
#include "Messages.h"
#include "Odbc.h"
#include "Platform.h"
#include "Progress.h"
#include "RowScript.h"
#include "ScriptOutput.h"
#include "ScriptWalk.h"
#include "ScriptWriter.h"

#include <algorithm>
#include <ostream>

namespace sqlext::cli {

namespace {

// Matching is exact and case-sensitive: "Insert" is an unknown kind.
std::optional<ScriptKind> scriptKind(const std::string &text)
{
    static const std::pair<const char *, ScriptKind> kinds[] = {
        {"insert", ScriptKind::Insert},
        {"update", ScriptKind::Update},
        {"delete", ScriptKind::Delete},
        {"add-columns", ScriptKind::AddColumns},
        {"alter-columns", ScriptKind::AlterColumns},
        {"drop-columns", ScriptKind::DropColumns},
        {"upsert", ScriptKind::Upsert},
    };
    for (const auto &[name, kind] : kinds)
        if (text == name)
            return kind;
    return std::nullopt;
}

// The SQLSTATE part is added only when a state or a non-zero native code is given.
void writeError(std::ostream &err, const std::string &message, const std::string &sqlState = {},
                long nativeError = 0)
{
    err << "sqlext: " << message;
    if (!sqlState.empty() || nativeError != 0)
        err << " (SQLSTATE " << sqlState << ", native error " << nativeError << ')';
    err << '\n';
}

// The script options. No value when args[i] is none of them; false after a mistake (error
// set); true when taken (i moved past its value).
std::optional<bool> parseScriptOption(const std::vector<std::string> &args, std::size_t &i,
                                      ScriptOptions &options, std::string &error)
{
    // These three flags take no value. "--rerunnable=yes" does not match here and is later
    // reported as an unknown argument.
    const std::string &arg = args[i];
    if (arg == "--identity-insert" || arg == "--rerunnable" || arg == "--transaction") {
        bool &flag = arg == "--identity-insert" ? options.identityInsert
                     : arg == "--rerunnable"    ? options.rerunnable
                                                : options.transaction;
        flag = true;
        return true;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
    }
    // Any other name falls through, and parseArguments tries it.
    if (name != "--batch-rows" && name != "--go-every")
        return std::nullopt;
    if (!value) {
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return false;
        }
        // The next argument is taken as the value even when it starts with "--".
        value = args[++i];
    }
    const int highest = name == "--batch-rows" ? kMaxBatchRows : 1000000;
    int number = 0;
    // At most seven digits, so stoi cannot overflow. "", "+5", "1e3" and "0" are all refused.
    const bool digits =
        !value->empty() && value->size() <= 7 &&
        std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits)
        number = std::stoi(*value);
    if (!digits || number < 1 || number > highest) {
        error = name + " takes a number from 1 to " + std::to_string(highest) + ", not \"" +
                *value + "\"";
        return false;
    }
    (name == "--batch-rows" ? options.batchRows : options.goEvery) = number;
    return true;
}

// Options that cannot do anything for the chosen kind of script are refused, so that a
// typing slip does not go unnoticed.
bool checkScriptOptions(const Options &options, std::string &error)
{
    // Upsert has already become Insert with the upsert flag, so it passes the insert checks. A
    // --batch-rows value above 1 is refused for other kinds.
    const ScriptOptions &o = options.scriptOptions;
    const bool insert = options.script == ScriptKind::Insert;
    if (o.identityInsert && !insert) {
        error = "--identity-insert applies to insert and upsert only";
        return false;
    }
    if (o.batchRows > 1 && !insert) {
        error = "--batch-rows applies to insert only";
        return false;
    }
    return true;
}

} // namespace

std::string usage()
{
    return "usage: sqlext --server S --user U --database D --table T --script "
           "insert|update|delete|upsert|add-columns|alter-columns|drop-columns\n"
           "              [--where PREDICATE] [--output FILE]\n"
           "              [--identity-insert] [--rerunnable] [--batch-rows N] [--go-every N]\n"
           "              [--transaction]\n"
           "--table takes name (schema dbo), schema.name, or the bracketed forms\n"
           "  [schema].[name] and [name.with.dot] for names with dots, brackets or blanks\n"
           "  at either end (\"]\" inside brackets is written \"]]\").\n"
           "--where keeps the rows for which the T-SQL predicate holds (row statements).\n"
           "--output replaces FILE only when the whole script is written.\n"
           "--identity-insert wraps inserts of identity values in set identity_insert.\n"
           "--rerunnable guards inserts and column lines so that a second run changes nothing.\n"
           "--batch-rows N puts up to N (1 to 1000) rows into one insert.\n"
           "--go-every N writes a go line after every N statements.\n"
           "--transaction runs the script as one transaction with xact_abort on.\n"
           "The password comes from SQLEXT_PASSWORD or is asked for on the terminal.\n";
}

// A later occurrence of an option overwrites an earlier one. The value may be joined with '=' or
// be the next argument.
std::optional<Options> parseArguments(const std::vector<std::string> &args, std::string &error)
{
    Options options;
    // The first five are required.
    constexpr std::size_t kRequired = 5;
    // Each index matches the position of its name in `names`; the first kRequired are mandatory.
    bool seen[7] = {};
    static const char *const names[] = {"--server", "--user",  "--database", "--table",
                                        "--script", "--where", "--output"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (const auto taken = parseScriptOption(args, i, options.scriptOptions, error)) {
            if (!*taken)
                return std::nullopt;
            continue;
        }
        std::string name = args[i];
        std::optional<std::string> value;
        // Text is split at '=' only for arguments that start with "--".
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto *found = std::find_if(std::begin(names), std::end(names),
                                         [&](const char *n) { return name == n; });
        if (found == std::end(names)) {
            error = "unknown argument: " + name;
            return std::nullopt;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return std::nullopt;
            }
            value = args[++i];
        }
        const auto index = std::size_t(found - std::begin(names));
        seen[index] = true;
        switch (index) {
        case 0:
            options.server = *value;
            break;
        case 1:
            options.user = *value;
            break;
        case 2:
            options.database = *value;
            break;
        case 3:
            options.table = *value;
            break;
        case 4: {
            const auto kind = scriptKind(*value);
            if (!kind) {
                error = "unknown script kind: " + *value;
                return std::nullopt;
            }
            options.script = *kind;
            break;
        }
        // The predicate is checked by predicateProblem, and any problem it names refuses the whole
        // command line.
        case 5:
            // Only a filter: a text that could end the query and run more is refused.
            if (const std::string problem = predicateProblem(*value); !problem.empty()) {
                error = "--where: " + problem;
                return std::nullopt;
            }
            options.where = *value;
            break;
        case 6:
            if (value->empty()) {
                error = "--output needs a file name";
                return std::nullopt;
            }
            options.output = *value;
            break;
        }
    }
    for (std::size_t i = 0; i < kRequired; ++i)
        if (!seen[i]) {
            error = std::string(names[i]) + " is missing";
            return std::nullopt;
        }
    // Upsert becomes Insert here, before checkScriptOptions and the --where check, so both treat
    // it as an insert.
    if (options.script == ScriptKind::Upsert) {
        options.script = ScriptKind::Insert;
        options.scriptOptions.upsert = true;
    }
    if (!checkScriptOptions(options, error))
        return std::nullopt;
    // This check follows the upsert mapping, so --where is accepted for upsert as well.
    if (seen[5] && options.script != ScriptKind::Insert && options.script != ScriptKind::Update &&
        options.script != ScriptKind::Delete) {
        error = "--where applies to insert, update and delete only";
        return std::nullopt;
    }
    return options;
}

namespace {

// Any kind other than Insert or Update maps to Delete; only row kinds reach this.
RowStatement rowStatementOf(ScriptKind kind)
{
    return kind == ScriptKind::Insert   ? RowStatement::Insert
           : kind == ScriptKind::Update ? RowStatement::Update
                                        : RowStatement::Delete;
}

// Any kind other than AddColumns or AlterColumns maps to Drop.
ColumnStatement columnStatementOf(ScriptKind kind)
{
    return kind == ScriptKind::AddColumns     ? ColumnStatement::Add
           : kind == ScriptKind::AlterColumns ? ColumnStatement::Alter
                                              : ColumnStatement::Drop;
}

// Finished lines are handed on in chunks of about this size.
constexpr std::size_t kChunk = std::size_t(1) << 20;

// 1 with the reason on err when the table cannot have statements of this kind, else 0.
int refuse(RowScriptProblem problem, std::ostream &err)
{
    // NoKey has its own message; every other problem is reported as having no settable column.
    if (problem == RowScriptProblem::None)
        return 0;
    writeError(err, std::string(problem == RowScriptProblem::NoKey ? messages::kNoKey
                                                                   : messages::kNoSettableColumn));
    return 1;
}

// Every line followed by a line break, handed on a chunk at a time.
class ChunkedLines : public LineOut
{
public:
    explicit ChunkedLines(ScriptOutput &output)
        : m_output(output)
    {
        // The extra quarter holds the line that takes the text past kChunk, so the string need not
        // grow before it is written.
        m_text.reserve(kChunk + (kChunk >> 2));
    }
    // Callers append a line straight into the shared buffer, and endLine then closes it.
    std::string &beginLine() override { return m_text; }
    void endLine() override
    {
        m_text += platform::kLineBreak;
        // Output is written only at line ends, so a chunk never splits a line.
        if (m_text.size() >= kChunk) {
            m_output.write(m_text);
            m_text.clear();
        }
    }
    // This writes whatever is left, which may be empty.
    void flush() { m_output.write(m_text); }

private:
    ScriptOutput &m_output;
    std::string m_text;
};

// Streams the table's rows through the composition, a block at a time, into output:
// every line followed by a line break, exactly the lines the window composes. Returns the
// exit code; a failure before the first line writes nothing.
int streamRows(Controller &controller, const Options &options, ScriptOutput &output,
               std::ostream &err)
{
    // For update and delete, the rows come from a second query that reads only the columns the
    // scripter needs. For insert, columns stays empty and facts keeps every column's facts.
    const RowStatement kind = rowStatementOf(options.script);
    const TableName table = controller.tableName();
    const std::vector<std::string> keys = controller.keyColumns();

    // Update and delete read only the columns they write (a delete only the key): the
    // result's description first, then the rows of those columns.
    std::vector<std::string> columns;
    std::vector<ColumnFacts> facts = controller.columnFacts();
    // The first statement is read only for its field list. Its rows are drained into `none` before
    // the second statement runs on the same connection.
    if (kind != RowStatement::Insert) {
        Statement describe(controller.connection());
        describe.execute(
            rowsSql(controller.databaseName(), table, {}, &controller.columnFacts(), true));
        ResultStream shape(describe, &controller.columnFacts());
        // A RowScripter over all fields decides both whether the table can have this kind of
        // statement and which fields it reads.
        const RowScripter all(table, shape.fields(), keys);
        if (const int code = refuse(all.problem(kind), err))
            return code;
        for (const std::size_t j : all.fieldsRead(kind))
            columns.push_back(shape.fields()[j].name);
        RowStore none(shape.fields().size());
        while (shape.nextBlock(none)) {
        }
        // The variant columns' extras come only for the columns read.
        facts.clear();
        // Facts are kept in the order of columns and only for those names.
        for (const std::string &name : columns)
            for (const ColumnFacts &f : controller.columnFacts())
                if (f.name == name)
                    facts.push_back(f);
    }

    Statement statement(controller.connection());
    statement.execute(
        filteredRowsSql(controller.databaseName(), table, options.where, &facts, columns));
    ResultStream stream(statement, &facts);
    const std::vector<FieldInfo> &fields = stream.fields();

    // A table that cannot have these statements fails even without rows.
    const RowScripter scripter(table, fields, keys);
    // This is checked again against the fields actually fetched, before any line is written.
    RowScriptWriter writer(scripter, kind, table, options.scriptOptions);
    if (const int code = refuse(writer.problem(), err))
        return code;

    // A null stream makes progress silent when it is not wanted.
    Progress progress(options.progress ? &err : nullptr);
    // One vector of cell references is refilled for each row and handed to writer.row.
    std::vector<CellRef> values(fields.size());
    ChunkedLines lines(output);
    // Like the window's walk, a table without rows gives no lines at all.
    bool begun = false;
    std::size_t rowsDone = 0;
    CellBlock block(fields.size());
    while (stream.nextBlock(block)) {
        const std::size_t rowCount = block.rowCount();
        // begin is delayed until the first block that has rows, so an empty result writes neither
        // the opening nor the closing lines.
        if (rowCount > 0 && !begun) {
            writer.begin(lines);
            begun = true;
        }
        for (std::size_t r = 0; r < rowCount; ++r) {
            for (std::size_t j = 0; j < values.size(); ++j)
                values[j] = block.cell(r, j);
            writer.row(lines, values);
        }
        rowsDone += rowCount;
        progress.update(rowsDone);
    }
    if (begun)
        writer.end(lines);
    // flush always runs, so lines left under a full chunk still reach the output.
    lines.flush();
    progress.finish(rowsDone);
    return 0;
}

// Column statements come from the descriptors in one composition, not as a stream. Only a table
// name is passed, with no selection.
int composeColumns(Controller &controller, const Options &options, ScriptOutput &output,
                   std::ostream &err)
{
    controller.openDescriptors();
    AllRows rows(controller.descriptors());
    const ScriptResult result = composeColumnScript(
        columnStatementOf(options.script), controller.tableName(), rows, {},
        controller.columnDescriptors(), options.scriptOptions, platform::kLineBreak);
    // A database error carries its SQLSTATE and native code into the message.
    if (result.error) {
        writeError(err, result.error->message, result.error->sqlState, result.error->nativeCode);
        return 1;
    }
    // Rowversion columns left out of alter lines: said on stderr, the other lines still count.
    const bool note =
        result.message && result.message->starts_with(messages::kRowversionNotAltered);
    // The rowversion note is reported, but the script still counts as a success.
    if (note)
        writeError(err, *result.message);
    // A table without columns writes nothing; that is no failure.
    if (result.message && !note && *result.message != messages::kNoColumnSelected) {
        writeError(err, *result.message);
        return 1;
    }
    // The composed text gets one final line break, and nothing at all is written when there are no
    // lines.
    if (result.lineCount > 0) {
        output.write(result.text);
        output.write(platform::kLineBreak);
    }
    return 0;
}

} // namespace

// Every exception is caught, so a failure always returns 1 with one error line rather than
// escaping.
int run(const Options &options, const std::string &password, std::ostream &out, std::ostream &err)
{
    try {
        Controller controller;
        controller.connect(options.server, options.user, password);
        // With no table list, the database change is reported as not given.
        const auto tables = controller.changeDatabase(options.database);
        if (!tables) {
            writeError(err, "no database given");
            return 1;
        }
        // The table by its exact (schema, name): " Victim" is not "Victim".
        const std::optional<TableName> wanted = parseTableEntry(options.table);
        if (!wanted) {
            writeError(err, "cannot read the table name \"" + options.table +
                                "\": write name, schema.name or the bracketed forms "
                                "[schema].[name], [name.with.dot], [ name with blanks ]");
            return 1;
        }
        const std::vector<TableName> &entries = controller.tableEntries();
        // The parsed (schema, name) must match an entry exactly, with no trimming or case folding.
        if (std::find(entries.begin(), entries.end(), *wanted) == entries.end()) {
            writeError(err, "no table \"" + options.table + "\" in database \"" +
                                options.database + "\"");
            return 1;
        }
        controller.selectTable(*wanted);

        // The file (when there is one) only after the table is known: a wrong name leaves
        // nothing behind.
        std::optional<ScriptOutput> output;
        // Without --output the script goes to `out`; otherwise a ScriptOutput is created on the
        // file name.
        if (options.output.empty())
            output.emplace(out);
        else
            output.emplace(options.output);

        int code = 0;
        // Column kinds read descriptors inside composeColumns; row kinds open descriptors and keys
        // here first.
        if (options.script == ScriptKind::AddColumns ||
            options.script == ScriptKind::AlterColumns ||
            options.script == ScriptKind::DropColumns) {
            code = composeColumns(controller, options, *output, err);
        } else {
            // Descriptors (for the column facts) and keys first: the rows then stream
            // on the connection's one active statement.
            controller.openDescriptors();
            controller.openKeys();
            code = streamRows(controller, options, *output, err);
        }
        // The output is committed only on success, so a failed run leaves no partial file.
        if (code == 0)
            output->commit();
        return code;
    } catch (const DbError &e) {
        writeError(err, e.what(), e.sqlState(), e.nativeError());
        return 1;
    } catch (const std::exception &e) {
        writeError(err, e.what());
        return 1;
    }
}

} // namespace sqlext::cli
