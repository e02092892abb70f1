#include "dbase/vplaylist_database.h"

#include "common/app_settings.h"
#include "common/constant_tables.h"
#include "dbase/supported_suffixes.h"

#include <QDate>
#include <QSet>

#include <algorithm>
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

bool matchesNumber(const SmartRule &rule, int track)
{
    bool ok = false;
    const int value = rule.value.toString().toInt(&ok);
    return ok && compare(rule.op, track, value);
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
    return track.addMonths(count) >= today;
}

QString keyName(int key)
{
    const bool standard = app_settings::instance().tonality_standard_notation;
    return QString::fromLatin1(standard ? common::keyNames[size_t(key)] : common::openKeyNames[size_t(key)]);
}

int fieldNumber(const TrackPtr &track, TrackField field)
{
    return track->value(field).toInt(nullptr, 10);
}
} // namespace

bool VPlaylistDatabase::matchesSmartRule(const SmartRule &rule, const TrackPtr &track) const
{
    if (!track)
        return false;
    const QString value = rule.value.toString();
    switch (rule.field) {
    case Artist:
        return matchesText(rule.op, track->artist(), value, Qt::CaseInsensitive);
    case Bpm:
        return matchesNumber(rule, int(track->bpm()));
    case Comments:
        return matchesText(rule.op, track->comment(), value, Qt::CaseInsensitive);
    case DateAdded:
        return matchesDate(rule, track->firstSeen().date());
    case Genre:
        return matchesText(rule.op, track->genre(), value, Qt::CaseSensitive);
    case Key: {
        const int key = track->key();
        return key >= 0 && key < 24 && matchesText(rule.op, keyName(key), value, Qt::CaseInsensitive);
    }
    case Rating:
        return matchesNumber(rule, fieldNumber(track, TrackField::rating));
    case Year:
        return matchesNumber(rule, fieldNumber(track, TrackField::year));
    case Energy:
        return matchesNumber(rule, fieldNumber(track, TrackField::energy));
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
    // The tracks listed already keep their places; the rest of the cache follows in its order.
    const QHash<QString, TrackPtr> cache = cacheSnapshot();
    QSet<QString> listed;
    for (const QString &path : playlist->tracks()) {
        if (!listed.contains(path) && matches(path, cache.value(path))) {
            result.append(path);
            listed.insert(path);
        }
    }
    for (auto it = cache.cbegin(); it != cache.cend(); ++it)
        if (!listed.contains(it.key()) && matches(it.key(), it.value()))
            result.append(it.key());
    playlist->setTracks(result);
}

} // namespace dj::dbase
