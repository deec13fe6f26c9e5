#include "ResultReader.h"

#include "TextForm.h"
#include "ValueText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <unordered_map>

namespace sqlext {

namespace {

// SQL Server specific ODBC types (msodbcsql.h); FreeTDS reports the same numbers.
constexpr SQLSMALLINT kSsVariant = -150;
constexpr SQLSMALLINT kSsUdt = -151;
constexpr SQLSMALLINT kSsXml = -152;
constexpr SQLSMALLINT kSsTime2 = -154;
constexpr SQLSMALLINT kSsTimestampOffset = -155;

bool alwaysLong(std::string_view t)
{
    const SqlType *type = findSqlType(t);
    return type && type->has(kAlwaysLong);
}

ReadKind readKindFor(std::string_view t)
{
    const SqlType *type = findSqlType(t);
    return type ? type->read : ReadKind::Text;
}

std::string asciiLower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

} // namespace

// The SQL Server type name from the driver: its own name when it gives one we know,
// else from the ODBC type.
std::string sqlTypeFromDriver(std::string typeName, SQLSMALLINT odbcType)
{
    typeName = asciiLower(typeName);
    if (const auto blank = typeName.find(' '); blank != std::string::npos)
        typeName.resize(blank); // "int identity"
    if (const SqlType *type = findSqlType(typeName); type && !type->has(kNotFromDriver))
        return typeName;
    switch (odbcType) {
    case SQL_TINYINT:
        return "tinyint";
    case SQL_SMALLINT:
        return "smallint";
    case SQL_INTEGER:
        return "int";
    case SQL_BIGINT:
        return "bigint";
    case SQL_BIT:
        return "bit";
    case SQL_REAL:
        return "real";
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return "float";
    case SQL_NUMERIC:
        return "numeric";
    case SQL_DECIMAL:
        return "decimal";
    case SQL_CHAR:
        return "char";
    case SQL_VARCHAR:
        return "varchar";
    case SQL_LONGVARCHAR:
        return "text";
    case SQL_WCHAR:
        return "nchar";
    case SQL_WVARCHAR:
        return "nvarchar";
    case SQL_WLONGVARCHAR:
        return "ntext";
    case SQL_BINARY:
        return "binary";
    case SQL_VARBINARY:
        return "varbinary";
    case SQL_LONGVARBINARY:
        return "image";
    case SQL_TYPE_DATE:
        return "date";
    case SQL_TYPE_TIME:
    case kSsTime2:
        return "time";
    case SQL_TYPE_TIMESTAMP:
        return "datetime2";
    case kSsTimestampOffset:
        return "datetimeoffset";
    case SQL_GUID:
        return "uniqueidentifier";
    case kSsVariant:
        return "sql_variant";
    case kSsXml:
        return "xml";
    case kSsUdt:
        return "varbinary";
    default:
        return "nvarchar";
    }
}

void ResultReader::describe(const std::vector<ColumnFacts> *facts)
{
    const SQLHSTMT h = m_statement.handle();
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(h, &count), "Reading the result's columns");

    std::unordered_map<std::string, const ColumnFacts *> byName;
    std::size_t variants = 0;
    if (facts)
        for (const ColumnFacts &f : *facts) {
            byName.emplace(f.name, &f);
            variants += f.isVariant() ? 1 : 0;
        }
    // The rows query puts kVariantExtras property columns per variant before the table's.
    if (variants > 0) {
        // Any other shape means the table changed after its descriptors were read: the
        // first columns would not be what they are taken for.
        if (std::size_t(count) != facts->size() + variants * kVariantExtras)
            throw DbError("The table changed while it was being read; select it again.", "HY000");
        m_extraCount = variants * kVariantExtras;
    }
    m_extras.resize(m_extraCount);
    std::size_t nextVariant = 0;

    for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(count); ++i) {
        SQLWCHAR name[512];
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT odbcType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        check(SQLDescribeColW(h, i, name, SQLSMALLINT(std::size(name)), &nameLength, &odbcType,
                              &size, &digits, &nullable),
              "Describing a result column");
        SQLWCHAR typeName[128] = {};
        SQLSMALLINT typeNameLength = 0;
        SQLColAttributeW(h, i, SQL_DESC_TYPE_NAME, typeName, sizeof(typeName), &typeNameLength,
                         nullptr);
        SQLLEN autoUnique = 0;
        SQLColAttributeW(h, i, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique);

        Column column;
        column.name = fromSqlWide(name, std::min<std::size_t>(nameLength, std::size(name) - 1));
        if (i <= m_extraCount) {
            // A property column: read as the driver describes it, kept per row.
            column.sqlType = sqlTypeFromDriver(std::string(), odbcType);
            column.kind = readKindFor(column.sqlType);
            const bool exactFloat = column.kind == ReadKind::Double;
            column.kind = exactFloat ? ReadKind::Double : ReadKind::Text;
            column.cType = exactFloat ? SQL_C_DOUBLE : SQL_C_WCHAR;
            column.elementSize = exactFloat ? SQLLEN(sizeof(double)) : 0;
            column.isLong = !exactFloat;
            m_anyLong = true;
            m_columns.push_back(std::move(column));
            continue;
        }
        const std::size_t typeChars =
            std::min<std::size_t>(typeNameLength / sizeof(SQLWCHAR), std::size(typeName) - 1);
        FieldInfo field;
        field.name = column.name;
        const auto found = byName.find(column.name);
        const ColumnFacts *fact = found == byName.end() ? nullptr : found->second;
        // CLR types other than the three built-in ones: their bytes are the value.
        const SqlType *builtIn = fact ? findSqlType(fact->typeName) : nullptr;
        const bool clr =
            fact && fact->systemTypeId == 240 && !(builtIn && builtIn->has(kClrBuiltIn));
        int precision = int(size);
        int scale = digits;
        bool isMax = size == 0 || size > 0x3FFFFFFF;
        if (fact) {
            field.sqlType = fact->shownType();
            field.identity = fact->identity;
            field.computed = fact->computed;
            field.rowversion = fact->rowversion();
            precision = fact->precision;
            scale = fact->scale;
            isMax = fact->isMax();
        } else {
            field.sqlType = sqlTypeFromDriver(fromSqlWide(typeName, typeChars), odbcType);
            field.identity = autoUnique == SQL_TRUE;
            const SqlType *type = findSqlType(field.sqlType);
            field.rowversion = type && type->has(kRowversion);
        }
        const std::string &t = field.sqlType;
        if (const SqlType *type = findSqlType(t); !fact && !(type && type->has(kMaxable)))
            isMax = false;
        field.type = clr ? ftVarBytes : fieldTypeFor(t, precision, scale, isMax, field.identity);

        column.sqlType = t;
        column.kind = clr ? ReadKind::Binary : readKindFor(t);
        column.isLong = isMax || alwaysLong(t) || size > 8000 || clr;
        if (m_extraCount > 0 && fact && fact->isVariant())
            column.variantExtras = int(kVariantExtras * nextVariant++);
        column.scale = dateTimeScale(t, scale);
        if (const SqlType *type = findSqlType(t); type && !type->has(kUnicode) && fact)
            column.codePage1252 = isCodePage1252Collation(fact->collation);
        setCType(column, size, m_statement);
        if (column.isLong)
            column.elementSize = 0;
        m_anyLong = m_anyLong || column.isLong;
        m_columns.push_back(std::move(column));
        m_fields.push_back(std::move(field));
    }
}

// The C type a column is bound with: the value's own form wherever the driver has one, so
// that the driver formats no text only for it to be parsed again here.
void ResultReader::setCType(Column &column, SQLULEN size, const Statement &statement)
{
    const auto fetchAs = [&column](SQLSMALLINT cType, std::size_t elementSize) {
        column.cType = cType;
        column.elementSize = SQLLEN(elementSize);
    };
    // FreeTDS copies a fixed-size value's own bytes for SQL_C_BINARY (integers, bit, float,
    // real, GUID, datetime), where a C type costs it a conversion per value.
    const bool ownBytes = statement.driverIsFreeTds();
    switch (column.kind) {
    case ReadKind::Integer:
        return fetchAs(ownBytes ? SQL_C_BINARY : SQL_C_SBIGINT, sizeof(std::int64_t));
    case ReadKind::Bit:
        return fetchAs(ownBytes ? SQL_C_BINARY : SQL_C_BIT, sizeof(unsigned char));
    case ReadKind::Double:
        return fetchAs(ownBytes ? SQL_C_BINARY : SQL_C_DOUBLE, sizeof(double));
    case ReadKind::Real:
        return fetchAs(ownBytes ? SQL_C_BINARY : SQL_C_FLOAT, sizeof(float));
    case ReadKind::Decimal:
        // Not SQL_C_NUMERIC: FreeTDS fills it with scale 0, whatever the descriptor asks for,
        // which drops the fraction. FreeTDS gives SQL_C_BINARY of a decimal as a
        // SQL_NUMERIC_STRUCT of the column's precision and scale, and of money as its 8 or 4
        // bytes; other drivers give the exact text.
        if (statement.driverIsFreeTds())
            return fetchAs(SQL_C_BINARY, sizeof(SQL_NUMERIC_STRUCT));
        return fetchAs(SQL_C_CHAR, 64);
    case ReadKind::Date:
        return fetchAs(SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT));
    case ReadKind::DateTime:
        // datetime and smalldatetime: FreeTDS's own bytes, which it would otherwise take
        // apart into a structure with a loop per value.
        if (ownBytes && column.scale < 0)
            return fetchAs(SQL_C_BINARY, 8);
        return fetchAs(SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT));
    case ReadKind::Time: // drivers give SQL Server's structures for SQL_C_BINARY
        return fetchAs(SQL_C_BINARY, sizeof(SsTime2));
    case ReadKind::Offset:
        return fetchAs(SQL_C_BINARY, sizeof(SsTimestampOffset));
    case ReadKind::Guid:
        return fetchAs(ownBytes ? SQL_C_BINARY : SQL_C_GUID, sizeof(SQLGUID));
    case ReadKind::Text:
        if (const SqlType *type = findSqlType(column.sqlType); type && type->has(kUnicode)) {
            // The server's own UTF-16LE bytes: the driver copies them instead of converting
            // them to the same form; they are converted once, here (SQLWCHAR is UTF-16LE on
            // every platform built for).
            return fetchAs(SQL_C_BINARY, std::max<SQLULEN>(size, 1) * sizeof(SQLWCHAR));
        }
        // Code page 1252 text as its own bytes, converted here by a table: FreeTDS would
        // run each value through iconv.
        if (column.codePage1252 && statement.driverIsFreeTds())
            return fetchAs(SQL_C_BINARY, std::max<SQLULEN>(size, 1));
        // Other code-page text: UTF-8 from the driver when it writes that (one conversion,
        // at most three bytes per byte of a code page), else UTF-16.
        if (statement.narrowTextIsUtf8())
            return fetchAs(SQL_C_CHAR, 3 * std::max<SQLULEN>(size, 1) + 1);
        return fetchAs(SQL_C_WCHAR, (std::max<SQLULEN>(size, 1) + 1) * sizeof(SQLWCHAR));
    case ReadKind::Binary:
        return fetchAs(SQL_C_BINARY, std::max<SQLULEN>(size, 1));
    }
}

template <typename Rows>
void ResultReader::appendCell(Rows &rows, std::size_t c, const char *element, SQLLEN indicator)
{
    if (indicator == SQL_NULL_DATA) {
        putNull(rows, c);
        return;
    }
    const Column &column = m_columns[c];
    const auto textLength = [&](SQLLEN limit) {
        if (indicator == SQL_NO_TOTAL || indicator > limit)
            throw DbError("The value of column " + column.name + " was cut short.", "01004");
        return std::size_t(indicator);
    };
    // float and real: the shortest text that reads back as the same value.
    const auto putFloat = [&](auto value, auto append) {
        std::memcpy(&value, element, sizeof value);
        m_scratch.clear();
        append(m_scratch, value);
        put(rows, c, m_scratch);
    };
    const auto unknownForm = [&column] {
        return DbError("The value of column " + column.name + " came in an unknown form.",
                       "HY000");
    };
    // A fixed-size value fills its element exactly: a C type always does, a value's own
    // bytes (SQL_C_BINARY) must be as long as its type's.
    const auto fixedSize = [&] {
        if (indicator != column.elementSize)
            throw unknownForm();
    };
    const bool ownBytes = column.cType == SQL_C_BINARY;
    ValueTextBuffer text;
    switch (column.kind) {
    case ReadKind::Integer: {
        std::int64_t v = 0;
        if (!ownBytes) {
            std::memcpy(&v, element, sizeof v);
        } else if (indicator == 4) {
            std::int32_t n;
            std::memcpy(&n, element, sizeof n);
            v = n;
        } else if (indicator == 8) {
            std::memcpy(&v, element, sizeof v);
        } else if (indicator == 2) {
            std::int16_t n;
            std::memcpy(&n, element, sizeof n);
            v = n;
        } else if (indicator == 1) {
            v = static_cast<unsigned char>(*element); // tinyint has no sign
        } else {
            throw unknownForm();
        }
        const auto end = std::to_chars(text.text, text.text + sizeof text.text, v).ptr;
        put(rows, c, std::string_view(text.text, std::size_t(end - text.text)));
        break;
    }
    case ReadKind::Bit:
        fixedSize();
        put(rows, c, formatBoolean(*element != 0));
        break;
    case ReadKind::Double:
        fixedSize();
        putFloat(double(), appendFloat);
        break;
    case ReadKind::Real:
        fixedSize();
        putFloat(float(), appendReal);
        break;
    case ReadKind::Decimal:
        if (column.cType != SQL_C_BINARY) {
            put(rows, c, normalizeDecimal(std::string_view(element, textLength(63))));
        } else if (const auto exact = exactNumberText(element, indicator, text)) {
            put(rows, c, *exact);
        } else {
            throw unknownForm();
        }
        break;
    case ReadKind::DateTime:
        if (ownBytes) {
            const auto legacy = legacyDateTimeText(element, indicator, text);
            if (!legacy)
                throw unknownForm();
            put(rows, c, *legacy);
            break;
        }
        [[fallthrough]];
    case ReadKind::Date:
    case ReadKind::Time:
    case ReadKind::Offset:
        fixedSize();
        put(rows, c, dateTimeStructText(column.kind, element, column.scale, text));
        break;
    case ReadKind::Guid: {
        fixedSize();
        SQLGUID guid;
        std::memcpy(&guid, element, sizeof guid);
        put(rows, c, guidText(guid, text));
        break;
    }
    case ReadKind::Text: {
        if (column.cType == SQL_C_CHAR) {
            put(rows, c, std::string_view(element, textLength(column.elementSize - 1)));
            break;
        }
        if (column.codePage1252 && column.cType == SQL_C_BINARY) {
            const std::string_view bytes(element, textLength(column.elementSize));
            if (std::all_of(bytes.begin(), bytes.end(),
                            [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
                put(rows, c, bytes); // ASCII: the same bytes in UTF-8
                break;
            }
            m_scratch.clear();
            appendCodePage1252(m_scratch, bytes);
            put(rows, c, m_scratch);
            break;
        }
        const std::size_t bytes = textLength(column.cType == SQL_C_BINARY
                                                 ? column.elementSize
                                                 : column.elementSize - SQLLEN(sizeof(SQLWCHAR)));
        m_scratch.clear();
        appendFromSqlWide(m_scratch, reinterpret_cast<const SQLWCHAR *>(element),
                          bytes / sizeof(SQLWCHAR), true);
        put(rows, c, m_scratch);
        break;
    }
    case ReadKind::Binary:
        put(rows, c, formatBinary(std::string_view(element, textLength(column.elementSize))));
        break;
    }
}

// A long value, piece by piece, into out (bytes for SQL_C_BINARY, UTF-16 for SQL_C_WCHAR,
// whose pieces end in a terminator that is not part of the value); false when it is NULL.
template <typename Unit>
bool ResultReader::readPieces(std::size_t c, SQLSMALLINT cType, std::basic_string<Unit> &out)
{
    const SQLHSTMT h = m_statement.handle();
    Unit chunk[32768 / sizeof(Unit)];
    const std::size_t room = std::size(chunk) - (cType == SQL_C_BINARY ? 0 : 1);
    out.clear();
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN ret =
            SQLGetData(h, SQLUSMALLINT(c + 1), cType, chunk, sizeof chunk, &indicator);
        if (ret == SQL_NO_DATA)
            break;
        check(ret, "Reading a long value");
        if (indicator == SQL_NULL_DATA)
            return false;
        const std::size_t got =
            (indicator == SQL_NO_TOTAL || std::size_t(indicator) / sizeof(Unit) > room)
                ? room
                : std::size_t(indicator) / sizeof(Unit);
        out.append(chunk, got);
        // The rest fitted: done, whatever the return code says (FreeTDS warns of a
        // truncation for every piece of a sql_variant).
        if (ret == SQL_SUCCESS || got * sizeof(Unit) == std::size_t(indicator))
            break;
        // A driver that keeps saying "more" without giving any stops here, not never.
        if (out.size() * sizeof(Unit) > (std::size_t(1) << 31))
            throw DbError("The value of column " + m_columns[c].name + " is too long.", "HY000");
    }
    return true;
}

template <typename Rows> void ResultReader::readLong(Rows &rows, std::size_t c)
{
    const Column &column = m_columns[c];
    if (column.kind == ReadKind::Binary) {
        if (!readPieces(c, SQL_C_BINARY, m_scratch))
            putNull(rows, c);
        else
            put(rows, c, formatBinary(m_scratch));
        return;
    }
    // Everything else arrives as UTF-16 and is converted once, so a surrogate pair split
    // between two pieces stays whole.
    if (!readPieces(c, SQL_C_WCHAR, m_wide)) {
        putNull(rows, c);
        return;
    }
    m_scratch.clear();
    appendFromSqlWide(m_scratch, m_wide.data(), m_wide.size(), true);
    switch (column.kind) {
    case ReadKind::Decimal:
        put(rows, c, normalizeDecimal(m_scratch));
        break;
    case ReadKind::Date:
    case ReadKind::Time:
    case ReadKind::DateTime:
    case ReadKind::Offset:
        put(rows, c, dateTimeTextForm(m_scratch, column.sqlType, column.scale));
        break;
    case ReadKind::Guid:
        put(rows, c, formatGuid(m_scratch));
        break;
    default:
        if (column.variantExtras >= 0)
            put(rows, c, variantText(c, m_scratch));
        else
            put(rows, c, m_scratch);
        break;
    }
}

template <typename Rows> void ResultReader::put(Rows &rows, std::size_t c, std::string_view text)
{
    if (c < m_extraCount)
        m_extras[c] = std::string(text);
    else
        rows.append(c - m_extraCount, text);
}

template <typename Rows> void ResultReader::putNull(Rows &rows, std::size_t c)
{
    if (c < m_extraCount)
        m_extras[c].reset();
    else
        rows.appendNull(c - m_extraCount);
}

std::string ResultReader::variantText(std::size_t c, const std::string &driverText) const
{
    const auto extra = [&](int k) -> const std::optional<std::string> & {
        return m_extras[std::size_t(m_columns[c].variantExtras + k)];
    };
    const auto number = [&](int k) {
        int value = 0;
        if (const auto &text = extra(k))
            std::from_chars(text->data(), text->data() + text->size(), value);
        return value;
    };
    if (!extra(0))
        return driverText;
    const std::string base = asciiLower(*extra(0));
    const int scale = number(2);
    const std::string declaration = variantDeclaration(base, number(1), scale, number(3));
    const std::string value = variantValue(base, scale, driverText, extra(4));
    return sqlext::variantText(declaration, value);
}

void ResultReader::bind()
{
    // Column-wise binding of blocks of rows, about 64 KiB at a time: the driver's buffers
    // and the texts made of them then stay in the processor's cache (measured: 4 MiB blocks
    // cost about a tenth more time). Wide rows still come at least 32 at a time, up to 4 MiB.
    const SQLHSTMT h = m_statement.handle();
    SQLLEN rowBytes = 0;
    for (const Column &c : m_columns)
        rowBytes += c.elementSize + SQLLEN(sizeof(SQLLEN));
    const SQLLEN rows =
        std::max<SQLLEN>((64 << 10) / rowBytes, std::min<SQLLEN>(32, (4 << 20) / rowBytes));
    m_blockRows = SQLULEN(std::clamp<SQLLEN>(rows, 1, 4096));
    m_bound = true;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        Column &c = m_columns[i];
        c.buffer = std::make_unique<char[]>(std::size_t(c.elementSize) * m_blockRows);
        c.indicators = std::make_unique<SQLLEN[]>(m_blockRows);
        check(SQLBindCol(h, SQLUSMALLINT(i + 1), c.cType, c.buffer.get(), c.elementSize,
                         c.indicators.get()),
              "Binding a result column");
    }
    check(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE,
                         reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
          "Setting column-wise binding");
    check(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(m_blockRows), 0),
          "Setting the block size");
    check(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &m_fetched, 0),
          "Setting the fetched-rows counter");
}

void ResultReader::unbind()
{
    if (!m_bound)
        return;
    m_bound = false;
    const SQLHSTMT h = m_statement.handle();
    SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    SQLFreeStmt(h, SQL_UNBIND);
}

// A driver that fetches a block of rows reports an error the server met after the block's
// last row as a mere warning of the block: a record outside the warning class 01 is an error.
void ResultReader::checkFetch(SQLRETURN ret, const char *what) const
{
    check(ret, what);
    if (ret != SQL_SUCCESS_WITH_INFO)
        return;
    const SQLHSTMT h = m_statement.handle();
    for (SQLSMALLINT number = 1;; ++number) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT textLength = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, h, number, state, &native, nullptr, 0,
                                          &textLength)))
            return;
        if (!(state[0] == '0' && state[1] == '1'))
            check(SQL_ERROR, what);
    }
}

// The rows ending is not the statement ending: an error the server met while the rows
// streamed (a conversion, a division by zero) comes after the last row it could send, and
// the driver gives it only when asked for what follows.
void ResultReader::endOfRows()
{
    m_done = true;
    unbind();
    const SQLHSTMT h = m_statement.handle();
    for (;;) {
        const SQLRETURN ret = SQLMoreResults(h);
        if (ret == SQL_NO_DATA)
            break;
        checkFetch(ret, "Reading the end of the result");
    }
}

template <typename Rows> bool ResultReader::readInto(Rows &rows)
{
    if (m_done || m_columns.empty())
        return false;
    const SQLHSTMT h = m_statement.handle();
    if (m_anyLong) {
        // Drivers give long values only row by row (SQLGetData), so the whole row goes
        // that way; a block is then a number of such rows.
        alignas(16) std::array<char, 8192> element{};
        std::size_t got = 0;
        for (; got < 1024; ++got) {
            const SQLRETURN ret = SQLFetch(h);
            if (ret == SQL_NO_DATA) {
                endOfRows();
                break;
            }
            checkFetch(ret, "Fetching rows");
            for (std::size_t c = 0; c < m_columns.size(); ++c) {
                const Column &column = m_columns[c];
                if (column.isLong || column.elementSize > SQLLEN(element.size())) {
                    readLong(rows, c);
                    continue;
                }
                SQLLEN indicator = 0;
                check(SQLGetData(h, SQLUSMALLINT(c + 1), column.cType, element.data(),
                                 column.elementSize, &indicator),
                      "Reading a value");
                appendCell(rows, c, element.data(), indicator);
            }
        }
        return got > 0;
    }

    if (!m_bound)
        bind();
    m_fetched = 0;
    const SQLRETURN ret = SQLFetch(h);
    if (ret == SQL_NO_DATA) {
        endOfRows();
        return false;
    }
    checkFetch(ret, "Fetching rows");
    for (SQLULEN r = 0; r < m_fetched; ++r)
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            const Column &column = m_columns[c];
            appendCell(rows, c, column.buffer.get() + r * column.elementSize,
                       column.indicators[r]);
        }
    return true;
}

LoadedResult ResultReader::read()
{
    LoadedResult result;
    result.rows = RowStore(m_fields.size());
    while (readBlock(result.rows)) {
    }
    unbind();
    result.fields = m_fields;
    return result;
}

// The two kinds of rows the reader fills.
template bool ResultReader::readInto(RowStore &);
template bool ResultReader::readInto(CellBlock &);

} // namespace sqlext
