#include "browser/track_sorting.h"

#include <algorithm>
#include <functional>
#include <cstdint>
#include <limits>
#include <vector>

namespace dj::dbase {
namespace {

enum class Rule { None, Text, Number, Integer, Date, Key, Cover, Status };

Rule ruleOf(int column)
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

constexpr int keyOrderTable[24] = {7, 21, 11, 1, 15, 5, 19, 9, 23, 13, 3, 17, 2, 16, 6, 20, 10, 24, 14, 4, 18, 8, 22, 12};

constexpr double unreadable = std::numeric_limits<double>::infinity();

// The key's order value, unreadable for a field that is no key number.
double keyValue(const QString &field)
{
    bool isNumber = false;
    const int order = keyOrder(field.toInt(&isNumber, 10));
    return isNumber && order > 0 ? order : unreadable;
}

// The first four UTF-16 units, so that most comparisons of two texts end
// with one of two numbers; an equal prefix falls back to the texts.
quint64 prefixOf(const QString &text)
{
    quint64 prefix = 0;
    for (int i = 0; i < 4; ++i)
        prefix = prefix << 16 | (i < text.size() ? text.at(i).unicode() : 0u);
    return prefix;
}

int compareValues(double a, double b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

// One key's values of every entry of the list, read once.
class KeyColumn
{
public:
    KeyColumn(int column, Qt::SortOrder order, const TrackList &list, const SortContext &context)
        : m_rule(ruleOf(column))
        , m_descending(order == Qt::DescendingOrder)
    {
        const size_t count = size_t(list.size());
        m_aside.assign(count, 1);
        const bool textual = m_rule == Rule::Text || m_rule == Rule::Cover || m_rule == Rule::Status;
        (textual ? m_texts.resize(count) : m_numbers.resize(count));
        if (textual)
            m_prefixes.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const TrackRecord *track = list.at(int(i)).data();
            if (track)
                read(i, *track, TrackField(column), context);
        }
    }

    bool isAside(size_t entry) const { return m_aside[entry]; }
    Rule rule() const { return m_rule; }
    bool descending() const { return m_descending; }

    // <0 when entry a goes first by this key, >0 when b does, 0 for a tie.
    int compare(size_t a, size_t b) const
    {
        int result = 0;
        if (!m_texts.empty()) {
            if (m_prefixes[a] != m_prefixes[b])
                result = m_prefixes[a] < m_prefixes[b] ? -1 : 1;
            else
                result = m_texts[a].compare(m_texts[b]);
        } else if (m_rule == Rule::Key && (m_numbers[a] == unreadable) != (m_numbers[b] == unreadable)) {
            return m_numbers[a] == unreadable ? 1 : -1; // last in both orders
        } else {
            result = compareValues(m_numbers[a], m_numbers[b]);
        }
        return m_descending ? -result : result;
    }

private:
    void read(size_t i, const TrackRecord &track, TrackField field, const SortContext &context)
    {
        bool readable = true;
        switch (m_rule) {
        case Rule::Text:
            setText(i, track.value(field));
            readable = !m_texts[i].isEmpty();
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

    void setText(size_t i, const QString &text)
    {
        m_texts[i] = text.toCaseFolded();
        m_prefixes[i] = prefixOf(m_texts[i]);
    }

    Rule m_rule;
    bool m_descending;
    std::vector<char> m_aside;
    std::vector<double> m_numbers;
    std::vector<QString> m_texts;
    std::vector<quint64> m_prefixes;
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
            for (size_t i = 0; i < m_tracks.size(); ++i)
                if (m_tracks[i])
                    read(i, *m_tracks[i]);
        }
    }

    bool less(size_t a, size_t b) const
    {
        int result = 0;
        if (m_column == int(TrackField::bpm))
            result = compareValues(m_values[a], m_values[b]);
        else if (m_column == int(TrackField::key) && m_readable[a] && m_readable[b])
            result = compareValues(m_values[a], m_values[b]);
        if (result == 0 && m_tracks[a] != m_tracks[b])
            result = std::less<const TrackRecord *>()(m_tracks[a], m_tracks[b]) ? -1 : 1;
        return m_descending ? result > 0 : result < 0;
    }

private:
    void read(size_t i, const TrackRecord &track)
    {
        if (m_column == int(TrackField::bpm)) {
            const double order = keyValue(track.value(TrackField::key));
            m_values[i] = order == unreadable ? double(std::numeric_limits<int>::max()) : order;
        } else {
            bool isNumber = false;
            m_values[i] = double(track.value(TrackField::bpm).toFloat(&isNumber));
            m_readable[i] = isNumber;
        }
    }

    bool m_descending;
    int m_column = -1;
    std::vector<const TrackRecord *> m_tracks;
    std::vector<double> m_values;
    std::vector<char> m_readable;
};

} // namespace

int keyOrder(int key)
{
    return key >= 0 && key < 24 ? keyOrderTable[key] : -1;
}

TrackList sortTrackList(const TrackList &list, const SortKeys &keys, const SortContext &context)
{
    if (keys.isEmpty() || ruleOf(keys.first().first) == Rule::None)
        return list;
    std::vector<KeyColumn> columns;
    QPair<int, Qt::SortOrder> last = keys.first();
    for (const auto &key : keys) {
        if (ruleOf(key.first) == Rule::None)
            continue;
        columns.emplace_back(key.first, key.second, list, context);
        last = key;
    }
    const LastTieBreak tieBreak(last.first, last.second, list);

    const KeyColumn &first = columns.front();
    const bool sortsAll = first.rule() == Rule::Date;
    std::vector<size_t> sorted;
    std::vector<size_t> aside;
    sorted.reserve(size_t(list.size()));
    for (size_t i = 0; i < size_t(list.size()); ++i)
        (list.at(int(i)) && (sortsAll || !first.isAside(i)) ? sorted : aside).push_back(i);

    std::sort(sorted.begin(), sorted.end(), [&columns, &tieBreak](size_t a, size_t b) {
        for (const KeyColumn &column : columns)
            if (const int result = column.compare(a, b))
                return result < 0;
        return tieBreak.less(a, b);
    });

    TrackList result;
    result.reserve(list.size());
    for (const size_t i : sorted)
        result.append(list.at(int(i)));
    for (const size_t i : aside)
        result.append(list.at(int(i)));
    return result;
}

} // namespace dj::dbase
