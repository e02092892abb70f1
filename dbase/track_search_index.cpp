#include "dbase/track_search_index.h"

#include "common/text_utils.h"

#include <algorithm>
#include <atomic>
#include <cstring>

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

// The rows lie in hash order, their records all over memory: a walk over
// them fetches each record this many rows ahead, so that no step waits.
constexpr int ahead = 8;

void fetchAhead(const QVector<TrackPtr> &tracks, int row)
{
    if (row + ahead < tracks.size())
        __builtin_prefetch(tracks.at(row + ahead).data());
}

} // namespace

QByteArray TrackSearchIndex::key(const QString &text)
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

void TrackSearchIndex::Column::build(const QVector<TrackPtr> &tracks, TrackField field)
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

void TrackSearchIndex::Column::splice(const QVector<TrackPtr> &tracks, TrackField field,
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

void TrackSearchIndex::update(const QHash<QString, TrackPtr> &cache, quint64 generation,
                              const QVector<TrackField> &fields)
{
    bool all = false;
    if (!m_built || generation != m_generation) {
        m_tracks.clear();
        m_rows.clear();
        m_tracks.reserve(cache.size());
        for (const TrackPtr &track : cache)
            m_tracks.append(track);
        m_revisions.resize(m_tracks.size());
        m_lengths.resize(m_tracks.size());
        for (int row = 0; row < m_tracks.size(); ++row) {
            fetchAhead(m_tracks, row);
            m_revisions[row] = m_tracks.at(row)->textRevision();
            m_lengths[row] = m_tracks.at(row)->value(TrackField::length).toFloat();
        }
        m_generation = generation;
        m_built = true;
        all = true;
    }
    // Revisions are read before the texts: a change made meanwhile shows at
    // the next update. Without any change since the last look, no record is read.
    std::vector<int> changed;
    const quint64 allTexts = TrackRecord::allTextsRevision();
    for (int row = 0; !all && allTexts != m_allTexts && row < m_tracks.size(); ++row) {
        fetchAhead(m_tracks, row);
        const quint32 revision = m_tracks.at(row)->textRevision();
        if (revision == m_revisions.at(row))
            continue;
        m_revisions[row] = revision;
        m_lengths[row] = m_tracks.at(row)->value(TrackField::length).toFloat();
        changed.push_back(row);
    }
    m_allTexts = allTexts;
    // A new snapshot holds only the fields asked for now; until the next,
    // fields asked for before stay held and in step.
    for (int field = 0; field < TrackFieldCount; ++field) {
        Column &column = m_columns[size_t(field)];
        const bool asked = fields.contains(TrackField(field));
        if (!asked && (all || !column.held)) {
            column = Column();
            continue;
        }
        if (all || !column.held)
            column.build(m_tracks, TrackField(field));
        else if (!changed.empty())
            column.splice(m_tracks, TrackField(field), changed);
    }
}

int TrackSearchIndex::rowOf(const TrackRecord *track)
{
    if (m_rows.isEmpty() && !m_tracks.isEmpty()) {
        m_rows.reserve(m_tracks.size());
        for (int row = 0; row < m_tracks.size(); ++row)
            m_rows.insert(m_tracks.at(row).data(), row);
    }
    return m_rows.value(track, -1);
}

std::vector<char> &TrackSearchIndex::clearedMarks()
{
    m_marks.assign(size_t(m_tracks.size()), 0);
    return m_marks;
}

TrackList TrackSearchIndex::markedTracks(const std::vector<char> &matched, int &seconds)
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

void TrackSearchIndex::markMatches(TrackField field, const QByteArray &needle, std::vector<char> &matched) const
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
        const auto after = std::upper_bound(column.starts.cbegin() + row, column.starts.cend(), at);
        row = int(after - column.starts.cbegin()) - 1;
        matched[size_t(row)] = 1;
        row = nextUnmarked(row + 1);
    }
}

} // namespace dj::dbase
