/*
 * Converts a list of audio files, in order, into one Ogg Vorbis file beside the first of them. The
 * run copies its settings under the mutex, opens each source once to add up the total length, then
 * decodes them again block by block through a mixer and hands the frames to one encoder, so the
 * parts join into a single stream. The events file of each finished source is laid end to end into
 * a log that is written beside the result. The stream has to be ended and the file flushed before
 * the result is judged, since either step can still fail.
 */
#include "audio/recording/vorbis_encode_thread.h"

#include "audio/recording/interrupted_recordings.h"
#include "audio/recording/record_events_log.h"
#include "common/engine_types.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <vector>

namespace dj::audio {

namespace {

// Decoding streams are pulled by the caller instead of played. The prescan makes the lengths of
// compressed files exact, and float samples make a sample 4 bytes, which the frame arithmetic
// below relies on.
constexpr DWORD kSourceFlags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT;
constexpr int kBlockFrames = 1024;
constexpr int kMaxNameTries = 10000;

// A source decoded as float frames at the Ogg file's rate and channel count:
// the audio layer resamples another rate and spreads a mono source over the
// first two channels.
class DecodedSource
{
public:
    // A failure at any step leaves m_mixer at 0, which is what isOpen tests; the destructor frees
    // whatever was created.
    DecodedSource(const QString &path, int sampleRate, int channels)
    {
        m_source = BASS_StreamCreateFile(FALSE, path.utf16(), 0, 0, kSourceFlags);
        BASS_CHANNELINFO info{};
        if (!m_source || !BASS_ChannelGetInfo(m_source, &info) || info.freq == 0 || info.chans == 0)
            return;
        m_sourceBytes = BASS_ChannelGetLength(m_source, BASS_POS_BYTE);
        if (m_sourceBytes == QWORD(-1))
            return;
        // A stereo source of 352800 bytes at 44100 Hz holds 44100 frames of 8 bytes, and gives
        // 48000 frames in a 48000 Hz file.
        const QWORD sourceFrames = m_sourceBytes / (QWORD(info.chans) * sizeof(float));
        m_frames = double(sourceFrames) * sampleRate / info.freq;
        m_mixer = BASS_Mixer_StreamCreate(DWORD(sampleRate), DWORD(channels), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        if (m_mixer && !BASS_Mixer_StreamAddChannel(m_mixer, m_source, 0)) {
            BASS_StreamFree(m_mixer);
            m_mixer = 0;
        }
    }
    ~DecodedSource()
    {
        if (m_mixer)
            BASS_StreamFree(m_mixer);
        if (m_source)
            BASS_StreamFree(m_source);
    }
    // A copy would free the same stream handles a second time.
    DecodedSource(const DecodedSource &) = delete;
    DecodedSource &operator=(const DecodedSource &) = delete;

    bool isOpen() const { return m_mixer != 0; }
    // Frames the source gives at the Ogg file's rate.
    double frames() const { return m_frames; }
    // Frames read into `out` (interleaved); 0 at the end, -1 on a read error.
    int read(float *out, int frames, int channels)
    {
        const DWORD got = BASS_ChannelGetData(m_mixer, out, DWORD(frames * channels) * sizeof(float));
        if (got == DWORD(-1))
            return endedWhole() ? 0 : -1;
        return int(got / (DWORD(channels) * sizeof(float)));
    }

private:
    // The source was decoded to its end rather than cut short by a failed read.
    bool endedWhole() const
    {
        // The error code is read first, because the position call that follows sets its own.
        return BASS_ErrorGetCode() == BASS_ERROR_ENDED
               && BASS_ChannelGetPosition(m_source, BASS_POS_BYTE) >= m_sourceBytes;
    }

    HSTREAM m_source = 0;
    HSTREAM m_mixer = 0;
    QWORD m_sourceBytes = 0;
    double m_frames = 0;
};

// A libvorbis encoder writing its Ogg pages into an open file.
class OggVorbisWriter
{
public:
    explicit OggVorbisWriter(QFile &file)
        : m_file(file)
    {
        vorbis_info_init(&m_info);
    }
    // The encoder state exists only once begin has set it up, whereas m_info is initialised by the
    // constructor and always cleared. It goes last because the encoder state refers to it.
    ~OggVorbisWriter()
    {
        if (m_started) {
            ogg_stream_clear(&m_stream);
            vorbis_block_clear(&m_block);
            vorbis_dsp_clear(&m_dsp);
            vorbis_comment_clear(&m_comment);
        }
        vorbis_info_clear(&m_info);
    }
    OggVorbisWriter(const OggVorbisWriter &) = delete;
    OggVorbisWriter &operator=(const OggVorbisWriter &) = delete;

    // Sets up the encoder and writes the header pages; false when the
    // encoder refuses the format or the file cannot be written.
    bool begin(int channels, int sampleRate, int quality)
    {
        // The setting 0..10 becomes libvorbis's 0.0..1.0: 7 gives 0.7, and 15 is held at 1.0.
        const float vbrQuality = float(std::clamp(quality, 0, 10)) / 10.0f;
        if (vorbis_encode_init_vbr(&m_info, channels, sampleRate, vbrQuality) != 0)
            return false;
        vorbis_comment_init(&m_comment);
        vorbis_comment_add_tag(&m_comment, "ENCODER", "TEST");
        vorbis_analysis_init(&m_dsp, &m_info);
        vorbis_block_init(&m_dsp, &m_block);
        // A random serial number identifies the logical stream; the mask keeps it from being
        // negative as an int.
        ogg_stream_init(&m_stream, int(QRandomGenerator::global()->generate() & 0x7fffffff));
        // Set before the first page is written, so that a failed header write is still cleaned up.
        m_started = true;
        ogg_packet header;
        ogg_packet comments;
        ogg_packet codebooks;
        vorbis_analysis_headerout(&m_dsp, &m_comment, &header, &comments, &codebooks);
        ogg_stream_packetin(&m_stream, &header);
        ogg_stream_packetin(&m_stream, &comments);
        ogg_stream_packetin(&m_stream, &codebooks);
        ogg_page page;
        // Flushing forces out pages that are not full yet: Vorbis requires the audio to begin on a
        // fresh page after the headers.
        while (ogg_stream_flush(&m_stream, &page) != 0)
            if (!writePage(page))
                return false;
        return true;
    }

    // Encodes interleaved frames; false on a write error.
    bool write(const float *interleaved, int frames)
    {
        const int channels = m_info.channels;
        // The buffer belongs to libvorbis and has one array per channel, so the frames are split
        // up: in stereo, frame 3 of channel 1 comes from interleaved[7].
        float **buffer = vorbis_analysis_buffer(&m_dsp, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer[c][i] = interleaved[i * channels + c];
        vorbis_analysis_wrote(&m_dsp, frames);
        return drain();
    }

    // Ends the stream with its end-of-stream page.
    bool finish()
    {
        // Zero frames tell libvorbis that the input is over; no write may follow.
        vorbis_analysis_wrote(&m_dsp, 0);
        return drain();
    }

private:
    bool drain()
    {
        // Runs until the encoder wants more input. One call may write no page or several, as
        // packets gather until a page is full.
        while (vorbis_analysis_blockout(&m_dsp, &m_block) == 1) {
            vorbis_analysis(&m_block, nullptr);
            vorbis_bitrate_addblock(&m_block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&m_dsp, &packet)) {
                ogg_stream_packetin(&m_stream, &packet);
                ogg_page page;
                while (!m_ended && ogg_stream_pageout(&m_stream, &page) != 0) {
                    if (!writePage(page))
                        return false;
                    m_ended = ogg_page_eos(&page) != 0;
                }
            }
        }
        return true;
    }

    bool writePage(const ogg_page &page)
    {
        // A short count is a failure. QFile buffers, so a full disk may show up only at the flush
        // in run.
        return m_file.write(reinterpret_cast<const char *>(page.header), page.header_len) == page.header_len
               && m_file.write(reinterpret_cast<const char *>(page.body), page.body_len) == page.body_len;
    }

    // Not owned: the file must stay open until the writer has finished.
    QFile &m_file;
    vorbis_info m_info;
    vorbis_comment m_comment;
    vorbis_dsp_state m_dsp;
    vorbis_block m_block;
    ogg_stream_state m_stream;
    bool m_started = false;
    bool m_ended = false;
};

// Creates the Ogg file named after the first source, never over an existing
// file: "mix.wav" gives "mix.ogg", else "mix (2).ogg", "mix (3).ogg"...
bool createOggFile(const QString &firstSource, QFile &file)
{
    const QFileInfo source(firstSource);
    const QString suffix = source.suffix();
    QString base = source.fileName();
    // Drops the last extension with its dot: "a.b.wav" leaves "a.b".
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    const QDir folder = source.dir();
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const QString name = n == 1 ? base : base + QStringLiteral(" (%1)").arg(n);
        file.setFileName(folder.filePath(name + QStringLiteral(".ogg")));
        // Testing and creating are one step, so a file that appears in between is not overwritten.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        // The open failed although the name is free, so the folder is the obstacle and further
        // numbers would not help.
        if (!file.exists())
            return false;
    }
    return false;
}

} // namespace

// The run looks for the request after each block; waiting keeps the thread from outliving the
// members it uses.
VorbisEncodeThread::~VorbisEncodeThread()
{
    requestInterruption();
    wait();
}

// To be called before the run starts: run copies these values once, and takes each finished source
// off m_sources.
void VorbisEncodeThread::setSources(const QStringList &files, int quality, int sampleRate, int channelCount)
{
    QMutexLocker lock(&m_mutex);
    m_sources = files;
    m_quality = quality;
    m_sampleRate = sampleRate;
    m_channelCount = channelCount;
}

// Set near the end of a run, once its file is kept; until then it holds the earlier value.
QString VorbisEncodeThread::outputPath() const
{
    QMutexLocker lock(&m_mutex);
    return m_outputPath;
}

// States as run uses them: 1 is under way, 2 completed, 3 failed; the error fields are filled for
// 3 alone.
void VorbisEncodeThread::reportProgress(int state, const QString &oggPath, double percent)
{
    AudioEncodeData data;
    data.state = state;
    data.file = oggPath;
    data.percent = percent;
    if (state == 3) {
        data.errorCode = 11;
        data.errorText = tr("Error encoding %1 ...").arg(oggPath);
        data.errorPriority = 50;
    }
    emit encode_progress(AUDIO_ENCODE_PROGRESS, 0, QVariant::fromValue(data));
}

void VorbisEncodeThread::run()
{
    QStringList sources;
    int quality = 0;
    int sampleRate = 0;
    int channels = 0;
    {
        QMutexLocker lock(&m_mutex);
        sources = m_sources;
        quality = m_quality;
        sampleRate = m_sampleRate;
        channels = m_channelCount;
    }
    m_error = false;
    if (sources.isEmpty() || sampleRate <= 0 || channels <= 0)
        return;
    // BASS keeps the current device per thread, and device 0 is "no sound", enough for streams
    // that are only decoded.
    BASS_SetDevice(0);

    // The total is measured in decoded frames, whatever the sources' formats and sizes.
    double totalFrames = 0;
    for (const QString &source : sources) {
        const DecodedSource decoded(source, sampleRate, channels);
        // A source that cannot be opened ends the run here, before an Ogg file has been created.
        if (!decoded.isOpen())
            return;
        totalFrames += decoded.frames();
    }

    QFile ogg;
    if (!createOggFile(sources.first(), ogg))
        return;
    const QString oggPath = ogg.fileName();
    // A new log for each run, so that the offsets of the events files start at 0.
    RecordEventsLog events;
    bool completed = false;
    {
        OggVorbisWriter writer(ogg);
        if (!writer.begin(channels, sampleRate, quality)) {
            ogg.close();
            ogg.remove();
            return;
        }
        std::vector<float> block(size_t(kBlockFrames) * size_t(channels));
        double framesDone = 0;
        double reported = 0;
        while (!sources.isEmpty() && !m_error && !isInterruptionRequested()) {
            DecodedSource decoded(sources.first(), sampleRate, channels);
            if (!decoded.isOpen()) {
                m_error = true;
                break;
            }
            for (;;) {
                const int frames = decoded.read(block.data(), kBlockFrames, channels);
                if (frames < 0 || (frames > 0 && !writer.write(block.data(), frames))) {
                    m_error = true;
                    break;
                }
                if (frames == 0)
                    break;
                framesDone += frames;
                // Held below 100, which is left to the final report. With steps of more than one
                // point, at most 99 progress signals go out.
                const double percent = totalFrames > 0 ? std::min(framesDone * 100.0 / totalFrames, 99.99) : 0;
                if (percent - reported > 1.0) {
                    reportProgress(1, oggPath, percent);
                    reported = percent;
                }
                if (isInterruptionRequested())
                    break;
            }
            // Leaves before the source's events are read, so a cancelled file lists the tracks of
            // the completely converted sources only.
            if (m_error || isInterruptionRequested())
                break;
            events.readFile(sources.first());
            sources.removeFirst();
            // The loop runs on the local copy; the member is shortened along with it, and may have
            // been replaced or emptied meanwhile.
            QMutexLocker lock(&m_mutex);
            if (!m_sources.isEmpty())
                m_sources.removeFirst();
        }
        completed = sources.isEmpty();
        // A cancelled conversion still ends its stream, so what it converted plays.
        if (!m_error && !writer.finish())
            m_error = true;
    }
    // Buffered data reaches the disk here, so a write error may appear now for the first time.
    if (!ogg.flush())
        m_error = true;
    ogg.close();
    // A conversion that failed before any audio reached the disk leaves no
    // empty file to be listed as a recording; the recording itself stays.
    if ((m_error || !completed) && !InterruptedRecordings::holdsAudio(oggPath)) {
        ogg.remove();
        if (m_error)
            reportProgress(3, oggPath, 100.0);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_outputPath = oggPath;
    }
    // Goes out as "<name>.ogg.xml" with the summed length of the sources read; without events no
    // file is written.
    events.writeFile(oggPath);
    // A failed conversion that holds audio keeps its file and still reports the error. A cancelled
    // one reports neither state.
    if (m_error)
        reportProgress(3, oggPath, 100.0);
    else if (completed)
        reportProgress(2, oggPath, 100.0);
}

} // namespace dj::audio
