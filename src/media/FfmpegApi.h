#pragma once
// The FFmpeg libraries, opened at run time by their sonames (dlopen) so that the program starts,
// captures and edits without them; only video recording, reading and the webcam need them.
//
// One process-wide table, filled on first use (thread-safe). Every entry is checked when the
// table is filled: `available` means every library and every function below was found, and the
// pointers may then be called from any thread. When it is false, `message` is the text to show
// and `detail` says what was missing (for logs).
//
// The capture-device library (libavdevice, for the webcam) is optional on top of that: when it
// is missing, `available` may still be true and only `devicesAvailable` is false.
//
// ORVELLO_FFMPEG_DIR, when set, makes the loader look only in that folder (bundled libraries;
// tests point it at an empty folder to see the program without FFmpeg).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QString>

// X(library, function): every function the program calls, with the library that exports it.
#define ORV_FFMPEG_FUNCTIONS(X)                                                                   \
    X(avutil, av_frame_alloc) X(avutil, av_frame_free) X(avutil, av_frame_get_buffer)             \
    X(avutil, av_frame_make_writable) X(avutil, av_frame_unref) X(avutil, av_dict_set)           \
    X(avutil, av_dict_free) X(avutil, av_strerror) X(avutil, av_opt_set) X(avutil, av_opt_set_int) \
    X(avutil, av_rescale_q) X(avutil, av_channel_layout_default) X(avutil, av_channel_layout_uninit) \
    X(avutil, av_log_set_level) X(avutil, av_hwdevice_ctx_create) X(avutil, av_hwframe_ctx_alloc)  \
    X(avutil, av_hwframe_ctx_init) X(avutil, av_hwframe_get_buffer)                               \
    X(avutil, av_hwframe_transfer_data) X(avutil, av_buffer_ref) X(avutil, av_buffer_unref)       \
    X(avutil, av_pix_fmt_desc_get)                                                                \
    X(avcodec, avcodec_find_encoder_by_name) X(avcodec, avcodec_find_encoder)                     \
    X(avcodec, avcodec_find_decoder) X(avcodec, avcodec_alloc_context3)                           \
    X(avcodec, avcodec_free_context) X(avcodec, avcodec_open2) X(avcodec, avcodec_send_frame)     \
    X(avcodec, avcodec_receive_packet) X(avcodec, avcodec_send_packet)                            \
    X(avcodec, avcodec_receive_frame) X(avcodec, avcodec_parameters_from_context)                 \
    X(avcodec, avcodec_parameters_to_context) X(avcodec, avcodec_parameters_copy)                 \
    X(avcodec, av_packet_alloc) X(avcodec, av_packet_free) X(avcodec, av_packet_unref)            \
    X(avcodec, av_packet_rescale_ts) X(avcodec, avcodec_flush_buffers)                            \
    X(avformat, avformat_alloc_output_context2) X(avformat, avformat_new_stream)                  \
    X(avformat, avio_open) X(avformat, avio_closep) X(avformat, avio_flush)                       \
    X(avformat, avformat_write_header) X(avformat, av_interleaved_write_frame)                    \
    X(avformat, av_write_trailer) X(avformat, avformat_free_context)                              \
    X(avformat, avformat_open_input) X(avformat, avformat_find_stream_info)                       \
    X(avformat, av_find_best_stream) X(avformat, av_read_frame) X(avformat, avformat_close_input)  \
    X(avformat, avformat_seek_file) X(avformat, avformat_alloc_context)                          \
    X(avformat, av_find_input_format)                                                             \
    X(swscale, sws_getContext) X(swscale, sws_scale) X(swscale, sws_freeContext)                  \
    X(swresample, swr_alloc_set_opts2) X(swresample, swr_init) X(swresample, swr_convert)         \
    X(swresample, swr_free)

// The same for the optional capture-device library.
#define ORV_FFMPEG_DEVICE_FUNCTIONS(X) X(avdevice, avdevice_register_all)

struct FfmpegApi {
    bool available = false;
    QString message; // empty when available
    QString detail;  // which library or function was missing

    // libavdevice was found as well and its devices (v4l2, lavfi) are registered.
    bool devicesAvailable = false;
    QString devicesDetail; // why not, for logs

#define ORV_FFMPEG_POINTER(lib, fn) decltype(&::fn) fn = nullptr;
    ORV_FFMPEG_FUNCTIONS(ORV_FFMPEG_POINTER)
    ORV_FFMPEG_DEVICE_FUNCTIONS(ORV_FFMPEG_POINTER)
#undef ORV_FFMPEG_POINTER
};

// The message shown by video features when the libraries are missing.
QString FfmpegMissingMessage();

// The process-wide table (filled on the first call, from any thread).
const FfmpegApi& Ffmpeg();

// Fills a fresh table from `folder` (empty: the system's library search path). The libraries
// stay loaded for the life of the process once they were found.
FfmpegApi LoadFfmpeg(const QString& folder);

// A readable text for an FFmpeg error code.
QString FfmpegErrorText(const FfmpegApi& api, int code);
