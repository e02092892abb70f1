#pragma once

// FFmpeg glue of the decoding streams: the bytes of a file window, a memory
// block or user file procedures behind an AVIOContext, and the best audio
// stream of a container read and decoded packet by packet into interleaved
// float. Not thread-safe: one thread drives a stream at a time.

#include "platform/audio/engine/decoder.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;

namespace dj::audiolayer {

// Random access to the bytes of a decoding stream's source.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Reads up to `length` bytes at `offset`: the bytes read, 0 at the end (or
    // when nothing is available yet), -1 on a read error.
    virtual int readAt(int64_t offset, uint8_t *buffer, int length) = 0;
    // Size in bytes, -1 when unknown.
    virtual int64_t size() const = 0;
};

// Null with *error = BASS_ERROR_FILEOPEN (missing or unreadable file) or
// BASS_ERROR_ILLPARAM (a memory block without a length).
std::unique_ptr<ByteSource> openByteSource(const DecoderSource &source, int *error);

// A packet's time stamp and the frames its decode gives.
struct ScannedPacket
{
    int64_t ts;
    int frames;
};

// Where an AVIOContext reads its source; each stream keeps its own, so that
// several streams may share one source.
struct IoCursor
{
    ByteSource *source = nullptr;
    int64_t pos = 0;
    bool failed = false; // a read of the source failed
};

// What decoding needs to know of a stream before its first packet.
struct StreamFormat
{
    // FFmpeg's name of the container, null when only a probe can tell it.
    const char *demuxer = nullptr;
    int rate = 0;
    int channels = 0;
    // Raw sample codecs: every frame stands alone and packets may be cut anywhere.
    bool pcm = false;
    // Codecs whose output depends on earlier packets (overlap, bit reservoir,
    // noise generators).
    bool interPacketState = true;
    DWORD origres = 0; // bits of a lossless codec, 0 for a lossy one

    // Sets the codec's traits; `bits` is the resolution of a lossless codec.
    void setCodec(int codecId, int bits);
    bool sameAudio(const StreamFormat &other) const
    {
        return rate == other.rate && channels == other.channels && pcm == other.pcm
               && interPacketState == other.interPacketState;
    }
};

struct PacketInfo
{
    int64_t ts = 0;    // decoding time stamp (presentation when none), stream time base
    int64_t pos = -1;  // byte position, -1 when unknown
    bool last = false; // no packet follows
};

// One decoder of a stream's packets. A fresh decoder fed the same packets
// gives the same output.
class PacketDecoder
{
public:
    ~PacketDecoder();
    PacketDecoder(const PacketDecoder &) = delete;
    PacketDecoder &operator=(const PacketDecoder &) = delete;

    // Decodes a packet. Returns the frames it gave; with `convert` they are in
    // output(). The last packet also gives what the decoder still holds, cut
    // to the packet's duration (the encoder padding of MP4 audio).
    int decode(const AVPacket *packet, bool last, bool convert);
    const float *output() const { return m_out.data(); }

private:
    friend class FfmpegStream;
    PacketDecoder() = default;
    int receive(int frames, bool convert);
    void append(const AVFrame *frame, int at);

    AVCodecContext *m_codec = nullptr;
    AVFrame *m_frame = nullptr;
    int m_outChannels = 0;
    std::vector<float> m_out;
};

// The best audio stream of a container, read packet by packet.
class FfmpegStream
{
public:
    // Opens the best audio stream of `source`, which must outlive the stream,
    // with the named demuxer (a probe finds it when null or when it fails).
    // Null with *error = BASS_ERROR_FILEFORM (not audio), BASS_ERROR_CODEC (no
    // decoder) or BASS_ERROR_MEM.
    static std::unique_ptr<FfmpegStream> open(ByteSource &source, const char *demuxer, int *error);
    ~FfmpegStream();
    FfmpegStream(const FfmpegStream &) = delete;
    FfmpegStream &operator=(const FfmpegStream &) = delete;

    const StreamFormat &format() const { return m_streamFormat; }
    int sampleRate() const { return m_streamFormat.rate; }
    int channels() const { return m_streamFormat.channels; }
    bool isPcm() const { return m_streamFormat.pcm; }
    // The stream's time base is one sample, so a time stamp is a frame index.
    bool sampleTimeBase() const;
    // Frames the container announces, -1 when it does not.
    int64_t announcedFrames() const;
    // Bytes per frame of a raw sample codec, 0 when not constant.
    int blockAlign() const;

    // A fresh decoder whose output has `outChannels` channels: the stream's,
    // or 1 to downmix. Null when the codec cannot be opened.
    std::unique_ptr<PacketDecoder> newDecoder(int outChannels) const;

    // Advances to the next packet of the stream; false at its end, or when
    // reading its source failed (readFailed).
    bool nextPacket(PacketInfo *info);
    // A read of the source failed since the stream was opened or last sought.
    bool readFailed() const { return m_cursor.failed; }
    const AVPacket *packet() const { return m_packet; }

    // Moves to the last seek point at or before `ts`.
    bool seek(int64_t ts);

    // Reads the stream to its end and lists every packet with the frames its
    // decode gives (see ScannedPacket). Unless `decodeAll`, only the first and
    // the last packets are decoded (trimming of encoder delay and padding
    // shows in the decoder's output only) and the others count their exact
    // durations (Vorbis packets their block sizes); false when a duration is
    // not exact, then decodeAll is needed.
    bool scan(int outChannels, bool decodeAll, std::vector<ScannedPacket> *packets);

private:
    FfmpegStream() = default;
    int openInput(ByteSource &source, const char *demuxer); // BASS_OK or the error
    bool readNext(AVPacket *packet);
    int exactFrames(int64_t duration) const;

    IoCursor m_cursor;
    AVIOContext *m_io = nullptr;
    AVFormatContext *m_format = nullptr;
    AVPacket *m_packet = nullptr; // the current packet
    AVPacket *m_next = nullptr;   // the one after it, read ahead to know the last
    bool m_haveNext = false;
    bool m_started = false;
    int m_streamIndex = -1;
    StreamFormat m_streamFormat;
};

} // namespace dj::audiolayer
