#include "SortOrder.h"

#include "DataSet.h"
#include "SqlType.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

namespace sqlext {

namespace {

bool isInteger(TFieldType t)
{
    switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftAutoInc:
        return true;
    default:
        return false;
    }
}

bool isNumeric(TFieldType t)
{
    switch (t) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
        return true;
    default:
        return isInteger(t);
    }
}

// Dates and times compare byte by byte (their text forms are fixed-width, most significant
// part first); other texts compare without regard to the case of ASCII letters.
bool comparesExactly(TFieldType t)
{
    return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp;
}

// A row with a 64-bit key that orders it: the sort works on these, never on the row store.
struct KeyedRow
{
    std::uint64_t key;
    std::uint32_t row;
};

// One stable counting pass per digit, least significant first; passes where every key has
// the same digit are skipped.
template <int digitBits>
void radixPasses(KeyedRow *first, std::size_t n, std::vector<KeyedRow> &scratch)
{
    constexpr int passes = (64 + digitBits - 1) / digitBits;
    constexpr std::uint64_t mask = (std::uint64_t(1) << digitBits) - 1;
    std::vector<std::uint32_t> counts(std::size_t(passes) << digitBits);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = first[i].key;
        for (int d = 0; d < passes; ++d)
            ++counts[(std::size_t(d) << digitBits) + ((k >> (digitBits * d)) & mask)];
    }
    scratch.resize(std::max(scratch.size(), n));
    KeyedRow *from = first;
    KeyedRow *to = scratch.data();
    for (int d = 0; d < passes; ++d) {
        std::uint32_t *c = counts.data() + (std::size_t(d) << digitBits);
        const int shift = digitBits * d;
        if (c[(first[0].key >> shift) & mask] == n)
            continue;
        std::uint32_t sum = 0;
        for (std::size_t v = 0; v <= mask; ++v) {
            const std::uint32_t count = c[v];
            c[v] = sum;
            sum += count;
        }
        for (std::size_t i = 0; i < n; ++i)
            to[c[(from[i].key >> shift) & mask]++] = from[i];
        std::swap(from, to);
    }
    if (from != first)
        std::copy(from, from + n, first);
}

// Stable sort by key. Large inputs take 11-bit digits (six passes), smaller ones bytes, and
// the many small runs of the text sort an insertion sort that allocates nothing.
void sortByKey(KeyedRow *first, std::size_t n, std::vector<KeyedRow> &scratch)
{
    if (n < 64) {
        for (std::size_t i = 1; i < n; ++i) {
            const KeyedRow item = first[i];
            std::size_t j = i;
            for (; j > 0 && first[j - 1].key > item.key; --j)
                first[j] = first[j - 1];
            first[j] = item;
        }
    } else if (n < 65536) {
        radixPasses<8>(first, n, scratch);
    } else {
        radixPasses<11>(first, n, scratch);
    }
}

// Sorts texts a group of characters at a time: each group becomes a 64-bit key, runs of equal
// keys go on with the next group. Each of the first character positions numbers the
// characters the column uses there, in their order (code 0 marks the end of a text where a
// text can end), and a key is the group read as a number with those counts as digit bases.
// So a position every text fills with the same character costs nothing, a digit costs a
// tenth: a date and time fits one key; lower-case words take a dozen letters a key. Fewer
// groups mean fewer passes over rows in scattered order. Equal texts keep their load order.
class TextSorter
{
public:
    TextSorter(const RowStore &rows, std::size_t field, bool exact, bool descending)
        : m_rows(rows)
        , m_field(field)
        , m_descending(descending)
        , m_exact(exact)
    {
        for (int c = 0; c < 256; ++c)
            m_fold[c] = std::uint8_t(!exact && c >= 'A' && c <= 'Z' ? c + 32 : c);
    }

    void sort(std::vector<KeyedRow> &items)
    {
        numberAlphabets(items);
        sort(items.data(), items.size(), 0);
    }

private:
    // Positions with their own alphabet; later ones share one.
    static constexpr std::size_t ownAlphabets = 48;

    void numberAlphabets(const std::vector<KeyedRow> &items)
    {
        std::vector<std::array<bool, 256>> used(ownAlphabets + 1);
        std::size_t shortest = items.empty() ? 0 : ~std::size_t(0);
        for (const KeyedRow &k : items) {
            const std::string_view t = text(k.row);
            shortest = std::min(shortest, t.size());
            m_longest = std::max(m_longest, t.size());
            for (std::size_t i = 0; i < t.size(); ++i)
                used[std::min(i, ownAlphabets)][m_fold[static_cast<unsigned char>(t[i])]] = true;
        }
        m_code.resize(ownAlphabets + 1);
        m_base.resize(ownAlphabets + 1);
        for (std::size_t p = 0; p <= ownAlphabets; ++p) {
            // Code 0 is the end of a text, where one can end.
            const bool canEnd = p == ownAlphabets || p >= shortest;
            std::array<std::uint16_t, 256> folded{};
            unsigned next = canEnd ? 1 : 0;
            for (int c = 0; c < 256; ++c) {
                if (used[p][c])
                    folded[c] = std::uint16_t(next++);
            }
            for (int c = 0; c < 256; ++c)
                m_code[p][c] = folded[m_fold[c]];
            m_base[p] = std::max(1u, next);
        }
    }

    unsigned base(std::size_t p) const { return m_base[std::min(p, ownAlphabets)]; }

    // How many positions from `offset` one key holds.
    std::size_t span(std::size_t offset) const
    {
        std::uint64_t range = 1;
        std::size_t p = offset;
        for (; p < m_longest; ++p) {
            const unsigned b = base(p);
            if (b == 1)
                continue;
            if (range > ~std::uint64_t(0) / b)
                break;
            range *= b;
        }
        return std::max<std::size_t>(p - offset, 1);
    }

    std::uint64_t keyOf(std::string_view t, std::size_t offset, std::size_t span) const
    {
        std::uint64_t key = 0;
        for (std::size_t p = offset; p < offset + span; ++p) {
            const unsigned b = base(p);
            if (b == 1)
                continue;
            const unsigned code =
                p < t.size() ? m_code[std::min(p, ownAlphabets)][static_cast<unsigned char>(t[p])]
                             : 0;
            key = key * b + code;
        }
        return m_descending ? ~key : key;
    }

    void sort(KeyedRow *first, std::size_t n, std::size_t offset)
    {
        if (n < 2)
            return;
        // Long shared prefixes: finish with whole-text comparisons.
        if (offset >= 256) {
            // Often one long text repeated: nothing to order.
            const std::string_view head = tail(first[0].row, offset);
            bool same = true;
            for (std::size_t i = 1; i < n && same; ++i)
                same = tail(first[i].row, offset) == head;
            if (same)
                return;
            std::stable_sort(first, first + n, [&](const KeyedRow &a, const KeyedRow &b) {
                const int c = compareText(tail(a.row, offset), tail(b.row, offset), m_exact);
                return m_descending ? c > 0 : c < 0;
            });
            return;
        }
        const std::size_t width = span(offset);
        for (std::size_t i = 0; i < n; ++i)
            first[i].key = keyOf(text(first[i].row), offset, width);
        sortByKey(first, n, m_scratch);
        std::size_t runStart = 0;
        for (std::size_t i = 1; i <= n; ++i) {
            if (i < n && first[i].key == first[runStart].key)
                continue;
            if (i - runStart > 1)
                sortRun(first + runStart, i - runStart, offset + width);
            runStart = i;
        }
    }

    // Rows whose texts agree up to `next`: equal texts unless one goes on past it.
    void sortRun(KeyedRow *first, std::size_t n, std::size_t next)
    {
        for (std::size_t i = 0; i < n; ++i) {
            if (text(first[i].row).size() > next) {
                sort(first, n, next);
                return;
            }
        }
    }

    std::string_view text(std::uint32_t row) const { return m_rows.text(row, m_field); }
    std::string_view tail(std::uint32_t row, std::size_t offset) const
    {
        const std::string_view t = text(row);
        return t.substr(std::min(offset, t.size()));
    }

    const RowStore &m_rows;
    std::size_t m_field;
    bool m_descending;
    bool m_exact;
    std::array<std::uint8_t, 256> m_fold{};
    std::vector<std::array<std::uint16_t, 256>> m_code;
    std::vector<unsigned> m_base;
    std::size_t m_longest = 0;
    std::vector<KeyedRow> m_scratch;
};

// A decimal text as a whole number of 10^-scale units; false when it is not plain decimal
// notation, has more fraction digits than `scale`, or does not fit 63 bits.
bool parseFixed(std::string_view t, int scale, std::int64_t &out)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    constexpr std::int64_t limit = (std::numeric_limits<std::int64_t>::max() - 9) / 10;
    std::int64_t v = 0;
    bool digits = false;
    int fraction = -1; // fraction digits read, -1 before the point
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.' && fraction < 0) {
            fraction = 0;
            continue;
        }
        if (c < '0' || c > '9' || v > limit || fraction == scale)
            return false;
        v = v * 10 + (c - '0');
        digits = true;
        if (fraction >= 0)
            ++fraction;
    }
    if (!digits)
        return false;
    for (int f = std::max(fraction, 0); f < scale; ++f) {
        if (v > limit)
            return false;
        v *= 10;
    }
    out = negative ? -v : v;
    return true;
}

// Exact keys for a numeric column where every value is plain decimal notation that fits
// 64 bits once scaled to the column's longest fraction.
bool fixedPointKeys(std::vector<KeyedRow> &keyed, const RowStore &rows, std::size_t field)
{
    int scale = 0;
    for (const KeyedRow &k : keyed) {
        const std::string_view t = rows.text(k.row, field);
        const std::size_t point = t.find('.');
        if (point != std::string_view::npos)
            scale = std::max(scale, int(t.size() - point - 1));
    }
    if (scale > 18)
        return false;
    for (KeyedRow &k : keyed) {
        std::int64_t v = 0;
        if (!parseFixed(rows.text(k.row, field), scale, v))
            return false;
        k.key = std::uint64_t(v) ^ (std::uint64_t(1) << 63);
    }
    return true;
}

// Digits of t[at, at + count) as a number; -1 when one is not a digit.
int digitsAt(std::string_view t, std::size_t at, std::size_t count)
{
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= t.size() || t[i] < '0' || t[i] > '9')
            return -1;
        v = v * 10 + (t[i] - '0');
    }
    return v;
}

// The UTC instant of "yyyy-MM-ddTHH:mm:ss[.fffffff]+hh:mm" in 100 ns ticks; false for any
// other text. The local time alone does not order these: the offset moves the instant.
bool utcTicks(std::string_view t, std::int64_t &out)
{
    const int year = digitsAt(t, 0, 4), month = digitsAt(t, 5, 2), day = digitsAt(t, 8, 2);
    const int hour = digitsAt(t, 11, 2), minute = digitsAt(t, 14, 2), second = digitsAt(t, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return false;
    std::size_t i = 19;
    std::int64_t fraction = 0;
    int places = 0;
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++places)
            fraction = fraction * 10 + (t[i] - '0');
        if (places == 0 || places > 7)
            return false;
    }
    for (; places < 7; ++places)
        fraction *= 10;
    if (i + 6 != t.size() || (t[i] != '+' && t[i] != '-') || t[i + 3] != ':')
        return false;
    const int offsetHours = digitsAt(t, i + 1, 2), offsetMinutes = digitsAt(t, i + 4, 2);
    if (offsetHours < 0 || offsetMinutes < 0)
        return false;
    const int offset = (offsetHours * 60 + offsetMinutes) * (t[i] == '-' ? -1 : 1);
    // Days since 0000-03-01 of the proleptic Gregorian calendar (the year starting in March
    // puts the leap day last).
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t m = month <= 2 ? month + 9 : month - 3;
    const std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + day - 1;
    const std::int64_t minutes = (days * 24 + hour) * 60 + minute - offset;
    out = (minutes * 60 + second) * 10000000 + fraction;
    return true;
}

// Keys of datetimeoffset texts by UTC instant, so equal instants tie whatever their offsets.
bool instantKeys(std::vector<KeyedRow> &keyed, const RowStore &rows, std::size_t field)
{
    for (KeyedRow &k : keyed) {
        std::int64_t ticks = 0;
        if (!utcTicks(rows.text(k.row, field), ticks))
            return false;
        k.key = std::uint64_t(ticks) ^ (std::uint64_t(1) << 63);
    }
    return true;
}

// Order-preserving key of a number in any notation, through a double.
std::uint64_t doubleKey(std::string_view t)
{
    const char *begin = t.data();
    const char *end = t.data() + t.size();
    if (begin != end && *begin == '+')
        ++begin;
    double v = 0;
    std::from_chars(begin, end, v);
    if (v == 0)
        v = 0; // -0 sorts with 0
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}

// Decimal texts ("-12.50", "0.000000000000000000001") by value, exactly.
int compareDecimal(std::string_view a, std::string_view b)
{
    struct Parts
    {
        bool negative = false;
        std::string_view whole;
        std::string_view fraction;
    };
    auto split = [](std::string_view t) {
        Parts p;
        if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
            p.negative = t[0] == '-';
            t.remove_prefix(1);
        }
        const std::size_t point = t.find('.');
        p.whole = t.substr(0, point);
        p.fraction = point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
        while (!p.whole.empty() && p.whole[0] == '0')
            p.whole.remove_prefix(1);
        while (!p.fraction.empty() && p.fraction.back() == '0')
            p.fraction.remove_suffix(1);
        if (p.whole.empty() && p.fraction.empty())
            p.negative = false; // -0 is 0
        return p;
    };
    const Parts x = split(a);
    const Parts y = split(b);
    if (x.negative != y.negative)
        return x.negative ? -1 : 1;
    int c = 0;
    if (x.whole.size() != y.whole.size())
        c = x.whole.size() < y.whole.size() ? -1 : 1;
    else if (const int w = x.whole.compare(y.whole); w != 0)
        c = w < 0 ? -1 : 1;
    else if (const int f = x.fraction.compare(y.fraction); f != 0)
        c = f < 0 ? -1 : 1;
    return x.negative ? -c : c;
}

// Decimals with more digits than a double holds can share a key: order those runs exactly.
void orderDecimalTies(std::vector<KeyedRow> &keyed, const RowStore &rows, std::size_t field,
                      bool descending)
{
    std::size_t runStart = 0;
    for (std::size_t i = 1; i <= keyed.size(); ++i) {
        if (i < keyed.size() && keyed[i].key == keyed[runStart].key)
            continue;
        const auto differs = [&](std::size_t k) {
            return rows.text(keyed[k].row, field) != rows.text(keyed[runStart].row, field);
        };
        bool mixed = false;
        for (std::size_t k = runStart + 1; k < i && !mixed; ++k)
            mixed = differs(k);
        if (mixed) {
            std::stable_sort(
                keyed.begin() + std::ptrdiff_t(runStart), keyed.begin() + std::ptrdiff_t(i),
                [&](const KeyedRow &a, const KeyedRow &b) {
                    const int c = compareDecimal(rows.text(a.row, field), rows.text(b.row, field));
                    return descending ? c > 0 : c < 0;
                });
        }
        runStart = i;
    }
}

} // namespace

std::vector<std::uint32_t> sortOrder(const RowStore &rows, std::size_t column,
                                     const FieldInfo &field, bool descending)
{
    const std::size_t n = rows.rowCount();

    // NULLs first when ascending, last when descending; among themselves in load order.
    std::vector<KeyedRow> keyed;
    keyed.reserve(n);
    std::vector<std::uint32_t> nulls;
    for (std::size_t i = 0; i < n; ++i) {
        if (rows.isNull(i, column))
            nulls.push_back(std::uint32_t(i));
        else
            keyed.push_back({0, std::uint32_t(i)});
    }
    const SqlType *type = findSqlType(field.sqlType);
    const bool byInstant = field.type == ftDateTime && type && type->read == ReadKind::Offset &&
                           instantKeys(keyed, rows, column);
    if (byInstant || isNumeric(field.type)) {
        const bool exact = byInstant || fixedPointKeys(keyed, rows, column);
        if (!exact) {
            for (KeyedRow &k : keyed)
                k.key = doubleKey(rows.text(k.row, column));
        }
        // Measured from the smallest key, values of a narrow range leave the leading
        // digits zero, and the radix sort skips their passes.
        std::uint64_t low = ~std::uint64_t(0);
        std::uint64_t high = 0;
        for (const KeyedRow &k : keyed) {
            low = std::min(low, k.key);
            high = std::max(high, k.key);
        }
        for (KeyedRow &k : keyed)
            k.key = descending ? high - k.key : k.key - low;
        std::vector<KeyedRow> scratch;
        sortByKey(keyed.data(), keyed.size(), scratch);
        if (!exact && field.type != ftFloat)
            orderDecimalTies(keyed, rows, column, descending);
    } else {
        TextSorter(rows, column, comparesExactly(field.type), descending).sort(keyed);
    }

    std::vector<std::uint32_t> order;
    order.reserve(n);
    if (!descending)
        order.insert(order.end(), nulls.begin(), nulls.end());
    for (const KeyedRow &k : keyed)
        order.push_back(k.row);
    if (descending)
        order.insert(order.end(), nulls.begin(), nulls.end());
    return order;
}

} // namespace sqlext
