#include "dbase/track_search_index.h"

#include "common/text_utils.h"

#include <QStringMatcher>

#include <algorithm>

namespace dj::dbase {
namespace {

bool isAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

const QChar separator(0);

} // namespace

QString TrackSearchIndex::fold(const QString &text)
{
    // Plain ASCII has no accent to fold, which spares most texts the table.
    return (isAscii(text) ? text : common::foldDiacritics(text)).toCaseFolded();
}

void TrackSearchIndex::Column::join()
{
    int size = 0;
    for (const QString &text : qAsConst(texts))
        size += text.size() + 1;
    joined.clear();
    joined.reserve(size);
    starts.resize(texts.size());
    for (int row = 0; row < texts.size(); ++row) {
        starts[row] = joined.size();
        joined += texts.at(row);
        joined += separator;
    }
}

void TrackSearchIndex::readRow(int row)
{
    const TrackRecord &track = *m_tracks.at(row);
    m_lengths[row] = track.value(TrackField::length).toFloat();
    for (int field = 0; field < TrackFieldCount; ++field) {
        QVector<QString> &texts = m_columns[size_t(field)].texts;
        if (!texts.isEmpty())
            texts[row] = fold(track.value(TrackField(field)));
    }
}

void TrackSearchIndex::update(const QHash<QString, TrackPtr> &cache, quint64 generation,
                              const QVector<TrackField> &fields)
{
    std::array<bool, TrackFieldCount> stale{};
    if (!m_built || generation != m_generation) {
        m_tracks = QVector<TrackPtr>(cache.cbegin(), cache.cend());
        m_revisions.fill(0, m_tracks.size());
        m_lengths.fill(0.0f, m_tracks.size());
        for (Column &column : m_columns)
            column = Column();
        for (int row = 0; row < m_tracks.size(); ++row) {
            m_revisions[row] = m_tracks.at(row)->textRevision();
            m_lengths[row] = m_tracks.at(row)->value(TrackField::length).toFloat();
        }
        m_generation = generation;
        m_built = true;
    }
    for (const TrackField field : fields) {
        Column &column = m_columns[size_t(field)];
        if (!column.texts.isEmpty() || m_tracks.isEmpty())
            continue;
        column.texts.reserve(m_tracks.size());
        for (const TrackPtr &track : qAsConst(m_tracks))
            column.texts.append(fold(track->value(field)));
        stale[size_t(field)] = true;
    }
    // Revisions are read before the texts: a change made meanwhile shows at
    // the next update. Without any change since the last look, no record is read.
    const quint64 allTexts = TrackRecord::allTextsRevision();
    for (int row = 0; allTexts != m_allTexts && row < m_tracks.size(); ++row) {
        const quint32 revision = m_tracks.at(row)->textRevision();
        if (revision == m_revisions.at(row))
            continue;
        m_revisions[row] = revision;
        readRow(row);
        for (int field = 0; field < TrackFieldCount; ++field)
            stale[size_t(field)] = stale[size_t(field)] || !m_columns[size_t(field)].texts.isEmpty();
    }
    m_allTexts = allTexts;
    for (int field = 0; field < TrackFieldCount; ++field)
        if (stale[size_t(field)])
            m_columns[size_t(field)].join();
}

std::vector<char> &TrackSearchIndex::clearedMarks()
{
    m_marks.assign(size_t(m_tracks.size()), 0);
    return m_marks;
}

void TrackSearchIndex::markMatches(TrackField field, const QString &needle, std::vector<char> &matched) const
{
    const Column &column = m_columns[size_t(field)];
    if (column.texts.isEmpty())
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
    const int rows = column.starts.size();
    const auto nextUnmarked = [&matched, rows](int row) {
        while (row < rows && matched[size_t(row)])
            ++row;
        return row;
    };
    // One matcher for the whole walk: each search from the next row on would
    // otherwise prepare the needle again. A single letter is looked for directly.
    const QStringMatcher matcher(needle);
    const QStringView joined(column.joined);
    const QChar letter = needle.at(0);
    const bool single = needle.size() == 1;
    for (int row = nextUnmarked(0); row < rows;) {
        const int from = column.starts.at(row);
        const int at = single ? int(joined.indexOf(letter, from)) : matcher.indexIn(column.joined, from);
        if (at < 0)
            break;
        while (row + 1 < rows && column.starts.at(row + 1) <= at)
            ++row;
        matched[size_t(row)] = 1;
        row = nextUnmarked(row + 1);
    }
}

} // namespace dj::dbase
