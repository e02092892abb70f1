/*
 * Turns "deck audible" and "deck silent" marks into the XML events file that lies beside a
 * recording, and reads such files back. Each deck has one slot holding its open interval; closing
 * it stamps the end and moves a copy to m_events, and writing groups those events into tracks with
 * merged intervals. Times are seconds since m_origin, which moves at start and after each
 * successful write, so that intervals count from the beginning of their own file. The mutex is
 * recursive because locked methods call others that lock it again.
 */
#include "audio/recording/record_events_log.h"

#include "common/whole_file.h"
#include "common/xml_document.h"
#include "platform/runtime_assert.h"

#include <QDomDocument>
#include <QFile>
#include <QMap>

#include <algorithm>

namespace dj::audio {

// A track of the events file and the intervals in which it was heard.
struct RecordTrackKey
{
    QString artist;
    QString title;
    QString album;
    QString bpm;
    QString tonality;
};

// Seconds from the start of the recording file.
struct RecordInterval
{
    double start = 0;
    double end = 0;
};

namespace {

struct RecordTrack
{
    RecordTrackKey key;
    QVector<RecordInterval> intervals;
};

// Seconds between the interval and the span start..end, 0 when they touch or overlap. For the
// interval 0..10, the span 12..20 lies 2 away and 5..20 lies 0 away.
double gapBetween(const RecordInterval &interval, double start, double end)
{
    if (start > interval.end)
        return start - interval.end;
    if (end < interval.start)
        return interval.start - end;
    return 0;
}

// Adds the interval to the first one of the track lying less than a second
// away, or appends it.
void addInterval(QVector<RecordInterval> &intervals, double start, double end)
{
    for (RecordInterval &interval : intervals) {
        if (gapBetween(interval, start, end) < 1.0) {
            // Widening to the outer bounds closes short dropouts: 0..10 and 10.5..20 become 0..20,
            // while 12..20 would stay an interval of its own.
            interval.start = std::min(start, interval.start);
            interval.end = std::max(end, interval.end);
            return;
        }
    }
    intervals.append({start, end});
}

// Tracks ordered by artist followed by title.
QMap<QString, RecordTrack> groupIntoTracks(const QVector<RecordTrackEvent> &events)
{
    QMap<QString, RecordTrack> tracks;
    for (const RecordTrackEvent &event : events) {
        // The map's key, which also sets the order of the tracks in the file. Album, bpm and
        // tonality come from the first event with this key; later ones add just their interval.
        const QString name = event.artist + event.title;
        auto found = tracks.find(name);
        if (found == tracks.end())
            tracks.insert(name, {{event.artist, event.title, event.album, event.bpm, event.tonality},
                                 {{event.start, event.end}}});
        else
            addInterval(found->intervals, event.start, event.end);
    }
    return tracks;
}

QByteArray eventsDocument(const QVector<RecordTrackEvent> &events, double length)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("recordEvents"));
    root.setAttribute(QStringLiteral("length"), length);
    document.appendChild(root);
    for (const RecordTrack &track : groupIntoTracks(events)) {
        QDomElement element = document.createElement(QStringLiteral("track"));
        element.setAttribute(QStringLiteral("artist"), track.key.artist);
        element.setAttribute(QStringLiteral("song"), track.key.title);
        const std::pair<QString, QString> optional[] = {{QStringLiteral("album"), track.key.album},
                                                        {QStringLiteral("bpm"), track.key.bpm},
                                                        {QStringLiteral("tonality"), track.key.tonality}};
        // Empty tags are left out of the file; readFile gets an empty string for a missing
        // attribute, so nothing is lost on the way back.
        for (const auto &[name, value] : optional)
            if (!value.isEmpty())
                element.setAttribute(name, value);
        for (const RecordInterval &interval : track.intervals) {
            QDomElement child = document.createElement(QStringLiteral("interval"));
            child.setAttribute(QStringLiteral("start"), interval.start);
            child.setAttribute(QStringLiteral("end"), interval.end);
            element.appendChild(child);
        }
        root.appendChild(element);
    }
    return document.toString(2).toUtf8();
}

} // namespace

RecordEventsLog::RecordEventsLog(Clock clock)
    : m_clock(clock), m_origin(clock())
{
}

double RecordEventsLog::elapsed() const
{
    return m_clock() - m_origin;
}

void RecordEventsLog::start()
{
    clear();
    m_origin = m_clock();
    m_active = true;
}

// No method here consults this flag: deck marks are recorded whatever its value, and open slots
// stay open.
void RecordEventsLog::deactivate()
{
    m_active = false;
}

bool RecordEventsLog::isActive() const
{
    return m_active;
}

void RecordEventsLog::deckAudible(int deck, const QString &title, const QString &artist, const QString &album,
                                  const QString &bpm, const QString &tonality)
{
    if (!QUAVEX_ASSERT(deck >= 0 && deck < int(m_decks.size())))
        return;
    QMutexLocker lock(&m_mutex);
    RecordTrackEvent &slot = m_decks[size_t(deck)];
    // A second mark keeps the first start and tags, so a track change on a deck is recorded only
    // when deckSilent comes between the two.
    if (slot.open)
        return;
    // The values follow the field order of RecordTrackEvent, title before artist; the end stays 0
    // until the interval is closed.
    slot = {true, elapsed(), 0, title, artist, album, bpm, tonality};
}

// The title and artist passed are ignored: the event keeps the tags stored when the slot was
// opened.
void RecordEventsLog::deckSilent(int deck, const QString &, const QString &)
{
    if (!QUAVEX_ASSERT(deck >= 0 && deck < int(m_decks.size())))
        return;
    QMutexLocker lock(&m_mutex);
    RecordTrackEvent &slot = m_decks[size_t(deck)];
    if (!slot.open)
        return;
    slot.open = false;
    slot.end = elapsed();
    m_events.append(slot);
}

QVector<RecordTrackEvent> RecordEventsLog::openIntervalsEndingNow() const
{
    QMutexLocker lock(&m_mutex);
    QVector<RecordTrackEvent> closed;
    for (const RecordTrackEvent &slot : m_decks) {
        if (!slot.open)
            continue;
        closed.append(slot);
        closed.last().open = false;
        closed.last().end = elapsed();
    }
    return closed;
}

bool RecordEventsLog::writeFile(const QString &recordingPath)
{
    // Held across the write, so that no deck marked meanwhile is lost.
    QMutexLocker lock(&m_mutex);
    // Added before the test for emptiness, so that a recording whose one track is still playing
    // has something to write. After a failed write the copies stay and the slots stay open; a
    // later write adds them again with the same start, and addInterval merges the two.
    m_events += openIntervalsEndingNow();
    if (recordingPath.isEmpty() || m_events.isEmpty())
        return false;
    // A log filled by readFile is as long as the files it read; the clock counts just for a live
    // recording.
    const double length = m_readLength > 0 ? m_readLength : elapsed();
    if (!common::writeWholeFile(eventsFilePath(recordingPath), eventsDocument(m_events, length)))
        return false;
    // This closes the deck slots too: a deck still playing needs a new deckAudible call to appear
    // in the next file.
    clear();
    m_origin = m_clock();
    return true;
}

bool RecordEventsLog::keepCheckpoint(const QString &recordingPath) const
{
    QVector<RecordTrackEvent> events;
    {
        // The lock covers the copying alone, so that marking a deck need not wait for the disk.
        QMutexLocker lock(&m_mutex);
        events = m_events + openIntervalsEndingNow();
    }
    if (recordingPath.isEmpty() || events.isEmpty())
        return false;
    return common::writeWholeFile(eventsFilePath(recordingPath), eventsDocument(events, elapsed()));
}

bool RecordEventsLog::readFile(const QString &recordingPath)
{
    if (recordingPath.isEmpty())
        return false;
    QFile file(eventsFilePath(recordingPath));
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !common::setXmlContent(document, &file))
        return false;
    const QDomElement root = document.documentElement();
    // A well-formed file with another root counts as read but adds no events and no length.
    if (root.tagName() != QLatin1String("recordEvents"))
        return true;
    QMutexLocker lock(&m_mutex);
    for (QDomElement track = root.firstChildElement(QStringLiteral("track")); !track.isNull();
         track = track.nextSiblingElement(QStringLiteral("track"))) {
        RecordTrackEvent event;
        event.title = track.attribute(QStringLiteral("song"));
        event.artist = track.attribute(QStringLiteral("artist"));
        event.album = track.attribute(QStringLiteral("album"));
        event.bpm = track.attribute(QStringLiteral("bpm"));
        event.tonality = track.attribute(QStringLiteral("tonality"));
        for (QDomElement interval = track.firstChildElement(QStringLiteral("interval")); !interval.isNull();
             interval = interval.nextSiblingElement(QStringLiteral("interval"))) {
            bool startRead = false;
            bool endRead = false;
            const double start = interval.attribute(QStringLiteral("start")).toDouble(&startRead);
            const double end = interval.attribute(QStringLiteral("end")).toDouble(&endRead);
            // An interval with an unreadable bound is skipped; the track's others are still taken.
            if (!startRead || !endRead)
                continue;
            // After a first file of length 1800, the interval 10..200 of the second becomes
            // 1810..2000. The file's own length is therefore added after this loop, not before.
            event.start = start + m_readLength;
            event.end = end + m_readLength;
            m_events.append(event);
        }
    }
    bool lengthRead = false;
    const double length = root.attribute(QStringLiteral("length")).toDouble(&lengthRead);
    if (lengthRead)
        m_readLength += length;
    return true;
}

void RecordEventsLog::clear()
{
    QMutexLocker lock(&m_mutex);
    m_events.clear();
    for (RecordTrackEvent &slot : m_decks)
        slot.open = false;
}

// Closed intervals only; what a deck is still playing is not among them.
QVector<RecordTrackEvent> RecordEventsLog::events() const
{
    QMutexLocker lock(&m_mutex);
    return m_events;
}

// The suffix is appended to the full name, "mix.wav" giving "mix.wav.xml", so a WAV and an Ogg
// file of the same base name keep separate events files.
QString RecordEventsLog::eventsFilePath(const QString &recordingPath)
{
    return recordingPath + QStringLiteral(".xml");
}

QString RecordEventsLog::tonalityName(int keyIndex)
{
    // Semitones upwards from A, major at 0..11 and minor at 12..23: 3 is "C  Maj" and 15 is "c
    // min".
    static const char *const names[] = {"A  Maj", "A# Maj", "B  Maj", "C  Maj", "C# Maj", "D  Maj",
                                        "D# Maj", "E  Maj", "F  Maj", "F# Maj", "G  Maj", "G# Maj",
                                        "a  min", "a# min", "b  min", "c  min", "c# min", "d  min",
                                        "d# min", "e  min", "f  min", "f# min", "g  min", "g# min"};
    if (keyIndex < 0 || keyIndex >= int(std::size(names)))
        return QString();
    return QString::fromLatin1(names[keyIndex]);
}

} // namespace dj::audio
