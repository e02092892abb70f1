#include "view/waveform/waveform_reader_thread.h"

#include "audio/tracks/file_in_use_guard.h"
#include "audio/tracks/track_stream.h"
#include "view/waveform/waveform_row_writer.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace dj::view {

namespace {

constexpr DWORD kStreamFlags =
    BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT | BASS_SAMPLE_MONO;
constexpr double kSignalSeconds = 2.0; // of decoded audio between two updates of a window being shown
constexpr qint64 kRetryMilliseconds = 1000;

double limited(double position)
{
    return std::clamp(position, 0.0, 1.0);
}

} // namespace

// One track's decoding: its stream, the window of the textures and the passes
// that fill it. Lives in the reader's thread.
class WaveformReaderThread::Decoding
{
public:
    Decoding(WaveformReaderThread &reader, const QString &path) : m_reader(reader), m_path(path), m_decoder(path) {}
    Decoding(const Decoding &) = delete;
    Decoding &operator=(const Decoding &) = delete;

    bool open();
    // Runs passes until the track is dropped or the reader stops.
    void run();

private:
    bool holdsTrack();
    void checkWindow();
    void decodeWindow(double newStart, double span, bool keepShown);
    // Leaves the sample buffer's first frames as mono values; false at the
    // stream's end or on a read error.
    bool readBlock(int frames, int *framesRead);
    bool windowHolds(double position, double scale) const;

    WaveformReaderThread &m_reader;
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
    qint64 m_framesSinceSignal = 0;
};

bool WaveformReaderThread::Decoding::open()
{
    BASS_SetDevice(0);
    {
        // Tags are not written while the stream opens the file.
        const audio::FileInUseGuard inUse(m_path);
        if (!m_decoder.open(kStreamFlags))
            return false;
    }
    m_stream = m_decoder.handle();
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(m_stream, &info);
    m_rate = int(info.freq);
    m_channels = int(info.chans);
    m_sampleBytes = (info.flags & BASS_SAMPLE_8BITS) ? 1 : (info.flags & BASS_SAMPLE_FLOAT) ? 4 : 2;
    m_frameBytes = m_sampleBytes * m_channels;
    const QWORD length = audio::GetChannelLength(m_stream);
    if (m_rate <= 0 || m_frameBytes <= 0 || length == QWORD(-1))
        return false;
    m_totalFrames = qint64(length / QWORD(m_frameBytes));
    if (m_totalFrames <= 0)
        return false;
    // Sized for the largest scale.
    const int blockFrames = int(std::ceil(m_rate * kLargestScale * waveform::kTextureSide)) + 1;
    m_samples.assign(size_t(blockFrames) * size_t(m_frameBytes), 0);
    m_mono.assign(size_t(blockFrames), 0.0f);
    m_rows = std::make_unique<WaveformRowWriter>(m_rate, blockFrames);
    return true;
}

bool WaveformReaderThread::Decoding::holdsTrack()
{
    return !m_reader.stopping() && m_reader.currentPath() == m_path;
}

void WaveformReaderThread::Decoding::run()
{
    for (;;) {
        const Request request = m_reader.request();
        if (request.path != m_path || m_reader.stopping())
            return;
        checkWindow();
        if (m_framesSinceSignal > 0) {
            m_reader.publish(m_start, m_end);
            m_framesSinceSignal = 0;
        }
        if (!holdsTrack())
            return;
        if (!windowHolds(limited(m_reader.position()), m_reader.waveformScale())) {
            qDebug() << "reload data 2";
            continue;
        }
        m_reader.waitForChange(request.wakes);
    }
}

bool WaveformReaderThread::Decoding::windowHolds(double position, double scale) const
{
    return m_windowStartFrame != -1 && m_start <= position && position <= m_end && scale == m_lastScale;
}

void WaveformReaderThread::Decoding::checkWindow()
{
    const double position = limited(m_reader.position());
    const double scale = m_reader.waveformScale();
    const double framesPerColumn = m_rate * scale;
    const double span = waveform::kColumns * framesPerColumn / double(m_totalFrames);
    const bool noWindow = m_windowStartFrame == -1;
    const double oldStart = noWindow ? 0.0 : double(m_windowStartFrame) / double(m_totalFrames);
    const double oldEnd = oldStart + span;
    const double margin = span / 10.0;
    double newStart = position - 2.0 * margin;
    if (newStart + span > 1.0)
        newStart = 1.0 - span;
    newStart = std::max(newStart, 0.0);
    if (scale == m_lastScale) {
        if (qint64(double(m_totalFrames) * newStart) == m_windowStartFrame)
            return;
        const bool nearStart = position < oldStart + margin;
        const bool nearEnd = position > oldEnd - margin && oldEnd < 1.0;
        if (!noWindow && !nearStart && !nearEnd)
            return;
    }
    // The window being shown stays until the new one has passed the position.
    const bool keepShown = !noWindow && oldStart < position && position < oldEnd && scale == m_lastScale;
    decodeWindow(newStart, span, keepShown);
}

void WaveformReaderThread::Decoding::decodeWindow(double newStart, double span, bool keepShown)
{
    qDebug() << "decoding waveform" << m_frameBytes;
    const double scale = m_reader.waveformScale();
    const double framesPerColumn = m_rate * scale;
    BASS_ChannelSetPosition(m_stream, QWORD(double(m_frameBytes) * double(m_totalFrames) * newStart), BASS_POS_BYTE);
    m_windowStartFrame = qint64(double(m_totalFrames) * newStart);
    m_lastScale = scale;
    m_start = double(m_windowStartFrame) / double(m_totalFrames);
    m_end = m_start + span;
    uint8_t *work = m_reader.m_work.get();
    std::memset(work + waveform::kBandOffset, 0, waveform::kHalfBytes);
    m_reader.m_changedBand = TextureRows::all();
    m_rows->restart();

    const int blockFrames = int(framesPerColumn * waveform::kTextureSide);
    for (int row = 0; row < waveform::kTextureSide; ++row) {
        if (!holdsTrack())
            return;
        int frames = 0;
        if (!readBlock(blockFrames, &frames))
            return;
        const int columns = m_rows->write(m_mono.data(), frames, framesPerColumn, work + row * waveform::kRowBytes,
                                          work + waveform::kBandOffset + row * waveform::kRowBytes);
        m_reader.m_changedAmplitude.add(row);
        m_reader.m_changedBand.add(row);
        m_framesSinceSignal += qint64(columns) * qint64(framesPerColumn);
        const double progress =
            m_start + (double(waveform::kTextureSide) * row + std::max(columns - 1, 0)) * framesPerColumn
                          / double(m_totalFrames);
        const double position = limited(m_reader.position());
        if (!keepShown || (m_framesSinceSignal >= qint64(kSignalSeconds * m_rate) && progress > position)) {
            m_reader.publish(m_start, m_end);
            keepShown = true;
            m_framesSinceSignal = 0;
        }
        if (!windowHolds(limited(m_reader.position()), m_reader.waveformScale())) {
            qDebug() << "reload data 1";
            return;
        }
    }
}

bool WaveformReaderThread::Decoding::readBlock(int frames, int *framesRead)
{
    const DWORD bytes = DWORD(frames) * DWORD(m_frameBytes);
    std::memset(m_samples.data(), 0, bytes);
    const DWORD got = BASS_ChannelGetData(m_stream, m_samples.data(), bytes);
    if (got == DWORD(-1)) {
        const int error = BASS_ErrorGetCode();
        if (error != BASS_ERROR_ENDED) {
            qDebug() << "BASS_ChannelGetData returned -1" << error
                     << double(m_frameBytes) * double(m_windowStartFrame) << m_windowStartFrame << m_totalFrames
                     << static_cast<const void *>(m_samples.data()) << waveform::kTextureSide << m_frameBytes
                     << m_rate * m_lastScale;
        }
        return false;
    }
    const int count = int(got / DWORD(m_frameBytes));
    const char *sample = m_samples.data();
    for (int f = 0; f < count; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < m_channels; ++c, sample += m_sampleBytes) {
            if (m_sampleBytes == 4) {
                float value;
                std::memcpy(&value, sample, sizeof value);
                sum += std::isfinite(value) ? value : 0.0f;
            } else if (m_sampleBytes == 2) {
                int16_t value;
                std::memcpy(&value, sample, sizeof value);
                sum += value / 32768.0f;
            } else {
                sum += (uint8_t(*sample) - 128) / 128.0f;
            }
        }
        m_mono[size_t(f)] = sum / float(m_channels);
    }
    *framesRead = count;
    return count > 0;
}

WaveformReaderThread::WaveformReaderThread(QObject *parent)
    : QThread(parent), m_work(newTextureBuffer())
{
    setObjectName(QStringLiteral("WaveformReaderThread"));
}

WaveformReaderThread::~WaveformReaderThread()
{
    m_stop.store(true, std::memory_order_release);
    do {
        wake();
    } while (!wait(200));
    // The thread's last act took the lock: taking it here shows ThreadSanitizer
    // that its writes happened before the members go.
    const std::lock_guard<std::mutex> lock(m_mutex);
}

void WaveformReaderThread::loadTrack(const QString &path)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path = path;
        m_position.store(0.0, std::memory_order_relaxed);
        ++m_wakes;
        ++m_loads;
        m_wakeCondition.notify_all();
    }
    if (!isRunning()) {
        start(InheritPriority);
        setPriority(LowPriority);
    }
}

void WaveformReaderThread::unloadTrack()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path.clear();
    ++m_wakes;
    m_wakeCondition.notify_all();
}

void WaveformReaderThread::setPosition(double position)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_position.store(position, std::memory_order_relaxed);
    ++m_wakes;
    m_wakeCondition.notify_all();
}

void WaveformReaderThread::setWaveformScale(double secondsPerColumn)
{
    if (!(secondsPerColumn > 0.0))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scale.store(std::min(secondsPerColumn, kLargestScale), std::memory_order_relaxed);
    ++m_wakes;
    m_wakeCondition.notify_all();
}

void WaveformReaderThread::wake()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_wakes;
    m_wakeCondition.notify_all();
}

WaveformReaderThread::Request WaveformReaderThread::request()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_path, m_wakes, m_loads};
}

void WaveformReaderThread::waitForChange(quint64 seen)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wakeCondition.wait(lock, [&] { return m_wakes != seen || stopping(); });
}

void WaveformReaderThread::publish(double start, double end)
{
    m_store.publish(m_work.get(), m_changedAmplitude, m_changedBand, start, end);
    m_changedAmplitude = {};
    m_changedBand = {};
    emit textureUpdated(start, end);
}

void WaveformReaderThread::dropTrack()
{
    std::memset(m_work.get(), 0, waveform::kBufferBytes);
    m_changedAmplitude = TextureRows::all();
    m_changedBand = TextureRows::all();
    publish(0.0, 1.0);
}

void WaveformReaderThread::run()
{
    // A track that did not open is tried again when it is loaded again, or on
    // a wake-up once a while has passed: not on every position the deck reports.
    quint64 failedLoad = 0;
    QElapsedTimer sinceFailure;
    while (!stopping()) {
        const Request request = this->request();
        const bool waitingToRetry = sinceFailure.isValid() && request.loads == failedLoad
                                    && sinceFailure.elapsed() < kRetryMilliseconds;
        if (request.path.isEmpty() || waitingToRetry) {
            waitForChange(request.wakes);
            continue;
        }
        qDebug().noquote() << "decoding track waveform" << request.path;
        Decoding decoding(*this, request.path);
        if (!decoding.open()) {
            qCritical().noquote() << "could not decode trackwaveform" << request.path;
            failedLoad = request.loads;
            sinceFailure.start();
            waitForChange(request.wakes);
            continue;
        }
        sinceFailure.invalidate();
        decoding.run();
        dropTrack();
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
}

} // namespace dj::view
