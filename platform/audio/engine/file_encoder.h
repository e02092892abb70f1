#pragma once

// The in-process file encoders: MP3 (LAME) and FLAC written through FFmpeg.
// Both files can be read while they grow: a process that dies while writing
// leaves a file that decodes up to shortly before the end.

#include "platform/audio/engine/encoder.h"

#include <memory>
#include <string>

namespace dj::audiolayer {

enum class FileCodec { Mp3, Flac };

struct FileCodecSettings
{
    FileCodec codec = FileCodec::Mp3;
    int bitrateKbps = 128; // MP3: constant bitrate
    int compressionLevel = 5; // FLAC: 0 (fastest) to 8
};

// FLAC keeps 24-bit samples: a float sample within full scale comes back
// within 2^-24 (half a 24-bit step); beyond full scale it is clipped.
constexpr int kFlacBits = 24;

// An encoder writing the file at the UTF-8 `path` (1 or 2 channels). Null
// with the BASS error in *error: BASS_ERROR_ILLPARAM for an empty path,
// BASS_ERROR_FORMAT when the codec does not take the channel's format,
// BASS_ERROR_CODEC when FFmpeg or its encoder is missing, BASS_ERROR_FILEOPEN
// when the file cannot be created (it is created only once the codec is open).
std::unique_ptr<EncoderOutput> fileEncoderOutput(const EncoderFormat &format, const FileCodecSettings &settings,
                                                 const std::string &path, int *error);

// Starts an encoder writing the file `filename` (see startEncoder) with the
// codec's options: MP3 "-b N" (one of the MP3 bitrates, default 128), FLAC
// "--compression-level-N" (0 to 8, default 5); null or blank for the
// defaults. Options not understood fail with BASS_ERROR_ILLPARAM once the
// channel is known.
DWORD startFileEncoder(FileCodec codec, DWORD channel, const char *options, const char *filename, bool unicode,
                       bool queued);

} // namespace dj::audiolayer
