#pragma once

#include "audio/tracks/track_stream.h"
#include "view/waveform/waveform_texture.h"

#include <QString>

#include <memory>
#include <vector>

namespace dj::view {

class WaveformRowWriter;

// Decodes one track into the window of the textures its reader asks for
// (where the window lies and when it is rebuilt: see WaveformReaderThread),
// one texture row a block, and hands the rows on as they come. Lives in the reader's thread.
class WaveformWindowDecoder
{
public:
    // What the decoder asks of its reader between two rows.
    class Requests
    {
    public:
        virtual ~Requests() = default;
        // False once the decoder's track was dropped or the reader stops.
        virtual bool holdsTrack(const QString &path) = 0;
        // The play position asked for, as a fraction of the track.
        virtual double requestedPosition() = 0;
        // Seconds per column asked for, at most WaveformReaderThread::kLargestScale.
        virtual double requestedScale() = 0;
        // The changed rows of the work now describe the track from start to
        // end (fractions; end past 1 when the window reaches past its end).
        virtual void publish(double start, double end) = 0;
    };

    WaveformWindowDecoder(Requests &requests, WaveformWork &work, const QString &path);
    ~WaveformWindowDecoder();
    WaveformWindowDecoder(const WaveformWindowDecoder &) = delete;
    WaveformWindowDecoder &operator=(const WaveformWindowDecoder &) = delete;

    // False when the track does not decode.
    bool open();
    // Brings the window to the position and scale asked for, decoding it
    // where needed, and publishes the rows not yet published. True when the
    // window then holds what is asked for; false when the request changed
    // meanwhile or the track was dropped.
    bool update();

private:
    void checkWindow();
    void decodeWindow(double newStart, double span, bool keepShown);
    // Leaves the mono buffer's first frames as mono values; false at the
    // stream's end or on a read error.
    bool readBlock(int frames, int *framesRead);
    bool windowHolds(double position, double scale) const;
    double position();

    Requests &m_requests;
    WaveformWork &m_work;
    const QString m_path;
    audio::TrackDecodingStream m_decoder;
    HSTREAM m_stream = 0;
    int m_rate = 0;
    int m_channels = 0;
    int m_sampleBytes = 0;
    int m_frameBytes = 0;
    qint64 m_totalFrames = 0;
    std::vector<char> m_samples;
    std::vector<float> m_mono;
    std::unique_ptr<WaveformRowWriter> m_rows;

    qint64 m_windowStartFrame = -1;
    double m_lastScale = -1.0;
    double m_start = 0.0;
    double m_end = 0.0;
    // Every row is decoded, up to the track's end. A window left half-way for
    // a request that is taken back before the next update is decoded again.
    bool m_windowFinished = false;
    qint64 m_framesSinceSignal = 0;
};

} // namespace dj::view
