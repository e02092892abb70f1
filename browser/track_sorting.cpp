#include "browser/track_sorting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace dj::dbase {
namespace {

enum class Rule { None, Text, Number, Integer, Date, Key, Cover, Status };

constexpr Rule ruleOf(int column)
{
    switch (column) {
    case 2:
    case 3:
        return Rule::Number;
    case 5:
        return Rule::Key;
    case 7:
    case 12:
    case 18:
    case 19:
    case 21:
    case 22:
    case 29:
    case 30:
    case 31:
    case 33:
        return Rule::Integer;
    case 10:
        return Rule::Cover;
    case 20:
    case 23:
    case 24:
    case 25:
        return Rule::Date;
    case 26:
        return Rule::Status;
    case 27:
    case 28:
    case 34:
    case 35:
        return Rule::None;
    default:
        return column >= 0 && column < TrackFieldCount ? Rule::Text : Rule::None;
    }
}

// The library's columns hold readings as numbers exactly for the fields sorted by one.
constexpr quint64 numberRuleFields()
{
    quint64 fields = 0;
    for (int field = 0; field < TrackFieldCount; ++field) {
        const Rule rule = ruleOf(field);
        if (rule == Rule::Number || rule == Rule::Integer || rule == Rule::Key)
            fields |= quint64(1) << field;
    }
    return fields;
}
static_assert(numberRuleFields() == NumberSortFields, "the columns hold the readings the sorts read");

constexpr int keyOrderTable[24] = {7, 21, 11, 1, 15, 5, 19, 9, 23, 13, 3, 17, 2, 16, 6, 20, 10, 24, 14, 4, 18, 8, 22, 12};

constexpr double unreadable = std::numeric_limits<double>::infinity();

// The key's order value, unreadable for a field that is no key number.
double keyValue(const TrackColumns::Reading &field)
{
    const int order = keyOrder(field.integer);
    return field.isInteger && order > 0 ? order : unreadable;
}

double keyValue(const QString &field)
{
    return keyValue(TrackColumns::readingOf(field));
}

// The records lie all over memory: a walk over a list fetches each one this
// many entries ahead, so that no step waits for it.
constexpr int ahead = 8;

// The list's node of an entry is fetched twice as far ahead as its record.
void fetchAhead(const TrackList &list, int entry)
{
    if (entry + 2 * ahead < list.size())
        __builtin_prefetch(&list.at(entry + 2 * ahead));
    if (entry + ahead < list.size())
        __builtin_prefetch(list.at(entry + ahead).data());
}

int compareValues(double a, double b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

// A number whose unsigned order is that of the value (-0 as 0).
template <typename Bits, typename Float>
Bits orderBits(Float value)
{
    static_assert(sizeof(Bits) == sizeof(Float), "the bits of the value");
    constexpr int top = int(sizeof(Bits)) * 8 - 1;
    if (value == 0)
        value = 0;
    Bits bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits >> top ? ~bits : bits | Bits(1) << top;
}

quint64 orderBits(double value)
{
    return orderBits<quint64>(value);
}

constexpr quint32 lastRank = std::numeric_limits<quint32>::max();

// An entry of the list to sort, and its first key's value as one number
// whose order agrees with the key's wherever two differ.
struct SortEntry
{
    quint64 primary;
    size_t entry;
};

// One key's values of every entry of the list, read once.
class KeyColumn
{
public:
    KeyColumn(int column, Qt::SortOrder order, size_t count)
        : m_rule(ruleOf(column))
        , m_field(TrackField(column))
        , m_descending(order == Qt::DescendingOrder)
    {
        m_aside.assign(count, 1);
        const bool textual = m_rule == Rule::Text || m_rule == Rule::Cover || m_rule == Rule::Status;
        if (textual) {
            m_texts.resize(count);
            m_inColumns.assign(count, 0);
        } else {
            m_numbers.resize(count);
        }
    }

    bool isAside(size_t entry) const { return m_aside[entry]; }

    // The entry's value as one number ordered as compare() orders (the first
    // four units of a text): equal numbers leave the order to compare().
    quint64 primary(size_t entry) const
    {
        if (!m_texts.empty())
            return m_descending ? ~m_texts[entry].head : m_texts[entry].head;
        const double value = m_numbers[entry];
        if (m_rule == Rule::Key && value == unreadable)
            return std::numeric_limits<quint64>::max(); // last in both orders
        return m_descending ? ~orderBits(value) : orderBits(value);
    }
    Rule rule() const { return m_rule; }

    // Whether the values fit 32 bits in their order (a tempo, a key): a
    // value of as many bits that orders their ties can then join them in
    // one number.
    bool isNarrow() const { return m_rule == Rule::Number || m_rule == Rule::Key; }
    // The entry's value and the rank of its tie ordered as one number, as
    // primary() orders values.
    quint64 primaryWith(size_t entry, quint32 tieRank) const
    {
        const double value = m_numbers[entry];
        const quint32 narrow = m_rule == Rule::Number ? orderBits<quint32>(float(value))
                               : value == unreadable  ? lastRank
                                                      : quint32(value);
        const quint64 joined = quint64(narrow) << 32 | tieRank;
        return m_descending ? ~joined : joined;
    }

    // <0 when entry a goes first by this key, >0 when b does, 0 for a tie.
    int compare(size_t a, size_t b) const
    {
        int result = 0;
        if (!m_texts.empty()) {
            result = compareTexts(a, b);
        } else if (m_rule == Rule::Key && (m_numbers[a] == unreadable) != (m_numbers[b] == unreadable)) {
            return m_numbers[a] == unreadable ? 1 : -1; // last in both orders
        } else {
            result = compareValues(m_numbers[a], m_numbers[b]);
        }
        return m_descending ? -result : result;
    }

    // Whether the columns hold the values of this key.
    bool readsColumns() const
    {
        return m_rule == Rule::Text || m_rule == Rule::Number || m_rule == Rule::Integer || m_rule == Rule::Key
               || (m_rule == Rule::Date && (m_field == TrackField::last_played || m_field == TrackField::first_seen));
    }
    // The field whose sort values the key reads from the columns, 0 for none.
    quint64 sortFieldBit() const
    {
        return readsColumns() && m_rule != Rule::Date ? quint64(1) << int(m_field) : 0;
    }

    // Reads the values of a row of the columns, as read() does from its record.
    void read(size_t i, const TrackColumns &columns, int row)
    {
        bool readable = true;
        switch (m_rule) {
        case Rule::Text:
            if (!m_columnsPool)
                m_columnsPool = columns.sortPool(m_field);
            m_texts[i] = columns.sortText(m_field, row);
            m_inColumns[i] = 1;
            readable = m_texts[i].length > 0;
            break;
        case Rule::Number:
            m_numbers[i] = double(columns.reading(m_field, row).number);
            readable = m_numbers[i] != 0;
            break;
        case Rule::Integer: {
            const TrackColumns::Reading &reading = columns.reading(m_field, row);
            m_numbers[i] = reading.integer;
            readable = reading.isInteger;
            break;
        }
        case Rule::Key:
            m_numbers[i] = keyValue(columns.reading(m_field, row));
            readable = m_numbers[i] != unreadable;
            break;
        default: {
            const qint64 moment =
                m_field == TrackField::last_played ? columns.lastPlayed(row) : columns.firstSeen(row);
            m_numbers[i] = moment != TrackColumns::NoMoment ? double(moment) : -unreadable;
            break;
        }
        }
        m_aside[i] = !readable;
    }

    void read(size_t i, const TrackRecord &track, const SortContext &context)
    {
        const TrackField field = m_field;
        bool readable = true;
        switch (m_rule) {
        case Rule::Text:
            setText(i, track.value(field));
            readable = m_texts[i].length > 0;
            break;
        case Rule::Cover: {
            setText(i, track.value(field));
            readable = context.hasCover && context.hasCover(track.value(TrackField::coverimage), track.absolutePath());
            break;
        }
        case Rule::Status: {
            setText(i, track.value(field));
            const QString path = track.absolutePath();
            readable = std::find(context.deckPaths.begin(), context.deckPaths.end(), path) != context.deckPaths.end()
                       || track.isAnalysed();
            break;
        }
        case Rule::Number:
            m_numbers[i] = double(track.value(field).toFloat());
            readable = m_numbers[i] != 0;
            break;
        case Rule::Integer:
            m_numbers[i] = track.value(field).toInt(&readable, 10);
            break;
        case Rule::Key:
            m_numbers[i] = keyValue(track.value(field));
            readable = m_numbers[i] != unreadable;
            break;
        case Rule::Date: {
            const QDateTime when = track.date(field);
            m_numbers[i] = when.isValid() ? double(when.toMSecsSinceEpoch()) : -unreadable;
            break;
        }
        case Rule::None:
            break;
        }
        m_aside[i] = !readable;
    }

private:
    // A text's case-folded units, kept in a pool of ours or in the columns'.
    using Text = TrackColumns::SortText;

    void setText(size_t i, const QString &text) { m_texts[i] = TrackColumns::foldForSort(text, m_pool); }

    const char16_t *unitsOf(size_t entry) const
    {
        return (m_inColumns[entry] ? m_columnsPool->data() : m_pool.data()) + m_texts[entry].start;
    }

    int compareTexts(size_t first, size_t second) const
    {
        return TrackColumns::compareSortTexts(m_texts[first], unitsOf(first), m_texts[second], unitsOf(second));
    }

    Rule m_rule;
    TrackField m_field;
    bool m_descending;
    std::vector<char> m_aside;
    std::vector<double> m_numbers;
    std::vector<Text> m_texts;
    std::vector<char> m_inColumns;
    TrackColumns::SortPool m_pool;
    std::shared_ptr<const TrackColumns::SortPool> m_columnsPool;
};

// The tie-break of the last key: the key order after equal tempos, the tempo
// after equal keys, then the records' identity; reversed for a descending key.
class LastTieBreak
{
public:
    LastTieBreak(int column, Qt::SortOrder order, const TrackList &list)
        : m_descending(order == Qt::DescendingOrder)
    {
        m_tracks.reserve(size_t(list.size()));
        for (const TrackPtr &track : list)
            m_tracks.push_back(track.data());
        if (column == int(TrackField::bpm) || column == int(TrackField::key)) {
            m_column = column;
            m_values.resize(m_tracks.size(), 0);
            m_readable.resize(m_tracks.size(), 0);
        }
    }

    bool less(size_t a, size_t b) const
    {
        int result = 0;
        if (m_column >= 0)
            result = compareValues(rank(a), rank(b));
        if (result == 0 && m_tracks[a] != m_tracks[b])
            result = std::less<const TrackRecord *>()(m_tracks[a], m_tracks[b]) ? -1 : 1;
        return m_descending ? result > 0 : result < 0;
    }

    // Whether the tie-break has values beside the records' identity.
    bool ranks() const { return m_column >= 0; }
    // The entry's value as a number ordered as the tie-break orders them
    // before the records' identity: a key's order (unreadable keys last), a
    // tempo's bits (unreadable tempos last).
    quint32 rank(size_t i) const
    {
        if (m_column == int(TrackField::bpm))
            return quint32(m_values[i]);
        return m_readable[i] ? orderBits<quint32>(float(m_values[i])) : lastRank;
    }

    // The field the tie-break reads, 0 for none.
    quint64 sortFieldBit() const
    {
        return m_column == int(TrackField::bpm)   ? quint64(1) << int(TrackField::key)
               : m_column == int(TrackField::key) ? quint64(1) << int(TrackField::bpm)
                                                  : 0;
    }

    void read(size_t i, const TrackRecord &track)
    {
        if (m_column >= 0)
            take(i, TrackColumns::readingOf(track.value(TrackField(m_column == int(TrackField::bpm) ? TrackField::key : TrackField::bpm))));
    }

    void read(size_t i, const TrackColumns &columns, int row)
    {
        if (m_column >= 0)
            take(i, columns.reading(m_column == int(TrackField::bpm) ? TrackField::key : TrackField::bpm, row));
    }

private:
    // The reading of the other field of the tempo and the key.
    void take(size_t i, const TrackColumns::Reading &other)
    {
        if (m_column == int(TrackField::bpm)) {
            const double order = keyValue(other);
            m_values[i] = order == unreadable ? double(lastRank) : order;
        } else {
            m_values[i] = double(other.number);
            m_readable[i] = other.isNumber && !std::isnan(other.number);
        }
    }

    bool m_descending;
    int m_column = -1;
    std::vector<const TrackRecord *> m_tracks;
    std::vector<double> m_values;
    std::vector<char> m_readable;
};

// The list in the given order. A copy in the list's own order, where the
// nodes and records lie together, is taken from the context (made beforehand)
// or made, and then only the copy's node pointers are moved, gathered in
// one pass: taking each entry in the new order instead would read nodes and
// count references all over memory.
TrackList permuted(const TrackList &list, const std::vector<size_t> &order, const SortContext &context)
{
    TrackList result = context.copyOf ? context.copyOf(list) : list;
    if (result.constBegin() == list.constBegin())
        result = ownCopy(list);
    // The list's nodes, each the pointer to an entry (begin() detaches).
    auto *const nodes = result.begin().i;
    using Node = std::remove_pointer_t<decltype(nodes)>;
    static_assert(sizeof(Node) == sizeof(void *) && std::is_trivially_copyable<Node>::value,
                  "a list node is the pointer to its entry");
    std::vector<Node> gathered;
    gathered.reserve(order.size());
    for (const size_t from : order)
        gathered.push_back(nodes[from]);
    std::copy(gathered.cbegin(), gathered.cend(), nodes);
    return result;
}

// The list in the given order; the columns are told the rows of the result
// (rows: those of the list's entries, empty when not known).
TrackList reordered(const TrackList &list, const std::vector<size_t> &order, const std::vector<int> &rows,
                    const SortContext &context)
{
    TrackList result = permuted(list, order, context);
    if (rows.empty() || !context.noteRows)
        return result;
    std::vector<int> resultRows;
    resultRows.reserve(order.size());
    for (const size_t entry : order)
        resultRows.push_back(rows[entry]);
    context.noteRows(result, std::move(resultRows));
    return result;
}

} // namespace

TrackList ownCopy(const TrackList &list)
{
    TrackList copy;
    copy.reserve(list.size());
    for (int i = 0; i < list.size(); ++i) {
        fetchAhead(list, i);
        copy.append(list.at(i));
    }
    return copy;
}

int keyOrder(int key)
{
    return key >= 0 && key < 24 ? keyOrderTable[key] : -1;
}

TrackList sortTrackList(const TrackList &list, const SortKeys &keys, const SortContext &context, int *sortedCount)
{
    if (sortedCount)
        *sortedCount = 0;
    // An empty list (one sorted before the library's tracks are in) waits for nothing.
    if (list.isEmpty() || !sortsList(keys))
        return list;
    std::vector<KeyColumn> columns;
    QPair<int, Qt::SortOrder> last = keys.first();
    for (const auto &key : keys) {
        if (ruleOf(key.first) == Rule::None)
            continue;
        columns.emplace_back(key.first, key.second, size_t(list.size()));
        last = key;
    }
    LastTieBreak tieBreak(last.first, last.second, list);
    // One walk over the records reads every value the sort needs.
    const auto readRecord = [&](int i) {
        if (const TrackRecord *track = list.at(i).data()) {
            for (KeyColumn &column : columns)
                column.read(size_t(i), *track, context);
            tieBreak.read(size_t(i), *track);
        }
    };
    // With the columns, only the values they do not hold are read from the records.
    std::vector<int> rows;
    if (context.readColumns) {
        quint64 fields = tieBreak.sortFieldBit();
        for (const KeyColumn &column : columns)
            fields |= column.sortFieldBit();
        context.readColumns(list, fields, [&](const TrackColumns &held, const std::vector<int> &heldRows) {
            rows = heldRows;
            for (int i = 0; i < list.size(); ++i) {
                const int row = rows[size_t(i)];
                if (row < 0) {
                    readRecord(i);
                    continue;
                }
                for (KeyColumn &column : columns) {
                    if (column.readsColumns())
                        column.read(size_t(i), held, row);
                    else
                        column.read(size_t(i), *list.at(i), context);
                }
                tieBreak.read(size_t(i), held, row);
            }
        });
    } else {
        for (int i = 0; i < list.size(); ++i) {
            fetchAhead(list, i);
            readRecord(i);
        }
    }

    // Each entry is sorted with its first key's value as one number beside
    // it: most comparisons read nothing else, and the entries lie together.
    const KeyColumn &first = columns.front();
    const bool sortsAll = first.rule() == Rule::Date;
    std::vector<SortEntry> sorted;
    std::vector<size_t> aside;
    sorted.reserve(size_t(list.size()));
    // With one key, a tempo or a key joins its tie-break's value in that number.
    const bool joinsTieBreak = columns.size() == 1 && first.isNarrow() && tieBreak.ranks();
    for (size_t i = 0; i < size_t(list.size()); ++i) {
        if (list.at(int(i)) && (sortsAll || !first.isAside(i)))
            sorted.push_back({joinsTieBreak ? first.primaryWith(i, tieBreak.rank(i)) : first.primary(i), quint32(i)});
        else
            aside.push_back(i);
    }

    const auto less = [&columns, &tieBreak](const SortEntry &a, const SortEntry &b) {
        if (a.primary != b.primary)
            return a.primary < b.primary;
        for (const KeyColumn &column : columns)
            if (const int result = column.compare(a.entry, b.entry))
                return result < 0;
        return tieBreak.less(a.entry, b.entry);
    };
    if (sortedCount)
        *sortedCount = int(sorted.size());
    // A list in order already (the library gives All Songs in the default
    // order) is the result itself: the set-aside entries all follow the
    // others, which are sorted.
    const bool asideLast = aside.empty() || sorted.empty() || aside.front() > sorted.back().entry;
    if (asideLast && std::is_sorted(sorted.begin(), sorted.end(), less))
        return list;
    std::sort(sorted.begin(), sorted.end(), less);

    std::vector<size_t> order;
    order.reserve(size_t(list.size()));
    for (const SortEntry &entry : sorted)
        order.push_back(entry.entry);
    order.insert(order.end(), aside.cbegin(), aside.cend());
    return reordered(list, order, rows, context);
}

bool sortsList(const SortKeys &keys)
{
    return !keys.isEmpty() && ruleOf(keys.first().first) != Rule::None;
}

TrackList reverseSorted(const TrackList &list, int sortedCount, const SortContext &context)
{
    const size_t count = size_t(std::clamp(sortedCount, 0, list.size()));
    if (count < 2)
        return list;
    std::vector<size_t> order(size_t(list.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i < count ? count - 1 - i : i;
    std::vector<int> rows;
    if (context.readColumns)
        context.readColumns(list, 0, [&rows](const TrackColumns &, const std::vector<int> &heldRows) {
            rows = heldRows;
        });
    return reordered(list, order, rows, context);
}

} // namespace dj::dbase
