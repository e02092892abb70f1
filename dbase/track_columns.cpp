#include "dbase/track_columns.h"

#include "common/text_utils.h"
#include "dbase/table_parts.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace dj::dbase {
namespace {

bool isAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Ends each row's key in the joined string; no key holds it.
const char separator = '\0';

QString fold(const QString &text)
{
    return common::foldDiacritics(text).toCaseFolded();
}

// The rows lie in hash order, their records all over memory.
constexpr int ahead = TrackColumns::FetchAhead;

// Places of the table through which a sort column's build finds the texts it
// folded already: more than the artists or tempos of most libraries.
constexpr size_t SharedFoldSlots = 4096;

void fetchAhead(const QVector<TrackPtr> &tracks, int row)
{
    if (row + ahead < tracks.size())
        __builtin_prefetch(tracks.at(row + ahead).data());
}

// Reads a plain decimal (an optional minus, up to nine digits without a
// leading zero, an optional point and up to six digits), as most tempos and
// keys are, as toFloat() and toInt() do; false for any other text. The digits
// make an exact double, and one division by an exact power of ten rounds it
// as a full conversion does.
bool readPlainDecimal(const QString &text, TrackColumns::Reading &reading)
{
    constexpr double powersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    const QChar *at = text.constData();
    const QChar *const end = at + text.size();
    const bool negative = at != end && *at == QLatin1Char('-');
    if (negative)
        ++at;
    const auto digitAt = [&end](const QChar *c) { return c != end && c->unicode() >= '0' && c->unicode() <= '9'; };
    const QChar *const whole = at;
    qint64 digits = 0;
    for (; digitAt(at) && at - whole <= 9; ++at)
        digits = digits * 10 + (at->unicode() - '0');
    const int wholeLength = int(at - whole);
    if (wholeLength == 0 || wholeLength > 9 || (wholeLength > 1 && *whole == QLatin1Char('0')))
        return false;
    int decimals = 0;
    if (at != end) {
        if (*at != QLatin1Char('.') || !digitAt(++at))
            return false;
        for (; digitAt(at) && decimals <= 6; ++at, ++decimals)
            digits = digits * 10 + (at->unicode() - '0');
        if (at != end || decimals > 6)
            return false;
    }
    const double value = double(digits) / powersOfTen[decimals];
    reading.number = float(negative ? -value : value);
    reading.isNumber = true;
    reading.isInteger = decimals == 0;
    reading.integer = reading.isInteger ? int(negative ? -digits : digits) : 0;
    return true;
}

} // namespace

QByteArray TrackColumns::key(const QString &text)
{
    // Most texts are plain ASCII, whose case folding is its lower case.
    if (isAscii(text)) {
        QByteArray bytes = text.toLatin1();
        for (char &c : bytes)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return bytes;
    }
    const QString folded = fold(text);
    QByteArray bytes;
    bytes.reserve(folded.size() * 3);
    for (const QChar c : folded) {
        const ushort unit = c.unicode();
        if (unit < 0x80) {
            bytes += char(unit);
        } else if (unit < 0x800) {
            bytes += char(0xc0 | (unit >> 6));
            bytes += char(0x80 | (unit & 0x3f));
        } else {
            bytes += char(0xe0 | (unit >> 12));
            bytes += char(0x80 | ((unit >> 6) & 0x3f));
            bytes += char(0x80 | (unit & 0x3f));
        }
    }
    return bytes;
}

void TrackColumns::Column::build(const QVector<TrackPtr> &tracks, TrackField field)
{
    held = true;
    const int rows = tracks.size();
    starts.resize(size_t(rows));
    joined.clear();
    joined.reserve(rows * 16);
    for (int row = 0; row < rows; ++row) {
        fetchAhead(tracks, row);
        starts[size_t(row)] = joined.size();
        joined += key(tracks.at(row)->value(field));
        joined += separator;
    }
    joined.squeeze();
}

void TrackColumns::Column::splice(const QVector<TrackPtr> &tracks, TrackField field,
                                      const std::vector<int> &changed)
{
    QByteArray before;
    before.swap(joined);
    joined.reserve(before.size());
    const int rows = int(starts.size());
    // Where a row's key ended before; starts from row on are still those of before.
    const auto endBefore = [&](int row) { return row + 1 < rows ? starts[size_t(row) + 1] : before.size(); };
    int shift = 0; // how far the rows after the last changed one move
    int run = 0;   // the first row of the unchanged run before the next changed row
    const auto copyRun = [&](int end) {
        if (run == end)
            return;
        const int from = starts[size_t(run)];
        joined.append(before.constData() + from, endBefore(end - 1) - from);
        for (int row = run; row < end; ++row)
            starts[size_t(row)] += shift;
    };
    for (const int row : changed) {
        copyRun(row);
        const int length = endBefore(row) - starts[size_t(row)];
        starts[size_t(row)] = joined.size();
        joined += key(tracks.at(row)->value(field));
        joined += separator;
        shift += joined.size() - starts[size_t(row)] - length;
        run = row + 1;
    }
    copyRun(rows);
}

TrackColumns::Source TrackColumns::sourceOf(const QString &path)
{
    if (path.startsWith(QLatin1String("QOBUZ~")))
        return Source::Qobuz;
    if (path.startsWith(QLatin1String("BEATPORT://")))
        return Source::Beatport;
    if (path.startsWith(QLatin1String("BEATSOURCE://")))
        return Source::Beatsource;
    if (path.startsWith(QLatin1String("SOUNDCLOUD://free/")))
        return Source::SoundCloudFree;
    if (path.startsWith(QLatin1String("SOUNDCLOUD://")))
        return Source::SoundCloud;
    if (path.startsWith(QLatin1String("TIDAL://")))
        return Source::Tidal;
    return Source::Local;
}

void TrackColumns::readRow(int row)
{
    readValues(row);
    readSortValues(row);
}

void TrackColumns::readValues(int row)
{
    const TrackRecord &track = *m_tracks.at(row);
    // The revision is read first: a change made meanwhile shows at the next update.
    m_revisions[row] = track.revision();
    const TrackRecord::Facts facts = track.facts();
    m_lengths[row] = facts.length;
    const quint8 kind = (track.isSample ? SampleKind : 0) | (track.isRecording ? RecordingKind : 0)
                        | (facts.packType ? PackKind : 0) | (track.tagsRead ? TagsReadKind : 0);
    m_kinds[size_t(row)] = quint8(kind | quint8(sourceOf(facts.absolutePath)) << SourceShift);
    m_lastPlayed[size_t(row)] = facts.lastPlayed.value_or(NoMoment);
    m_firstSeen[size_t(row)] = facts.firstSeen.value_or(NoMoment);
}

void TrackColumns::readSortValues(int row)
{
    const TrackRecord &track = *m_tracks.at(row);
    for (int field = 0; field < TrackFieldCount; ++field)
        if (m_sortColumns[size_t(field)].held && m_sortColumns[size_t(field)].read(track, TrackField(field), row)
            && field == m_orderField)
            m_orderField = -1;
}

TrackColumns::SortText TrackColumns::foldForSort(const QString &text, SortPool &pool)
{
    SortText held;
    held.start = quint32(pool.size());
    held.length = text.size();
    for (int unit = 0; unit < text.size(); ++unit) {
        const ushort code = text.at(unit).unicode();
        const char16_t folded = code < 0x80 ? char16_t(code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code)
                                            : char16_t(QChar(code).toCaseFolded().unicode());
        pool.push_back(folded);
        if (unit < 4)
            held.head |= quint64(folded) << (48 - 16 * unit);
        else if (unit < 8)
            held.next |= quint64(folded) << (48 - 16 * (unit - 4));
    }
    return held;
}

void TrackColumns::SortColumn::resize(int rows, bool byNumber)
{
    texts.assign(byNumber ? 0 : size_t(rows), SortText());
    readings.assign(byNumber ? size_t(rows) : 0, Reading());
    pool = std::make_shared<SortPool>();
    if (!byNumber)
        pool->reserve(size_t(rows) * 24);
    unused = 0;
}

TrackColumns::Reading TrackColumns::readingOf(const QString &text)
{
    Reading reading;
    if (readPlainDecimal(text, reading))
        return reading;
    reading.number = text.toFloat(&reading.isNumber);
    reading.integer = text.toInt(&reading.isInteger, 10);
    return reading;
}

bool TrackColumns::SortColumn::read(const TrackRecord &track, TrackField field, int row)
{
    const QString text = track.value(field);
    if (sortsByNumber(field)) {
        readings[size_t(row)] = readingOf(text);
        return false;
    }
    SortText &folded = texts[size_t(row)];
    scratch.clear();
    const SortText fresh = foldForSort(text, scratch);
    if (compareSortTexts(folded, pool->data() + folded.start, fresh, scratch.data()) == 0)
        return false;
    // A sort holding the pool keeps it as it is; a pool mostly of replaced
    // texts is packed again.
    unused += size_t(folded.length);
    if (pool.use_count() > 1 || (unused > 4096 && unused * 2 > pool->size())) {
        auto packed = std::make_shared<SortPool>();
        packed->reserve(pool->size() - std::min(unused, pool->size()) + size_t(text.size()));
        // Rows that shared units share their copy.
        std::unordered_map<quint32, quint32> moved;
        for (SortText &kept : texts) {
            if (&kept == &folded)
                continue;
            const auto [at, fresh] = moved.emplace(kept.start, quint32(packed->size()));
            if (fresh)
                packed->insert(packed->end(), pool->begin() + kept.start, pool->begin() + kept.start + kept.length);
            kept.start = at->second;
        }
        pool = std::move(packed);
        unused = 0;
    }
    folded = fresh;
    folded.start = quint32(pool->size());
    pool->insert(pool->end(), scratch.cbegin(), scratch.cend());
    return true;
}

void TrackColumns::holdSortFields(quint64 fields)
{
    for (int field = 0; field < TrackFieldCount; ++field) {
        SortColumn &column = m_sortColumns[size_t(field)];
        if (column.held || !(fields >> field & 1))
            continue;
        column.held = true;
        readSortColumn(TrackField(field));
    }
}

void TrackColumns::readSortColumn(TrackField field)
{
    SortColumn &column = m_sortColumns[size_t(field)];
    const bool byNumber = sortsByNumber(field);
    column.resize(m_tracks.size(), byNumber);
    // In runs on threads of their own, each folding into units of its own,
    // which join the pool after them.
    struct Run
    {
        size_t begin;
        size_t end;
        SortPool units;
    };
    std::vector<Run> runs;
    std::mutex runsLock;
    inRuns(
        size_t(m_tracks.size()), [](size_t) { return true; },
        [&](size_t begin, size_t end) {
            Run run{begin, end, {}};
            if (!byNumber)
                run.units.reserve((end - begin) * 24);
            // The rows whose text is one string a load shared out (an artist,
            // a tempo, a key) share its folded units: the latest string seen
            // at each place of this table, kept alive so that its address
            // names it alone.
            struct Seen
            {
                QString text;
                SortText folded;
                Reading reading;
            };
            std::vector<Seen> seen(SharedFoldSlots);
            for (size_t row = begin; row < end; ++row) {
                fetchAhead(m_tracks, int(row));
                QString text = m_tracks.at(int(row))->value(field);
                Seen &slot = seen[(reinterpret_cast<std::uintptr_t>(text.constData()) >> 4) % SharedFoldSlots];
                if (text.isEmpty() || slot.text.constData() != text.constData() || slot.text.size() != text.size()) {
                    if (byNumber)
                        slot.reading = readingOf(text);
                    else
                        slot.folded = foldForSort(text, run.units);
                    slot.text = std::move(text);
                }
                if (byNumber)
                    column.readings[row] = slot.reading;
                else
                    column.texts[row] = slot.folded;
            }
            const std::lock_guard<std::mutex> lock(runsLock);
            runs.push_back(std::move(run));
        });
    for (const Run &run : runs) {
        const quint32 offset = quint32(column.pool->size());
        column.pool->insert(column.pool->end(), run.units.cbegin(), run.units.cend());
        for (size_t row = run.begin; !byNumber && row < run.end; ++row)
            column.texts[row].start += offset;
    }
    // Held for the session: a short field leaves most of the room reserved
    // for it unused, a long one the most of what its growth doubled.
    column.pool->shrink_to_fit();
}

const std::vector<int> &TrackColumns::rowsInOrderOf(TrackField field)
{
    holdSortFields(quint64(1) << int(field));
    if (m_orderField == int(field))
        return m_order;
    const SortColumn &column = m_sortColumns[size_t(field)];
    const char16_t *const units = column.pool->data();
    // Sorted with their texts and records beside them: most comparisons
    // then read nothing else.
    struct Entry
    {
        SortText text;
        const TrackRecord *track;
        int row;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(m_tracks.size()));
    std::vector<int> empty;
    for (int row = 0; row < m_tracks.size(); ++row) {
        const SortText &text = column.texts[size_t(row)];
        if (text.length > 0)
            entries.push_back({text, m_tracks.at(row).data(), row});
        else
            empty.push_back(row);
    }
    std::sort(entries.begin(), entries.end(), [units](const Entry &a, const Entry &b) {
        if (const int result = compareSortTexts(a.text, units + a.text.start, b.text, units + b.text.start))
            return result < 0;
        return std::less<const TrackRecord *>()(a.track, b.track);
    });
    m_order.clear();
    m_order.reserve(size_t(m_tracks.size()));
    for (const Entry &entry : entries)
        m_order.push_back(entry.row);
    m_order.insert(m_order.end(), empty.cbegin(), empty.cend());
    m_orderField = int(field);
    return m_order;
}

void TrackColumns::update(const QHash<QString, TrackPtr> &cache, quint64 generation, const QVector<TrackField> &fields)
{
    // Read before any record: a record changed while the rows are read moves
    // it, and the next update then looks for the change.
    const quint64 allRecords = TrackRecord::allRecordsRevision();
    bool all = false;
    if (!m_built || generation != m_generation) {
        m_tracks.clear();
        m_paths.clear();
        m_rows.clear();
        m_lists.clear();
        m_tracks.reserve(cache.size());
        m_paths.reserve(cache.size());
        for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
            m_tracks.append(it.value());
            m_paths.append(it.key());
        }
        const int rows = m_tracks.size();
        m_revisions.resize(rows);
        m_lengths.resize(rows);
        m_kinds.resize(size_t(rows));
        m_lastPlayed.resize(size_t(rows));
        m_firstSeen.resize(size_t(rows));
        // The rows' own values, then their sort values, in runs on threads of their own.
        inRuns(
            size_t(rows), [](size_t) { return true; },
            [this](size_t begin, size_t end) {
                for (int row = int(begin); row < int(end); ++row) {
                    fetchAhead(m_tracks, row);
                    readValues(row);
                }
            });
        for (int field = 0; field < TrackFieldCount; ++field)
            if (m_sortColumns[size_t(field)].held)
                readSortColumn(TrackField(field));
        m_generation = generation;
        m_built = true;
        m_orderField = -1;
        all = true;
        ++m_changes;
    }
    // Without any change since the last look, no record is read.
    std::vector<int> changed;
    for (int row = 0; !all && allRecords != m_allRecords && row < m_tracks.size(); ++row) {
        fetchAhead(m_tracks, row);
        if (m_tracks.at(row)->revision() == m_revisions.at(row))
            continue;
        readRow(row);
        changed.push_back(row);
    }
    m_allRecords = allRecords;
    if (!changed.empty())
        ++m_changes;
    // Fields once asked for stay held and in step, through new snapshots too.
    for (int field = 0; field < TrackFieldCount; ++field) {
        Column &column = m_columns[size_t(field)];
        if (!column.held && !fields.contains(TrackField(field)))
            continue;
        if (all || !column.held)
            column.build(m_tracks, TrackField(field));
        else if (!changed.empty())
            column.splice(m_tracks, TrackField(field), changed);
    }
}

const std::vector<int> &TrackColumns::rowsOf(const TrackList &list)
{
    for (const RowsOfList &known : m_lists)
        if (known.list.size() == list.size() && (list.isEmpty() || known.list.constBegin() == list.constBegin()))
            return known.rows;
    m_looked.resize(size_t(list.size()));
    for (int i = 0; i < list.size(); ++i)
        m_looked[size_t(i)] = list.at(i) ? rowOf(list.at(i).data()) : -1;
    return m_looked;
}

void TrackColumns::noteRows(const TrackList &list, std::vector<int> rows)
{
    // A few lists are known at a time: the library's list, its sorted form,
    // and one or two on their way.
    constexpr size_t known = 4;
    if (m_lists.size() == known) {
        releaseAside(m_lists.back().list);
        m_lists.pop_back();
    }
    m_lists.insert(m_lists.begin(), {list, std::move(rows)});
}

TrackList TrackColumns::tracksOf(const std::vector<int> &rows) const
{
    TrackList list;
    list.reserve(int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        // The rows may come in any order: a row's pointer is fetched before its record.
        if (i + 2 * ahead < rows.size())
            __builtin_prefetch(&m_tracks.at(rows[i + 2 * ahead]));
        if (i + ahead < rows.size())
            __builtin_prefetch(m_tracks.at(rows[i + ahead]).data());
        list.append(m_tracks.at(rows[i]));
    }
    return list;
}

int TrackColumns::rowOf(const TrackRecord *track)
{
    if (m_rows.isEmpty() && !m_tracks.isEmpty()) {
        m_rows.reserve(m_tracks.size());
        for (int row = 0; row < m_tracks.size(); ++row)
            m_rows.insert(m_tracks.at(row).data(), row);
    }
    return m_rows.value(track, -1);
}

std::vector<char> &TrackColumns::clearedMarks()
{
    m_marks.assign(size_t(m_tracks.size()), 0);
    return m_marks;
}

TrackList TrackColumns::markedTracks(const std::vector<char> &matched, int &seconds)
{
    m_markedRows.clear();
    for (int row = 0; row < m_tracks.size(); ++row)
        if (matched[size_t(row)])
            m_markedRows.push_back(row);
    // The list is ours alone again once its last other holder, on whatever
    // thread, let it go; the fence orders the writes below after its reads.
    if (m_found.isDetached())
        std::atomic_thread_fence(std::memory_order_acquire);
    else
        m_found = TrackList();
    const int count = int(m_markedRows.size());
    const int before = m_found.size();
    // Taking or dropping a reference writes to the counts that lie just
    // before a record made by TrackPtr::create: each record is fetched ahead
    // (a dropped one after its list node).
    const auto fetchDropped = [this, before](int i) {
        if (i + 2 * ahead < before)
            __builtin_prefetch(&m_found.at(i + 2 * ahead));
        if (i + ahead < before)
            __builtin_prefetch(m_found.at(i + ahead).data());
    };
    m_found.reserve(count);
    seconds = 0;
    for (int i = 0; i < count; ++i) {
        if (i + ahead < count)
            __builtin_prefetch(m_tracks.at(m_markedRows[size_t(i + ahead)]).data());
        fetchDropped(i);
        const int row = m_markedRows[size_t(i)];
        if (i < before)
            m_found[i] = m_tracks.at(row);
        else
            m_found.append(m_tracks.at(row));
        seconds = int(m_lengths.at(row) + float(seconds));
    }
    for (int i = count; i < before; ++i) {
        fetchDropped(i);
        m_found[i].reset();
    }
    m_found.erase(m_found.begin() + count, m_found.end());
    return m_found;
}

void TrackColumns::markMatches(TrackField field, const QByteArray &needle, std::vector<char> &matched) const
{
    const Column &column = m_columns[size_t(field)];
    if (!column.held)
        return;
    if (needle.isEmpty()) {
        std::fill(matched.begin(), matched.end(), 1);
        return;
    }
    // A needle holding the separator could match across two rows: it matches nothing.
    if (needle.contains(separator))
        return;
    // Rows marked already (by another field) are not searched again, and a
    // row's search ends at its first match.
    const int rows = int(column.starts.size());
    const auto nextUnmarked = [&matched, rows](int row) {
        while (row < rows && matched[size_t(row)])
            ++row;
        return row;
    };
    const char *const joined = column.joined.constData();
    const char *const end = joined + column.joined.size();
    for (int row = nextUnmarked(0); row < rows;) {
        const char *const from = joined + column.starts[size_t(row)];
        const void *const found = memmem(from, size_t(end - from), needle.constData(), size_t(needle.size()));
        if (!found)
            break;
        const int at = int(static_cast<const char *>(found) - joined);
        // Most matches lie in the row the scan began in.
        if (row + 1 < rows && column.starts[size_t(row) + 1] <= at) {
            const auto after = std::upper_bound(column.starts.cbegin() + row + 1, column.starts.cend(), at);
            row = int(after - column.starts.cbegin()) - 1;
        }
        matched[size_t(row)] = 1;
        row = nextUnmarked(row + 1);
    }
}

} // namespace dj::dbase
