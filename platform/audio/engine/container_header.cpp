#include "platform/audio/engine/container_header.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/ffmpeg_calls.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dj::audiolayer {

namespace {

uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | be24(p + 1); }
uint64_t be64(const uint8_t *p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }
uint16_t le16(const uint8_t *p) { return uint16_t(p[1] << 8 | p[0]); }
uint32_t le32(const uint8_t *p) { return uint32_t(le16(p + 2)) << 16 | le16(p); }
uint64_t le64(const uint8_t *p) { return uint64_t(le32(p + 4)) << 32 | le32(p); }
bool tagIs(const uint8_t *p, const char *tag) { return std::memcmp(p, tag, 4) == 0; }

constexpr int kMaxChunks = 64; // chunks, boxes or pages looked at on one level

// Whole reads of the source through a window of its bytes, so that the small
// reads of a header walk cost a read of the source each only when they leave
// the window.
class Bytes
{
public:
    explicit Bytes(ByteSource &source) : m_source(source), m_size(source.size()) {}
    int64_t size() const { return m_size; }

    // Exactly `length` bytes at `offset`, else false.
    bool read(int64_t offset, uint8_t *out, int length)
    {
        if (offset < 0 || length < 0 || offset > m_size - length)
            return false;
        if (length <= kWindow && (offset < m_start || offset + length > m_start + int64_t(m_window.size()))) {
            m_start = offset;
            m_window.resize(size_t(std::min<int64_t>(kWindow, m_size - offset)));
            if (!readSource(offset, m_window.data(), int(m_window.size()))) {
                m_window.clear();
                return false;
            }
        }
        if (offset >= m_start && offset + length <= m_start + int64_t(m_window.size())) {
            std::memcpy(out, m_window.data() + (offset - m_start), size_t(length));
            return true;
        }
        return readSource(offset, out, length);
    }
    // Exactly `length` bytes at `offset` read from the source, past the
    // window: for walks that keep their own buffer.
    bool readThrough(int64_t offset, uint8_t *out, int length)
    {
        return offset >= 0 && length >= 0 && offset <= m_size - length && readSource(offset, out, length);
    }

private:
    static constexpr int kWindow = 4096;

    bool readSource(int64_t offset, uint8_t *out, int length)
    {
        for (int done = 0; done < length;) {
            const int n = m_source.readAt(offset + done, out + done, length - done);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    ByteSource &m_source;
    const int64_t m_size;
    std::vector<uint8_t> m_window;
    int64_t m_start = 0;
};

// Completes the header of a stream of `codec` (bits: the resolution of a
// lossless codec) when its values are ones a decoder gives.
bool describe(ContainerHeader *header, AVCodecID codec, int bits, int rate, int channels, int64_t frames)
{
    if (rate <= 0 || DWORD(rate) > kMaxRate || channels <= 0 || DWORD(channels) > kMaxChannels || frames < 0)
        return false;
    header->format.rate = rate;
    header->format.channels = channels;
    header->format.setCodec(codec, bits);
    header->frames = frames;
    return true;
}

// The frames of the raw samples a chunk declares (`declared` bytes from
// `dataStart`), cut to what a source of `size` bytes holds; a declared size
// of 0 (or all bits set) means up to the end.
int64_t rawFrames(int64_t size, int64_t dataStart, uint32_t declared, int align)
{
    const int64_t held = std::max<int64_t>(0, size - dataStart);
    const int64_t bytes = declared == 0 || declared == 0xFFFFFFFFu ? held : std::min<int64_t>(declared, held);
    return bytes / align;
}

// The chunks of a RIFF (little-endian sizes) or IFF (big-endian) file after
// its 12-byte header.
class ChunkWalk
{
public:
    ChunkWalk(Bytes &bytes, bool bigEndian) : m_bytes(bytes), m_bigEndian(bigEndian) {}

    // Moves to the next chunk; false when no further chunk reads.
    bool next()
    {
        m_pos = m_payload + int64_t(m_size) + (m_size & 1);
        if (m_count++ == kMaxChunks || !m_bytes.read(m_pos, m_head, 8))
            return false;
        m_size = m_bigEndian ? be32(m_head + 4) : le32(m_head + 4);
        m_payload = m_pos + 8;
        return true;
    }
    bool is(const char *id) const { return tagIs(m_head, id); }
    uint32_t size() const { return m_size; }
    int64_t payload() const { return m_payload; }

private:
    Bytes &m_bytes;
    const bool m_bigEndian;
    uint8_t m_head[8] = {};
    int64_t m_pos = 0;
    int64_t m_payload = 12; // the first chunk follows the file's header
    uint32_t m_size = 0;
    int m_count = 0;
};

// RIFF/WAVE with integer or float samples.
bool readWav(Bytes &bytes, ContainerHeader *header)
{
    uint8_t riff[12];
    if (!bytes.read(0, riff, 12) || !tagIs(riff + 8, "WAVE"))
        return false;
    header->format.demuxer = "wav";
    uint8_t fmt[40] = {};
    int tag = -1; // the format chunk's codec, once read
    ChunkWalk chunk(bytes, false);
    while (chunk.next()) {
        const uint32_t size = chunk.size();
        if (chunk.is("fmt ")) {
            if (size < 16 || !bytes.read(chunk.payload(), fmt, int(std::min<uint32_t>(size, sizeof(fmt)))))
                return false;
            tag = le16(fmt);
            if (tag == 0xFFFE) { // extensible: the sub-format names the codec
                const int valid = size >= 40 ? le16(fmt + 18) : -1;
                tag = valid == 0 || valid == le16(fmt + 14) ? le16(fmt + 24) : -1;
            }
        } else if (chunk.is("data")) {
            const int channels = le16(fmt + 2);
            const int bits = le16(fmt + 14);
            AVCodecID codec = AV_CODEC_ID_NONE;
            if (tag == 1)
                codec = bits == 8    ? AV_CODEC_ID_PCM_U8
                        : bits == 16 ? AV_CODEC_ID_PCM_S16LE
                        : bits == 24 ? AV_CODEC_ID_PCM_S24LE
                        : bits == 32 ? AV_CODEC_ID_PCM_S32LE
                                     : AV_CODEC_ID_NONE;
            else if (tag == 3)
                codec = bits == 32 ? AV_CODEC_ID_PCM_F32LE : bits == 64 ? AV_CODEC_ID_PCM_F64LE : AV_CODEC_ID_NONE;
            const int align = bits / 8 * channels;
            if (codec == AV_CODEC_ID_NONE || align <= 0 || le16(fmt + 12) != align)
                return false;
            return describe(header, codec, bits, int(le32(fmt + 4)), channels,
                            rawFrames(bytes.size(), chunk.payload(), size, align));
        }
    }
    return false;
}

// The sample rate an 80-bit extended float holds, 0 when not a whole number.
int extendedRate(const uint8_t *p)
{
    const int exponent = be16(p) & 0x7FFF;
    const uint64_t mantissa = be64(p + 2);
    const int shift = 16383 + 63 - exponent;
    if ((be16(p) & 0x8000) || shift < 40 || shift > 63 || (mantissa & ((uint64_t(1) << shift) - 1)))
        return 0;
    return int(mantissa >> shift);
}

// AIFF and AIFF-C with integer or float samples.
bool readAiff(Bytes &bytes, ContainerHeader *header)
{
    uint8_t form[12];
    if (!bytes.read(0, form, 12) || !(tagIs(form + 8, "AIFF") || tagIs(form + 8, "AIFC")))
        return false;
    header->format.demuxer = "aiff";
    const bool compressed = tagIs(form + 8, "AIFC");
    uint8_t comm[22];
    bool haveComm = false;
    ChunkWalk chunk(bytes, true);
    while (chunk.next()) {
        const uint32_t size = chunk.size();
        if (chunk.is("COMM")) {
            const int needed = compressed ? 22 : 18;
            if (size < uint32_t(needed) || !bytes.read(chunk.payload(), comm, needed))
                return false;
            if (!compressed)
                std::memcpy(comm + 18, "NONE", 4);
            haveComm = true;
        } else if (chunk.is("SSND")) {
            uint8_t sound[8]; // where the samples start, and their block size
            if (!haveComm || size < 8 || !bytes.read(chunk.payload(), sound, 8))
                return false;
            const int channels = be16(comm);
            const int bits = be16(comm + 6);
            const uint8_t *type = comm + 18;
            AVCodecID codec = AV_CODEC_ID_NONE;
            if (tagIs(type, "NONE") || tagIs(type, "twos"))
                codec = bits == 8    ? AV_CODEC_ID_PCM_S8
                        : bits == 16 ? AV_CODEC_ID_PCM_S16BE
                        : bits == 24 ? AV_CODEC_ID_PCM_S24BE
                        : bits == 32 ? AV_CODEC_ID_PCM_S32BE
                                     : AV_CODEC_ID_NONE;
            else if (tagIs(type, "sowt") && bits == 16)
                codec = AV_CODEC_ID_PCM_S16LE;
            else if ((tagIs(type, "fl32") || tagIs(type, "FL32")) && bits == 32)
                codec = AV_CODEC_ID_PCM_F32BE;
            else if ((tagIs(type, "fl64") || tagIs(type, "FL64")) && bits == 64)
                codec = AV_CODEC_ID_PCM_F64BE;
            const int align = bits / 8 * channels;
            const uint32_t offset = be32(sound);
            if (codec == AV_CODEC_ID_NONE || align <= 0 || offset > size - 8)
                return false;
            return describe(header, codec, bits, extendedRate(comm + 8), channels,
                            rawFrames(bytes.size(), chunk.payload() + 8 + offset, size - 8 - offset, align));
        }
    }
    return false;
}

// Where the audio starts after the ID3v2 tags at the start of a file.
int64_t afterId3v2(Bytes &bytes)
{
    int64_t pos = 0;
    uint8_t tag[10];
    for (int i = 0; i < 4 && bytes.read(pos, tag, 10) && std::memcmp(tag, "ID3", 3) == 0; ++i) {
        if ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80)
            break;
        const int64_t size = int64_t(tag[6]) << 21 | tag[7] << 14 | tag[8] << 7 | tag[9];
        pos += 10 + size + ((tag[5] & 0x10) ? 10 : 0);
    }
    return pos;
}

bool readFlac(Bytes &bytes, int64_t at, ContainerHeader *header)
{
    header->format.demuxer = "flac";
    uint8_t b[42];
    if (!bytes.read(at, b, 42) || (b[4] & 0x7F) != 0 || be24(b + 5) != 34)
        return false;
    const uint8_t *info = b + 8;
    const int rate = int(info[10]) << 12 | info[11] << 4 | info[12] >> 4;
    const int channels = ((info[12] >> 1) & 7) + 1;
    const int bits = ((info[12] & 1) << 4 | info[13] >> 4) + 1;
    const int64_t total = int64_t(info[13] & 0x0F) << 32 | be32(info + 14);
    return total > 0 && describe(header, AV_CODEC_ID_FLAC, bits, rate, channels, total);
}

// An MPEG audio layer III frame header.
struct MpegFrame
{
    int version = 0; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    int rate = 0;
    int kbps = 0;
    int channels = 0;
    int size = 0;    // bytes
    int samples = 0; // frames of audio
    int sideInfo = 0;
};

bool parseMpegFrame(const uint8_t *p, MpegFrame *frame)
{
    static const int rates[3] = {44100, 48000, 32000};
    static const int kbpsMpeg1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kbpsMpeg2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    const uint32_t h = be32(p);
    const int version = (h >> 19) & 3;
    const int layer = (h >> 17) & 3;
    const int bitrate = (h >> 12) & 15;
    const int rate = (h >> 10) & 3;
    if ((h & 0xFFE00000u) != 0xFFE00000u || version == 1 || layer != 1 || bitrate == 0 || bitrate == 15 || rate == 3)
        return false;
    const bool mpeg1 = version == 3;
    frame->version = version;
    frame->rate = rates[rate] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    frame->kbps = (mpeg1 ? kbpsMpeg1 : kbpsMpeg2)[bitrate];
    frame->channels = ((h >> 6) & 3) == 3 ? 1 : 2;
    frame->size = (mpeg1 ? 144000 : 72000) * frame->kbps / frame->rate + int((h >> 9) & 1);
    frame->samples = mpeg1 ? 1152 : 576;
    frame->sideInfo = mpeg1 ? (frame->channels == 1 ? 17 : 32) : (frame->channels == 1 ? 9 : 17);
    return true;
}

// What an MP3's first frame announces in a Xing or Info frame or a VBRI frame.
struct VbrTag
{
    // The decoded frames (less the encoder delay and padding a LAME extension
    // gives): -1 when the first frame is an audio frame, -2 for a tag without
    // a frame count.
    int64_t frames = -1;
    int64_t skipped = 0;     // decoded frames dropped at the start
    int64_t streamBytes = 0; // the stream's bytes, tag frame included; 0 when not told
};

VbrTag vbrTag(const uint8_t *b, const MpegFrame &frame)
{
    VbrTag tag;
    const int xing = 4 + frame.sideInfo;
    if (xing + 8 <= frame.size && (tagIs(b + xing, "Xing") || tagIs(b + xing, "Info"))) {
        const uint32_t flags = be32(b + xing + 4);
        if (!(flags & 1) || xing + 12 > frame.size) {
            tag.frames = -2;
            return tag;
        }
        const int64_t total = int64_t(be32(b + xing + 8)) * frame.samples;
        if ((flags & 2) && xing + 16 <= frame.size)
            tag.streamBytes = be32(b + xing + 12);
        tag.frames = total;
        const int encoder = xing + 12 + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
        if (encoder + 24 > frame.size
            || !(tagIs(b + encoder, "LAME") || tagIs(b + encoder, "Lavf") || tagIs(b + encoder, "Lavc")))
            return tag;
        // The decoder's own delay of 529 frames is dropped with the encoder's.
        const uint32_t delays = be24(b + encoder + 21);
        const int64_t start = (delays >> 12) + 529;
        const int64_t end = std::max<int64_t>(total - (delays & 0xFFF) + 529, start);
        tag.frames = std::min(end, total) - start;
        tag.skipped = start;
        return tag;
    }
    if (36 + 18 <= frame.size && tagIs(b + 36, "VBRI")) {
        if (be16(b + 40) != 1) {
            tag.frames = -2;
            return tag;
        }
        tag.streamBytes = be32(b + 46);
        tag.frames = int64_t(be32(b + 50)) * frame.samples;
    }
    return tag;
}

// The frames of an MP3 stream like its first, found by their headers through
// a buffer of `block` bytes, refilled from where a header leaves it.
class FrameWalk
{
public:
    FrameWalk(Bytes &bytes, const MpegFrame &first, int64_t end, int block)
        : m_bytes(bytes), m_first(first), m_end(end), m_buffer(size_t(block))
    {
    }

    // The frame of the stream (its version, rate and channels) that starts
    // at `pos` and ends by the end.
    bool frameAt(int64_t pos, MpegFrame *frame)
    {
        const uint8_t *head = bytesAt(pos, 4);
        return head && parseMpegFrame(head, frame) && frame->version == m_first.version
               && frame->rate == m_first.rate && frame->channels == m_first.channels && pos + frame->size <= m_end;
    }

    // The first place from `from` on, and before `before`, where a frame
    // starts that is followed by another or by the end, with that frame; -1
    // when none.
    int64_t nextFrame(int64_t from, int64_t before, MpegFrame *frame)
    {
        MpegFrame following;
        for (int64_t pos = from; pos < before && pos + 4 <= m_end; ++pos) {
            const uint8_t *head = bytesAt(pos, 4);
            if (head && head[0] == 0xFF && frameAt(pos, frame)
                && (pos + frame->size == m_end || frameAt(pos + frame->size, &following)))
                return pos;
        }
        return -1;
    }

private:
    const uint8_t *bytesAt(int64_t pos, int length)
    {
        if (pos < m_start || pos + length > m_start + m_held) {
            m_start = pos;
            m_held = int(std::min<int64_t>(int64_t(m_buffer.size()), m_end - pos));
            if (m_held < length || !m_bytes.readThrough(pos, m_buffer.data(), m_held)) {
                m_held = 0;
                return nullptr;
            }
        }
        return m_buffer.data() + (pos - m_start);
    }

    Bytes &m_bytes;
    const MpegFrame m_first;
    const int64_t m_end;
    std::vector<uint8_t> m_buffer;
    int64_t m_start = 0;
    int m_held = 0;
};

// Whether every frame of the stream from `at` to `end` has the first's bit
// rate, as far as the frames after it and a pair of frames at each of a few
// places spread over the stream tell: all of one rate in a stream whose rate
// varies is then as good as never seen. Reads a few frames' bytes at each.
bool constantBitRate(Bytes &bytes, const MpegFrame &first, int64_t at, int64_t end)
{
    constexpr int kFollowing = 8;
    constexpr int kPlaces = 6;
    // At each place a frame of the first's size starts within its size, and
    // the next follows it.
    FrameWalk walk(bytes, first, end, 3 * (first.size + 1) + 4);
    MpegFrame frame;
    int64_t pos = at + first.size;
    for (int i = 0; i < kFollowing && pos < end; ++i, pos += frame.size) {
        if (!walk.frameAt(pos, &frame) || frame.kbps != first.kbps)
            return false;
    }
    for (int i = 1; i <= kPlaces; ++i) {
        const int64_t place = std::max(pos, at + (end - at) * i / (kPlaces + 1));
        const int64_t found = walk.nextFrame(place, place + first.size + 1, &frame);
        if (found < 0 || frame.kbps != first.kbps
            || (found + frame.size < end && (!walk.frameAt(found + frame.size, &frame) || frame.kbps != first.kbps)))
            return false;
    }
    return true;
}

// The decoded frames of the stream from `at` to `end`, counted frame by
// frame. A stretch that holds no frame (damage, or a tag) is skipped up to
// the next two frames in a row. Each byte is looked at about once.
int64_t countFrames(Bytes &bytes, const MpegFrame &first, int64_t at, int64_t end)
{
    constexpr int kBlock = 1 << 16;
    FrameWalk walk(bytes, first, end, kBlock);
    int64_t frames = 0;
    MpegFrame frame;
    for (int64_t pos = at; pos + 4 <= end; pos += frame.size) {
        if (!walk.frameAt(pos, &frame)) {
            pos = walk.nextFrame(pos + 1, end, &frame);
            if (pos < 0)
                break;
        }
        frames += frame.samples;
    }
    return frames;
}

bool readMp3(Bytes &bytes, int64_t at, ContainerHeader *header, bool exactLength)
{
    uint8_t b[2048];
    MpegFrame first, second;
    if (!bytes.read(at, b, 4) || !parseMpegFrame(b, &first) || first.size > int(sizeof(b))
        || !bytes.read(at + first.size, b, 4) || !parseMpegFrame(b, &second) || second.version != first.version
        || second.rate != first.rate)
        return false;
    header->format.demuxer = "mp3";
    if (!bytes.read(at, b, first.size))
        return false;
    const VbrTag tag = vbrTag(b, first);
    int64_t frames = tag.frames;
    if (frames == -2)
        return false;
    uint8_t tail[3];
    const int64_t end =
        bytes.size() - (bytes.read(bytes.size() - 128, tail, 3) && std::memcmp(tail, "TAG", 3) == 0 ? 128 : 0);
    if (frames >= 0 && tag.streamBytes > 0 && at + tag.streamBytes > bytes.size()) {
        // A file cut short of the stream its tag tells (a copy or download
        // that broke off): what decodes is the frames that remain.
        frames = std::max<int64_t>(countFrames(bytes, first, at + first.size, end) - tag.skipped, 0);
    } else if (frames == -1) {
        // No frame count: the frames up to an ID3v1 tag, from the bit rate
        // when it is one throughout, else counted.
        if (!exactLength || constantBitRate(bytes, first, at, end))
            frames = (end - at) * 8 * first.rate / (int64_t(first.kbps) * 1000);
        else
            frames = countFrames(bytes, first, at, end);
    }
    return describe(header, AV_CODEC_ID_MP3, 0, first.rate, first.channels, frames);
}

struct OggPage
{
    int64_t granule = 0;
    uint32_t serial = 0;
    uint8_t flags = 0;
    int64_t size = 0; // header and body
    int packets = 0;  // packets ending on the page
};

// Reads the page header in `head` (at least 27 bytes, and the whole segment
// table when `length` holds it).
bool parseOggPage(const uint8_t *head, int length, OggPage *page)
{
    if (length < 27 || !tagIs(head, "OggS") || head[4] != 0 || length < 27 + head[26])
        return false;
    page->flags = head[5];
    page->granule = int64_t(le64(head + 6));
    page->serial = le32(head + 14);
    page->size = 27 + head[26];
    page->packets = 0;
    for (int i = 0; i < head[26]; ++i) {
        page->size += head[27 + i];
        page->packets += head[27 + i] < 255;
    }
    return true;
}

// One logical Vorbis or Opus stream: its identification header, then the
// pages up to its first audio, which must not start past zero (a stream cut
// from a longer one starts at its first page's granule position), then the
// last page's granule position.
bool readOgg(Bytes &bytes, ContainerHeader *header)
{
    header->format.demuxer = "ogg";
    uint8_t page[27 + 255 + 19];
    OggPage first;
    if (!bytes.read(0, page, 27) || !bytes.read(27, page + 27, page[26] + 19)
        || !parseOggPage(page, 27 + page[26], &first) || !(first.flags & 2))
        return false;
    const uint8_t *id = page + 27 + page[26];
    AVCodecID codec;
    int rate, channels, preSkip = 0, longestPacket;
    if (id[0] == 1 && std::memcmp(id + 1, "vorbis", 6) == 0) {
        codec = AV_CODEC_ID_VORBIS;
        channels = id[11];
        rate = int(le32(id + 12));
        longestPacket = 8192;
    } else if (std::memcmp(id, "OpusHead", 8) == 0 && (id[18] == 0 || id[18] == 1)) {
        codec = AV_CODEC_ID_OPUS;
        channels = id[9];
        rate = 48000;
        preSkip = le16(id + 10);
        longestPacket = 5760;
    } else {
        return false;
    }

    int64_t pos = first.size;
    OggPage next;
    for (int i = 0;; ++i) {
        if (i == kMaxChunks || !bytes.read(pos, page, 27) || !bytes.read(pos + 27, page + 27, page[26])
            || !parseOggPage(page, 27 + page[26], &next) || next.serial != first.serial || (next.flags & 2))
            return false;
        if (next.granule > 0)
            break;
        pos += next.size;
    }
    if (next.granule > int64_t(next.packets) * longestPacket)
        return false;

    // The last page: the last capture pattern that starts a page reaching no
    // further than the end, looked for in steps back from the end up to the
    // longest a page can be.
    constexpr int kStep = 8192;
    constexpr int kLongestPage = 27 + 255 + 255 * 255;
    const int64_t size = bytes.size();
    const int64_t reach = std::min<int64_t>(size - pos, kLongestPage);
    std::vector<uint8_t> tail;
    OggPage last;
    int at = -1;
    while (at < 0 && int64_t(tail.size()) < reach) {
        const int step = int(std::min<int64_t>(kStep, reach - int64_t(tail.size())));
        tail.insert(tail.begin(), size_t(step), 0);
        if (!bytes.read(size - int64_t(tail.size()), tail.data(), step))
            return false;
        const int length = int(tail.size());
        for (at = std::min(step - 1, length - 27); at >= 0; --at) {
            if (tail[size_t(at)] == 'O' && parseOggPage(tail.data() + at, length - at, &last)
                && at + last.size <= length && last.granule != -1)
                break;
        }
    }
    if (at < 0 || last.serial != first.serial)
        return false;
    return describe(header, codec, 0, rate, channels, last.granule - preSkip);
}

// An ISO media box: its type and where its payload and it end.
struct Box
{
    uint8_t type[4];
    int64_t payload = 0;
    int64_t end = 0;
};

// The first box of `type` among the boxes in [from, to).
bool findBox(Bytes &bytes, int64_t from, int64_t to, const char *type, Box *box)
{
    int64_t pos = from;
    for (int i = 0; i < kMaxChunks && pos + 8 <= to; ++i) {
        uint8_t head[16];
        if (!bytes.read(pos, head, 8))
            return false;
        uint64_t size = be32(head);
        int headSize = 8;
        if (size == 1) {
            if (!bytes.read(pos + 8, head + 8, 8))
                return false;
            size = be64(head + 8);
            headSize = 16;
        } else if (size == 0) {
            size = uint64_t(to - pos);
        }
        if (size < uint64_t(headSize) || size > uint64_t(to - pos))
            return false;
        if (tagIs(head + 4, type)) {
            std::memcpy(box->type, head + 4, 4);
            box->payload = pos + headSize;
            box->end = pos + int64_t(size);
            return true;
        }
        pos += int64_t(size);
    }
    return false;
}

// The box at the end of a path of box types, each inside the one before.
bool findPath(Bytes &bytes, const Box &in, std::initializer_list<const char *> path, Box *box)
{
    Box at = in;
    for (const char *type : path) {
        if (!findBox(bytes, at.payload, at.end, type, &at))
            return false;
    }
    *box = at;
    return true;
}

// A descriptor's length in an elementary stream descriptor (up to four
// bytes of seven bits); false when it runs past `end`.
bool descriptorLength(const uint8_t *b, int end, int *pos)
{
    for (int i = 0; i < 4 && *pos < end; ++i) {
        if (!(b[(*pos)++] & 0x80))
            return true;
    }
    return false;
}

// The AAC-LC configuration of an "esds" box: rate and channels.
bool readAacConfig(Bytes &bytes, const Box &esds, int *rate, int *channels)
{
    uint8_t b[96];
    const int length = int(std::min<int64_t>(esds.end - esds.payload, sizeof(b)));
    if (!bytes.read(esds.payload, b, length))
        return false;
    int pos = 4; // version and flags
    if (pos >= length || b[pos++] != 3 || !descriptorLength(b, length, &pos) || pos + 3 > length)
        return false;
    const int flags = b[pos + 2];
    pos += 3 + ((flags & 0x80) ? 2 : 0) + ((flags & 0x20) ? 2 : 0);
    if ((flags & 0x40) && pos < length)
        pos += 1 + b[pos];
    if (pos >= length || b[pos++] != 4 || !descriptorLength(b, length, &pos) || pos + 13 > length)
        return false;
    const int objectType = b[pos];
    pos += 13;
    if (!(objectType == 0x40 || (objectType >= 0x66 && objectType <= 0x68)) || pos >= length || b[pos++] != 5
        || !descriptorLength(b, length, &pos) || pos + 2 > length)
        return false;
    static const int rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                  22050, 16000, 12000, 11025, 8000,  7350};
    const int audioObject = b[pos] >> 3;
    const int rateIndex = (b[pos] & 7) << 1 | b[pos + 1] >> 7;
    const int config = (b[pos + 1] >> 3) & 15;
    // Low rates may carry spectral band replication that only the decoder
    // finds, doubling the rate.
    if (audioObject != 2 || rateIndex > 12 || rates[rateIndex] <= 24000 || config < 1 || config > 7)
        return false;
    *rate = rates[rateIndex];
    *channels = config == 7 ? 8 : config;
    return true;
}

// An MP4 file with one AAC-LC track: its media duration less the start its
// edit skips (the encoder delay).
bool readMp4(Bytes &bytes, ContainerHeader *header)
{
    header->format.demuxer = "mov";
    Box moov;
    if (!findBox(bytes, 0, bytes.size(), "moov", &moov))
        return false;
    Box audio;
    int tracks = 0;
    for (int64_t pos = moov.payload; tracks < 2;) {
        Box trak, handler;
        uint8_t b[12];
        if (!findBox(bytes, pos, moov.end, "trak", &trak))
            break;
        pos = trak.end;
        if (findPath(bytes, trak, {"mdia", "hdlr"}, &handler) && bytes.read(handler.payload, b, 12)
            && tagIs(b + 8, "soun")) {
            audio = trak;
            ++tracks;
        }
    }
    if (tracks != 1)
        return false;

    Box mdhd, esds, entry;
    uint8_t b[32];
    if (!findPath(bytes, audio, {"mdia", "mdhd"}, &mdhd) || !bytes.read(mdhd.payload, b, 32))
        return false;
    const bool wide = b[0] == 1;
    const int64_t timescale = be32(b + (wide ? 20 : 12));
    const int64_t duration = wide ? int64_t(be64(b + 24)) : be32(b + 16);
    if (timescale <= 0 || duration <= 0 || (!wide && duration == 0xFFFFFFFF))
        return false;
    if (!findPath(bytes, audio, {"mdia", "minf", "stbl", "stsd"}, &entry)
        || !findBox(bytes, entry.payload + 8, entry.end, "mp4a", &entry) || !bytes.read(entry.payload, b, 28)
        || be16(b + 8) != 0 || !findBox(bytes, entry.payload + 28, entry.end, "esds", &esds))
        return false;
    int rate = 0, channels = 0;
    if (!readAacConfig(bytes, esds, &rate, &channels))
        return false;

    int64_t skip = 0;
    Box elst;
    if (findPath(bytes, audio, {"edts", "elst"}, &elst)) {
        uint8_t e[28];
        if (!bytes.read(elst.payload, e, 8) || be32(e + 4) != 1)
            return false;
        const bool wideEdit = e[0] == 1;
        if (!bytes.read(elst.payload + 8, e + 8, wideEdit ? 20 : 12))
            return false;
        skip = wideEdit ? int64_t(be64(e + 16)) : int64_t(int32_t(be32(e + 12)));
        if (skip < 0 || skip > duration)
            return false;
    }
    const int64_t frames = (duration - skip) * rate / timescale;
    return describe(header, AV_CODEC_ID_AAC, 0, rate, channels, frames);
}

} // namespace

bool readContainerHeader(ByteSource &source, ContainerHeader *header, bool exactLength)
{
    Bytes bytes(source);
    uint8_t head[12];
    if (bytes.size() < 12 || !bytes.read(0, head, 12))
        return false;
    if (tagIs(head, "RIFF"))
        return readWav(bytes, header);
    if (tagIs(head, "FORM"))
        return readAiff(bytes, header);
    if (tagIs(head, "OggS"))
        return readOgg(bytes, header);
    if (tagIs(head + 4, "ftyp"))
        return readMp4(bytes, header);
    const int64_t at = afterId3v2(bytes);
    uint8_t magic[4];
    if (!bytes.read(at, magic, 4))
        return false;
    if (tagIs(magic, "fLaC"))
        return readFlac(bytes, at, header);
    return readMp3(bytes, at, header, exactLength);
}

} // namespace dj::audiolayer
