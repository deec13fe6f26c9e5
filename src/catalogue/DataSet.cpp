#include "DataSet.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <stdexcept>

namespace sqlext {

RowStore::RowStore(std::size_t columns)
    : m_columns(columns)
{}

void RowStore::append(std::size_t column, std::string_view text)
{
    Column &c = m_columns[column];
    c.arena.append(text);
    c.ends.push_back(c.arena.size());
    c.nulls.push_back(false);
}

void RowStore::appendNull(std::size_t column)
{
    Column &c = m_columns[column];
    c.ends.push_back(c.arena.size());
    c.nulls.push_back(true);
}

void RowStore::reserve(std::size_t rows)
{
    for (Column &c : m_columns) {
        c.ends.reserve(rows);
        c.nulls.reserve(rows);
    }
}

std::string_view RowStore::text(std::size_t row, std::size_t column) const
{
    const Column &c = m_columns[column];
    const std::uint64_t begin = row == 0 ? 0 : c.ends[row - 1];
    return std::string_view(c.arena).substr(begin, c.ends[row] - begin);
}

bool RowStore::isNull(std::size_t row, std::size_t column) const
{
    return m_columns[column].nulls[row];
}

std::size_t RowStore::byteSize() const
{
    std::size_t n = 0;
    for (const Column &c : m_columns)
        n += c.arena.capacity() + c.ends.capacity() * sizeof(std::uint64_t) + c.nulls.size() / 8;
    return n;
}

void TDataSet::Open(std::vector<FieldInfo> fields, RowStore rows)
{
    if (m_active)
        Close();
    m_fields = std::move(fields);
    m_rows = std::move(rows);
    m_pos = 0;
    m_sort.clear();
    setIdentityOrder();
    m_active = true;
    notify(Event::Opened);
}

void TDataSet::Close()
{
    if (!m_active)
        return;
    m_active = false;
    m_fields.clear();
    m_rows = RowStore();
    m_pos = 0;
    m_sort.clear();
    setIdentityOrder();
    notify(Event::Closed);
}

int TDataSet::FindField(std::string_view name) const
{
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

std::size_t TDataSet::FieldIndex(std::string_view name) const
{
    const int i = FindField(name);
    if (i < 0)
        throw std::runtime_error("Field '" + std::string(name) + "' not found");
    return static_cast<std::size_t>(i);
}

void TDataSet::First()
{
    MoveTo(0);
}

void TDataSet::Next()
{
    if (m_pos < RecordCount())
        MoveTo(m_pos + 1);
}

void TDataSet::MoveTo(std::size_t displayRow)
{
    m_pos = std::min(displayRow, RecordCount());
    notify(Event::Scrolled);
}

TBookmark TDataSet::Bookmark() const
{
    return LoadPosition(m_pos);
}

void TDataSet::GotoBookmark(TBookmark bookmark)
{
    if (!m_active || bookmark >= RecordCount())
        throw std::runtime_error("Record not found");
    MoveTo(DisplayRow(bookmark));
}

CellRef TDataSet::Value(std::size_t field) const
{
    if (Eof())
        throw std::runtime_error("No current record");
    return ValueAt(Bookmark(), field);
}

CellRef TDataSet::ValueAt(TBookmark row, std::size_t field) const
{
    if (m_rows.isNull(row, field))
        return {};
    return {false, m_rows.text(row, field)};
}

TBookmark TDataSet::LoadPosition(std::size_t displayRow) const
{
    return m_order.empty() ? displayRow : m_order[displayRow];
}

std::size_t TDataSet::DisplayRow(TBookmark row) const
{
    return m_inverse.empty() ? row : m_inverse[row];
}

void TDataSet::setIdentityOrder()
{
    m_order.clear();
    m_inverse.clear();
}

namespace {

bool isNumeric(TFieldType t)
{
    switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftLargeint:
    case ftAutoInc:
    case ftFMTBcd:
        return true;
    default:
        return false;
    }
}

int compareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

void TDataSet::SetSort(const std::string &sort)
{
    if (!m_active)
        throw std::runtime_error("Cannot sort a closed data set");
    std::string name = sort;
    bool descending = false;
    constexpr std::string_view desc = " DESC";
    if (name.size() > desc.size() && name.ends_with(desc)) {
        name.resize(name.size() - desc.size());
        descending = true;
    }
    const TBookmark current = Bookmark();
    if (name.empty()) {
        setIdentityOrder();
    } else {
        const std::size_t f = FieldIndex(name);
        const TFieldType type = m_fields[f].type;
        if (isBlobType(type))
            throw std::runtime_error("Cannot sort by large-object field '" + name + "'");
        const std::size_t n = RecordCount();
        std::vector<std::uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        auto nullOrder = [&](std::uint32_t a, std::uint32_t b, int &out) {
            const bool na = m_rows.isNull(a, f);
            const bool nb = m_rows.isNull(b, f);
            if (!na && !nb)
                return false;
            out = na == nb ? 0 : (na ? -1 : 1);
            return true;
        };
        if (isNumeric(type)) {
            std::vector<double> keys(n);
            for (std::size_t i = 0; i < n; ++i) {
                std::string_view t = m_rows.text(i, f);
                double v = 0;
                std::from_chars(t.data(), t.data() + t.size(), v);
                keys[i] = v;
            }
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                int c = 0;
                if (!nullOrder(a, b, c))
                    c = keys[a] < keys[b] ? -1 : (keys[a] > keys[b] ? 1 : 0);
                return descending ? c > 0 : c < 0;
            });
        } else {
            const bool exact = type == ftDate || type == ftTime || type == ftDateTime;
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                int c = 0;
                if (!nullOrder(a, b, c)) {
                    const std::string_view x = m_rows.text(a, f);
                    const std::string_view y = m_rows.text(b, f);
                    c = exact ? x.compare(y) : compareNoCase(x, y);
                }
                return descending ? c > 0 : c < 0;
            });
        }
        m_order = std::move(order);
        m_inverse.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            m_inverse[m_order[i]] = static_cast<std::uint32_t>(i);
    }
    m_sort = sort;
    if (current < RecordCount())
        m_pos = DisplayRow(current);
    notify(Event::Sorted);
}

int TDataSet::AddListener(Listener listener)
{
    m_listeners.emplace_back(m_nextListener, std::move(listener));
    return m_nextListener++;
}

void TDataSet::RemoveListener(int id)
{
    std::erase_if(m_listeners, [id](const auto &p) { return p.first == id; });
}

void TDataSet::notify(Event e)
{
    for (auto &[id, listener] : m_listeners)
        listener(e);
}

} // namespace sqlext
