/*
 * Reads audio from a file, memory or user procedures and turns it through FFmpeg into interleaved
 * float frames. A ByteSource answers reads at an offset, and readBytes() and seekBytes() fit it to
 * FFmpeg's IO by way of an IoCursor. FfmpegStream opens the container, picks one audio stream and
 * gives its packets with one read ahead, so that the last is known as such. PacketDecoder decodes
 * them, and scan() records how many frames each holds. The stream keeps a pointer to its byte
 * source, which must outlive it.
 */
#include "platform/audio/engine/ffmpeg_source.h"

#include "platform/audio/engine/ffmpeg_calls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dj::audiolayer {

namespace {

// Only reached once a stream has opened, when the calls are bound.
const FfmpegCalls &ff() { return *ffmpegCalls(); }

// Owns the descriptor and shows a window of the file, `size` bytes from `start`. pread takes its
// own offset, so no file position is kept.
class FileSource : public ByteSource
{
public:
    FileSource(int fd, int64_t start, int64_t size) : m_fd(fd), m_start(start), m_size(size) {}
    ~FileSource() override { ::close(m_fd); }

    int readAt(int64_t offset, uint8_t *buffer, int length) override
    {
        if (offset >= m_size || length <= 0)
            return 0;
        // Cuts the read at the window's end: size 1000, offset 900 and length 200 read 100 bytes.
        const auto wanted = size_t(std::min<int64_t>(length, m_size - offset));
        ssize_t n;
        do {
            n = ::pread(m_fd, buffer, wanted, off_t(m_start + offset));
        } while (n < 0 && errno == EINTR);
        // Nothing where the file had bytes when it was opened: it shrank.
        return n <= 0 ? -1 : int(n);
    }
    int64_t size() const override { return m_size; }

private:
    const int m_fd;
    const int64_t m_start;
    const int64_t m_size;
};

// Borrows the memory, which must stay valid as long as the source.
class MemorySource : public ByteSource
{
public:
    MemorySource(const uint8_t *data, int64_t size) : m_data(data), m_size(size) {}

    int readAt(int64_t offset, uint8_t *buffer, int length) override
    {
        if (offset >= m_size)
            return 0;
        const int n = int(std::min<int64_t>(length, m_size - offset));
        std::memcpy(buffer, m_data + offset, size_t(n));
        return n;
    }
    int64_t size() const override { return m_size; }

private:
    const uint8_t *const m_data;
    const int64_t m_size;
};

// User file procedures; `close` runs exactly once, when the source goes.
class UserSource : public ByteSource
{
public:
    UserSource(const BASS_FILEPROCS &procs, void *user) : m_procs(procs), m_user(user)
    {
        // No length procedure, a length of 0 or one too large for int64_t makes the size unknown
        // (-1). Reads then go on until the procedure gives nothing.
        const QWORD length = m_procs.length ? m_procs.length(m_user) : 0;
        m_size = length > 0 && length < QWORD(INT64_MAX) ? int64_t(length) : -1;
    }
    ~UserSource() override
    {
        if (m_procs.close)
            m_procs.close(m_user);
    }

    int readAt(int64_t offset, uint8_t *buffer, int length) override
    {
        if (m_size >= 0 && offset >= m_size)
            return 0;
        // Seeks only when the read does not follow the last one, so procedures without a seek
        // still serve a stream read in order.
        if (offset != m_pos) {
            if (!m_procs.seek || !m_procs.seek(QWORD(offset), m_user))
                return -1;
            m_pos = offset;
        }
        const DWORD n = m_procs.read(buffer, DWORD(length), m_user);
        if (n == DWORD(-1))
            return -1;
        // Held to the requested length, so a procedure that claims more cannot move the position
        // past what the buffer could take.
        const int got = int(std::min<DWORD>(n, DWORD(length)));
        m_pos += got;
        return got;
    }
    int64_t size() const override { return m_size; }

private:
    const BASS_FILEPROCS m_procs;
    void *const m_user;
    int64_t m_size = -1;
    int64_t m_pos = 0;
};

std::unique_ptr<ByteSource> openFile(const DecoderSource &source, int *error)
{
    const int fd = ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    // Only regular files pass: the source relies on a known size and on reads at any offset.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        *error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    const auto fileSize = int64_t(info.st_size);
    // An offset past the end gives an empty source, not an error. A 1000-byte file with offset 200
    // and length 5000 gives 800 bytes from 200.
    const int64_t start = std::min<int64_t>(int64_t(source.offset), fileSize);
    int64_t size = fileSize - start;
    if (source.length > 0)
        size = std::min<int64_t>(size, int64_t(source.length));
    return std::make_unique<FileSource>(fd, start, size);
}

// FFmpeg wants its own codes for end and error. The `failed` mark keeps the two apart for later,
// since readNext() answers false to both.
int readBytes(void *opaque, uint8_t *buffer, int size)
{
    auto *cursor = static_cast<IoCursor *>(opaque);
    const int n = cursor->source->readAt(cursor->pos, buffer, size);
    if (n < 0) {
        cursor->failed = true;
        return AVERROR(EIO);
    }
    if (n == 0)
        return AVERROR_EOF;
    cursor->pos += n;
    return n;
}

int64_t seekBytes(void *opaque, int64_t offset, int whence)
{
    auto *cursor = static_cast<IoCursor *>(opaque);
    const int64_t size = cursor->source->size();
    // AVSEEK_FORCE is a flag bit added to the mode; it has to go before the mode is compared.
    whence &= ~AVSEEK_FORCE;
    // A question for the size, which leaves the position as it is.
    if (whence == AVSEEK_SIZE)
        return size >= 0 ? size : AVERROR(ENOSYS);
    int64_t target;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = cursor->pos + offset;
    else if (whence == SEEK_END && size >= 0)
        target = size + offset;
    else
        return AVERROR(EINVAL);
    if (target < 0)
        return AVERROR(EINVAL);
    // Nothing is read here; the next readBytes() starts from this position. A target past the end
    // is accepted, and a read there is left to the source.
    cursor->pos = target;
    return target;
}

// Containers of audio files; anything else a probe might guess from garbage
// (subtitles, images, raw video) is refused.
bool isAudioContainer(const char *names)
{
    static const char *const known[] = {"wav",  "w64",  "aiff", "mp3", "ogg", "flac", "aac", "mov",
                                        "mp4",  "m4a",  "asf",  "matroska", "webm", "caf", "wv",
                                        "ape",  "tta",  "au"};
    // `names` is a list such as "matroska,webm". Each entry is compared at its full length, so a
    // mere prefix does not match, and one known entry is enough.
    const char *p = names;
    while (*p) {
        const char *end = std::strchr(p, ',');
        const size_t len = end ? size_t(end - p) : std::strlen(p);
        for (const char *name : known) {
            if (std::strlen(name) == len && std::strncmp(p, name, len) == 0)
                return true;
        }
        // Steps over the comma, or stops on the terminating null after the last entry.
        p += len + (end ? 1 : 0);
    }
    return false;
}

constexpr int kIoBufferSize = 64 * 1024;
// A scan decodes this many packets at the start and at the end (after a
// preroll): more than encoder delay and padding ever span.
constexpr size_t kScanHeadPackets = 16;
constexpr size_t kScanTailPackets = 16;
constexpr size_t kScanPrerollPackets = 8;
constexpr const char *kProbeBytes = "1048576";
constexpr const char *kAnalyzeBytes = "4194304";

template<typename T>
float sampleToFloat(T v);
// Unsigned 8-bit samples are centred on 128: 192 becomes 64 / 128 = 0.5.
template<>
float sampleToFloat(uint8_t v) { return (int(v) - 128) * (1.0f / 128.0f); }
// -32768 becomes -1.0 and 16384 becomes 0.5; the largest value stays just below 1.0.
template<>
float sampleToFloat(int16_t v) { return v * (1.0f / 32768.0f); }
// Scaled in double, as a float cannot hold 32 bits exactly; only the result is rounded.
template<>
float sampleToFloat(int32_t v) { return float(v * (1.0 / 2147483648.0)); }
template<>
float sampleToFloat(int64_t v) { return float(double(v) * (1.0 / 9223372036854775808.0)); }
template<>
float sampleToFloat(float v) { return v; }
template<>
float sampleToFloat(double v) { return float(v); }

// Interleaves a decoded frame of `inChannels` into `outChannels`: a copy, the
// mean for one output channel, else the input channels repeated in turn.
template<typename T>
void interleave(const AVFrame *frame, bool planar, int inChannels, int outChannels, float *out)
{
    const int frames = frame->nb_samples;
    // Planar frames have one plane for each channel; packed ones have all channels in plane 0, a
    // step of inChannels apart.
    auto at = [&](int f, int c) {
        return planar ? reinterpret_cast<const T *>(frame->extended_data[c])[f]
                      : reinterpret_cast<const T *>(frame->extended_data[0])[f * inChannels + c];
    };
    if (outChannels == 1 && inChannels > 1) {
        const float scale = 1.0f / float(inChannels);
        for (int f = 0; f < frames; ++f) {
            float sum = 0.0f;
            for (int c = 0; c < inChannels; ++c)
                sum += sampleToFloat(at(f, c));
            out[f] = sum * scale;
        }
        return;
    }
    // Stereo into six channels gives 0 1 0 1 0 1. With fewer outputs than inputs, but more than
    // one, the inputs beyond the outputs are left out.
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < outChannels; ++c)
            out[f * outChannels + c] = sampleToFloat(at(f, c % inChannels));
    }
}

// The frames of a stream's Vorbis packets, read in order, from the block
// sizes their first bytes name: the durations Ogg gives its packets sum short
// where short blocks meet long ones.
class VorbisBlocks
{
public:
    // For other codecs, or when the extradata does not parse, there is no parser and active() is
    // false; frames() may then not be called.
    explicit VorbisBlocks(const AVCodecParameters *par)
    {
        if (par->codec_id == AV_CODEC_ID_VORBIS)
            m_parser = ff().av_vorbis_parse_init(par->extradata, par->extradata_size);
    }
    ~VorbisBlocks()
    {
        if (m_parser)
            ff().av_vorbis_parse_free(&m_parser);
    }
    // The parser is a raw pointer freed in the destructor, so a copy would free it twice.
    VorbisBlocks(const VorbisBlocks &) = delete;
    VorbisBlocks &operator=(const VorbisBlocks &) = delete;

    bool active() const { return m_parser != nullptr; }
    // The packet's frames, -1 when its header does not read.
    int frames(const AVPacket *packet)
    {
        const int frames = packet->size > 0 ? ff().av_vorbis_parse_frame(m_parser, packet->data, packet->size) : -1;
        return frames >= 0 ? frames : -1;
    }

private:
    AVVorbisParseContext *m_parser = nullptr;
};

} // namespace

std::unique_ptr<ByteSource> openByteSource(const DecoderSource &source, int *error)
{
    switch (source.kind) {
    case DecoderSource::Kind::File:
        return openFile(source, error);
    case DecoderSource::Kind::Memory: {
        if (!source.memory || source.length == 0) {
            *error = BASS_ERROR_ILLPARAM;
            return nullptr;
        }
        // Here the length is that of the whole block, offset included: offset 100 and length 1000
        // leave 900 bytes. For a file it counts from the offset.
        const int64_t start = std::min<int64_t>(int64_t(source.offset), int64_t(source.length));
        return std::make_unique<MemorySource>(static_cast<const uint8_t *>(source.memory) + start,
                                              int64_t(source.length) - start);
    }
    case DecoderSource::Kind::User:
        if (!source.procs.read) {
            *error = BASS_ERROR_ILLPARAM;
            return nullptr;
        }
        return std::make_unique<UserSource>(source.procs, source.user);
    }
    *error = BASS_ERROR_ILLPARAM;
    return nullptr;
}

void StreamFormat::setCodec(int codecId, int bits)
{
    const auto id = AVCodecID(codecId);
    const AVCodecDescriptor *descriptor = ff().avcodec_descriptor_get(id);
    const int props = descriptor ? descriptor->props : 0;
    const bool lossless = props & AV_CODEC_PROP_LOSSLESS;
    // FFmpeg's PCM codecs are numbered together, from the first audio id up to the first ADPCM
    // one.
    pcm = id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT;
    // Only a lossless codec whose packets all stand alone counts as free of state between packets;
    // an unknown codec is taken to have it.
    interPacketState = !(lossless && (props & AV_CODEC_PROP_INTRA_ONLY));
    // A lossy codec has no original sample width to tell, hence 0.
    origres = lossless ? DWORD(bits) : 0;
}

std::unique_ptr<FfmpegStream> FfmpegStream::open(ByteSource &source, const char *demuxer, int *error)
{
    if (!ffmpegCalls()) {
        *error = BASS_ERROR_CODEC;
        return nullptr;
    }
    std::unique_ptr<FfmpegStream> s(new FfmpegStream);
    *error = s->openInput(source, demuxer);
    // The demuxer was named from the first bytes alone: a probe has the last word.
    if (*error != BASS_OK && demuxer && *error != BASS_ERROR_MEM) {
        // A new object drops whatever the failed attempt had set up. Running out of memory is not
        // retried.
        s.reset(new FfmpegStream);
        *error = s->openInput(source, nullptr);
    }
    if (*error != BASS_OK)
        return nullptr;
    return s;
}

// Returns early on errors without undoing anything: what was made so far sits in members that the
// destructor frees.
int FfmpegStream::openInput(ByteSource &source, const char *demuxer)
{
    m_cursor.source = &source;
    auto *buffer = static_cast<uint8_t *>(ff().av_malloc(kIoBufferSize));
    // FFmpeg keeps the address of m_cursor, so the stream must stay where it was allocated. From
    // here the buffer belongs to m_io.
    if (buffer)
        m_io = ff().avio_alloc_context(buffer, kIoBufferSize, 0, &m_cursor, readBytes, nullptr, seekBytes);
    m_format = ff().avformat_alloc_context();
    m_packet = ff().av_packet_alloc();
    m_next = ff().av_packet_alloc();
    if (!m_io || !m_format || !m_packet || !m_next) {
        // Without an IO context nothing else owns the buffer.
        if (!m_io)
            ff().av_free(buffer);
        return BASS_ERROR_MEM;
    }
    m_format->pb = m_io;
    // Tells FFmpeg that the IO context is the caller's, so that closing the input does not close
    // it too.
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVDictionary *options = nullptr;
    // The first limit, 1 MiB, bounds the bytes used to guess the container; the second, 4 MiB,
    // those read to learn about its streams.
    ff().av_dict_set(&options, "formatprobesize", kProbeBytes, 0);
    ff().av_dict_set(&options, "probesize", kAnalyzeBytes, 0);
    const AVInputFormat *input = demuxer ? ff().av_find_input_format(demuxer) : nullptr;
    const int opened = ff().avformat_open_input(&m_format, "", input, &options);
    ff().av_dict_free(&options);
    if (opened < 0) {
        m_format = nullptr; // freed by the failed open
        return BASS_ERROR_FILEFORM;
    }
    if (!isAudioContainer(m_format->iformat->name) || ff().avformat_find_stream_info(m_format, nullptr) < 0)
        return BASS_ERROR_FILEFORM;
    m_streamIndex = ff().av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (m_streamIndex < 0)
        return m_streamIndex == AVERROR_DECODER_NOT_FOUND ? BASS_ERROR_CODEC : BASS_ERROR_FILEFORM;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        // Lets the demuxer skip streams such as cover pictures. readNext() still checks the index
        // of each packet.
        if (int(i) != m_streamIndex)
            m_format->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVStream *stream = m_format->streams[m_streamIndex];
    const AVCodecParameters *par = stream->codecpar;
    m_streamFormat.demuxer = demuxer;
    m_streamFormat.rate = par->sample_rate;
    m_streamFormat.channels = par->ch_layout.nb_channels;
    // The rate and time base are used as divisors in later conversions, so zero or negative values
    // end the open here.
    if (m_streamFormat.rate <= 0 || m_streamFormat.channels <= 0 || stream->time_base.num <= 0
        || stream->time_base.den <= 0)
        return BASS_ERROR_FILEFORM;
    // A trial only: the decoder is dropped at once, but the stream does not open unless one can be
    // made.
    if (!newDecoder(m_streamFormat.channels))
        return BASS_ERROR_CODEC;
    m_streamFormat.setCodec(par->codec_id,
                            par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : par->bits_per_coded_sample);
    // A probe may read where the source has nothing; only later reads count.
    m_cursor.failed = false;
    return BASS_OK;
}

FfmpegStream::~FfmpegStream()
{
    ff().av_packet_free(&m_packet);
    ff().av_packet_free(&m_next);
    // The input goes before the IO context it reads through.
    ff().avformat_close_input(&m_format);
    if (m_io) {
        // Freed through m_io, since FFmpeg may have replaced the buffer given at the start.
        ff().av_freep(&m_io->buffer);
        ff().avio_context_free(&m_io);
    }
}

// Each call gives a decoder with no history, independent of the stream's position. On failure the
// PacketDecoder's destructor frees what was made.
std::unique_ptr<PacketDecoder> FfmpegStream::newDecoder(int outChannels) const
{
    const AVStream *stream = m_format->streams[m_streamIndex];
    const AVCodec *codec = ff().avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    std::unique_ptr<PacketDecoder> d(new PacketDecoder);
    d->m_outChannels = outChannels;
    d->m_codec = ff().avcodec_alloc_context3(codec);
    d->m_frame = ff().av_frame_alloc();
    if (!d->m_codec || !d->m_frame || ff().avcodec_parameters_to_context(d->m_codec, stream->codecpar) < 0)
        return nullptr;
    // decode() also needs this time base to turn the last packet's duration into frames.
    d->m_codec->pkt_timebase = stream->time_base;
    // With frame threads the output would lag behind the packets, and the frames counted for a
    // packet would belong to earlier ones.
    d->m_codec->thread_count = 1;
    if (ff().avcodec_open2(d->m_codec, codec, nullptr) < 0)
        return nullptr;
    return d;
}

// True when one tick is one frame, such as 1/44100 at 44100 Hz, so that timestamps are frame
// positions.
bool FfmpegStream::sampleTimeBase() const
{
    const AVRational tb = m_format->streams[m_streamIndex]->time_base;
    return tb.num == 1 && tb.den == sampleRate();
}

// The stream's own duration comes first, then the container's, which is in microseconds: 2000000
// at 48000 Hz are 96000 frames. With neither the answer is -1.
int64_t FfmpegStream::announcedFrames() const
{
    const AVStream *stream = m_format->streams[m_streamIndex];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return ff().av_rescale_q(stream->duration, stream->time_base, AVRational{1, sampleRate()});
    if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
        return ff().av_rescale(m_format->duration, sampleRate(), AV_TIME_BASE);
    return -1;
}

// Bytes in a PCM frame: 16-bit stereo gives 16 / 8 * 2 = 4. It is 0 for other codecs and for
// samples that do not fill whole bytes.
int FfmpegStream::blockAlign() const
{
    const AVCodecParameters *par = m_format->streams[m_streamIndex]->codecpar;
    const int bits = ff().av_get_bits_per_sample(par->codec_id);
    if (!isPcm() || bits <= 0 || bits % 8)
        return 0;
    return bits / 8 * channels();
}

// Packets of other streams are released before the next read. False means the end or an error
// alike.
bool FfmpegStream::readNext(AVPacket *packet)
{
    for (;;) {
        if (ff().av_read_frame(m_format, packet) < 0)
            return false;
        if (packet->stream_index == m_streamIndex)
            return true;
        ff().av_packet_unref(packet);
    }
}

// The first call reads two packets, later ones read one. m_packet holds the current packet until
// the next call or seek.
bool FfmpegStream::nextPacket(PacketInfo *info)
{
    ff().av_packet_unref(m_packet);
    if (!m_started) {
        m_started = true;
        m_haveNext = readNext(m_next);
    }
    if (!m_haveNext)
        return false;
    // The move leaves m_next empty, ready for the read ahead.
    ff().av_packet_move_ref(m_packet, m_next);
    m_haveNext = readNext(m_next);
    // The decoding timestamp is preferred; when both are missing, ts remains AV_NOPTS_VALUE.
    info->ts = m_packet->dts != AV_NOPTS_VALUE ? m_packet->dts : m_packet->pts;
    info->pos = m_packet->pos;
    // Also set when a read error ended the stream early.
    info->last = !m_haveNext;
    return true;
}

// Lands at or before `ts`, so the caller may have frames to skip. The held packets belong to the
// old place and are dropped, and clearing m_started makes nextPacket() read ahead afresh. After a
// failed seek they are kept.
bool FfmpegStream::seek(int64_t ts)
{
    if (ff().av_seek_frame(m_format, m_streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    ff().av_packet_unref(m_packet);
    ff().av_packet_unref(m_next);
    m_started = false;
    m_haveNext = false;
    m_cursor.failed = false;
    return true;
}

// Gives a count only when the duration is a whole number of frames. At 48000 Hz 20 ms are 960; at
// 44100 Hz 26 ms are 1146.6, which rounds to 1146 and 1147 and so gives -1.
int FfmpegStream::exactFrames(int64_t duration) const
{
    if (duration <= 0)
        return -1;
    const AVRational tb = m_format->streams[m_streamIndex]->time_base;
    const AVRational frame{1, sampleRate()};
    const int64_t down = ff().av_rescale_q_rnd(duration, tb, frame, AV_ROUND_DOWN);
    return down == ff().av_rescale_q_rnd(duration, tb, frame, AV_ROUND_UP) && down <= INT_MAX ? int(down) : -1;
}

// Lists each packet with its frames. Either all are decoded, or only the head and tail are, with
// the middle counted from durations or Vorbis block sizes. False when a middle packet cannot be
// counted; the list may then be partly filled. Reading starts at the stream's current position.
bool FfmpegStream::scan(int outChannels, bool decodeAll, std::vector<ScannedPacket> *packets)
{
    std::unique_ptr<PacketDecoder> decoder = newDecoder(outChannels);
    if (!decoder)
        return false;
    // The last packets, kept to be decoded again once the end is known.
    std::deque<AVPacket *> recent;
    struct Release
    {
        std::deque<AVPacket *> &packets;
        ~Release()
        {
            for (AVPacket *p : packets)
                ff().av_packet_free(&p);
        }
    } release{recent};

    const AVCodecParameters *par = m_format->streams[m_streamIndex]->codecpar;
    VorbisBlocks vorbis(par);
    if (par->codec_id == AV_CODEC_ID_VORBIS && !vorbis.active() && !decodeAll)
        return false;
    PacketInfo info;
    for (size_t k = 0; nextPacket(&info); ++k) {
        // Every Vorbis packet counts: each one's frames depend on the one before.
        const int counted =
            decodeAll ? 0 : (vorbis.active() ? vorbis.frames(m_packet) : exactFrames(m_packet->duration));
        int frames;
        // The samples are not converted, as only the number of frames matters.
        if (decodeAll || k < kScanHeadPackets)
            frames = decoder->decode(m_packet, info.last, false);
        else if ((frames = counted) < 0)
            return false;
        packets->push_back({info.ts, frames});
        if (decodeAll)
            continue;
        // nextPacket() releases m_packet, so a reference of its own is needed to keep it.
        recent.push_back(ff().av_packet_clone(m_packet));
        if (!recent.back())
            return false;
        // At most 16 + 8 = 24 packets are held, however long the stream is.
        if (recent.size() > kScanTailPackets + kScanPrerollPackets) {
            ff().av_packet_free(&recent.front());
            recent.pop_front();
        }
    }
    const size_t count = packets->size();
    // Up to 16 packets were all decoded in the loop, the last one with its drain and cut.
    if (decodeAll || count <= kScanHeadPackets)
        return true;
    // With 100 packets, 76 to 99 are held: 76 to 83 only warm up the decoder, and 84 to 99 get
    // decoded counts. With 20 packets, 0 to 19 are held and 16 to 19 are replaced, so the head's
    // counts stay.
    const size_t firstCounted = std::max(kScanHeadPackets, count - std::min(count, kScanTailPackets));
    const size_t firstHeld = count - recent.size();
    // The first decoder stopped after the head and carries state from there, so the tail starts
    // with a new one.
    decoder = newDecoder(outChannels);
    if (!decoder)
        return false;
    for (size_t i = firstHeld; i < count; ++i) {
        const int frames = decoder->decode(recent[i - firstHeld], i + 1 == count, false);
        if (i >= firstCounted)
            (*packets)[i].frames = frames;
    }
    return true;
}

PacketDecoder::~PacketDecoder()
{
    ff().av_frame_free(&m_frame);
    ff().avcodec_free_context(&m_codec);
}

// Returns the frames the packet gave; one that is empty or refused adds none. With `convert` the
// samples are put at the start of m_out, over those of the call before. `last` ends the decoder's
// input, so no packet may follow it.
int PacketDecoder::decode(const AVPacket *packet, bool last, bool convert)
{
    int frames = 0;
    if (packet->size > 0 && ff().avcodec_send_packet(m_codec, packet) >= 0)
        frames = receive(frames, convert);
    if (!last)
        return frames;

    // The end: drain the decoder, then cut to the packet's duration when that
    // is exact in frames.
    if (ff().avcodec_send_packet(m_codec, nullptr) >= 0)
        frames = receive(frames, convert);
    if (packet->duration > 0) {
        const AVRational frame{1, m_codec->sample_rate};
        const int64_t down = ff().av_rescale_q_rnd(packet->duration, m_codec->pkt_timebase, frame, AV_ROUND_DOWN);
        const int64_t up = ff().av_rescale_q_rnd(packet->duration, m_codec->pkt_timebase, frame, AV_ROUND_UP);
        // Only ever shortens: 1024 decoded frames with a duration of 500 become 500, while a
        // longer duration adds nothing.
        if (down == up && down < frames)
            frames = int(down);
    }
    return frames;
}

// One packet may give several frames or none, so it reads until the decoder has no more. The
// running count is also the place in m_out where the next frame goes.
int PacketDecoder::receive(int frames, bool convert)
{
    while (ff().avcodec_receive_frame(m_codec, m_frame) >= 0) {
        if (convert)
            append(m_frame, frames);
        frames += m_frame->nb_samples;
        ff().av_frame_unref(m_frame);
    }
    return frames;
}

void PacketDecoder::append(const AVFrame *frame, int at)
{
    const size_t needed = size_t(at + frame->nb_samples) * size_t(m_outChannels);
    // The buffer grows but does not shrink, so its size may exceed the valid samples; the count
    // from decode() tells how many there are.
    if (m_out.size() < needed)
        m_out.resize(needed);
    // Taken after the resize, which may move the storage.
    float *out = m_out.data() + size_t(at) * size_t(m_outChannels);
    const int in = frame->ch_layout.nb_channels;
    const auto format = AVSampleFormat(frame->format);
    const bool planar = ff().av_sample_fmt_is_planar(format);
    // Planar formats are mapped to their packed kind, so each case serves both layouts and
    // `planar` picks the way of reading.
    switch (in > 0 ? ff().av_get_packed_sample_fmt(format) : AV_SAMPLE_FMT_NONE) {
    case AV_SAMPLE_FMT_U8:
        interleave<uint8_t>(frame, planar, in, m_outChannels, out);
        break;
    case AV_SAMPLE_FMT_S16:
        interleave<int16_t>(frame, planar, in, m_outChannels, out);
        break;
    case AV_SAMPLE_FMT_S32:
        interleave<int32_t>(frame, planar, in, m_outChannels, out);
        break;
    case AV_SAMPLE_FMT_S64:
        interleave<int64_t>(frame, planar, in, m_outChannels, out);
        break;
    case AV_SAMPLE_FMT_FLT:
        interleave<float>(frame, planar, in, m_outChannels, out);
        break;
    case AV_SAMPLE_FMT_DBL:
        interleave<double>(frame, planar, in, m_outChannels, out);
        break;
    default:
        // An unhandled format or a frame without channels becomes silence of the same length,
        // which keeps later frames in their place.
        std::fill_n(out, size_t(frame->nb_samples) * size_t(m_outChannels), 0.0f);
        break;
    }
}

} // namespace dj::audiolayer
