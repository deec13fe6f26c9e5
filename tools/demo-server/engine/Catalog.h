#pragma once

// The engine's own bookkeeping tables in SQLite and the SQL Server catalogue views built on
// them.

#include "Engine.h"

#include <string>
#include <vector>

struct sqlite3;

namespace demo {

struct ViewColumn
{
    std::string name;
    ColumnType type;
    std::string expr; // SQLite expression over the view's FROM clause
};

struct CatalogView
{
    std::string name;   // "sysobjects", "columns"
    std::string schema; // "" for the compatibility views, "sys", "INFORMATION_SCHEMA"
    std::string from;   // SQLite FROM ... WHERE ...; "@DB" stands for the database id
    std::vector<ViewColumn> columns;
};

// Finds a catalogue view by schema ("" for the compatibility views such as sysobjects,
// "sys", "INFORMATION_SCHEMA"; case-insensitive) and name.
const CatalogView *findCatalogView(const std::string &schema, const std::string &name);

// Creates the bookkeeping tables and the system databases when missing.
void initCatalog(sqlite3 *db);

// The collation SQL Server's default collation stands for: case-insensitive for ASCII,
// trailing blanks ignored.
void registerCollation(sqlite3 *db);
// The two orders of the collations above, for values compared outside SQLite.
int compareCollated(const std::string &a, const std::string &b);
int compareInstants(const std::string &a, const std::string &b);

} // namespace demo
