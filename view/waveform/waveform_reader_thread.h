#pragma once

#include "view/waveform/waveform_texture.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace dj::view {

class WaveformWindowDecoder;

// Decodes the part of a deck's track around its play position into the
// waveform textures, on a low-priority thread of its own with a decoding
// stream of its own. The window it decodes covers 262,144 columns of one
// waveform scale each and is built with the play position one fifth into it;
// it is rebuilt when the position comes within a tenth of either end (unless
// that end is the track's), leaves it, or the scale changes, and decoded
// again when it was given up half-way for a request then taken back. Each
// renderer owns one; the setters run in the renderer's thread.
class WaveformReaderThread : public QThread
{
    Q_OBJECT
public:
    // Seconds of audio per texture column at the default zoom level, and the largest that can be set.
    static constexpr double kDefaultScale = 0.00420131;
    static constexpr double kLargestScale = 0.033610481;

    explicit WaveformReaderThread(QObject *parent = nullptr);
    // Stops the thread; a block being decoded is finished first.
    ~WaveformReaderThread() override;

    // Decodes the track at path (a file or a locator) from position 0 on; the
    // first call starts the thread.
    void loadTrack(const QString &path);
    // Drops the track: the textures are zeroed and (0, 1) is signalled.
    void unloadTrack();
    // The play position as a fraction of the track.
    void setPosition(double position);
    double position() const { return m_position.load(std::memory_order_relaxed); }
    // Seconds per column, limited to kLargestScale; the window is rebuilt with it.
    void setWaveformScale(double secondsPerColumn);
    double waveformScale() const { return m_scale.load(std::memory_order_relaxed); }

    // What the renderers upload from after textureUpdated.
    WaveformTextureStore &textures() { return m_store; }

signals:
    // The textures now describe the track from startTexture01 to endTexture01
    // (fractions of the track; the end passes 1 when the window reaches past
    // the track's end). Emitted from the reader's thread.
    void textureUpdated(double startTexture01, double endTexture01);

protected:
    void run() override;

private:
    class DecoderRequests;

    // What the setters asked for, read under the mutex: the path, the number
    // of setter calls (a waiting reader compares it to know whether it missed
    // one) and the number of loadTrack calls.
    struct Request
    {
        QString path;
        quint64 wakes;
        quint64 loads;
    };
    Request request();
    QString currentPath() { return request().path; }
    // Sleeps until a setter is called, unless one was called since `seen`.
    void waitForChange(quint64 seen);
    void wake();
    bool stopping() const { return m_stop.load(std::memory_order_acquire); }
    // Runs the track's decoder until the track is dropped or the reader stops.
    void decode(WaveformWindowDecoder &decoder, const QString &path);
    // Hands the rows changed since the last publication to the renderer and signals it.
    void publish(double start, double end);
    void dropTrack();

    std::mutex m_mutex;
    std::condition_variable m_wakeCondition;
    QString m_path;
    quint64 m_wakes = 0;
    quint64 m_loads = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_position{-1.0};
    std::atomic<double> m_scale{kDefaultScale};

    // Reader thread only.
    WaveformWork m_work;
    WaveformTextureStore m_store;
};

} // namespace dj::view
