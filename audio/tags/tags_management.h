#pragma once

// The one object through which the program reads and writes the tags of
// audio files. It serialises every tag read and write, counts the files that
// decks, the sampler, the analysis, the track loader and the waveform reader
// are reading from disk, and holds a tag write to such a file back until the
// file is free.
//
// Two locks: a short one for the in-use counts and the held-back writes, and
// a recursive one that serialises the file work of reads and writes. Marking
// a file in use takes only the short one, so a deck never waits for a tag
// write; a write that races with a new mark is still safe, because the file is
// replaced in one rename (TagFileTransaction).

#include "audio/tags/pending_tag_write.h"
#include "common/engine_types.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVector>

#include <mutex>

namespace TagLib {
namespace ID3v2 {
class Tag;
}
namespace Ogg {
class XiphComment;
}
} // namespace TagLib

namespace dj::audio {

class TagsManagement
{
public:
    // The process's tag manager, created on first use (from any thread).
    static TagsManagement *instance();
    // Deletes the manager; held-back writes are discarded unwritten.
    static void destroyInstance();

    TagsManagement(const TagsManagement &) = delete;
    TagsManagement &operator=(const TagsManagement &) = delete;

    // Counts one user more (true) or one fewer (false) of the file; a release
    // without a mark is ignored. Paths are compared exactly as passed.
    void setFileInUse(const QString &path, bool inUse);
    // Whether any user holds the file.
    bool isFileInUse(const QString &path) const;
    // Whether a write of the file is held back.
    bool hasPendingWrite(const QString &path) const;

    // Writes the standard fields only; false when held back, the suffix is
    // not accepted or the write fails.
    bool writeTags(const QString &path, const QVector<QString> &fields);
    // Writes the standard and the private fields; false when held back, not
    // supported, not needed (the file holds the values already) or failed.
    bool writeTagsEx(const QString &path, const QVector<QString> &fields, const QByteArray &waveform, float bpm,
                     int key, const QMap<int, AudioCue> &cues, double firstBeat, float gain, float danceability);
    // Carries out the held-back writes whose files are free; with force, also
    // drops those whose files are still in use.
    void writeAllTags(bool force);
    // Told the path of each file that a held-back write changed, once it is
    // written: the library keeps the file's size and date with the track.
    using HeldWriteListener = void (*)(const QString &path);
    static void setHeldWriteListener(HeldWriteListener listener);
    // writeTagsEx of the instance, as a plain function for the library's hook.
    static bool writeTrackTags(const QString &path, const QVector<QString> &fields, const QByteArray &waveform,
                               float bpm, int key, const QMap<int, AudioCue> &cues, double firstBeat, float gain,
                               float danceability);

    // Reads the standard and private fields, or with coverOnly only the
    // cover, into info, and (without coverOnly) probes duration, bitrate and
    // sample rate. Always true; what was found is in info.
    bool readTags(const QString &path, AudioMediaInfo &info, bool coverOnly);
    // readTags of the instance, as a plain function for the library's hook.
    static bool readTrackTags(const QString &path, AudioMediaInfo &info, bool coverOnly);
    // The loop tempo of the first "acid" chunk of a WAV file; 0 when none.
    static float readWavAcidTempo(const QString &path);

private:
    TagsManagement() = default;
    ~TagsManagement() = default;

    // ---- Writing ----
    // The full write of one record (writeTagsEx's body; also the replay of a held-back one).
    bool writeExtended(const PendingTagWrite &write);
    // Gate of both writes, with the I/O lock held: replays the held-back
    // writes, then holds this one back when its file is in use.
    bool canWriteNow(const PendingTagWrite &record);
    // The standard fields of one file, written through a TagFileTransaction;
    // position is the suffix's place in the accepted-suffix list.
    bool writeStandardFields(const QString &path, int position, const QVector<QString> &fields);
    // The standard fields written into the file at workPath (no transaction).
    static bool applyStandardFields(const QString &workPath, int position, const QVector<QString> &fields);
    static void setId3ExtraTextFrames(TagLib::ID3v2::Tag *tag, const QString &bpm, const QString &albumArtist,
                                      const QString &composer);
    static void setXiphExtraFields(TagLib::Ogg::XiphComment *comment, const QString &bpm,
                                   const QString &albumArtist, const QString &composer);

    // ---- Reading (each true when tags were read) ----
    bool readMp3File(const QString &path, AudioMediaInfo &info);
    bool readWavFile(const QString &path, AudioMediaInfo &info);
    bool readAiffFile(const QString &path, AudioMediaInfo &info);
    bool readId3v2Tag(const TagLib::ID3v2::Tag *tag, AudioMediaInfo &info);
    bool readId3v2StandardFields(const TagLib::ID3v2::Tag *tag, AudioMediaInfo &info);
    bool readId3v1Tag(const QString &path, AudioMediaInfo &info);
    bool readOggFile(const QString &path, AudioMediaInfo &info);
    bool readFlacFile(const QString &path, AudioMediaInfo &info);
    bool readXiphComment(const TagLib::Ogg::XiphComment *comment, AudioMediaInfo &info);
    bool readMp4Tag(const QString &path, AudioMediaInfo &info);
    bool readAsfTag(const QString &path, AudioMediaInfo &info);
    bool readSamplePack(const QString &path, AudioMediaInfo &info);
    bool readSamplePackArchive(const QString &path, AudioMediaInfo &info);

    mutable std::mutex m_stateMutex; // guards m_filesInUse and m_pendingWrites
    QHash<QString, int> m_filesInUse;
    QHash<QString, PendingTagWrite> m_pendingWrites;

    // A standard mutex, which ThreadSanitizer follows (Qt's are hidden from it).
    std::recursive_mutex m_ioMutex; // serialises every tag read and write
    bool m_draining = false;   // under m_ioMutex: a replay is running
    bool m_coverOnly = false;  // under m_ioMutex: the mode of the running read
    // Under m_ioMutex: the cover the running cover-only read found, as the
    // picture's bytes from the tags or a picture file; decoded after the lock.
    QByteArray m_coverBytes;
    QString m_coverFile;
};

} // namespace dj::audio
