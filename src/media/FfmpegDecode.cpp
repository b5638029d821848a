/*
 * Frees the decoding state and keeps one same-size pixel converter, cached by the frame's format
 * and size and the target layout.
 */
#include "media/FfmpegDecode.h"

FfmpegDecodeState::~FfmpegDecodeState()
{
    if (sws)
        api.sws_freeContext(sws);
    if (frame)
        api.av_frame_free(&frame);
    if (packet)
        api.av_packet_free(&packet);
    if (codec)
        api.avcodec_free_context(&codec);
    if (format)
        api.avformat_close_input(&format);
}

bool FfmpegDecodeState::prepareScaler(AVPixelFormat target)
{
    const int w = frame->width, h = frame->height;
    if (sws && swsFormat == frame->format && swsWidth == w && swsHeight == h && swsTarget == target)
        return true;
    if (sws)
        api.sws_freeContext(sws);
    // A null result is stored too; since a null sws never passes the test above, the next call
    // tries again.
    sws = api.sws_getContext(w, h, AVPixelFormat(frame->format), w, h, target, SWS_POINT, nullptr, nullptr, nullptr);
    swsFormat = frame->format;
    swsWidth = w;
    swsHeight = h;
    swsTarget = target;
    return sws != nullptr;
}
