#pragma once

// What a file's container tells of its audio from its headers and its own
// length fields, read without FFmpeg and without decoding: the WAV and AIFF
// sample chunks, FLAC's STREAMINFO, the frame count of an MP3's Xing, Info or
// VBRI frame (when it has none, its bit rate if that is one throughout, else
// its frames counted), an MP4's sample table duration and edit, an Ogg
// stream's last granule position.

#include "platform/audio/engine/ffmpeg_source.h"

namespace dj::audiolayer {

struct ContainerHeader
{
    // The demuxer is named whenever the first bytes tell the container; the
    // rest is set only when the headers describe the whole stream.
    StreamFormat format;
    // The frames a decode from the start gives, as far as the container's
    // length fields tell them (exact where they carry the encoder delay and
    // padding, else within a packet; from the bit rate or the frames counted
    // for an MP3 without a frame count); -1 when unknown.
    int64_t frames = -1;
};

// Reads the headers of `source`. True when they describe the whole stream
// (format and frames), so that a stream can be made without opening FFmpeg;
// false for anything else (another container, a codec whose output format
// only a decode tells, damaged or cut headers), with `header->format.demuxer`
// still set when the container is known. Without `exactLength` an MP3
// without a frame count whose bit rate varies takes its length from its first
// frame's bit rate instead of reading all its frames' headers (for a caller
// that measures the length itself). FFmpeg must be loaded (for the codecs'
// traits).
bool readContainerHeader(ByteSource &source, ContainerHeader *header, bool exactLength);

} // namespace dj::audiolayer
