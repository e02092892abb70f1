#include "platform/audio/engine/decoder.h"

#include "platform/audio/engine/container_header.h"
#include "platform/audio/engine/ffmpeg_calls.h"
#include "platform/audio/engine/ffmpeg_source.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace dj::audiolayer {

namespace {

// Every packet of the stream with the frames it stands for and where they
// start in the decode from the start; built by one scan of the stream.
struct PacketIndex
{
    struct Entry
    {
        int64_t ts;
        int64_t start;
        int frames;
    };
    std::vector<Entry> entries;
    int64_t length = 0;
    // Time stamps strictly increase, so a packet read after a demuxer seek
    // is known by its time stamp.
    bool keyed = true;

    // The packet whose output holds `frame` (< length).
    size_t containing(int64_t frame) const
    {
        auto it = std::upper_bound(entries.begin(), entries.end(), frame,
                                   [](int64_t f, const Entry &e) { return f < e.start; });
        return size_t(it - entries.begin()) - 1;
    }
    int64_t find(int64_t ts) const
    {
        auto it = std::lower_bound(entries.begin(), entries.end(), ts,
                                   [](const Entry &e, int64_t t) { return e.ts < t; });
        return it != entries.end() && it->ts == ts ? int64_t(it - entries.begin()) : -1;
    }
};

// Decoders with state across packets (overlap, the MP3 bit reservoir, the
// noise generator of AAC) decode in segments of kSegmentPackets packets: each
// segment comes from a fresh decoder that started kPrerollPackets packets
// before it. A seek starts a fresh decoder at the same packet, so what follows
// a seek is exactly what the decode from the start gives.
constexpr int64_t kSegmentPackets = 128;
constexpr int64_t kPrerollPackets = 8;
constexpr int64_t kUnknown = INT64_MIN;

class DecoderChannel : public Channel
{
public:
    DecoderChannel(std::unique_ptr<ByteSource> source, const StreamFormat &format, DWORD flags, int chans)
        : Channel(DWORD(format.rate), DWORD(chans), flags),
          m_source(std::move(source)),
          m_format(format)
    {
    }

    // Takes the stream and decodes up to its first output; false when
    // nothing decodes. A prescan takes the length from what the stream
    // decodes, never from the frame count its container declares.
    bool start(std::unique_ptr<FfmpegStream> stream, bool prescan)
    {
        m_stream = std::move(stream);
        m_decoder = m_stream->newDecoder(int(chans()));
        if (prescan && !buildIndex())
            return false;
        if (!decodeNext())
            return false;
        if (!prescan)
            m_length = m_format.pcm ? pcmLength() : m_stream->announcedFrames();
        return true;
    }

    // A stream whose container's headers told its format and length: it is
    // opened when first read or sought.
    void startFromHeader(int64_t frames) { m_length = frames; }

    DWORD ctype() const override { return m_format.pcm ? BASS_CTYPE_STREAM_WAV : BASS_CTYPE_STREAM_FILE; }
    DWORD origres() const override { return m_format.origres; }
    int64_t lengthFrames() const override { return m_length.load(std::memory_order_relaxed); }

    bool seekFrames(int64_t frame) override
    {
        if (frame < 0 || !openStream())
            return false;
        if ((m_length < 0 || (!m_format.pcm && !m_index)) && !buildIndex())
            return false;
        const int64_t length = m_length;
        if (length < 0 || frame > length)
            return false;
        m_pendingReal = m_pendingTotal = m_pendingPos = 0;
        m_discard = 0;
        m_pcmTarget = -1;
        m_atEnd = frame == length;
        if (!m_atEnd && !(m_format.pcm ? seekPcm(frame) : seekIndexed(frame))) {
            m_atEnd = true;
            return false;
        }
        m_position.store(frame, std::memory_order_relaxed);
        setEnded(false);
        return true;
    }

protected:
    int produce(float *out, int frames) override
    {
        if (!openStream()) {
            setSourceFailed(true);
            setEnded(true);
            return 0;
        }
        const int chans = int(this->chans());
        int done = 0;
        while (done < frames) {
            if (m_pendingPos == m_pendingTotal && !decodeNext())
                break;
            const int n = std::min(frames - done, m_pendingTotal - m_pendingPos);
            const int real = std::clamp(m_pendingReal - m_pendingPos, 0, n);
            if (real > 0)
                kernels::copySamples(out + size_t(done) * chans, m_decoder->output() + size_t(m_pendingPos) * chans,
                                     size_t(real) * chans);
            std::fill_n(out + size_t(done + real) * chans, size_t(n - real) * chans, 0.0f);
            m_pendingPos += n;
            done += n;
        }
        if (done < frames) {
            setSourceFailed(m_stream->readFailed());
            setEnded(true);
        }
        return done;
    }

private:
    static constexpr int64_t kRestarted = -2;

    // Opens the stream of a channel made from its headers; false when FFmpeg
    // refuses it or finds other audio than the headers told.
    bool openStream()
    {
        if (m_stream)
            return true;
        if (m_unopenable)
            return false;
        int error = BASS_OK;
        auto stream = FfmpegStream::open(*m_source, m_format.demuxer, &error);
        m_unopenable = !stream || !stream->format().sameAudio(m_format);
        if (m_unopenable)
            return false;
        m_stream = std::move(stream);
        m_decoder = m_stream->newDecoder(int(chans()));
        return true;
    }

    // Decodes packets until one gives output for the current position; false
    // at the end of the stream.
    bool decodeNext()
    {
        const bool indexed = m_index != nullptr;
        for (;;) {
            PacketInfo info;
            if (m_atEnd || !m_stream->nextPacket(&info))
                return false;
            if (m_firstTs == kUnknown) {
                m_firstTs = info.ts;
                m_firstPos = info.pos;
            }
            int64_t k = m_nextPacket;
            if (indexed) {
                k = identify(info.ts);
                if (k == kRestarted || k == -1)
                    continue;
                if (k >= int64_t(m_index->entries.size()))
                    return false;
            }
            m_nextPacket = k + 1;
            if (k < m_decodeFrom)
                continue;
            if (m_pcmTarget >= 0) {
                // The first packet after a PCM seek: drop up to the target.
                const int64_t target = std::exchange(m_pcmTarget, -1);
                const int64_t from = info.ts - m_firstTs;
                if (from < 0 || from > target) {
                    if (!restartPcm(target))
                        return false;
                    continue;
                }
                m_discard = target - from;
            }
            stepSegments(k);
            if (!m_decoder && !m_warm) // a damaged stream skipped the warm-up point
                m_decoder = m_stream->newDecoder(int(chans()));
            const AVPacket *packet = m_stream->packet();
            if (m_warm)
                m_warm->decode(packet, info.last, false);
            if (!m_decoder)
                continue;
            const bool wanted = k >= m_firstOutput;
            const int got = m_decoder->decode(packet, info.last, wanted);
            if (!wanted)
                continue;
            // The index decides how much each packet stands for, so that the
            // length and every seek agree with the decode from the start (a
            // damaged packet that decodes to less is made up with silence).
            m_pendingTotal = indexed ? m_index->entries[size_t(k)].frames : got;
            m_pendingReal = std::min(got, m_pendingTotal);
            m_pendingPos = int(std::min<int64_t>(m_discard, m_pendingTotal));
            m_discard -= m_pendingPos;
            if (m_pendingPos < m_pendingTotal)
                return true;
        }
    }

    // Before decoding packet k: starts the next segment's decoder at its
    // preroll, and hands over to it where the segment begins.
    void stepSegments(int64_t k)
    {
        if (!m_format.interPacketState)
            return;
        const int64_t inSegment = k % kSegmentPackets;
        if (inSegment == kSegmentPackets - kPrerollPackets)
            m_warm = m_stream->newDecoder(int(chans()));
        else if (inSegment == 0 && m_warm)
            m_decoder = std::move(m_warm);
    }

    // The index entry of the packet just read: -1 for a packet the index does
    // not know, kRestarted when a demuxer seek landed too late and decoding
    // starts over.
    int64_t identify(int64_t ts)
    {
        const PacketIndex &index = *m_index;
        if (!m_synced) {
            const int64_t k = index.find(ts);
            if (k < 0 || k <= m_decodeFrom) {
                m_synced = k >= 0;
                return k;
            }
            return restart() ? kRestarted : int64_t(index.entries.size());
        }
        const int64_t k = m_nextPacket;
        if (!index.keyed || (k < int64_t(index.entries.size()) && index.entries[size_t(k)].ts == ts))
            return k;
        return index.find(ts);
    }

    bool seekPcm(int64_t frame)
    {
        m_decodeFrom = m_firstOutput = 0;
        if (m_stream->sampleTimeBase() && m_firstTs != kUnknown && m_stream->seek(m_firstTs + frame)) {
            m_pcmTarget = frame;
            m_decoder = m_stream->newDecoder(int(chans()));
            return true;
        }
        return restartPcm(frame);
    }

    bool restartPcm(int64_t frame)
    {
        if (!restart())
            return false;
        m_firstTs = kUnknown;
        m_discard = frame;
        return true;
    }

    bool seekIndexed(int64_t frame)
    {
        const auto &entries = m_index->entries;
        const int64_t target = int64_t(m_index->containing(frame));
        int64_t from = target;
        if (m_format.interPacketState) {
            const int64_t segment = target / kSegmentPackets;
            from = segment == 0 ? 0 : segment * kSegmentPackets - kPrerollPackets;
        }
        m_firstOutput = target;
        m_decodeFrom = from;
        m_discard = frame - entries[size_t(target)].start;
        if (from > 0 && m_index->keyed && m_stream->seek(entries[size_t(from)].ts)) {
            m_synced = false;
            resetDecoders();
            return true;
        }
        return restart();
    }

    // Reopens the stream so that it reads as it did on open.
    bool restart()
    {
        int error = BASS_OK;
        auto stream = FfmpegStream::open(*m_source, m_format.demuxer, &error);
        if (!stream)
            return false;
        m_stream = std::move(stream);
        m_synced = true;
        m_nextPacket = 0;
        resetDecoders();
        return true;
    }

    // Fresh decoders for decoding from m_decodeFrom: a segment's decoder is
    // made by stepSegments at its preroll.
    void resetDecoders()
    {
        m_warm.reset();
        if (m_format.interPacketState && m_decodeFrom > 0)
            m_decoder.reset();
        else
            m_decoder = m_stream->newDecoder(int(chans()));
    }

    bool buildIndex()
    {
        std::vector<ScannedPacket> packets;
        bool scanned = false;
        for (bool decodeAll : {false, true}) {
            int error = BASS_OK;
            auto scan = FfmpegStream::open(*m_source, m_format.demuxer, &error);
            packets.clear();
            if (scan && (scanned = scan->scan(int(chans()), decodeAll, &packets)))
                break;
        }
        if (!scanned)
            return false;
        auto index = std::make_unique<PacketIndex>();
        index->entries.reserve(packets.size());
        int64_t previous = kUnknown;
        for (const ScannedPacket &p : packets) {
            index->keyed = index->keyed && p.ts > previous;
            previous = p.ts;
            index->entries.push_back({p.ts, index->length, p.frames});
            index->length += p.frames;
        }
        m_length = index->length;
        // Raw samples seek by time stamp: only their length is kept.
        if (!m_format.pcm)
            m_index = std::move(index);
        return true;
    }

    // Raw samples without a prescan: the container's frame count, cut to what
    // the source holds (a chunk after the samples still counts).
    int64_t pcmLength() const
    {
        int64_t frames = m_stream->announcedFrames();
        const int align = m_stream->blockAlign();
        const int64_t size = m_source->size();
        if (align > 0 && size >= 0 && m_firstPos >= 0) {
            const int64_t held = (size - m_firstPos) / align;
            frames = frames < 0 ? held : std::min(frames, held);
        }
        return frames;
    }

    // Declared first so that it outlives the streams reading it.
    const std::unique_ptr<ByteSource> m_source;
    const StreamFormat m_format;
    std::unique_ptr<FfmpegStream> m_stream; // null until a channel made from its headers is first used
    bool m_unopenable = false;
    std::unique_ptr<PacketDecoder> m_decoder; // gives the output
    std::unique_ptr<PacketDecoder> m_warm;    // the next segment's, during its preroll
    std::unique_ptr<PacketIndex> m_index;
    std::atomic<int64_t> m_length{-1};
    int64_t m_firstTs = kUnknown; // time stamp and byte position of the first packet
    int64_t m_firstPos = -1;

    // Where decoding stands (packet ordinals from the start of the stream).
    bool m_synced = true;        // after a demuxer seek: a packet of the index has been recognised
    int64_t m_nextPacket = 0;
    int64_t m_decodeFrom = 0;    // earlier packets are read, not decoded
    int64_t m_firstOutput = 0;   // earlier packets only warm the decoders up
    int64_t m_discard = 0;       // frames still to drop before the target
    int64_t m_pcmTarget = -1;    // a PCM seek's target until its first packet
    bool m_atEnd = false;

    // The current packet's output: m_pendingReal decoded frames, then silence
    // up to m_pendingTotal; m_pendingPos already handed out.
    int m_pendingReal = 0;
    int m_pendingTotal = 0;
    int m_pendingPos = 0;
};

} // namespace

std::unique_ptr<Channel> openDecoder(const DecoderSource &source, DWORD flags, int *error)
{
    int code = BASS_OK;
    auto bytes = openByteSource(source, &code);
    if (bytes && !ffmpegCalls())
        code = BASS_ERROR_CODEC;
    if (code != BASS_OK) {
        *error = code;
        return nullptr;
    }
    const bool prescan = flags & BASS_STREAM_PRESCAN;
    const auto outChannels = [flags](int channels) { return (flags & BASS_SAMPLE_MONO) ? 1 : channels; };
    // Without a prescan the container's own length fields (or an MP3's frame
    // headers) are enough: nothing is decoded before the first read. The
    // demuxer they name spares FFmpeg its probe in any case.
    ContainerHeader header;
    if (readContainerHeader(*bytes, &header, !prescan) && !prescan) {
        auto channel =
            std::make_unique<DecoderChannel>(std::move(bytes), header.format, flags, outChannels(header.format.channels));
        channel->startFromHeader(header.frames);
        *error = BASS_OK;
        return channel;
    }
    auto stream = FfmpegStream::open(*bytes, header.format.demuxer, &code);
    if (!stream) {
        *error = code;
        return nullptr;
    }
    const StreamFormat format = stream->format();
    auto channel = std::make_unique<DecoderChannel>(std::move(bytes), format, flags, outChannels(format.channels));
    if (!channel->start(std::move(stream), prescan)) {
        *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    *error = BASS_OK;
    return channel;
}

} // namespace dj::audiolayer
