#pragma once
// The sound devices the preferences offer: microphones (the server's sources that are not the
// monitor of an output) and outputs whose sound can be recorded (its sinks). A device's id is the
// server's name for it, stored as `MicId` / `SpkId`; empty means the server's default.
#include "common/Status.h"

#include <QString>
#include <vector>

enum class AudioDeviceKind { Microphone, Output };

struct AudioDevice {
    QString id;
    QString description; // "Audio device" when the server gives none
};

// Asks the server, waiting at most timeoutMs for it. The devices are in the server's order. Fails
// with a readable message without the client library or a server.
Result<std::vector<AudioDevice>> ListAudioDevices(AudioDeviceKind kind, int timeoutMs = 2000);
