/*
 * Turns SoundCloud's JSON answers into track records and converts between the API's names and the
 * program's locators and key indexes. parseSoundCloudTracks picks the array of entries, unwraps
 * stream entries with streamEntryItem and has trackOf build a record from each remaining object,
 * with locatorOf and soundCloudKeyIndex supplying the derived values. soundCloudTrackPart goes the
 * other way, from a locator back to the API's name. The functions keep no state between calls.
 */
#include "online/soundcloud/soundcloud_tracks.h"

#include "common/constant_tables.h"

#include <QJsonArray>

namespace dj::net {

namespace {

const char *const kFreePlaylists[] = {"soundcloud:playlists:962904907", "soundcloud:playlists:961442758",
                                      "soundcloud:playlists:961512502", "soundcloud:playlists:961513921"};

// What the tracks of one playlist answer have in common. It stays empty for a "collection", so
// those records get an empty album and album artist and a locator without the free mark.
struct PlaylistValues
{
    QString title;
    QString user;
    QString urn;
};

QString locatorOf(const QJsonObject &track, const PlaylistValues &playlist, const QString &partnerBase)
{
    // The first address present wins: "media_href", then "stream_url", then a path made from the
    // id, such as "tracks/123".
    QString path = track.value(QLatin1String("media_href")).toString();
    if (path.isEmpty())
        path = track.value(QLatin1String("stream_url")).toString();
    if (path.isEmpty())
        path = QStringLiteral("tracks/") + QString::number(qint32(track.value(QLatin1String("id")).toDouble()));
    // The prefix removed below needs exactly one slash after the base; without it, a base passed
    // with no trailing slash would match nothing.
    QString base = partnerBase;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // After the base, "tracks/soundcloud:tracks:123/play" shrinks to "tracks:123" and then becomes
    // "tracks/123". The colons are replaced last because the prefix to remove contains one.
    path.remove(base + QLatin1String("tracks/soundcloud:"));
    path.remove(QLatin1String("/play"));
    path.replace(QLatin1Char(':'), QLatin1Char('/'));
    return (isFreeSoundCloudPlaylist(playlist.urn) ? QLatin1String("SOUNDCLOUD://free/") : QLatin1String("SOUNDCLOUD://"))
           + path;
}

dbase::TrackPtr trackOf(const QJsonObject &track, const PlaylistValues &playlist, const QString &partnerBase)
{
    using dbase::TrackField;
    dbase::TrackPtr record(new dbase::TrackRecord());
    record->setValue(TrackField::album, playlist.title);
    record->setValue(TrackField::albumartist, playlist.user);
    record->setValue(TrackField::title, track.value(QLatin1String("title")).toString());
    const QJsonObject user = track.value(QLatin1String("user")).toObject();
    if (!user.isEmpty())
        record->setValue(TrackField::artist, user.value(QLatin1String("username")).toString());
    const QJsonObject analysis = track.value(QLatin1String("audio_analysis")).toObject();
    // When there is an analysis object, both tempo and key come from it, even if the track has its
    // own values. The key's field is named differently in the two places.
    const QJsonObject &tempoSource = analysis.isEmpty() ? track : analysis;
    // Six significant digits without trailing zeros: 128.0 is stored as "128". A missing tempo is
    // stored as "0".
    record->setValue(TrackField::bpm, QString::number(tempoSource.value(QLatin1String("bpm")).toDouble(), 'g', 6));
    const QString key = analysis.isEmpty() ? track.value(QLatin1String("key_signature")).toString()
                                           : analysis.value(QLatin1String("key")).toString();
    const QString keyIndex = soundCloudKeyIndex(key);
    // An unrecognised key leaves the field unset instead of storing an empty value.
    if (!keyIndex.isEmpty())
        record->setValue(TrackField::key, keyIndex);
    // Milliseconds to whole seconds, rounded down: 215999 gives 215.
    record->setValue(TrackField::length,
                     QString::number(qint64(track.value(QLatin1String("duration")).toDouble()) / 1000));
    record->setValue(TrackField::genre, track.value(QLatin1String("genre")).toString());
    record->setValue(TrackField::comment, track.value(QLatin1String("description")).toString());
    record->setValue(TrackField::coverimage, track.value(QLatin1String("artwork_url")).toString());
    record->setSoundCloud(locatorOf(track, playlist, partnerBase));
    const int year = track.value(QLatin1String("release_year")).toInt();
    if (year != 0)
        record->setValue(TrackField::year, QString::number(year));
    const QString purchase = track.value(QLatin1String("purchase_url")).toString();
    if (!purchase.isEmpty())
        record->setProperties({{QStringLiteral("SoundCloud Store"), purchase}});
    return record;
}

} // namespace

bool isFreeSoundCloudPlaylist(const QString &urn)
{
    for (const char *free : kFreePlaylists)
        if (urn == QLatin1String(free))
            return true;
    return false;
}

QJsonObject streamEntryItem(const QJsonObject &entry, const QString &kind)
{
    const QString type = entry.value(QLatin1String("entry_type")).toString();
    // The kind "track" accepts "track" and "track:repost".
    if (type != kind && type != kind + QLatin1String(":repost"))
        return {};
    return entry.value(QLatin1String("item")).toObject();
}

QString soundCloudTrackPart(const QString &locator)
{
    QString part = locator;
    // The longer prefix goes first; removing the shorter one first would leave "free/tracks/123"
    // and so "free:tracks:123".
    part.remove(QLatin1String("SOUNDCLOUD://free/"));
    part.remove(QLatin1String("SOUNDCLOUD://"));
    return part.replace(QLatin1Char('/'), QLatin1Char(':'));
}

QString soundCloudKeyIndex(const QString &keyText)
{
    QString key = keyText;
    // Flats are rewritten as the equal sharps, so "Eb:min" becomes "D# min". These patterns
    // include the colon, so they must run before the general colon replacement.
    key.replace(QLatin1String("Bb:"), QLatin1String("A# "));
    key.replace(QLatin1String("Eb:"), QLatin1String("D# "));
    key.replace(QLatin1String("Ab:"), QLatin1String("G# "));
    key.replace(QLatin1String("Db:"), QLatin1String("C# "));
    key.replace(QLatin1String("Gb:"), QLatin1String("F# "));
    key.replace(QLatin1Char(':'), QLatin1Char(' '));
    // The names' spacing is normalised and case is ignored in the comparison; the position of the
    // first match is the result.
    for (size_t index = 0; index < common::keyNames.size(); ++index)
        if (QString::fromLatin1(common::keyNames[index]).simplified().compare(key, Qt::CaseInsensitive) == 0)
            return QString::number(index);
    return QString();
}

SoundCloudTrackPage parseSoundCloudTracks(const QJsonObject &answer, const QString &partnerBase)
{
    SoundCloudTrackPage page;
    PlaylistValues playlist;
    QJsonArray entries;
    // The presence of "collection" decides, even when it is empty; any other answer is read as a
    // playlist.
    if (answer.contains(QLatin1String("collection"))) {
        entries = answer.value(QLatin1String("collection")).toArray();
    } else {
        entries = answer.value(QLatin1String("tracks")).toArray();
        playlist.title = answer.value(QLatin1String("title")).toString();
        playlist.urn = answer.value(QLatin1String("urn")).toString();
        const QJsonObject user = answer.value(QLatin1String("user")).toObject();
        if (!user.isEmpty())
            playlist.user = user.value(QLatin1String("username")).toString();
    }
    // Taken before filtering, so a stream page that holds only playlists still counts as having
    // entries and the list can go on to its next page.
    page.hadEntries = !entries.isEmpty();
    page.tracks.reserve(entries.size());
    for (const QJsonValue &value : entries) {
        QJsonObject entry = value.toObject();
        // Only entries with an "entry_type" are wrapped; plain tracks are used as they are. An
        // entry of another type comes back empty and is skipped.
        if (entry.contains(QLatin1String("entry_type")))
            entry = streamEntryItem(entry, QStringLiteral("track"));
        if (entry.isEmpty())
            continue;
        page.tracks.append(trackOf(entry, playlist, partnerBase));
    }
    // Presence and text are kept apart: a null "next_href" counts as present but gives an empty
    // address.
    page.hasNextHref = answer.contains(QLatin1String("next_href"));
    page.nextHref = answer.value(QLatin1String("next_href")).toString();
    return page;
}

} // namespace dj::net
