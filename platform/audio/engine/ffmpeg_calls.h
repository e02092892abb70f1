#pragma once

// The FFmpeg calls of the decoding streams, bound when the first stream opens
// rather than linked: FFmpeg and the codec libraries it needs stay out of the
// program's start-up.

#include "platform/lazy_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/vorbis_parser.h>
#include <libavformat/avformat.h>
}

namespace dj::audiolayer {

// clang-format off
#define QUAVEX_FFMPEG_CALLS(X) \
    X(av_dict_free) \
    X(av_dict_set) \
    X(av_find_best_stream) \
    X(av_find_input_format) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_unref) \
    X(av_free) \
    X(av_freep) \
    X(av_get_bits_per_sample) \
    X(av_get_packed_sample_fmt) \
    X(av_log_set_level) \
    X(av_malloc) \
    X(av_packet_alloc) \
    X(av_packet_clone) \
    X(av_packet_free) \
    X(av_packet_move_ref) \
    X(av_packet_unref) \
    X(av_read_frame) \
    X(av_rescale) \
    X(av_rescale_q) \
    X(av_rescale_q_rnd) \
    X(av_sample_fmt_is_planar) \
    X(av_seek_frame) \
    X(av_vorbis_parse_frame) \
    X(av_vorbis_parse_free) \
    X(av_vorbis_parse_init) \
    X(avcodec_alloc_context3) \
    X(avcodec_descriptor_get) \
    X(avcodec_find_decoder) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_send_packet) \
    X(avformat_alloc_context) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_open_input) \
    X(avio_alloc_context) \
    X(avio_context_free)
// clang-format on

// The calls of the file encoders, bound when the first one starts.
// clang-format off
#define QUAVEX_FFMPEG_ENCODE_CALLS(X) \
    X(av_channel_layout_default) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_get_buffer) \
    X(av_frame_make_writable) \
    X(av_freep) \
    X(av_log_set_level) \
    X(av_malloc) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_rescale_ts) \
    X(av_packet_unref) \
    X(av_write_frame) \
    X(av_write_trailer) \
    X(avcodec_alloc_context3) \
    X(avcodec_find_encoder_by_name) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_from_context) \
    X(avcodec_receive_packet) \
    X(avcodec_send_frame) \
    X(avformat_alloc_output_context2) \
    X(avformat_free_context) \
    X(avformat_new_stream) \
    X(avformat_write_header) \
    X(avio_alloc_context) \
    X(avio_context_free) \
    X(avio_flush)
// clang-format on

struct FfmpegCalls
{
    QUAVEX_FFMPEG_CALLS(QUAVEX_LAZY_MEMBER)
};

struct FfmpegEncodeCalls
{
    QUAVEX_FFMPEG_ENCODE_CALLS(QUAVEX_LAZY_MEMBER)
};

// The bound calls, null when FFmpeg cannot be loaded or lacks one of them.
// Thread-safe; the first call loads the libraries.
const FfmpegCalls *ffmpegCalls();
const FfmpegEncodeCalls *ffmpegEncodeCalls();

} // namespace dj::audiolayer
