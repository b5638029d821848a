/*
 * Holds the one process-wide factory that audio feeds are made with, and shifts their blocks onto
 * the recording's clock.
 */
#include "recording/AudioFeed.h"

#include <algorithm>

namespace {
AudioFeedFactory& Factory()
{
    static AudioFeedFactory factory;
    return factory;
}
} // namespace

void SetAudioFeedFactory(AudioFeedFactory factory)
{
    Factory() = std::move(factory);
}

bool AudioFeedFactoryInstalled()
{
    return bool(Factory());
}

std::unique_ptr<AudioFeed> MakeAudioFeed()
{
    return Factory() ? Factory()() : nullptr;
}

bool RebaseAudioBlock(const int16_t*& pcm, int& frames, int64_t& startFrame, int64_t leadFrames)
{
    startFrame -= leadFrames;
    if (startFrame < 0) {
        // With startFrame 100, leadFrames 480 and 480 frames, startFrame is now -380, so 380
        // frames (760 samples) go and 100 remain at frame 0.
        const int64_t cut = std::min<int64_t>(-startFrame, frames);
        pcm += cut * 2;
        frames -= int(cut);
        startFrame = 0;
    }
    return frames > 0;
}
