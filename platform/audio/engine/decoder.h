#pragma once

// Decoding streams over FFmpeg: files, memory and user file procedures.
//
// A decoding channel is driven by one thread at a time: its reader (GetData,
// SetPosition). Every read of the source happens in those calls or in
// openDecoder, so user file procedures run on the decoding thread.

#include "platform/audio/engine/channel.h"

#include <string>

namespace dj::audiolayer {

struct DecoderSource
{
    enum class Kind { File, Memory, User };
    Kind kind = Kind::File;
    std::string path;               // UTF-8 (Kind::File)
    const void *memory = nullptr;   // Kind::Memory: must stay valid for the stream's life
    // Kind::File: the window [offset, offset + length) of the file, length 0
    // meaning to its end. Kind::Memory: the block is `length` bytes (not 0)
    // and decoding starts `offset` bytes into it.
    QWORD offset = 0;
    QWORD length = 0;
    // Kind::User: called on the decoding thread. Once accepted (read is set),
    // close is called exactly once: when the channel is destroyed, or at
    // once when the open fails.
    BASS_FILEPROCS procs{};
    void *user = nullptr;
};

// Opens a decoding channel; on failure returns null and sets *error
// (BASS_ERROR_FILEOPEN: missing or unreadable file; BASS_ERROR_FILEFORM: not
// audio, or nothing decodes; BASS_ERROR_CODEC: no decoder; BASS_ERROR_ILLPARAM;
// BASS_ERROR_MEM).
// Flags: BASS_SAMPLE_FLOAT (float output, else 16-bit), BASS_SAMPLE_MONO
// (downmix to one channel), BASS_STREAM_PRESCAN (exact length and seek index
// built on open), BASS_STREAM_DECODE.
// Length: with BASS_STREAM_PRESCAN the frames the stream decodes, whatever its
// container declares. Else what the container's own length fields tell (see
// container_header.h), or for a container that tells none FFmpeg's estimate
// (-1 when it has none), until the first seek, which scans the stream.
// Without BASS_STREAM_PRESCAN a file whose headers tell its format and length
// opens without decoding anything: FFmpeg opens it at the first read or seek.
// When its audio does not decode after all, the stream ends at once (reads
// fail with BASS_ERROR_FILEFORM when FFmpeg refuses it).
// Seeking is sample-exact: the frames after a seek to frame n are the frames a
// decode from the start gives from index n on. Seeking to the length is
// allowed (the channel then ends), past it fails.
std::unique_ptr<Channel> openDecoder(const DecoderSource &source, DWORD flags, int *error);

} // namespace dj::audiolayer
