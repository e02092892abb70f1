#include "dbase/vplaylist_database.h"

#include "common/app_settings.h"
#include "common/constant_tables.h"
#include "dbase/supported_suffixes.h"

#include <QDate>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <array>

namespace dj::dbase {

namespace {
enum RuleField { Artist, Bpm, Comments, DateAdded, Genre, Key, Rating, Year, Energy };
enum RuleOp { EqualTo, DifferentThan, LessThan, GreaterThan, InTheLast, Contains };

template <typename T>
bool compare(int op, const T &track, const T &value)
{
    switch (op) {
    case EqualTo:
        return track == value;
    case DifferentThan:
        return track != value;
    case LessThan:
        return track < value;
    case GreaterThan:
        return track > value;
    default:
        return false;
    }
}

bool matchesText(int op, const QString &track, const QString &value, Qt::CaseSensitivity cs)
{
    switch (op) {
    case EqualTo:
        return track.compare(value, cs) == 0;
    case DifferentThan:
        return track.compare(value, cs) != 0;
    case Contains:
        return track.contains(value, cs);
    default:
        return false;
    }
}

// Whole numbers of any size compare as doubles: a value or a tempo past the
// range of an int still lies above every smaller one.
bool matchesNumber(const SmartRule &rule, double track)
{
    bool ok = false;
    const double value = double(rule.value.toString().toLongLong(&ok));
    return ok && compare(rule.op, track, value);
}

// Whether the date plus `months` months is today or later. Counts more than
// a year away from the months between the two decide alone, as the date
// arithmetic would overflow for those near the limits of an int.
bool withinMonths(const QDate &date, int months, const QDate &today)
{
    if (!date.isValid())
        return false;
    const qint64 since = (qint64(today.year()) - date.year()) * 12 + (today.month() - date.month());
    if (months > since + 12)
        return true;
    if (months < since - 12)
        return false;
    return date.addMonths(months) >= today;
}

bool matchesDate(const SmartRule &rule, const QDate &track)
{
    const QStringList parts = rule.value.toString().split(QLatin1Char('/'));
    const QDate today = QDate::currentDate();
    QDate date = today;
    int count = 0;
    if (parts.size() == 3)
        date = QDate(parts[2].toInt(), parts[1].toInt(), parts[0].toInt());
    else if (parts.size() == 1)
        count = parts[0].toInt();
    else
        return false;
    if (rule.op != InTheLast)
        return compare(rule.op, track, date);
    if (rule.period == 0)
        return track.daysTo(today) <= count;
    return withinMonths(track, count, today);
}

QString keyName(int key)
{
    const bool standard = app_settings::instance().tonality_standard_notation;
    return QString::fromLatin1(standard ? common::keyNames[size_t(key)] : common::openKeyNames[size_t(key)]);
}

// The field of a rule that the library's columns answer; none (-1) for a
// rule on a text or a date, read from the record.
int columnField(const SmartRule &rule)
{
    switch (rule.field) {
    case Bpm:
        return int(TrackField::bpm);
    case Key:
        return int(TrackField::key);
    case Rating:
        return int(TrackField::rating);
    case Year:
        return int(TrackField::year);
    case Energy:
        return int(TrackField::energy);
    default:
        return -1;
    }
}

// A rule on a number or the key, on the reading of its field.
bool matchesReading(const SmartRule &rule, const TrackColumns::Reading &reading)
{
    switch (rule.field) {
    case Bpm: {
        // As the record's tempo: 90 when not a positive number.
        const bool written = reading.isNumber && std::isfinite(reading.number) && reading.number > 0.0f;
        return matchesNumber(rule, written ? std::trunc(double(reading.number)) : 90.0);
    }
    case Key: {
        const int key = reading.isInteger ? reading.integer : -1;
        return key >= 0 && key < 24 && matchesText(rule.op, keyName(key), rule.value.toString(), Qt::CaseInsensitive);
    }
    default:
        return matchesNumber(rule, reading.integer);
    }
}
} // namespace

bool VPlaylistDatabase::matchesSmartRule(const SmartRule &rule, const TrackPtr &track) const
{
    if (!track)
        return false;
    const int field = columnField(rule);
    if (field >= 0)
        return matchesReading(rule, TrackColumns::readingOf(track->value(TrackField(field))));
    const QString value = rule.value.toString();
    switch (rule.field) {
    case Artist:
        return matchesText(rule.op, track->artist(), value, Qt::CaseInsensitive);
    case Comments:
        return matchesText(rule.op, track->comment(), value, Qt::CaseInsensitive);
    case DateAdded:
        return matchesDate(rule, track->firstSeen().date());
    case Genre:
        return matchesText(rule.op, track->genre(), value, Qt::CaseSensitive);
    default:
        return false;
    }
}

void VPlaylistDatabase::refreshPlaylist(const PlaylistPtr &playlist)
{
    // Rules that could not be read select nothing: the tracks found with them stay.
    if (playlist->hasUnreadableRules())
        return;
    const QList<SmartRule> rules = playlist->rules();
    const bool matchAll = playlist->match() == 1;
    QStringList result;
    if (rules.isEmpty()) {
        playlist->setTracks(result);
        return;
    }
    const auto matches = [&](const QString &path, const TrackPtr &track) {
        if (!track)
            return false;
        const auto holds = [&](const SmartRule &rule) { return matchesSmartRule(rule, track); };
        const bool held = matchAll ? std::all_of(rules.cbegin(), rules.cend(), holds)
                                   : std::any_of(rules.cbegin(), rules.cend(), holds);
        // Streamed tracks and other entries without an accepted suffix never join.
        return held && isSupportedFile(path);
    };
    // The tracks listed already keep their places; the rest of the cache
    // follows in its order, that of the library's columns.
    QSet<QString> listed;
    {
        const CacheSnapshot snapshot(*this);
        const QHash<QString, TrackPtr> &cache = snapshot.tracks();
        for (const QString &path : playlist->tracks()) {
            if (!listed.contains(path) && matches(path, cache.value(path))) {
                result.append(path);
                listed.insert(path);
            }
        }
    }
    // The rules the columns answer are tried first: most rows fail one of
    // them, and only the others read the record.
    QList<SmartRule> byColumns, byRecords;
    quint64 fields = 0;
    for (const SmartRule &rule : rules) {
        const int field = columnField(rule);
        (field >= 0 ? byColumns : byRecords).append(rule);
        if (field >= 0)
            fields |= quint64(1) << field;
    }
    const auto lock = lockSearch();
    updateColumns();
    m_columns.holdSortFields(fields);
    for (int row = 0; row < m_columns.size(); ++row) {
        const QString &path = m_columns.path(row);
        const auto holdsInColumns = [&](const SmartRule &rule) {
            return matchesReading(rule, m_columns.reading(TrackField(columnField(rule)), row));
        };
        const auto holdsInRecord = [&](const SmartRule &rule) { return matchesSmartRule(rule, m_columns.track(row)); };
        const bool held = matchAll ? std::all_of(byColumns.cbegin(), byColumns.cend(), holdsInColumns)
                                         && std::all_of(byRecords.cbegin(), byRecords.cend(), holdsInRecord)
                                   : std::any_of(byColumns.cbegin(), byColumns.cend(), holdsInColumns)
                                         || std::any_of(byRecords.cbegin(), byRecords.cend(), holdsInRecord);
        if (held && !listed.contains(path) && isSupportedFile(path))
            result.append(path);
    }
    playlist->setTracks(result);
}

} // namespace dj::dbase
