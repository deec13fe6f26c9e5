#include "Controller.h"

#include "CatalogueSql.h"
#include "ConnectionString.h"
#include "Loader.h"
#include "Odbc.h"
#include "RowLoad.h"

#include <charconv>

namespace sqlext {

namespace {

// Runs one SQL text and reads its whole result.
LoadedResult query(Connection &connection, const std::string &sql)
{
    Statement statement(connection);
    statement.execute(sql);
    return loadResult(statement);
}

std::vector<std::string> columnTexts(const LoadedResult &result, std::size_t column)
{
    std::vector<std::string> out;
    out.reserve(result.rows.rowCount());
    for (std::size_t r = 0; r < result.rows.rowCount(); ++r)
        out.emplace_back(result.rows.text(r, column));
    return out;
}

int toInt(std::string_view text)
{
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool toBool(std::string_view text)
{
    return text == "True" || text == "1";
}

FieldInfo textField(std::string name, TFieldType type, std::string sqlType)
{
    FieldInfo f;
    f.name = std::move(name);
    f.type = type;
    f.sqlType = std::move(sqlType);
    return f;
}

// A one-column "name" data set.
void openNames(TDataSet &target, const std::vector<std::string> &names)
{
    RowStore rows(1);
    rows.reserve(names.size());
    for (const std::string &n : names)
        rows.append(0, n);
    target.Open({textField("name", ftWideString, "sysname")}, std::move(rows));
}

std::string driverForConnect()
{
    std::string driver = odbcDriver();
#if defined(SQLEXT_TDSODBC_LIBRARY) && !defined(_WIN32)
    // Without an odbcinst entry the driver manager still loads a driver by its path.
    if (driver == "FreeTDS" && !isDriverRegistered(driver))
        driver = SQLEXT_TDSODBC_LIBRARY;
#endif
    return driver;
}

} // namespace

Controller::Controller()
    : m_connection(std::make_unique<Connection>())
{}

// The data sets are not closed one by one here: their listeners (grids) may be gone already.
Controller::~Controller() = default;

bool Controller::connected() const
{
    return m_connection->isOpen();
}

void Controller::setLoginTimeout(int seconds)
{
    m_connection->setLoginTimeout(seconds);
}

bool Controller::connectionLost() const
{
    return m_connection->isDead();
}

std::vector<std::string> Controller::connect(const std::string &server, const std::string &user,
                                             const std::string &password)
{
    std::string connectionString =
        buildConnectionString(driverForConnect(), server, user, password);
    m_connection->close();
    try {
        m_connection->open(connectionString);
    } catch (...) {
        std::fill(connectionString.begin(), connectionString.end(), '\0');
        throw;
    }
    std::fill(connectionString.begin(), connectionString.end(), '\0');

    m_databases.Close();
    LoadedResult result = query(*m_connection, databaseListSql());
    std::vector<std::string> names = columnTexts(result, 0);
    m_databases.Open(std::move(result.fields), std::move(result.rows));
    return names;
}

void Controller::disconnect()
{
    m_databases.Close();
    m_tables.Close();
    m_descriptors.Close();
    m_keys.Close();
    m_rows.Close();
    m_connection->close();
}

std::optional<std::vector<std::string>> Controller::changeDatabase(const std::string &text)
{
    if (!setDatabase(text))
        return std::nullopt;
    closeTableQueries();
    return openTables();
}

bool Controller::setDatabase(const std::string &text)
{
    m_databaseName = text;
    if (m_databaseName.empty())
        return false;
    m_connection->setCurrentCatalog(m_databaseName);
    return true;
}

void Controller::closeTableQueries()
{
    m_tableText.clear();
    m_table = {};
    m_descriptors.Close();
    m_keys.Close();
    m_rows.Close();
    m_tables.Close();
    m_tableEntries.clear();
}

std::vector<std::string> Controller::openTables()
{
    m_tables.Close();
    m_tableEntries.clear();
    if (!m_connection->isOpen())
        throw DbError("The connection is closed.", "08003");
    const LoadedResult result = query(*m_connection, tableListSql());
    std::vector<std::string> texts;
    for (std::size_t r = 0; r < result.rows.rowCount(); ++r) {
        TableName table{std::string(result.rows.text(r, 0)), std::string(result.rows.text(r, 1))};
        texts.push_back(tableEntry(table));
        m_tableEntries.push_back(std::move(table));
    }
    openNames(m_tables, texts);
    return texts;
}

bool Controller::selectTable(const TableName &table)
{
    m_table = table;
    m_tableText = table.name.empty() ? std::string() : tableEntry(table);
    return !table.name.empty();
}

TableName Controller::tableName() const
{
    return m_table;
}

void Controller::openDescriptors()
{
    m_descriptors.Close();
    if (!m_connection->isOpen())
        throw DbError("The connection is closed.", "08003");
    const LoadedResult result =
        query(*m_connection, descriptorSql(tableName(), m_connection->serverMajorVersion()));

    m_columnFacts.clear();
    std::vector<DescriptorCell> cells(result.fields.size());
    for (std::size_t r = 0; r < result.rows.rowCount(); ++r) {
        for (std::size_t c = 0; c < cells.size(); ++c)
            cells[c] = result.rows.isNull(r, c) ? DescriptorCell()
                                                : DescriptorCell(result.rows.text(r, c));
        foldDescriptorRow(m_columnFacts, cells);
    }
    RowStore rows(5);
    rows.reserve(m_columnFacts.size());
    for (const ColumnFacts &f : m_columnFacts) {
        rows.append(0, f.name);
        rows.append(1, f.shownType());
        rows.append(2, std::to_string(f.declaredLength()));
        rows.append(3, std::to_string(f.scale));
        rows.append(4, f.nullable ? "1" : "0");
    }
    m_descriptors.Open(
        {textField("列名", ftWideString, "sysname"), textField("类型", ftWideString, "sysname"),
         textField("长度", ftSmallint, "smallint"), textField("标度", ftSmallint, "tinyint"),
         textField("允许空", ftInteger, "int")},
        std::move(rows));
}

std::unique_ptr<RowLoad> Controller::beginRows(std::function<void()> done)
{
    m_rows.Close();
    if (!m_connection->isOpen())
        throw DbError("The connection is closed.", "08003");
    return std::make_unique<RowLoad>(*m_connection,
                                     rowsSql(m_databaseName, tableName(), &m_columnFacts),
                                     m_columnFacts, std::move(done));
}

bool Controller::finishRows(RowLoad &load)
{
    load.wait();
    switch (load.outcome()) {
    case RowLoad::Outcome::Loaded: {
        LoadedResult result = load.takeResult();
        m_rows.Open(std::move(result.fields), std::move(result.rows));
        return true;
    }
    case RowLoad::Outcome::Failed:
        throw *load.error();
    default:
        return false;
    }
}

void Controller::openKeys()
{
    m_keys.Close();
    if (!m_connection->isOpen())
        throw DbError("The connection is closed.", "08003");
    const LoadedResult result = query(*m_connection, keyCandidatesSql(tableName()));
    std::vector<KeyCandidate> candidates;
    for (std::size_t r = 0; r < result.rows.rowCount(); ++r)
        candidates.push_back({toInt(result.rows.text(r, 0)), toBool(result.rows.text(r, 1)),
                              std::string(result.rows.text(r, 2)), toBool(result.rows.text(r, 3)),
                              toInt(result.rows.text(r, 4)) == 189});
    openNames(m_keys, chooseKey(candidates));
}

std::vector<ColumnDescriptor> Controller::columnDescriptors() const
{
    std::vector<ColumnDescriptor> out;
    out.reserve(m_columnFacts.size());
    for (const ColumnFacts &f : m_columnFacts)
        out.push_back(f.descriptor());
    return out;
}

std::vector<std::string> Controller::keyColumns() const
{
    std::vector<std::string> out;
    if (!m_keys.Active())
        return out;
    for (std::size_t r = 0; r < m_keys.RecordCount(); ++r)
        out.emplace_back(m_keys.ValueAt(r, 0).text);
    return out;
}

} // namespace sqlext
