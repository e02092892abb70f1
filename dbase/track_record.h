#pragma once

#include "common/engine_types.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVector>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace dj::dbase {

// Index of a track's text field, in the order of the track table's columns.
enum class TrackField : int {
    title = 0,
    artist = 1,
    bpm = 2,
    length = 3,
    genre = 4,
    key = 5,
    album = 6,
    bitrate = 7,
    comment = 8,
    composer = 9,
    coverimage = 10,
    albumartist = 11,
    tracknumber = 12,
    drive = 13,
    filepath = 14,
    filename = 15,
    absolutepath = 16,
    filetype = 17,
    filesize = 18,
    rating = 19,
    filedate = 20,
    year = 21,
    playcount = 22,
    first_played = 23,
    last_played = 24,
    first_seen = 25,
    trackstatus = 26,
    samplerate = 27,
    preview = 28,
    energy = 29,
    number = 30,
    trackicon = 31,
    isnew = 32,
    rank = 33,
    youtube = 34,
    stores = 35,
};
constexpr int TrackFieldCount = 36;
// A text per field, indexed by TrackField.
using TrackTexts = std::array<QString, TrackFieldCount>;

// Everything the library knows about one track: a local file, a sample, a
// recording or a streamed track. Shared between threads through TrackPtr;
// every accessor locks the record and returns copies. The flags and numbers
// that the library code reads and writes directly are atomic.
class TrackRecord
{
public:
    explicit TrackRecord(bool fromDatabase = false);
    TrackRecord(const QFileInfo &file, bool isSample, bool isRecording);
    TrackRecord(const TrackRecord &) = delete;
    TrackRecord &operator=(const TrackRecord &) = delete;

    // Set by every setter that changes a text and by the loaders; never cleared.
    std::atomic<bool> modified{false};
    // The track left the library: its next save deletes its rows.
    std::atomic<bool> removed{false};
    // The tag reading found no audio it could open in the file (no audio
    // file, or a damaged one).
    std::atomic<bool> audioUnreadable{false};
    // Time signature of the beat grid; -1 until a grid or a tempo result sets it.
    std::atomic<int> timeSignature{-1};
    // 1 or 2: an analysis waits for the tags to be read; 0 otherwise.
    std::atomic<int> pendingAnalysis{0};
    // Loudness gain; -9999 when not measured.
    std::atomic<float> maxValGain{-9999.0f};
    // A flag whose changes move the record's revision, as a text's do: the
    // revision adds up the changes of the record's flags.
    class Flag
    {
    public:
        Flag() = default;
        Flag(const Flag &) = delete;
        Flag &operator=(const Flag &) = delete;
        bool load() const { return m_value.load(); }
        operator bool() const { return load(); }
        Flag &operator=(bool value)
        {
            if (m_value.exchange(value) != value) {
                m_changes.fetch_add(1, std::memory_order_release);
                noteAnyChange();
            }
            return *this;
        }
        quint32 changes() const { return m_changes.load(std::memory_order_acquire); }

    private:
        std::atomic<bool> m_value{false};
        std::atomic<quint32> m_changes{0};
    };
    Flag tagsRead;
    Flag isSample;
    Flag isRecording;

    // Texts.
    QString value(TrackField field) const;
    void setValue(TrackField field, const QString &text);
    // Sets the texts of the fields whose bits (1 << field) are in `fields`,
    // as setValue would one by one, in one step that counts as one change:
    // for the loaders, which fill every record of a library.
    void setValues(TrackTexts texts, quint64 fields);
    void clearFields();
    QString title() const;
    QString artist() const;
    QString album() const;
    QString genre() const;
    QString comment() const;
    QString year() const;
    float bpm() const;      // 90 when not a positive number
    // The tempo the track is known to have: 0 when none was measured, read or typed.
    float knownBpm() const;
    int key() const;        // -1 when not a number
    int energy() const;     // 0 when not a number
    int trackNumber() const;
    int playCount() const;
    int trackIcon() const;
    QString lengthText() const;     // "m:ss"
    QString bitrateText() const;    // "320 Kb/s", empty without a bit rate
    QString sampleRateText() const; // "44100 Hz", empty without a rate
    QString fileSizeText() const;   // "%.1f MB"
    QString fileTypeUpper() const;
    int lengthInBeats() const;
    // With hashDrive, the leading drive text is replaced by "#": the stored
    // form on a removable volume's database.
    QString absolutePath(bool hashDrive = false) const;
    QString filePath(bool hashDrive = false) const;
    QString coverImage(bool hashDrive = false) const;
    QString drive(bool hashDrive = false) const;
    bool isSamplePackFile() const;
    bool isAnalysed() const;
    // What the track matcher scores of a record.
    struct MatchValues
    {
        bool analysed = false;
        float bpm = 90.0f;     // as bpm()
        int key = -1;          // as key()
        int energy = 0;        // as energy()
    };
    // The same with the record's path, taken under one lock.
    struct MatchFacts : MatchValues
    {
        QString absolutePath;
    };
    MatchFacts matchFacts() const;
    // Moves with every change that matchFacts can see (the revision, and the
    // beat grid and waveform an analysis brings); read without the lock.
    quint32 matchRevision() const;
    // Moves with every record's matchRevision and played mark: a reader that
    // kept the match facts of many records looks at them again only once it moved.
    static quint64 allMatchRevision();
    // Count the changes of this record's texts, dates and flags (tags read,
    // sample, recording), and those of all records; a reader that kept copies
    // compares them with the counts it saw. Read without the lock.
    quint32 revision() const;
    static quint64 allRecordsRevision();
    // What the library's lists read of every record, taken under one lock.
    struct Facts
    {
        float length = 0.0f; // the length text as a number, 0 when none
        bool packType = false; // a "djz" or "djs" file
        QString absolutePath;
        std::optional<qint64> lastPlayed; // moments, as moment() gives them
        std::optional<qint64> firstSeen;
    };
    Facts facts() const;

    // Date-time slots (filedate, first_played, last_played, first_seen); the
    // other fields have none.
    QDateTime date(TrackField field) const;
    void setDate(TrackField field, const QDateTime &when);
    // A local date-time given as milliseconds since the epoch (UTC), made
    // the local QDateTime on first read: the zone lookups behind one cost a
    // library's load more than all else, and most are never read.
    void setLocalDate(TrackField field, qint64 msecsSinceEpoch);
    QDateTime firstSeen() const;
    QDateTime lastPlayed() const;
    // A slot's moment in milliseconds since the epoch, read without making a
    // stored date a local time; none when the slot holds no valid date.
    std::optional<qint64> moment(TrackField field) const;

    // The waveform overview. A record loaded from a database only knows that
    // its row holds one; the bytes are read through the waveform loader on
    // first use, so that the library keeps no waveform of a track that is
    // never shown or loaded.
    using WaveformLoader = QByteArray (*)(const QString &absolutePath);
    static void setWaveformLoader(WaveformLoader loader);
    QByteArray waveform() const;
    void setWaveform(const QByteArray &bytes);
    // The row holds a waveform that has not been read.
    void setWaveformStored(bool stored);
    bool hasWaveform() const;
    // False while a stored waveform has not been read (a save then keeps the
    // stored column as it is).
    bool isWaveformResident() const;

    // Pending new absolute path after a move or rename; the next save moves
    // the rows to it.
    QString newAbsolutePath() const;
    void setNewAbsolutePath(const QString &path);

    // Count the changes of the waveform, the beat grid and the cue map.
    struct Revisions
    {
        quint32 waveform = 0;
        quint32 grid = 0;
        quint32 cues = 0;
    };
    // What one save writes of the record, copied under one lock so that a
    // save never mixes two states of it.
    struct Snapshot
    {
        std::array<QString, TrackFieldCount> fields;
        std::array<QDateTime, 4> dates;
        QString newAbsolutePath;
        QMap<QString, QVariant> properties;
        QMap<int, AudioCue> cues;
        bool hasBeatGrid = false;
        double firstBeat = 0.0;
        // The waveform only when it is held (a save never reads a stored one back).
        QByteArray waveform;
        // Which of the waveform, the beat grid and the cues changed since the
        // rows last took them: the others are not written again.
        Revisions revisions;
        struct
        {
            bool waveform = false;
            bool grid = false;
            bool cues = false;
        } changed;
        float maxValGain = -9999.0f;
        float danceability = 0.0f;
        int timeSignature = -1;
        bool tagsRead = false;
        bool modified = false;
        bool removed = false;
        bool storedInDatabase = false;
        bool analysed = false;

        const QString &value(TrackField field) const { return fields[size_t(field)]; }
        QDateTime date(TrackField field) const;
        float bpm() const;      // as TrackRecord::bpm
        float knownBpm() const; // as TrackRecord::knownBpm
        int key() const;        // as TrackRecord::key
        int playCount() const;
    };
    Snapshot snapshot() const;
    // The save of `saved` is committed: the rows hold it. The pending path it
    // moved them to becomes the absolute path, and stops being pending unless
    // another was set since; its waveform, grid and cues count as stored.
    void markSaved(const Snapshot &saved);

    // Beat grid, seconds, ascending.
    QVector<double> beatGrid() const;
    void setBeatGrid(const QVector<double> &grid);
    // The beat times of a tempo result become the grid, its time signature the record's.
    void setBeats(const AUDIOBPMResults &results);
    // An empty grid becomes an even one from the known tempo, from firstBeat
    // up to the length; a track without a tempo gets none. A first beat
    // outside the track empties the tempo text instead.
    void buildBeatGrid(double firstBeat);

    // Cue points by number: 0..8 and 1000 and above. setCue ignores any other
    // number; setCues drops the numbers 9..999. A cue whose position is no
    // finite number of seconds is refused by both: no file could keep it.
    QMap<int, AudioCue> cues() const;
    void setCue(int number, const AudioCue &cue);
    // Room for this many more cues: a load setting a record's cues one by one
    // then leaves no room its growth doubled.
    void reserveCues(int count);
    void setCues(const QMap<int, AudioCue> &cues);
    void removeCue(int number);

    // Online store name to link.
    QMap<QString, QVariant> properties() const;
    void setProperties(const QMap<QString, QVariant> &properties);

    float danceability() const;
    void setDanceability(float value);
    void setEnergy(int level);

    bool isStoredInDatabase() const;
    void setStoredInDatabase(bool stored);
    void setSample(bool sample);
    void setRecording(bool recording);
    bool titleOverwrite() const;
    void setTitleOverwrite(bool overwrite);
    bool playedMark() const;
    void setPlayedMark(bool played);
    int sessionPlayCount() const;
    void setSessionPlayCount(int count);
    void incrementSessionPlayCount();

    void setFileInfo(const QFileInfo &file);
    void updatePathFields(const QFileInfo &file);
    // The track's file is now `file`: drive, folder and file name follow it
    // at once, the absolute path once the next save moved the rows there
    // (it becomes the pending new path). Every other value stays.
    void moveTo(const QFileInfo &file);
    void setBeatport(const QString &locator);
    void setBeatsource(const QString &locator);
    void setQobuz(const QString &locator);
    void setSoundCloud(const QString &locator);
    void setTidal(const QString &locator);

private:
    // Stores text in a field under the lock; sets modified when it changed.
    void writeText(TrackField field, const QString &text);
    // The same with the lock already held.
    void replaceText(TrackField field, const QString &text);
    // The field's text, with the lock held: a folder or file name kept as a
    // part of the absolute path is made from it.
    QString textLocked(TrackField field) const;
    // The field's own slot, empty for a folder or file name kept as a part of
    // the path; rare fields have none until a text is written to one.
    const QString &slotLocked(TrackField field) const;
    // The slot to write a field's text to; a folder or file name kept as a
    // part of the path is made a text of its own first.
    QString &writableSlotLocked(TrackField field);
    // Stores text in the field's slot with the lock held; true when it changed.
    bool storeLocked(TrackField field, QString text);
    // Keeps the folder and the file name as parts of the absolute path when
    // the path is the folder, a slash and the name: a track then holds its
    // path's text once.
    void sharePathPartsLocked();
    void unsharePathPartsLocked();
    // The length as a number, as numberOf reads its text.
    double lengthLocked() const;
    std::mutex &recordLock() const;
    QMap<int, AudioCue> cuesLocked() const;
    static void noteAnyChange();
    // A change of the beat grid or the waveform, which only the matcher sees.
    void noteShapeChange();
    void setOnline(const QString &fileWord, const QString &typeWord, const QString &icon, const QString &locator);
    QString hashed(TrackField field, bool hashDrive) const;
    bool hasWaveformLocked() const;
    bool isAnalysedLocked(bool sample) const;
    // The same from the texts read already: the tempo as written (0 when none), whether a key is.
    bool analysedLocked(float writtenTempo, bool keyed, int level, bool sample) const;
    std::optional<qint64> momentLocked(int slot) const;

    // The fields most tracks have a text for hold a slot each; the others,
    // a pending path and the online links share a block made when a record
    // first holds one of them.
    static constexpr int RareFieldCount = 11;
    static constexpr int CommonFieldCount = TrackFieldCount - RareFieldCount;
    std::array<QString, CommonFieldCount> m_fields;
    struct RareParts
    {
        std::array<QString, RareFieldCount> fields;
        QString newAbsolutePath;
        QMap<QString, QVariant> properties;
    };
    std::unique_ptr<RareParts> m_rare;
    RareParts &rarePartsLocked();
    // With m_nameStart above 0, the folder is the first m_folderLength units
    // of the absolute path and the file name its units from m_nameStart on;
    // their slots are then empty.
    quint16 m_folderLength = 0;
    quint16 m_nameStart = 0;
    // The length and the file size, when their text is a plain decimal, as
    // its digits (see track_record.cpp); their slots are then empty.
    std::array<quint64, 2> m_decimals{};
    // Slots of filedate, first_played, last_played and first_seen, the only
    // dates a track has.
    // A slot whose bit is set in m_datesInUtc holds its moment in UTC until read.
    mutable std::array<QDateTime, 4> m_dates;
    mutable QByteArray m_waveform;
    mutable bool m_waveformStored = false;
    mutable quint8 m_datesInUtc = 0;
    // The record's revisions, and those its rows hold.
    Revisions m_revisions;
    Revisions m_storedRevisions;
    QVector<double> m_beatGrid;
    // An even grid from the tempo is kept as its first beat, length and tempo
    // and laid out when read: most of a library's records never show it. A
    // grid of one beat (the first beat, all a save keeps) is kept as that beat
    // alone, its tempo OneBeat.
    double m_gridFirstBeat = 0.0;
    double m_gridLength = 0.0;
    float m_gridBpm = 0.0f; // 0: no even grid
    std::atomic<quint32> m_shapeChanges{0}; // beat grid and waveform changes
    static constexpr float OneBeat = -1.0f;
    bool hasBeatGridLocked() const;
    // Cue points by number, ascending: a map would cost each cue a node of its own.
    QVector<QPair<int, AudioCue>> m_cues;
    std::atomic<int> m_sessionPlayCount{0};
    std::atomic<bool> m_playedMark{false};
    std::atomic<bool> m_storedInDatabase{false};
    std::atomic<bool> m_titleOverwrite{true};
    std::atomic<float> m_danceability{0.0f};
    void noteChange();
    std::atomic<quint32> m_revision{0};
};

using TrackPtr = QSharedPointer<TrackRecord>;
using TrackList = QList<TrackPtr>;

// Empties the list; when it held the last reference to a long list, the
// entries are let go of on a worker thread: dropping 100,000 of them costs the
// interface thread milliseconds.
void releaseAside(TrackList &list);

// The tempo the bpm column of a tracks row holds, 0 for none. With
// `ninetyMadeUp` a 90 reads as none too: a row without a waveform in a file
// not yet rid of the 90 older libraries stored for no tempo
// (VPlaylistDatabase::forgetMadeUpTempos).
float storedTempo(const QVariant &column, bool ninetyMadeUp);

// Registers TrackPtr and TrackList (also as "dj::dbase::TrackList") for queued
// signals. Idempotent.
void registerTrackMetaTypes();

} // namespace dj::dbase

Q_DECLARE_METATYPE(dj::dbase::TrackPtr)
Q_DECLARE_METATYPE(dj::dbase::TrackList)
