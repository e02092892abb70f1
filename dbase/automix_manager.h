#pragma once

#include "common/control_value.h"
#include "common/engine_types.h"
#include "common/ui_actions.h"
#include "dbase/track_record.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace dj::dbase {

class VPlaylistDatabase;

// Decides which track the automatic mix plays next: a queue of paths taken
// from a view's published track list, the current, next and previous track,
// and two modes: plain (the queue order, optionally repeating) and smart (the
// least played track that suits the current one best, near an optional
// target energy). It has no lock: the library calls it under its automix lock.
class AutoMixManager : public QObject
{
    Q_OBJECT
public:
    // The first and the last phrase of a cue map in seconds, from the grid's
    // first beat and tempo (outro below 0 when it has none). The audio side
    // registers it at start-up; without one the intro-outro measure counts
    // 0 beats.
    using PhraseSpan = std::pair<double, double> (*)(const QMap<int, AudioCue> &cues, float firstBeat, float bpm);
    static void setPhraseSpan(PhraseSpan span);

    // An empty manager, as the library embeds it until the first start.
    explicit AutoMixManager(VPlaylistDatabase &library);
    // A manager started on the view: its queue built with the session play
    // counts reset, and its current track the queued start path (the first
    // entry when the start path is not queued).
    AutoMixManager(VPlaylistDatabase &library, int viewId, bool smart, const QString &startPath);

    // SoundCloud, TIDAL, Beatport and Beatsource locators, in any case. A
    // Qobuz cache path counts as a local file here.
    static bool isOnlineLocator(const QString &path);

    int viewId() const { return m_viewId; }
    QString current() const { return m_current; }
    QString next() const { return m_next; }
    QString previous() const { return m_previous; }
    QStringList queue() const { return m_queue; }
    int playedCount() const { return m_playedCount; }
    int targetEnergy() const { return m_targetEnergy; }
    bool isSmart() const { return m_smart; }

    void setRepeat(bool repeat) { m_repeat = repeat; }
    // Removes every occurrence; a current track removed stays current, and
    // the next advance goes on with the entry that followed it.
    void removeTrack(const QString &path);
    void setCurrent(const QString &path);
    void restorePrevious();
    void rebuildQueue(bool resetCounts);
    // Moves on: next becomes the forced next track, the queue's following
    // entry or the smart choice; an empty next means nothing is left to play.
    void advance();
    // Moves the target energy by step, clamped to 1..6.
    void changeEnergy(int step);
    // Publishes the energy target (reached targets are dropped).
    void updateState();
    // A fresh manager's start: everything but the forced next track and the
    // repeat flag; the records and facts it read of its queue move over.
    void takeStartFrom(AutoMixManager &fresh);

    // A path to play next instead of the queue's choice; used by one advance.
    QString forcedNext;

signals:
    void send_ui_action(dj::UIActionEnum action, int channel, dj::control_value value);
    void sendNotificationWithLabel(QString label, QString value);
    // A usage event for the tracking, which the library hands on to whoever follows it.
    void logUsageEvent(int code, int deck, int beat, QString label, QString value);

private:
    // Smart mode: the queue position of the least played track that suits
    // the current one best; -1 for none.
    int chooseNextTrack();
    bool isPlayable(const QString &path) const;
    // Whether the track goes into the queue: playable and longer than two transitions.
    bool isQueueable(const TrackPtr &track) const;
    int beatsOf(const TrackPtr &track, bool online) const;
    TrackPtr cachedTrack(const QString &path) const;
    // Where the entries after the current track begin: after its first place,
    // or where it stood before it was removed (the start for a track the
    // queue does not hold).
    int followingPosition() const;
    // The first playable entry after the current one, else the first before it.
    QString firstPlayableAround() const;
    void moveOn(const QString &next);

    // The queue's records as the cache holds them, each with its match facts
    // kept until the record changes: a choice over a whole library then reads
    // no text. Made again when the queue or the cache changed.
    struct Entry
    {
        TrackPtr track;
        quint32 revision = 0;
        bool known = false;
        TrackRecord::MatchFacts facts;
    };
    std::vector<Entry> &resolvedQueue();
    // Resolves the queue and reads the facts of every record in it.
    void readQueueFacts();
    const TrackRecord::MatchFacts &factsOf(Entry &entry);
    std::vector<Entry> m_entries;
    quint64 m_entriesGeneration = 0;
    bool m_entriesValid = false;

    VPlaylistDatabase &m_library;
    bool m_smart = false;
    bool m_repeat = false;
    QString m_current;
    QString m_next;
    QString m_previous;
    QStringList m_queue;
    int m_viewId = 0;
    int m_targetEnergy = 0;
    int m_playedCount = 0;
    // The queue position of the current track removed from the queue; -1 for none.
    int m_removedCurrentAt = -1;
};

} // namespace dj::dbase
