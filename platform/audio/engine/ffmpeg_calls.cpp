/*
 * Binds FFmpeg's functions at run time into two tables, one for decoding and one for encoding,
 * from the libavformat major version of the headers. When a table's calls are found, FFmpeg's
 * logging is switched off.
 */
#include "platform/audio/engine/ffmpeg_calls.h"

namespace dj::audiolayer {

namespace {

// libavcodec and libavutil come with libavformat; every call is found through
// its handle.
constexpr const char *soname = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

} // namespace

const FfmpegCalls *ffmpegCalls()
{
    return platform::boundCalls<FfmpegCalls>(soname, [](const platform::LazyLibrary &library, FfmpegCalls &calls) {
        bool all = true;
        // Only the bind macro can clear `all`, so these local names belong to its use.
        QUAVEX_FFMPEG_CALLS(QUAVEX_LAZY_BIND)
        if (all)
            calls.av_log_set_level(AV_LOG_QUIET);
        return all;
    });
}

const FfmpegEncodeCalls *ffmpegEncodeCalls()
{
    return platform::boundCalls<FfmpegEncodeCalls>(
        soname, [](const platform::LazyLibrary &library, FfmpegEncodeCalls &calls) {
            bool all = true;
            QUAVEX_FFMPEG_ENCODE_CALLS(QUAVEX_LAZY_BIND)
            if (all)
                calls.av_log_set_level(AV_LOG_QUIET);
            return all;
        });
}

} // namespace dj::audiolayer
