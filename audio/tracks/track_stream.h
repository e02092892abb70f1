#pragma once

// Where a track locator becomes a decoding stream of the audio layer, and a
// stream's length in bytes. Every reader of track audio (decks, prelisten,
// sampler, analysis, waveforms) opens its tracks here.
//
// Locators: "QOBUZ~" + id (the Qobuz download cache), "BEATPORT://" and
// "BEATSOURCE://" + decimal id (the store managers' stream readers),
// "SOUNDCLOUD://" and "TIDAL://" (the clients' downloaded media, with
// loadIntoMemory only), anything else a local file path.

#include "platform/audio/bass.h"

#include <QString>

#include <functional>

// Opens the track at `path` with the layer's creation `flags`, from wherever
// its bytes are: the Qobuz cache, a store stream reader, the track loader's
// completed memory copy, or, with `loadIntoMemory`, a copy of the client's
// media or of the whole file (below the track loader's size cap; larger files
// are read from disk) owned by the stream; else the file on disk. `offset`
// and `length` select part of a file on disk (0 and 0: the whole file).
// Returns the stream, or 0. Runs in any thread.
HSTREAM CreateBassStream(int loadIntoMemory, QString path, QWORD offset, QWORD length, DWORD flags);

namespace dj::audio {

// The stream's length in bytes: what the layer reports, else the highest
// position it accepts (probeStreamLength). -1 (all bits set) when neither.
QWORD GetChannelLength(DWORD handle);

// The highest byte position the stream accepts, found by setting positions
// (1 MiB steps, halved down to one byte where a step fails), with the
// stream's position put back afterwards. -1 (all bits set) when the position
// is unknown or cannot be set to 0. The handle form drives the stream's own
// position; the other form any positioner (-1 from `position`: unknown).
QWORD probeStreamLength(DWORD handle);
QWORD probeStreamLength(const std::function<QWORD()> &position, const std::function<bool(QWORD)> &setPosition);

// A reader's own decoding stream of a track (the analysis', a waveform's):
// a SoundCloud or TIDAL track is read whole into memory first. Freed, and
// its use of the Qobuz download cache released, when it goes.
class TrackDecodingStream
{
public:
    explicit TrackDecodingStream(const QString &path) : m_path(path) {}
    ~TrackDecodingStream();
    TrackDecodingStream(const TrackDecodingStream &) = delete;
    TrackDecodingStream &operator=(const TrackDecodingStream &) = delete;

    // flags: the audio layer's creation flags. False when the track does not open.
    bool open(DWORD flags);
    HSTREAM handle() const { return m_handle; }

private:
    const QString m_path;
    HSTREAM m_handle = 0;
};

// CreateBassStream with another limit for whole-file reads than the track
// loader's: files of `wholeFileLimit` bytes or more are read from disk.
HSTREAM createTrackStream(bool loadIntoMemory, const QString &path, QWORD offset, QWORD length, DWORD flags,
                          qint64 wholeFileLimit);

} // namespace dj::audio
