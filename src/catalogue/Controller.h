#pragma once

#include "CatalogueSql.h"
#include "DataSet.h"
#include "DbError.h"
#include "Quote.h" // TableName

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sqlext {

class Connection;
class RowLoad;

// The window's catalogue handlers without widgets: it owns the connection and the five
// data sets, and keeps the order of the steps so that a failure leaves in place what the
// steps before it did. Every failure is a DbError; nothing here shows anything.
//
// The window runs a handler as:
//   connect:        names = connect(server, user, password)      (then fill the drop-down)
//   disconnect:     disconnect()                                 (after emptying its controls)
//   database:       setDatabase(text) ? (empty list) closeTableQueries(); names = openTables()
//                   or simply changeDatabase(text)
//   table click:    if (selectTable(table)) { openDescriptors(); <structure grid set-up>;
//                   beginRows(); ... finishRows(); <data grid set-up>; openKeys(); }
class Controller
{
public:
    Controller();
    ~Controller();
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    // Connect: builds the connection string from the three boxes, closes and opens the
    // connection (in master), opens databases and returns its names in server order.
    // A failure while opening leaves the connection closed; a failure of the database
    // list leaves it open.
    std::vector<std::string> connect(const std::string &server, const std::string &user,
                                     const std::string &password);
    // Closes databases, tables, descriptors, keys, rows in that order, then the
    // connection. Never fails; databaseName and tableText stay.
    void disconnect();
    bool connected() const;
    // Seconds a connect waits for the server's answer to the login (15 unless set).
    void setLoginTimeout(int seconds);
    // Whether the driver knows the link to the server is gone (or the connection is closed).
    bool connectionLost() const;

    // Database change, whole: steps of setDatabase, then (unless the name is empty)
    // closeTableQueries and openTables. Returns no value when the name is empty.
    std::optional<std::vector<std::string>> changeDatabase(const std::string &text);
    // Sets databaseName to text and makes it the connection's current database (a no-op for
    // the empty text). Returns false when the name is empty: the handler stops there.
    bool setDatabase(const std::string &text);
    // Empties tableText and closes descriptors, keys, rows and tables.
    void closeTableQueries();
    // Opens tables and returns its entries (tableEntry's texts), in server order.
    std::vector<std::string> openTables();
    // The exact (schema, name) of each entry of the last table list, in the same order.
    const std::vector<TableName> &tableEntries() const { return m_tableEntries; }

    // Table click, step by step. selectTable takes the table by its exact pair (the list's
    // entries carry it) and returns false when it has no name; tableText becomes the
    // table's entry text.
    bool selectTable(const TableName &table);
    void openDescriptors(); // descriptors: "列名","类型","长度","标度","允许空"
    void openKeys();        // keys: "name" of each key column (best row identifier)
    // The rows (every column, in the table's column order), read off the caller's thread:
    // beginRows closes rows and starts reading (the connection is the load's until it
    // ends); finishRows opens rows with what was read, or throws the load's failure. A
    // cancelled load leaves rows closed and finishRows returns false.
    std::unique_ptr<RowLoad> beginRows(std::function<void()> done = {});
    bool finishRows(RowLoad &load);

    // The chosen table in its own schema, for the statements.
    TableName tableName() const;
    // The rows of keys (empty when it is closed or the table has no key).
    std::vector<std::string> keyColumns() const;

    // For callers that read the table themselves (the headless command streams its rows).
    Connection &connection() { return *m_connection; }
    // Per column facts of the last descriptor query, in column order.
    const std::vector<ColumnFacts> &columnFacts() const { return m_columnFacts; }
    // The same columns whole, for the column statements.
    std::vector<ColumnDescriptor> columnDescriptors() const;

    const std::string &databaseName() const { return m_databaseName; }
    const std::string &tableText() const { return m_tableText; }

    TDataSet &databases() { return m_databases; }
    TDataSet &tables() { return m_tables; }
    TDataSet &descriptors() { return m_descriptors; }
    TDataSet &rows() { return m_rows; }
    TDataSet &keys() { return m_keys; }

private:
    std::unique_ptr<Connection> m_connection;
    std::string m_databaseName;
    std::string m_tableText;
    TableName m_table; // the chosen table, exactly as the catalogue names it
    // Table entries of the last table list.
    std::vector<TableName> m_tableEntries;
    // Per column facts from the last descriptor query (identity, computed, rowversion, type).
    std::vector<ColumnFacts> m_columnFacts;

    TDataSet m_databases;
    TDataSet m_tables;
    TDataSet m_descriptors;
    TDataSet m_rows;
    TDataSet m_keys;
};

} // namespace sqlext
