/*
 * Decodes a track through BASS into a window of 512 texture rows around the play position. open
 * must succeed first, as it reads the sample format and sizes the buffers; each update then
 * decides whether the window has to move and, if so, seeks and decodes it row by row. The request
 * is polled between rows, so a dropped track or a position outside the window ends the decoding
 * early. Finished rows gather in the reader's work buffer until publish announces them.
 */
#include "view/waveform/waveform_window_decoder.h"

#include "audio/tracks/file_in_use_guard.h"
#include "view/waveform/waveform_reader_thread.h"
#include "view/waveform/waveform_row_writer.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dj::view {

namespace {

constexpr DWORD kStreamFlags =
    BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT | BASS_SAMPLE_MONO;
constexpr double kSignalSeconds = 2.0; // of decoded audio between two updates of a window being shown

} // namespace

WaveformWindowDecoder::WaveformWindowDecoder(Requests &requests, WaveformWork &work, const QString &path)
    : m_requests(requests), m_work(work), m_path(path), m_decoder(path)
{
}

WaveformWindowDecoder::~WaveformWindowDecoder() = default;

bool WaveformWindowDecoder::open()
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
    // The format is read back from the stream, not assumed from the flags asked for: 16-bit stereo
    // would give 2 × 2 = 4 bytes a frame.
    m_sampleBytes = (info.flags & BASS_SAMPLE_8BITS) ? 1 : (info.flags & BASS_SAMPLE_FLOAT) ? 4 : 2;
    m_frameBytes = m_sampleBytes * m_channels;
    const QWORD length = audio::GetChannelLength(m_stream);
    if (m_rate <= 0 || m_frameBytes <= 0 || length == QWORD(-1))
        return false;
    m_totalFrames = qint64(length / QWORD(m_frameBytes));
    if (m_totalFrames <= 0)
        return false;
    // Sized for the largest scale.
    const int blockFrames =
        int(std::ceil(m_rate * WaveformReaderThread::kLargestScale * waveform::kTextureSide)) + 1;
    // At 44,100 Hz the largest scale gives 758,897.8 frames a row, so 758,899 are reserved.
    // decodeWindow cuts its block down to 758,897, and smaller scales need less.
    m_samples.assign(size_t(blockFrames) * size_t(m_frameBytes), 0);
    m_mono.assign(size_t(blockFrames), 0.0f);
    m_rows = std::make_unique<WaveformRowWriter>(m_rate, blockFrames);
    return true;
}

bool WaveformWindowDecoder::update()
{
    checkWindow();
    if (m_framesSinceSignal > 0) {
        m_requests.publish(m_start, m_end);
        m_framesSinceSignal = 0;
    }
    return m_requests.holdsTrack(m_path) && windowHolds(position(), m_requests.requestedScale());
}

double WaveformWindowDecoder::position()
{
    return std::clamp(m_requests.requestedPosition(), 0.0, 1.0);
}

bool WaveformWindowDecoder::windowHolds(double position, double scale) const
{
    return m_windowStartFrame != -1 && m_start <= position && position <= m_end && scale == m_lastScale;
}

void WaveformWindowDecoder::checkWindow()
{
    const double position = this->position();
    const double scale = m_requests.requestedScale();
    const double framesPerColumn = m_rate * scale;
    // The window's length as a fraction of the track. At the default scale it lasts 1,101 seconds,
    // 0.306 of an hour-long track: position 0.5 then gives a window from 0.439 to 0.745, kept
    // while the position stays between 0.469 and 0.714. For a five-minute track the fraction is
    // 3.67, the start is limited to 0 and one window serves the whole track.
    const double span = waveform::kColumns * framesPerColumn / double(m_totalFrames);
    const bool noWindow = m_windowStartFrame == -1;
    const double oldStart = noWindow ? 0.0 : double(m_windowStartFrame) / double(m_totalFrames);
    const double oldEnd = oldStart + span;
    const double margin = span / 10.0;
    double newStart = position - 2.0 * margin;
    if (newStart + span > 1.0)
        newStart = 1.0 - span;
    newStart = std::max(newStart, 0.0);
    if (scale == m_lastScale && m_windowFinished) {
        // Decoding from the same start again would change nothing. This matters at the track's
        // beginning, where position 0 counts as near the start although no earlier window exists.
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

void WaveformWindowDecoder::decodeWindow(double newStart, double span, bool keepShown)
{
    qDebug() << "decoding waveform" << m_frameBytes;
    const double scale = m_requests.requestedScale();
    const double framesPerColumn = m_rate * scale;
    BASS_ChannelSetPosition(m_stream, QWORD(double(m_frameBytes) * double(m_totalFrames) * newStart), BASS_POS_BYTE);
    m_windowStartFrame = qint64(double(m_totalFrames) * newStart);
    m_lastScale = scale;
    m_start = double(m_windowStartFrame) / double(m_totalFrames);
    m_end = m_start + span;
    m_windowFinished = false;
    uint8_t *work = m_work.buffer.get();
    // Zeroed band texels mark every column as not computed, including those whose old amplitudes
    // stay in place. With all band rows marked as changed, the zeros go out with the next
    // publication.
    std::memset(work + waveform::kBandOffset, 0, waveform::kHalfBytes);
    m_work.bandRows = TextureRows::all();
    m_rows->restart();

    const int blockFrames = int(framesPerColumn * waveform::kTextureSide);
    for (int row = 0; row < waveform::kTextureSide; ++row) {
        if (!m_requests.holdsTrack(m_path))
            return;
        int frames = 0;
        // The stream's end and a read error both leave the loop and count as finished; otherwise
        // the next update would decode the same window again.
        if (!readBlock(blockFrames, &frames))
            break;
        const int columns = m_rows->write(m_mono.data(), frames, framesPerColumn, work + row * waveform::kRowBytes,
                                          work + waveform::kBandOffset + row * waveform::kRowBytes);
        m_work.amplitudeRows.add(row);
        m_work.bandRows.add(row);
        m_framesSinceSignal += qint64(columns) * qint64(framesPerColumn);
        const double progress =
            m_start + (double(waveform::kTextureSide) * row + std::max(columns - 1, 0)) * framesPerColumn
                          / double(m_totalFrames);
        // Unless the old window is kept, the first row is signalled at once; later signals need
        // two seconds of new audio and a last column past the position. With the position one
        // fifth in, at column 52,428.8, row 101 ends at column 52,223 and row 102 at 52,735, so
        // row 102 is the first that can qualify.
        if (!keepShown || (m_framesSinceSignal >= qint64(kSignalSeconds * m_rate) && progress > position())) {
            m_requests.publish(m_start, m_end);
            keepShown = true;
            m_framesSinceSignal = 0;
        }
        if (!windowHolds(position(), m_requests.requestedScale())) {
            qDebug() << "reload data 1";
            return;
        }
    }
    m_windowFinished = true;
}

bool WaveformWindowDecoder::readBlock(int frames, int *framesRead)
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
                // A NaN or infinity would otherwise spread through the channel average into the
                // column's levels and peaks.
                sum += std::isfinite(value) ? value : 0.0f;
            } else if (m_sampleBytes == 2) {
                int16_t value;
                std::memcpy(&value, sample, sizeof value);
                sum += value / 32768.0f;
            } else {
                // 8-bit samples are unsigned around 128: 0 becomes -1.0 and 255 becomes 0.992.
                sum += (uint8_t(*sample) - 128) / 128.0f;
            }
        }
        m_mono[size_t(f)] = sum / float(m_channels);
    }
    *framesRead = count;
    return count > 0;
}

} // namespace dj::view
