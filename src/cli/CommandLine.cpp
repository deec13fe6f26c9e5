#include "CommandLine.h"

#include "AllRows.h"
#include "Controller.h"
#include "Messages.h"
#include "RowScript.h"
#include "ScriptWalk.h"

#include <algorithm>
#include <ostream>

namespace sqlext::cli {

namespace {

std::optional<ScriptKind> scriptKind(const std::string &text)
{
    static const std::pair<const char *, ScriptKind> kinds[] = {
        {"insert", ScriptKind::Insert},
        {"update", ScriptKind::Update},
        {"delete", ScriptKind::Delete},
        {"add-columns", ScriptKind::AddColumns},
        {"alter-columns", ScriptKind::AlterColumns},
        {"drop-columns", ScriptKind::DropColumns},
    };
    for (const auto &[name, kind] : kinds)
        if (text == name)
            return kind;
    return std::nullopt;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

void writeError(std::ostream &err, const std::string &message, const std::string &sqlState = {},
                long nativeError = 0)
{
    err << "sqlext: " << message;
    if (!sqlState.empty() || nativeError != 0)
        err << " (SQLSTATE " << sqlState << ", native error " << nativeError << ')';
    err << '\n';
}

} // namespace

std::string usage()
{
    return "usage: sqlext --server S --user U --database D --table T --script "
           "insert|update|delete|add-columns|alter-columns|drop-columns\n"
           "The password comes from SQLEXT_PASSWORD or is asked for on the terminal.\n";
}

std::optional<Options> parseArguments(const std::vector<std::string> &args, std::string &error)
{
    Options options;
    bool seen[5] = {};
    static const char *const names[] = {"--server", "--user", "--database", "--table", "--script"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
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
        }
    }
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (!seen[i]) {
            error = std::string(names[i]) + " is missing";
            return std::nullopt;
        }
    return options;
}

int run(const Options &options, const std::string &password, std::ostream &out, std::ostream &err)
{
    ScriptResult result;
    try {
        Controller controller;
        controller.connect(options.server, options.user, password);
        const auto tables = controller.changeDatabase(options.database);
        if (!tables) {
            writeError(err, "no database given");
            return 1;
        }
        const std::string_view wanted = trimmed(options.table);
        const bool listed = std::any_of(tables->begin(), tables->end(), [&](const auto &entry) {
            return trimmed(entry) == wanted;
        });
        if (wanted.empty() || !listed) {
            writeError(err, "no table \"" + options.table + "\" in database \"" +
                                options.database + "\"");
            return 1;
        }
        controller.tableClick(options.table);

        const TableName table = controller.tableName();
        switch (options.script) {
        case ScriptKind::AddColumns:
        case ScriptKind::AlterColumns:
        case ScriptKind::DropColumns: {
            AllRows rows(controller.qrySjbjg());
            const ColumnStatement kind =
                options.script == ScriptKind::AddColumns     ? ColumnStatement::Add
                : options.script == ScriptKind::AlterColumns ? ColumnStatement::Alter
                                                             : ColumnStatement::Drop;
            result = composeColumnScript(kind, table, rows);
            break;
        }
        default: {
            AllRows rows(controller.qrySjbsj());
            const RowStatement kind = options.script == ScriptKind::Insert ? RowStatement::Insert
                                      : options.script == ScriptKind::Update
                                          ? RowStatement::Update
                                          : RowStatement::Delete;
            // A table that cannot have these statements fails even without rows.
            const RowScripter scripter(table, rows.fields(), controller.keyColumns());
            if (const RowScriptProblem problem = scripter.problem(kind);
                problem != RowScriptProblem::None) {
                writeError(err, std::string(problem == RowScriptProblem::NoKey
                                                ? messages::kNoKey
                                                : messages::kNoSettableColumn));
                return 1;
            }
            result = composeRowScript(kind, table, rows, controller.keyColumns());
            break;
        }
        }
    } catch (const DbError &e) {
        writeError(err, e.what(), e.sqlState(), e.nativeError());
        return 1;
    } catch (const std::exception &e) {
        writeError(err, e.what());
        return 1;
    }

    if (result.error) {
        writeError(err, result.error->message, result.error->sqlState, result.error->nativeCode);
        return 1;
    }
    // A table without rows (or columns) writes nothing; that is no failure.
    if (result.message && *result.message != messages::kNoRowSelected &&
        *result.message != messages::kNoColumnSelected) {
        writeError(err, *result.message);
        return 1;
    }
    if (result.lineCount > 0)
        out << result.text << '\n';
    out.flush();
    return out ? 0 : 1;
}

} // namespace sqlext::cli
