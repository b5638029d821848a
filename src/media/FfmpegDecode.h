#pragma once
// What reading pictures through FFmpeg holds: the input, its decoder, a packet, a frame and the
// converter to the layout the reader hands out; all freed together by their owner.
#include "media/FfmpegApi.h"

struct FfmpegDecodeState {
    const FfmpegApi& api = Ffmpeg();
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* sws = nullptr;
    int swsFormat = -1, swsWidth = 0, swsHeight = 0, swsTarget = -1;

    FfmpegDecodeState() = default;
    FfmpegDecodeState(const FfmpegDecodeState&) = delete;
    FfmpegDecodeState& operator=(const FfmpegDecodeState&) = delete;
    ~FfmpegDecodeState();

    // A converter from the current frame's layout to `target` at the same size, made anew only
    // when the frame's layout or size changed; false when swscale has none.
    bool prepareScaler(AVPixelFormat target);
};
