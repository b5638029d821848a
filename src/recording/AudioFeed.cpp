#include "recording/AudioFeed.h"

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

std::unique_ptr<AudioFeed> MakeAudioFeed()
{
    return Factory() ? Factory()() : nullptr;
}
