#pragma once

#include "common/time_profile.h"

#include <QMutex>
#include <QString>
#include <QVector>

#include <array>

namespace dj::audio {

// One track heard on one deck, from start to end in seconds on the log's
// clock (or from the start of its recording file once written).
struct RecordTrackEvent
{
    bool open = false;
    double start = 0;
    double end = 0;
    QString title;
    QString artist;
    QString album;
    QString bpm;
    QString tonality;
};

// Which tracks were audible when during a recording. The engine marks decks
// audible or silent; every recording file gets an events file beside it
// (its path + ".xml", root "recordEvents") listing each track once with the
// intervals in which it was heard. Reading several events files in a row lays
// them end to end, as the Ogg conversion does for the parts of one recording.
class RecordEventsLog
{
public:
    using Clock = double (*)();

    // The clock gives "now" in seconds; until `start` the log counts from its construction.
    explicit RecordEventsLog(Clock clock = common::getTimeSeconds);

    // Empties the log, restarts its clock and makes it active.
    void start();
    void deactivate();
    bool isActive() const;

    // Deck 0..3: opens an interval on a deck that has none open.
    void deckAudible(int deck, const QString &title, const QString &artist, const QString &album,
                     const QString &bpm, const QString &tonality);
    // Deck 0..3: closes the deck's open interval.
    void deckSilent(int deck, const QString &title, const QString &artist);

    // Writes the events file of `recordingPath` (replacing one that exists in
    // a single rename, so that a failed write leaves it whole) and
    // starts the log over; false, keeping every event, when there is nothing
    // to write or the file cannot be written.
    bool writeFile(const QString &recordingPath);
    // Writes what the log holds so far as the events file of `recordingPath`,
    // the open intervals ending now, and changes nothing in the log: should
    // the program die, the file being recorded has its events up to here.
    // False when there is nothing to write or the file cannot be written.
    bool keepCheckpoint(const QString &recordingPath) const;
    // Appends the events of `recordingPath`'s events file, shifted by the
    // lengths of the events files read before; false for a missing or
    // malformed file.
    bool readFile(const QString &recordingPath);
    void clear();
    QVector<RecordTrackEvent> events() const;

    static QString eventsFilePath(const QString &recordingPath);
    // The events file's name of the engine's key index 0..23; empty below 0.
    static QString tonalityName(int keyIndex);

private:
    double elapsed() const;
    // Copies of the decks' open intervals, closed now; the slots stay open.
    QVector<RecordTrackEvent> openIntervalsEndingNow() const;

    Clock m_clock;
    bool m_active = false;
    double m_origin = 0;
    QVector<RecordTrackEvent> m_events;
    std::array<RecordTrackEvent, 4> m_decks;
    mutable QRecursiveMutex m_mutex;
    double m_readLength = 0;
};

} // namespace dj::audio
