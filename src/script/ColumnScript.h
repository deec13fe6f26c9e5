#pragma once

// Column statements (add, alter, drop) from one column descriptor row.

#include "Quote.h"
#include "SqlType.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sqlext {

// Names of the descriptor fields, as the descriptor query aliases them.
inline constexpr std::string_view kColumnNameField = "列名";
inline constexpr std::string_view kTypeField = "类型";
inline constexpr std::string_view kLengthField = "长度";
inline constexpr std::string_view kScaleField = "标度";
inline constexpr std::string_view kNullableField = "允许空";

// The five texts of a descriptor row (列名, 类型, 长度, 标度, 允许空), and what else the
// catalogue says about the column. The defaults describe an ordinary column, so a row known
// by its five texts only gets the plain line.
struct ColumnDescriptor
{
    std::string name;
    std::string type;
    std::string length; // declared length; -1 for max; precision for decimal/numeric
    std::string scale;
    std::string nullable; // "1" for a nullable column

    // Alias or CLR type of the database: written by its own name, never sized.
    bool userType = false;
    std::string typeSchema{}; // its schema
    std::string typeName{};   // its name as the catalogue gives it

    // Computed column: the definition as the catalogue gives it, e.g. "([qty]*[price])".
    std::string computed{};
    bool persisted = false;

    bool identity = false;
    std::string identitySeed{}; // exact decimal digits
    std::string identityIncrement{};

    // Default constraint; a system-named one is written without its name.
    std::string defaultName{};
    std::string defaultDefinition{};
    bool defaultSystemNamed = false;

    // Written only when it differs from the database's default collation.
    std::string collation{};
    std::string databaseCollation{};

    // Check constraints on this column alone, by name.
    std::vector<std::string> checks{};

    bool sparse = false;
    bool rowGuidCol = false;
    bool fileStream = false;
    std::string maskingFunction{}; // empty: not masked

    // The catalogue withheld a definition or identity seed that the column has (the login
    // lacks VIEW DEFINITION): no add or alter line, rather than a different column.
    bool definitionHidden = false;
};

enum class ColumnStatement { Add, Alter, Drop };

// ASCII A-Z lowered; every other byte unchanged.
std::string lowerAscii(std::string_view text);
// Class of an already lowered type name.
TypeClass typeClass(std::string_view loweredType);
// A built-in type name of SQL Server (lower case); other names are alias or CLR types.
bool isBuiltInType(std::string_view loweredType);
// rowversion and its older name timestamp: SQL Server cannot alter such a column.
bool isRowversionType(std::string_view type);

// Raised when a length or scale is not a number the declaration can carry.
class ColumnScriptError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Appends one statement line (with its ';', without a line break). Where one line needs
// several statements (constraints dropped before their column, a computed column dropped and
// added again) they stay on that line, separated by "; ". An alter line of a rowversion
// column is empty: nothing is appended.
void appendColumnStatement(std::string &out, ColumnStatement kind, const TableName &table,
                           const ColumnDescriptor &column);
std::string columnStatement(ColumnStatement kind, const TableName &table,
                            const ColumnDescriptor &column);

} // namespace sqlext
